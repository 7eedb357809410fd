#pragma once

#include <QDBusMessage>
#include <QList>
#include <QString>
#include <QVariant>

class PrivateBus;

// tests/helpers/mock-desktop-portal.py on a private session bus, stopped with the fixture.
class MockDesktopPortal {
public:
    enum class Offers { everything, screenshotsOnly };
    // How an ordered answer ends its request; the last makes the mock never answer.
    static constexpr uint success = 0;
    static constexpr uint cancelled = 1;
    static constexpr uint otherError = 2;
    static constexpr uint neverAnswers = 100;

    explicit MockDesktopPortal(PrivateBus& bus)
        : m_bus(bus) {}
    ~MockDesktopPortal();
    MockDesktopPortal(const MockDesktopPortal&) = delete;
    MockDesktopPortal& operator=(const MockDesktopPortal&) = delete;

    // Starts the portal and waits until it owns its name; the error says why it did not.
    bool start(Offers offers = Offers::everything, QString* error = nullptr);
    // Ends the portal process (it leaves the bus).
    void stop();
    // A call of the portal's test interface (org.quinble.Test.MockPortal).
    QDBusMessage order(const QString& method, const QList<QVariant>& arguments = {});

private:
    PrivateBus& m_bus;
    qint64 m_pid = 0;
};
