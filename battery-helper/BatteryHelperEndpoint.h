#pragma once

#include "battery-helper/PolkitAuthority.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>

#include <deque>
#include <functional>
#include <optional>

class BatteryHelperService;

// The helper's object on the bus. Changing requests are answered only after polkit allowed the
// caller's bus name; they then run one at a time in the order they arrived. Temperature and version
// are open to every caller. Slot names are the interface's method names.
class BatteryHelperEndpoint : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    BatteryHelperEndpoint(BatteryHelperService& service, PolkitAuthority& authority,
                          QObject* parent = nullptr);
    ~BatteryHelperEndpoint() override;

public slots:
    bool Apply(qlonglong limit, qlonglong dischargeTo, qlonglong heatLimitC, qlonglong sailingBand);
    bool ClearAll();
    qlonglong BatteryTempCelsius();
    bool ChargeState();
    bool SetDisableSleep(bool disable);
    QString HelperVersion();

public:
    // Requests wait for polkit or for earlier ones.
    bool busy() const { return !m_requests.empty(); }

signals:
    // A request came, or a deferred one has been answered.
    void activity();
    // Relayed to the bus after each charge request that ran, so a client learns when another's
    // request replaced its configuration.
    void ConfigurationChanged(const QString& requester, qlonglong limit, qlonglong dischargeTo,
                              qlonglong heatLimitC, qlonglong sailingBand, bool enforcing);
    // The battery refused a later enforcement run of the configuration `requester` asked for.
    void EnforcementFailed(const QString& requester);

private:
    struct Request {
        QDBusConnection bus;
        QDBusMessage call;
        std::function<bool()> run;
        bool changesCharging;
        std::optional<PolkitAuthority::Decision> decision;
    };

    // Defers the reply, asks polkit, and runs `run` once allowed and every earlier request is done.
    void authorise(const char* actionId, std::function<bool()> run);
    void announceConfiguration(const QString& requester);
    // The reply to a decided request, after running it when allowed.
    QDBusMessage answer(Request& request);
    void runDecided();

    BatteryHelperService& m_service;
    PolkitAuthority& m_authority;
    std::deque<Request> m_requests;
    quint64 m_firstId = 0;
    // Who asked for the configuration in force: the next launch of that user's application may take
    // back what it left held, and that client hears when the battery refuses it later.
    std::optional<uint> m_requesterUid;
    QString m_requester;
};
