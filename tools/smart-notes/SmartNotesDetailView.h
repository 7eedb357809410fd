#pragma once

#include "tools/smart-notes/ModelStatus.h"
#include "tools/smart-notes/SmartNotesTool.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

class AppState;
class QScrollArea;
class QVBoxLayout;

// The Smart Notes page: the record card, engine and storage settings with the local models' state
// and the saved meetings (main face), or one meeting's summary and transcript (session face).
class SmartNotesDetailView : public QWidget {
    Q_OBJECT
public:
    // Renders a summary's Markdown; the shell hands in its Markdown view.
    using MarkdownMaker = std::function<QWidget*(const QString& markdown, const QColor& accent)>;

    SmartNotesDetailView(SmartNotesTool& tool, AppState& app, MarkdownMaker markdown,
                         QWidget* parent = nullptr);

    bool showingSession() const { return m_showingSession; }
    // The face shown: the session face needs a summary to show.
    bool showsSessionFace() const;
    int scrollAreaHeight() const;

    // The scroll area's cap for a screen whose visible height is given (none: no screen).
    static int scrollCap(std::optional<int> visibleHeight);
    // The scroll area follows its content up to the cap; before any measurement it takes the cap.
    static int scrollHeight(int cap, int contentHeight);
    // The first text of a model's status row ("Whisper ready", "Gemma 4 E2B cached", ...).
    static QString statusTitle(const ModelStatus& status, const std::optional<QString>& languageModel);
    // f × 100 cut toward zero, then "%".
    static QString percentText(double fraction);
    // A local model's status row; `download` runs on its "Cache" or "Retry".
    static QWidget* modelStatusRow(const ModelStatus& status, const std::optional<QString>& languageModel,
                                   const std::function<void()>& download);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void updateScrollHeight();
    QWidget* header();
    QWidget* mainFace();
    QWidget* sessionFace();
    QWidget* errorBanner();
    QWidget* recordCard();
    QWidget* transcriptionGroup();
    QWidget* intelligenceGroup();
    QWidget* storageGroup();
    QWidget* historyGroup();
    QWidget* unreadableRow();
    QWidget* summaryGroup(const MeetingSummary& summary);
    QWidget* transcriptGroup();

    SmartNotesTool& m_tool;
    AppState& m_app;
    MarkdownMaker m_markdown;
    bool m_showingSession = false;
    QVBoxLayout* m_column;
    QWidget* m_header = nullptr;
    QScrollArea* m_scroll = nullptr;
    bool m_rebuildQueued = false;
    bool m_shownBefore = false;
    bool m_historyWhole = false; // all 25 rows of HISTORY, not only those of the first screen
    static constexpr int kFirstHistoryRows = 4;
};
