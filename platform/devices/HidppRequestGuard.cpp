/*
 * Decides which HID++ reports may go out, from fixed rules and from what the device has answered.
 * The link asks allows() before sending, calls sent() once a report has gone out and received()
 * for input. With nothing learned yet, only root lookups of the four known features pass.
 */
#include "platform/devices/HidppRequestGuard.h"

#include "platform/devices/HIDPPReader.h"

namespace {

quint8 at(const QByteArray& bytes, qsizetype index) {
    return index < bytes.size() ? static_cast<quint8>(bytes.at(index)) : 0;
}

// Parameter bytes a request does not use must be zero, so nothing extra travels in an allowed
// report.
bool zeroFrom(const QByteArray& report, qsizetype first) {
    for (qsizetype i = first; i < report.size(); ++i) {
        if (report.at(i) != 0)
            return false;
    }
    return true;
}

bool isLookedUp(quint16 feature) {
    return feature == HIDPPReader::kUnifiedBattery || feature == HIDPPReader::kBatteryStatus ||
           feature == HIDPPReader::kBatteryVoltage || feature == HIDPPReader::kDeviceName;
}

// Either the direct index or a slot from 1 to 6.
bool isDeviceIndex(quint8 index) {
    return index == HIDPPReader::kDirectIndex || (index >= 1 && index <= 6);
}

quint16 lookedUpFeature(const QByteArray& report) {
    return static_cast<quint16>(at(report, 4) << 8 | at(report, 5));
}

quint16 slotKey(quint8 deviceIndex, quint8 featureIndex) {
    return static_cast<quint16>(deviceIndex << 8 | featureIndex);
}

// The whole fourth byte: function number high, the reader's software identifier 1 low. A change to
// kSoftwareId must be made here too, or the reader's requests are refused.
constexpr quint8 kFunction0 = 0x01;
constexpr quint8 kFunction1 = 0x11;
constexpr int kLongestName = 79;

} // namespace

bool HidppRequestGuard::allows(const QByteArray& report) const {
    if (report.size() != HIDPPReader::kReportSize || at(report, 0) != HIDPPReader::kReportId ||
        !isDeviceIndex(at(report, 1)))
        return false;
    const quint8 featureIndex = at(report, 2);
    const quint8 function = at(report, 3);
    if (featureIndex == HIDPPReader::kRootFeature)
        return function == kFunction0 && isLookedUp(lookedUpFeature(report)) && zeroFrom(report, 6);
    // Keyed by device as well: index 5 learned for device 2 is stored as 0x0205 and opens nothing
    // for device 3.
    const auto known = m_known.constFind(slotKey(at(report, 1), featureIndex));
    if (known == m_known.constEnd())
        return false;
    switch (*known) {
    case HIDPPReader::kUnifiedBattery:
        return (function == kFunction0 || function == kFunction1) && zeroFrom(report, 4);
    case HIDPPReader::kBatteryStatus:
    case HIDPPReader::kBatteryVoltage:
        return function == kFunction0 && zeroFrom(report, 4);
    case HIDPPReader::kDeviceName:
        if (function == kFunction1)
            return at(report, 4) < kLongestName && zeroFrom(report, 5);
        return function == kFunction0 && zeroFrom(report, 4);
    default:
        return false;
    }
}

void HidppRequestGuard::sent(const QByteArray& report) {
    if (at(report, 2) == HIDPPReader::kRootFeature && at(report, 3) == kFunction0)
        m_pending.insert(at(report, 1), lookedUpFeature(report));
}

void HidppRequestGuard::received(const QByteArray& report) {
    // A feature index of 0 means the feature is absent, so there is nothing to learn.
    if (report.size() < 5 || at(report, 0) != HIDPPReader::kReportId ||
        at(report, 2) != HIDPPReader::kRootFeature || at(report, 3) != kFunction0 || at(report, 4) == 0)
        return;
    const auto pending = m_pending.constFind(at(report, 1));
    if (pending != m_pending.constEnd())
        m_known.insert(slotKey(at(report, 1), at(report, 4)), *pending);
}
