#pragma once

#include <QWidget>

class AppState;
class MeetingsTool;
class PanelHeader;
class QVBoxLayout;
struct MeetingEvent;

// The meetings page: calendar access or the next meeting with its join button, the rest of today,
// the alert settings, a preview of the alert and a privacy note. Rebuilt from the tool on each change.
class MeetingsDetailView : public QWidget {
    Q_OBJECT
public:
    MeetingsDetailView(MeetingsTool& tool, AppState& app, QWidget* parent = nullptr);

private:
    void rebuild();
    QWidget* buildContent();
    QWidget* permissionCard();
    QWidget* nextMeetingCard(const MeetingEvent& meeting);
    QWidget* emptyCard();
    QWidget* laterToday();
    QWidget* alertSection();
    QWidget* previewButton();

    MeetingsTool& m_tool;
    AppState& m_app;
    PanelHeader* m_header;
    QVBoxLayout* m_layout;
    QWidget* m_content = nullptr;
};
