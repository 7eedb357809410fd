#pragma once

#include <QByteArray>

#include <functional>
#include <optional>

// One input report as the transport delivered it.
struct HidppReport {
    // The report ID the transport names the report by; 0 when the bytes carry it themselves.
    quint8 reportId = 0;
    QByteArray bytes;

    // The report with its ID in front, also where the transport took it off.
    QByteArray whole() const {
        if (reportId != 0 && (bytes.isEmpty() || static_cast<quint8>(bytes.at(0)) != reportId))
            return QByteArray(1, static_cast<char>(reportId)) + bytes;
        return bytes;
    }
};

// An opened HID device that speaks HID++ long reports.
class HidppLink {
public:
    virtual ~HidppLink() = default;
    // False when the device (or the link's own check) refuses the report.
    virtual bool sendOutput(const QByteArray& report) = 0;
    virtual bool sendFeature(const QByteArray& report) = 0;
    // The next input report, waiting at most `timeoutMs`.
    virtual std::optional<HidppReport> receive(int timeoutMs) = 0;
};

// Milliseconds on a clock that never goes back; tests move their own.
using HidppClock = std::function<qint64()>;
