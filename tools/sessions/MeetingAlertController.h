#pragma once

#include <QList>
#include <QPointer>
#include <QRect>

class MeetingAlertView;
class MeetingsTool;
class QScreen;
class QWidget;
struct MeetingEvent;

// Where the alert goes: the primary screen, else the first one; with no screen at all a 1440 × 900
// rectangle at the origin and no screen.
struct AlertPlacement {
    QScreen* screen;
    QRect geometry;
};
AlertPlacement alertPlacement(QScreen* primary, const QList<QScreen*>& screens);

// Owns the full-screen meeting alert: at most one window, built anew for each showing.
class MeetingAlertController {
public:
    explicit MeetingAlertController(MeetingsTool& tool);
    ~MeetingAlertController();

    // Replaces any alert already shown.
    void showAlert(const MeetingEvent& meeting);
    // Hides the alert, if one is shown, and lets it go.
    void closeAlert();
    // The alert now shown, or null.
    MeetingAlertView* window() const;

private:
    MeetingsTool& m_tool;
    QPointer<MeetingAlertView> m_window;
};
