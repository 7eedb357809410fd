#pragma once

#include "platform/devices/HidppLink.h"

#include <QHash>
#include <QList>
#include <QMutex>

#include <initializer_list>

// A HID++ device that answers only the exact request bytes it was given; any other request meets
// silence. Safe to answer from a serving thread while the test reads what it received.
class ScriptedHidppDevice {
public:
    // A 20-byte long report starting with these bytes, the rest zero.
    static QByteArray report(std::initializer_list<int> bytes);
    static QByteArray hex(const QByteArray& bytes) { return bytes.toHex(); }

    // Answers `request` with `replies`, in order (none: silence). Called again for one request, it
    // scripts the next sending; the last script stays.
    void on(const QByteArray& request, QList<HidppReport> replies);
    // The usual answers of a device at `device`: the feature lookup of `feature` gives `index`.
    void feature(quint8 device, quint16 feature, quint8 index);
    // An ordinary reply to `request` carrying `parameters` from byte 4.
    static HidppReport reply(const QByteArray& request, std::initializer_list<int> parameters);
    // The error reply a device gives for `request`.
    static HidppReport error(const QByteArray& request, quint8 code = 0x05);
    // The same reply delivered without its report ID.
    static HidppReport stripped(HidppReport reply);

    QList<HidppReport> answer(const QByteArray& request);
    QList<QByteArray> received() const;

private:
    mutable QMutex m_mutex;
    QHash<QByteArray, QList<QList<HidppReport>>> m_script;
    QList<QByteArray> m_received;
};

// The device behind an in-memory link on a test clock: silence costs clock time, not real time.
class FakeHidppLink : public HidppLink {
public:
    FakeHidppLink(ScriptedHidppDevice& device, qint64& now)
        : m_device(device)
        , m_now(now) {}

    bool sendOutput(const QByteArray& report) override { return takes(acceptsOutput, outputs, report); }
    bool sendFeature(const QByteArray& report) override { return takes(acceptsFeature, features, report); }
    std::optional<HidppReport> receive(int timeoutMs) override {
        if (m_pending.isEmpty()) {
            m_now += timeoutMs;
            return std::nullopt;
        }
        return m_pending.takeFirst();
    }

    bool acceptsOutput = true;
    bool acceptsFeature = true;
    QList<QByteArray> outputs;
    QList<QByteArray> features;

private:
    bool takes(bool accepts, QList<QByteArray>& sent, const QByteArray& report) {
        if (!accepts)
            return false;
        sent.append(report);
        m_pending += m_device.answer(report);
        return true;
    }

    ScriptedHidppDevice& m_device;
    qint64& m_now;
    QList<HidppReport> m_pending;
};
