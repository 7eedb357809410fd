/*
 * Plays back scripted replies keyed by the exact bytes of a request. on() queues one round of
 * replies per call, answer() logs the request and hands out the next round, and the static helpers
 * build the reports that go into a script. One mutex guards both the script and the log.
 */
#include "support/ScriptedHidppDevice.h"

#include "platform/devices/HIDPPReader.h"

#include <QMutexLocker>

QByteArray ScriptedHidppDevice::report(std::initializer_list<int> bytes) {
    QByteArray result(HIDPPReader::kReportSize, '\0');
    int i = 0;
    for (int byte : bytes)
        result[i++] = static_cast<char>(byte);
    return result;
}

void ScriptedHidppDevice::on(const QByteArray& request, QList<HidppReport> replies) {
    const QMutexLocker lock(&m_mutex);
    m_script[request].append(std::move(replies));
}

void ScriptedHidppDevice::feature(quint8 device, quint16 feature, quint8 index) {
    // The feature number goes in high byte first: 0x1004 becomes 0x10, 0x04.
    const QByteArray lookup = report({0x11, device, 0x00, 0x01, feature >> 8, feature & 0xFF});
    on(lookup, {reply(lookup, {index, 0x00, 0x01})});
}

HidppReport ScriptedHidppDevice::reply(const QByteArray& request, std::initializer_list<int> parameters) {
    // The request's first four bytes are echoed, so the reply carries the same header.
    QByteArray bytes = request.left(4) + QByteArray(HIDPPReader::kReportSize - 4, '\0');
    int i = 4;
    for (int byte : parameters)
        bytes[i++] = static_cast<char>(byte);
    return HidppReport{0, bytes};
}

HidppReport ScriptedHidppDevice::error(const QByteArray& request, quint8 code) {
    // 0xFF takes the place of byte 2, which moves the request's bytes 2 and 3 to 3 and 4 and puts
    // the code at 5.
    return HidppReport{
        0, report({0x11, static_cast<quint8>(request.at(1)), 0xFF, static_cast<quint8>(request.at(2)),
                   static_cast<quint8>(request.at(3)), code})};
}

HidppReport ScriptedHidppDevice::stripped(HidppReport reply) {
    return HidppReport{HIDPPReader::kReportId, reply.bytes.mid(1)};
}

QList<HidppReport> ScriptedHidppDevice::answer(const QByteArray& request) {
    const QMutexLocker lock(&m_mutex);
    m_received.append(request);
    QList<QList<HidppReport>>& rounds = m_script[request];
    if (rounds.isEmpty())
        return {};
    // Given rounds A and B, the first sending takes A and each later one gets B, because the last
    // round is not removed.
    return rounds.size() > 1 ? rounds.takeFirst() : rounds.first();
}

QList<QByteArray> ScriptedHidppDevice::received() const {
    const QMutexLocker lock(&m_mutex);
    return m_received;
}
