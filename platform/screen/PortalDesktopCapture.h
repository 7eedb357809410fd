#pragma once

#include "platform/screen/DesktopCapture.h"

#include <QDBusConnection>
#include <QObject>
#include <QThreadPool>

// The desktop portal's Screenshot interface on the session bus: an interactive screenshot (the
// desktop's own region picker) and its colour picker. The portal writes the screenshot to a file and
// answers its URI; the picture is read from there and the file removed, since captures are not kept.
class PortalDesktopCapture : public QObject, public DesktopCapture {
    Q_OBJECT
public:
    explicit PortalDesktopCapture(const QDBusConnection& sessionBus, QObject* parent = nullptr);
    ~PortalDesktopCapture() override;

    // Asks the bus once, then remembers the answer.
    bool isAvailable() override;
    bool isAvailableNow() override;
    void captureRegion(QObject* context, std::function<void(std::optional<QImage>)> done) override;
    void pickColor(QObject* context, std::function<void(std::optional<QColor>)> done) override;
    void setAroundCapture(std::function<bool()> stepAside, std::function<void()> comeBack) override;

    // Reads the picture at a portal's answer and removes the file. Anything but a regular file at a
    // local file: URI (a link, a folder, another scheme, any host) is neither read nor removed.
    static std::optional<QImage> takePicture(const QString& uri);

private:
    // Calls the portal once this process's windows are out of the picture, and brings them back
    // after its answer.
    void callAside(const QString& method, const QVariantMap& options, QObject* context,
                   std::function<void(uint, const QVariantMap&)> answer);

    QDBusConnection m_bus;
    std::function<bool()> m_stepAside;
    std::function<void()> m_comeBack;
    std::optional<bool> m_available;
    QThreadPool m_pool;
};
