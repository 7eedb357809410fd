#pragma once

#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RelativeDateTimeFormatter;
U_NAMESPACE_END

class Updater;

// The settings page's view of the software updater: mirrors three of its properties, passes the
// user's choice of automatic checks on to it and starts a user's check.
class UpdateManager : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    explicit UpdateManager(Updater& updater, Clock now = &QDateTime::currentDateTimeUtc,
                           QObject* parent = nullptr);
    ~UpdateManager() override;

    bool canCheckForUpdates() const { return m_canCheckForUpdates; }
    bool automaticallyChecksForUpdates() const { return m_automaticallyChecksForUpdates; }
    // The user's choice: reaches the updater at once.
    void setAutomaticallyChecksForUpdates(bool enabled);
    std::optional<QDateTime> lastUpdateCheckDate() const { return m_lastUpdateCheckDate; }

    // "Not checked yet", or the time of the last check relative to now in the user's language.
    QString lastCheckedText() const;

    void checkNow();
    // Copies the updater's current values into the mirrors.
    void refresh();

signals:
    void changed();
    void canCheckForUpdatesChanged();
    void automaticallyChecksForUpdatesChanged();
    void lastUpdateCheckDateChanged();

private:
    // Values that come from the updater; they are never written back to it.
    void mirrorCanCheck(bool canCheck);
    void mirrorAutomaticChecks(bool enabled);
    void mirrorLastCheck(const QDateTime& date);

    Updater& m_updater;
    Clock m_now;
    bool m_canCheckForUpdates = false;
    bool m_automaticallyChecksForUpdates = false;
    std::optional<QDateTime> m_lastUpdateCheckDate;
    mutable std::unique_ptr<icu::RelativeDateTimeFormatter> m_formatter;
};
