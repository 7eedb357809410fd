/*
 * Takes region screenshots and picks screen colours through calls to the desktop portal. Both go
 * through callAside, which lets the application's windows step aside, calls the portal, and on its
 * answer brings them back before handing the answer on. A screenshot's answer is a URI, which a
 * pool thread turns into an image with takePicture; the image then returns to this object's thread
 * for the callback. Each caller passes a context object, and once that is destroyed its callback
 * is not run.
 */
#include "platform/screen/PortalDesktopCapture.h"

#include "platform/portal/PortalRequest.h"

#include <QDBusArgument>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace {

const QString kScreenshot = QStringLiteral("org.freedesktop.portal.Screenshot");
// The desktop takes its picture as its tool opens; a window just hidden may still be fading out then.
constexpr int kStepAsideMs = 400;

// The (ddd) of a PickColor answer.
std::optional<QColor> colorOf(const QVariant& value) {
    if (!value.canConvert<QDBusArgument>())
        return std::nullopt;
    const QDBusArgument argument = value.value<QDBusArgument>();
    // The reads below take exactly one structure of three doubles, so other shapes are turned away
    // first. The channels are fractions: (1, 0.5, 0) becomes an orange.
    if (argument.currentSignature() != QLatin1String("(ddd)"))
        return std::nullopt;
    double red = 0, green = 0, blue = 0;
    argument.beginStructure();
    argument >> red >> green >> blue;
    argument.endStructure();
    return QColor::fromRgbF(float(red), float(green), float(blue));
}

} // namespace

PortalDesktopCapture::PortalDesktopCapture(const QDBusConnection& sessionBus, QObject* parent)
    : QObject(parent)
    , m_bus(sessionBus) {}

PortalDesktopCapture::~PortalDesktopCapture() {
    // Pool jobs post their result through `this`, so none may outlive it. A result posted but not
    // yet delivered is dropped with the object, and its callback never runs.
    m_pool.waitForDone();
}

bool PortalDesktopCapture::isAvailable() {
    if (!m_available)
        m_available = PortalRequest::offers(m_bus, kScreenshot);
    return *m_available;
}

bool PortalDesktopCapture::isAvailableNow() {
    // Only a remembered "no" is asked again, so a portal that turns up later is noticed; a "yes"
    // is kept without another call.
    if (!isAvailable())
        m_available = PortalRequest::offers(m_bus, kScreenshot);
    return *m_available;
}

void PortalDesktopCapture::captureRegion(QObject* context, std::function<void(std::optional<QImage>)> done) {
    const QVariantMap options = {{QStringLiteral("modal"), true}, {QStringLiteral("interactive"), true}};
    QPointer<QObject> target(context);
    callAside(QStringLiteral("Screenshot"), options, context,
              [this, target, done = std::move(done)](uint response, const QVariantMap& results) {
                  // Any non-zero response, such as a cancelled picker, ends here with an empty
                  // result and no pool job.
                  if (response != 0)
                      return done(std::nullopt);
                  const QString uri = results.value(QStringLiteral("uri")).toString();
                  // Decoding a whole screen's PNG takes longer than a frame.
                  m_pool.start([this, target, uri, done] {
                      std::optional<QImage> picture = takePicture(uri);
                      // The job runs on a pool thread, so the callback is queued to this object's
                      // thread and the context is checked there, just before use. If it has gone,
                      // the picture is dropped, though its file is already removed.
                      QMetaObject::invokeMethod(
                          this,
                          [target, picture = std::move(picture), done] {
                              if (target)
                                  done(picture);
                          },
                          Qt::QueuedConnection);
                  });
              });
}

void PortalDesktopCapture::pickColor(QObject* context, std::function<void(std::optional<QColor>)> done) {
    callAside(QStringLiteral("PickColor"), {}, context,
              [done = std::move(done)](uint response, const QVariantMap& results) {
                  done(response == 0 ? colorOf(results.value(QStringLiteral("color"))) : std::nullopt);
              });
}

void PortalDesktopCapture::setAroundCapture(std::function<bool()> stepAside, std::function<void()> comeBack) {
    m_stepAside = std::move(stepAside);
    m_comeBack = std::move(comeBack);
}

void PortalDesktopCapture::callAside(const QString& method, const QVariantMap& options, QObject* context,
                                     std::function<void(uint, const QVariantMap&)> answer) {
    // Whatever happens to the caller meanwhile, what stepped aside comes back.
    const auto call = [this, method, options, target = QPointer<QObject>(context),
                       answer = std::move(answer)] {
        PortalRequest::call(m_bus, kScreenshot, method, {QString()}, options, this,
                            [this, target, answer](uint response, const QVariantMap& results) {
                                // Runs before the context check and for failed answers too. It
                                // also runs when stepAside returned false, so the hook must cope
                                // with nothing having been hidden.
                                if (m_comeBack)
                                    m_comeBack();
                                if (target)
                                    answer(response, results);
                            });
    };
    // True from the hook means something was hidden and needs the delay; otherwise the call goes
    // out at once.
    if (m_stepAside && m_stepAside())
        QTimer::singleShot(kStepAsideMs, this, call);
    else
        call();
}

std::optional<QImage> PortalDesktopCapture::takePicture(const QString& uri) {
    const QUrl url(uri);
    const bool local = url.isValid() && url.scheme() == QLatin1String("file") && url.host().isEmpty();
    const QString path = local ? url.toLocalFile() : QString();
    const QFileInfo file(path);
    // isFile follows links, so a link to a regular file would pass without the separate link test.
    if (!QDir::isAbsolutePath(path) || file.isSymbolicLink() || !file.isFile())
        return std::nullopt;
    QImageReader reader(path);
    const QImage picture = reader.read();
    // Comes before the null check so that a file that can't be decoded is removed as well.
    QFile::remove(path);
    if (picture.isNull())
        return std::nullopt;
    return picture;
}
