/*
 * Queues each changing call with its D-Bus message and a closure over the service, asks polkit
 * about the caller, and replies later through the saved connection. Decisions may arrive in any
 * order, but the queue is worked off from the front, so one undecided request holds back those
 * behind it. A charge request that ran also records its caller, which ChargeState() and the
 * refusal callback read later. The reading slots answer at once.
 */
#include "battery-helper/BatteryHelperEndpoint.h"

#include "BatteryHelperAdaptor.h"
#include "battery-helper/BatteryHelperService.h"
#include "battery-helper/PolkitAuthority.h"
#include "shared/BatteryHelperInfo.h"

#include <QDBusConnectionInterface>

BatteryHelperEndpoint::BatteryHelperEndpoint(BatteryHelperService& service, PolkitAuthority& authority,
                                             QObject* parent)
    : QObject(parent)
    , m_service(service)
    , m_authority(authority) {
    // The adaptor is a child of this object, which deletes it.
    new BatteryHelperAdaptor(this);
    m_service.whenRefused([this] {
        emit EnforcementFailed(m_requester);
        emit activity(); // nothing is held now: the idle time starts
    });
}

BatteryHelperEndpoint::~BatteryHelperEndpoint() = default;

bool BatteryHelperEndpoint::Apply(qlonglong limit, qlonglong dischargeTo, qlonglong heatLimitC,
                                  qlonglong sailingBand) {
    authorise(BatteryHelperInfo::chargingAction, [this, limit, dischargeTo, heatLimitC, sailingBand] {
        return m_service.apply(limit, dischargeTo, heatLimitC, sailingBand);
    });
    // Not the caller's answer: authorise() has marked the reply as delayed, so QtDBus drops this
    // value and runDecided() sends the real one.
    return false;
}

bool BatteryHelperEndpoint::ClearAll() {
    authorise(BatteryHelperInfo::chargingAction, [this] { return m_service.clearAll(); });
    return false;
}

qlonglong BatteryHelperEndpoint::BatteryTempCelsius() {
    emit activity();
    return m_service.batteryTemperatureC();
}

bool BatteryHelperEndpoint::SetDisableSleep(bool disable) {
    authorise(BatteryHelperInfo::sleepAction, [this, disable] { return m_service.setDisableSleep(disable); });
    return false;
}

bool BatteryHelperEndpoint::ChargeState() {
    emit activity();
    if (!m_service.enforcing())
        return false;
    const QDBusReply<uint> caller = connection().interface()->serviceUid(message().service());
    // With no uid recorded the comparison is false, so nobody is told the configuration is theirs.
    return caller.isValid() && m_requesterUid == caller.value();
}

QString BatteryHelperEndpoint::HelperVersion() {
    emit activity();
    return BatteryHelperService::helperVersion();
}

void BatteryHelperEndpoint::authorise(const char* actionId, std::function<bool()> run) {
    emit activity();
    setDelayedReply(true);
    // Ids keep counting while the queue shrinks: with m_firstId 5 and two waiting, the new id is
    // 7; once those two are popped m_firstId is 7 and the request sits at index 0.
    const quint64 id = m_firstId + m_requests.size();
    const bool changesCharging = qstrcmp(actionId, BatteryHelperInfo::chargingAction) == 0;
    // Queued before polkit is asked, so the decision finds its entry even if it comes at once.
    m_requests.push_back({connection(), message(), std::move(run), changesCharging, std::nullopt});
    m_authority.check(message().service(), QString::fromLatin1(actionId),
                      [this, id](PolkitAuthority::Decision decision) {
                          m_requests[id - m_firstId].decision = decision;
                          runDecided();
                      });
}

void BatteryHelperEndpoint::runDecided() {
    while (!m_requests.empty() && m_requests.front().decision) {
        Request request = std::move(m_requests.front());
        m_requests.pop_front();
        // Must advance with every pop, or later decisions would land on the wrong request.
        ++m_firstId;
        request.bus.send(answer(request));
        if (request.decision == PolkitAuthority::Decision::allowed && request.changesCharging)
            announceConfiguration(request.call.service());
        // Emitted after the pop, so busy() no longer counts this request.
        emit activity();
    }
}

QDBusMessage BatteryHelperEndpoint::answer(Request& request) {
    switch (*request.decision) {
    case PolkitAuthority::Decision::refused:
        return request.call.createErrorReply(QDBusError::AccessDenied,
                                             "Not authorised to change this setting");
    case PolkitAuthority::Decision::unanswered:
        return request.call.createErrorReply(BatteryHelperInfo::authorityUnansweredError,
                                             "polkit did not answer; nothing was changed");
    case PolkitAuthority::Decision::allowed:
        break;
    }
    const QDBusMessage reply = request.call.createReply(request.run());
    // Recorded even when the run returned false, and for ClearAll() too: the latest charge request
    // replaces the earlier requester.
    if (request.changesCharging) {
        m_requester = request.call.service();
        const QDBusReply<uint> uid = request.bus.interface()->serviceUid(m_requester);
        // The lookup fails when the caller has already left the bus; the old uid must not stay
        // then.
        m_requesterUid = uid.isValid() ? std::optional<uint>(uid.value()) : std::nullopt;
    }
    return reply;
}

void BatteryHelperEndpoint::announceConfiguration(const QString& requester) {
    emit ConfigurationChanged(requester, m_service.limit(), m_service.dischargeTo(), m_service.heatLimitC(),
                              m_service.sailingBand(), m_service.enforcing());
}
