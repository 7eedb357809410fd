#pragma once

#include "tools/sessions/MeetingEvent.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QSet>

#include <limits>
#include <optional>

class MeetingAlertView;
class MeetingsTool;
class QScreen;
class QWidget;

// Where the alert goes: the screen the user looks at, else the primary one, else the first one; with no
// screen at all a 1440 × 900 rectangle at the origin and no screen.
struct AlertPlacement {
    QScreen* screen;
    QRect geometry;
};
AlertPlacement alertPlacement(QScreen* seen, QScreen* primary, const QList<QScreen*>& screens);

// Owns the full-screen meeting alert: at most one window, built anew for each showing. Alerts that come
// while one is shown are not lost: each waits its turn, and shows once those before it are answered.
class MeetingAlertController {
public:
    // Comes before any other alert.
    static constexpr int kFirstRank = std::numeric_limits<int>::min();

    explicit MeetingAlertController(MeetingsTool& tool);
    ~MeetingAlertController();

    // Shows the meeting's alert at once; an alert shown meanwhile waits to be shown again.
    void showAlert(const MeetingEvent& meeting);
    // The meeting's alert, shown at once when it comes before the one shown, else waiting its turn; true
    // when it is shown. Alerts of meetings still in their alert window come first, then the lower `rank`,
    // then the earlier given. A meeting already shown or waiting takes its new times and texts.
    bool queueAlert(const MeetingEvent& meeting, int rank);
    // The alert shown was answered: hides it, lets it go, and shows the next one waiting whose meeting has
    // not ended; those that have are told to the tool as missed.
    void closeAlert();
    // Answers the meeting's alert, shown or waiting; false when there is none.
    bool withdraw(const QString& id);
    // The alert now shown, or null.
    MeetingAlertView* window() const;
    // The meetings whose alerts wait, in no particular order.
    QList<MeetingEvent> waiting() const;
    // How many alerts wait whose meetings have not ended: those that will still be shown.
    int waitingCount() const;

private:
    struct Alert {
        MeetingEvent meeting;
        int rank;
        quint64 order;
    };

    void openWindow(const MeetingEvent& meeting);
    void hideWindow();
    void showNext();
    void show(Alert alert);
    void addWaiting(Alert alert);
    bool removeWaiting(const QString& id);
    bool comesBefore(const Alert& a, const Alert& b) const;

    MeetingsTool& m_tool;
    QPointer<MeetingAlertView> m_window;
    std::optional<Alert> m_shown;
    QList<Alert> m_waiting;
    QSet<QString> m_waitingIds;
    quint64 m_given = 0;
};
