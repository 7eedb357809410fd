#pragma once

#include <QPointer>
#include <QWidget>

class AppState;
class NotchSymbolButton;
class TextLabel;

// The next-meeting cell of the unfolded notch panel, read from the meetings tool, with a join button
// for a meeting that has a web link.
class NotchMeetingWidget : public QWidget {
    Q_OBJECT
public:
    explicit NotchMeetingWidget(AppState* app, QWidget* parent = nullptr);

    QString headline() const;
    QString detail() const;
    NotchSymbolButton* joinButton() const { return m_join; }

private:
    void refresh();
    void join();

    QPointer<AppState> m_app;
    TextLabel* m_headline;
    TextLabel* m_detail;
    NotchSymbolButton* m_join;
};
