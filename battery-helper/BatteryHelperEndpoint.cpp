#include "battery-helper/BatteryHelperEndpoint.h"

#include "BatteryHelperAdaptor.h"
#include "battery-helper/BatteryHelperService.h"
#include "battery-helper/PolkitAuthority.h"
#include "shared/BatteryHelperInfo.h"

BatteryHelperEndpoint::BatteryHelperEndpoint(BatteryHelperService& service, PolkitAuthority& authority,
                                             QObject* parent)
    : QObject(parent)
    , m_service(service)
    , m_authority(authority) {
    new BatteryHelperAdaptor(this);
}

BatteryHelperEndpoint::~BatteryHelperEndpoint() = default;

bool BatteryHelperEndpoint::Apply(qlonglong limit, qlonglong dischargeTo, qlonglong heatLimitC,
                                  qlonglong sailingBand) {
    authorise(BatteryHelperInfo::chargingAction, [this, limit, dischargeTo, heatLimitC, sailingBand] {
        return m_service.apply(limit, dischargeTo, heatLimitC, sailingBand);
    });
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

QString BatteryHelperEndpoint::HelperVersion() {
    emit activity();
    return BatteryHelperService::helperVersion();
}

void BatteryHelperEndpoint::authorise(const char* actionId, std::function<bool()> run) {
    emit activity();
    setDelayedReply(true);
    const quint64 id = m_firstId + m_requests.size();
    const bool changesCharging = qstrcmp(actionId, BatteryHelperInfo::chargingAction) == 0;
    m_requests.push_back({connection(), message(), std::move(run), changesCharging, std::nullopt});
    m_authority.check(message().service(), QString::fromLatin1(actionId), [this, id](bool allowed) {
        m_requests[id - m_firstId].allowed = allowed;
        runDecided();
    });
}

void BatteryHelperEndpoint::runDecided() {
    while (!m_requests.empty() && m_requests.front().allowed) {
        Request request = std::move(m_requests.front());
        m_requests.pop_front();
        ++m_firstId;
        const QDBusMessage answer =
            *request.allowed ? request.call.createReply(request.run())
                             : request.call.createErrorReply(QDBusError::AccessDenied,
                                                             "Not authorised to change this setting");
        request.bus.send(answer);
        if (*request.allowed && request.changesCharging)
            announceConfiguration(request.call.service());
        emit activity();
    }
}

void BatteryHelperEndpoint::announceConfiguration(const QString& requester) {
    emit ConfigurationChanged(requester, m_service.limit(), m_service.dischargeTo(), m_service.heatLimitC(),
                              m_service.sailingBand(), m_service.enforcing());
}
