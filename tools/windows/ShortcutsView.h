#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

class AppState;
class ShortcutRow;
class ShortcutsTool;

// The page of the shortcuts tool: one row per action with its key chip and switch, between a hint
// and a footnote; where the desktop owns the keyboard, a note on binding the rows' commands there. A
// recording ends when the page disappears.
class ShortcutsView : public QWidget {
    Q_OBJECT
public:
    ShortcutsView(ShortcutsTool& tool, AppState& app, const QColor& indigo = QColor(0x5E, 0x5C, 0xE6),
                  QWidget* parent = nullptr);
    ~ShortcutsView() override;

    const QList<ShortcutRow*>& rows() const { return m_rows; }
    bool showsDesktopNote() const;
    // The hint on recording keys that work system-wide; hidden where the desktop gives none.
    bool showsRecordingNote() const;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildList();
    void refresh();

    ShortcutsTool& m_tool;
    AppState& m_app;
    QColor m_indigo;
    QList<ShortcutRow*> m_rows;
    QWidget* m_recordingNote = nullptr;
    QWidget* m_takenNote = nullptr;
    QWidget* m_desktopNote = nullptr;
};
