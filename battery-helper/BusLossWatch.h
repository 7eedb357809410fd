#pragma once

#include <QDBusConnection>
#include <QObject>

#include <functional>

// Runs `lost` once the connection to the bus ends (the bus daemon stopped or restarted): nobody can
// reach the helper any more, so nobody could take back what it holds.
class BusLossWatch : public QObject {
    Q_OBJECT
public:
    BusLossWatch(const QDBusConnection& bus, std::function<void()> lost, QObject* parent = nullptr);

    bool isWatching() const { return m_watching; }

private slots:
    void disconnected();

private:
    std::function<void()> m_lost;
    bool m_watching = false;
};
