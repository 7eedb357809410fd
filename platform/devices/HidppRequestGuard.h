#pragma once

#include <QByteArray>
#include <QHash>

// Lets through only the read-only HID++ requests the battery reader sends: the root feature lookup
// of the battery and name features, and the battery, voltage and name queries on the indices the
// device gave for them. Anything else could change the device (switch its host, reprogram keys).
class HidppRequestGuard {
public:
    bool allows(const QByteArray& report) const;
    // Records what a request asks, so that the reply to a lookup can be learned.
    void sent(const QByteArray& report);
    // Learns feature indices from the device's replies to lookups.
    void received(const QByteArray& report);

private:
    // Device index to the feature its last lookup asked for.
    QHash<quint8, quint16> m_pending;
    // (device index << 8 | feature index) to the feature found there.
    QHash<quint16, quint16> m_known;
};
