/*
 * Carries HID++ reports over a Linux hidraw descriptor, which the object owns and closes. The
 * guard checks each report before it is sent and is told of it only once the send has succeeded.
 * It also sees each report received, because later requests pass only on indices learned from
 * those replies.
 */
#include "platform/devices/HidrawHidppLink.h"

#include "platform/devices/HIDPPReader.h"

#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int kLongestInputReport = 64;

} // namespace

HidrawHidppLink::HidrawHidppLink(int fd)
    : m_fd(fd) {}

HidrawHidppLink::~HidrawHidppLink() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool HidrawHidppLink::sendOutput(const QByteArray& report) {
    if (!m_guard.allows(report))
        return false;
    ssize_t written = -1;
    do {
        written = ::write(m_fd, report.constData(), static_cast<size_t>(report.size()));
    } while (written < 0 && errno == EINTR);
    // A partial write counts as a failure.
    if (written != report.size())
        return false;
    m_guard.sent(report);
    return true;
}

bool HidrawHidppLink::sendFeature(const QByteArray& report) {
    if (!m_guard.allows(report))
        return false;
    // The kernel writes the device's answer back into the buffer.
    QByteArray buffer = report;
    if (::ioctl(m_fd, HIDIOCSFEATURE(buffer.size()), buffer.data()) < 0)
        return false;
    m_guard.sent(report);
    return true;
}

std::optional<HidppReport> HidrawHidppLink::receive(int timeoutMs) {
    pollfd ready{m_fd, POLLIN, 0};
    int polled = -1;
    do {
        polled = ::poll(&ready, 1, timeoutMs);
    } while (polled < 0 && errno == EINTR);
    // Timeout, a poll error and a hang-up without data all end as none.
    if (polled <= 0 || !(ready.revents & POLLIN))
        return std::nullopt;
    char buffer[kLongestInputReport];
    const ssize_t size = ::read(m_fd, buffer, sizeof buffer);
    if (size <= 0)
        return std::nullopt;
    HidppReport report;
    report.bytes = QByteArray(buffer, size);
    // A long report one byte short came without its ID.
    if (report.bytes.size() == HIDPPReader::kReportSize - 1)
        report.reportId = HIDPPReader::kReportId;
    // whole() puts the ID back in front of a 19-byte report, so the guard finds the fields at
    // their usual offsets.
    m_guard.received(report.whole());
    return report;
}
