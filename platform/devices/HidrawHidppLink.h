#pragma once

#include "platform/devices/HidppLink.h"
#include "platform/devices/HidppRequestGuard.h"

// A hidraw node (any file that passes one report per write and read) speaking HID++. It sends only
// what its guard lets through.
class HidrawHidppLink : public HidppLink {
public:
    // Takes over `fd`, opened for reading and writing, and closes it.
    explicit HidrawHidppLink(int fd);
    ~HidrawHidppLink() override;
    HidrawHidppLink(const HidrawHidppLink&) = delete;
    HidrawHidppLink& operator=(const HidrawHidppLink&) = delete;

    bool sendOutput(const QByteArray& report) override;
    bool sendFeature(const QByteArray& report) override;
    // None when the time is up or the node is gone.
    std::optional<HidppReport> receive(int timeoutMs) override;

private:
    int m_fd;
    HidppRequestGuard m_guard;
};
