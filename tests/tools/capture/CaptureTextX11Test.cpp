// Runs once per screen configuration (see tests/CMakeLists.txt): scales 1, 1.25 and 2, and two
// monitors of mixed scale with the target window on the second.
#include "app/AppState.h"
#include "platform/recognition/LoadedTextRecognizer.h"
#include "platform/screen/QtScreenGrabber.h"
#include "platform/screen/X11ScreenAccess.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "support/TextPicture.h"
#include "support/XTestClient.h"
#include "tools/capture/CaptureTextTool.h"
#include "tools/capture/MeasureOverlayController.h"
#include "tools/capture/MeasureOverlayView.h"
#include "tools/capture/MeasureTool.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace {

const QColor kFrame{255, 0, 0};
// The three components differ, so a picture with swapped colour channels cannot pass as this
// colour.
const QColor kProbe{0x12, 0x9A, 0xC3};
// Divisible by 1.25 and by 2, so the window is whole in logical pixels at every scale.
const QSize kDeviceSize{500, 200};
const QString kText = QStringLiteral("Invoice 4471 approved");

// Passes pictures to the real engine and keeps each one.
class RecordingRecognizer : public TextRecognizer {
public:
    // The picture is recorded before the engine starts, so an empty list means that recognition
    // was not asked for at all. Context and callback go on unchanged. QImage shares its data, so
    // keeping the picture copies no pixels.
    void recognize(const QImage& picture, QObject* context, std::function<void(QStringList)> done) override {
        pictures.append(picture);
        engine.recognize(picture, context, std::move(done));
    }
    LoadedTextRecognizer engine;
    QList<QImage> pictures;
};

// The picture of known text: its outermost device pixels are a red frame, and a 4 × 4 square of a
// known colour sits at (20, 150).
QImage knownPicture() {
    QImage image = textPicture(kDeviceSize, kText);
    QPainter painter(&image);
    painter.fillRect(QRect(20, 150, 4, 4), kProbe);
    painter.setPen(kFrame);
    // With a one pixel pen drawRect covers one pixel more than the given size, so 499 × 199
    // reaches the last column and row of the 500 × 200 picture.
    painter.drawRect(0, 0, kDeviceSize.width() - 1, kDeviceSize.height() - 1);
    return image;
}

// Another program's window showing a picture pixel for pixel, placed in device pixels. The server
// paints it from its background pixmap, so it needs no event loop of its own.
class PictureWindow {
public:
    PictureWindow(const QImage& picture, QPoint rootPosition) {
        // A connection of its own makes the window a foreign client's for the server, separate
        // from Qt's connection.
        m_connection = xcb_connect(nullptr, nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        // Four bytes a pixel leave no padding at the row ends, so a band can be sent straight from
        // the image's memory: 500 × 4 × 40 = 80,000 bytes.
        const QImage image = picture.convertToFormat(QImage::Format_RGB32);
        const xcb_pixmap_t pixmap = xcb_generate_id(m_connection);
        xcb_create_pixmap(m_connection, screen->root_depth, pixmap, screen->root, quint16(image.width()),
                          quint16(image.height()));
        const xcb_gcontext_t gc = xcb_generate_id(m_connection);
        xcb_create_gc(m_connection, gc, pixmap, 0, nullptr);
        // In bands, to stay under the largest request.
        for (int top = 0; top < image.height(); top += 40) {
            // The last band takes what is left when the height is no multiple of 40. The 500 × 200
            // picture goes out in five bands; in one piece it would be 400,000 bytes, more than
            // the 262,140 a core X request can hold.
            const int rows = std::min(40, image.height() - top);
            xcb_put_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, quint16(image.width()),
                          quint16(rows), 0, qint16(top), 0, screen->root_depth,
                          quint32(image.bytesPerLine() * rows), image.constScanLine(top));
        }
        m_window = xcb_generate_id(m_connection);
        // The values must stand in the order of their mask bits, background pixmap before
        // override-redirect. Override-redirect keeps a window manager from moving or framing the
        // window, so it stays exactly at the given position.
        const quint32 values[] = {pixmap, 1};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root,
                          qint16(rootPosition.x()), qint16(rootPosition.y()), quint16(image.width()),
                          quint16(image.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(m_connection, m_window);
        xcb_free_gc(m_connection, gc);
        // The server keeps what it needs of the pixmap for the window background, so the client's
        // handle can go right away.
        xcb_free_pixmap(m_connection, pixmap);
        // The focus itself is of no interest. Waiting for a reply sends the buffered requests and
        // returns only after the server has handled them, so the window is mapped when the
        // constructor ends.
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
    // Closing the connection makes the server destroy the window with it.
    ~PictureWindow() { xcb_disconnect(m_connection); }

private:
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_window = XCB_NONE;
};

// Where a Qt screen starts on the root window, in device pixels: its RandR monitor's origin.
QPoint nativeOrigin(QScreen* screen) {
    // RandR names its monitors by atom, so each name is fetched and compared with the Qt screen's
    // name. Without a reply or a matching monitor the origin stays (0, 0).
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    QPoint origin;
    xcb_randr_get_monitors_reply_t* reply =
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 1), nullptr);
    if (reply) {
        for (auto it = xcb_randr_get_monitors_monitors_iterator(reply); it.rem;
             xcb_randr_monitor_info_next(&it)) {
            xcb_get_atom_name_reply_t* name =
                xcb_get_atom_name_reply(c, xcb_get_atom_name(c, it.data->name), nullptr);
            if (name && QByteArray(xcb_get_atom_name_name(name), xcb_get_atom_name_name_length(name)) ==
                            screen->name().toUtf8())
                origin = QPoint(it.data->x, it.data->y);
            free(name);
        }
    }
    free(reply);
    xcb_disconnect(c);
    return origin;
}

// The window's top-left corner in root (device) coordinates, as the X server has it.
QPoint rootPosition(XTestClient& x, QWidget& window) {
    xcb_connection_t* c = x.connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, xcb_window_t(window.winId()), root, 0, 0), nullptr);
    // (-1, -1) stands for a failed translation.
    const QPoint position = reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint(-1, -1);
    std::free(reply);
    return position;
}

// Checks the outermost rows and columns only. A crop shifted by one pixel loses the frame on one
// side and shows background there. An empty image passes, as neither loop runs, so the size has to
// be checked separately.
bool everyEdgeIs(const QImage& image, const QColor& color) {
    for (int x = 0; x < image.width(); ++x) {
        if (image.pixelColor(x, 0) != color || image.pixelColor(x, image.height() - 1) != color)
            return false;
    }
    for (int y = 0; y < image.height(); ++y) {
        if (image.pixelColor(0, y) != color || image.pixelColor(image.width() - 1, y) != color)
            return false;
    }
    return true;
}

// Screen access, grabbing, recognition and pointer input are real here; the remaining ports are
// fakes. Each test makes its AppState as a local, so it is gone before the ports declared here.
class CaptureTextX11Test : public ::testing::Test {
protected:
    CaptureTextX11Test() {
        // The last screen: the second monitor where there are two.
        target = QGuiApplication::screens().last();
        // 50 device pixels are 40 logical ones at scale 1.25 and 25 at scale 2, so the window
        // starts on a whole logical pixel at the tested scales.
        corner = nativeOrigin(target) + QPoint(50, 50);
        window = std::make_unique<PictureWindow>(knownPicture(), corner);
        QTest::qWait(100);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }

    AppPorts ports() { return fakes.portsWithScreen(access, grabber, recognizer); }
    // An overlay can be in the list before it is shown. The tests wait for visible ones, since
    // input sent earlier would land on whatever lies below.
    QList<MeasureOverlayView*> visible(const QList<MeasureOverlayView*>& overlays) {
        QList<MeasureOverlayView*> shown;
        for (MeasureOverlayView* overlay : overlays) {
            if (overlay->isVisible())
                shown.append(overlay);
        }
        return shown;
    }
    // Takes device pixels on the root window, so a test has to convert logical positions itself.
    // The stop halfway gives the overlay a movement before the final position.
    void dragOnRoot(QPoint from, QPoint to) {
        x.movePointer(from.x(), from.y());
        x.pressButton(1);
        x.movePointer((from.x() + to.x()) / 2, (from.y() + to.y()) / 2);
        x.movePointer(to.x(), to.y());
        x.releaseButton(1);
    }

    TempLogFolder logs;
    TestPorts fakes;
    X11ScreenAccess access;
    QtScreenGrabber grabber;
    RecordingRecognizer recognizer;
    XTestClient x;
    QScreen* target = nullptr;
    QPoint corner;
    std::unique_ptr<PictureWindow> window;
};

TEST_F(CaptureTextX11Test, ADraggedWindowReachesRecognitionAsItsDeviceRectangleAndItsTextTheClipboard) {
    ASSERT_TRUE(x.isConnected());
    ASSERT_TRUE(access.isGranted());
    AppState app(ports());
    CaptureTextTool& tool = app.captureText();
    tool.capture();
    // There is an overlay for each screen, and the target is the last one, so the drag waits until
    // they are all visible.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return visible(tool.selector().overlays()).size() == QGuiApplication::screens().size(); },
        5000));
    // isVisible() is Qt's own state and can be true before the server has the window on screen;
    // the pause covers that gap.
    QTest::qWait(200);
    // From the first device pixel of the window to just past its last one.
    dragOnRoot(corner, corner + QPoint(kDeviceSize.width(), kDeviceSize.height()));
    // The limit is long because the real engine does its recognition within this wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tool.isCapturing(); }, 60000));

    ASSERT_EQ(recognizer.pictures.size(), 1);
    const QImage got = recognizer.pictures[0];
    // At scale 1.25 the drag covers 400 × 160 logical pixels and has to come back as 500 × 200.
    // Together with the red edges this shows that no pixel was lost, added or resampled at the
    // border.
    EXPECT_EQ(got.size(), kDeviceSize);
    EXPECT_TRUE(everyEdgeIs(got, kFrame));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), kText);
    EXPECT_EQ(fakes.sounds.played, QStringList{"Tink"});
}

// Also after another window of the application came up and took the focus meanwhile, as a meeting
// alert does: the keys stay with the frozen screen.
TEST_F(CaptureTextX11Test, EscapeEndsTheSelectionWithTheBeep) {
    ASSERT_TRUE(x.isConnected());
    for (const bool windowMeanwhile : {false, true}) {
        SCOPED_TRACE(windowMeanwhile ? "a window took the focus meanwhile" : "alone");
        // The sounds pile up in the shared fakes, so they are cleared before each round; the
        // application itself is new in both.
        fakes.sounds.played.clear();
        AppState app(ports());
        CaptureTextTool& tool = app.captureText();
        tool.capture();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !visible(tool.selector().overlays()).isEmpty(); }, 5000));
        QTest::qWait(200);
        // Made in both rounds but shown only in the second, so the first runs without a competing
        // window.
        QWidget alert(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        if (windowMeanwhile) {
            alert.setGeometry(100, 100, 300, 200);
            alert.show();
            alert.raise();
            alert.activateWindow();
            QTest::qWait(500);
        }
        // The tap names no widget, so the key goes to whatever holds the keyboard. If the alert
        // had taken it, the capture would go on and the wait below would run out.
        x.tap({}, 9); // Escape
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tool.isCapturing(); }, 5000));
        EXPECT_TRUE(recognizer.pictures.isEmpty());
        EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
        EXPECT_EQ(fakes.sounds.played, QStringList{"Beep"});
    }
}

TEST_F(CaptureTextX11Test, ThePickerSamplesTheFrozenDevicePixel) {
    ASSERT_TRUE(x.isConnected());
    AppState app(ports());
    MeasureTool& measure = app.measure();
    // The outer optional tells whether the callback has run, the inner one whether it brought a
    // colour.
    std::optional<std::optional<QColor>> picked;
    measure.overlay().pickColor([&](std::optional<QColor> c) { picked = c; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !visible(measure.overlay().windows()).isEmpty(); }, 5000));
    QTest::qWait(200);
    // The known square covers 20 to 23 across and 150 to 153 down. This is its second pixel both
    // ways, so an error of one pixel from converting the pointer position still lands on the
    // colour.
    const QPoint probe = corner + QPoint(21, 151);
    x.movePointer(probe.x(), probe.y());
    x.pressButton(1);
    x.releaseButton(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picked.has_value(); }, 5000));
    ASSERT_TRUE(*picked);
    EXPECT_EQ(**picked, kProbe);
}

TEST_F(CaptureTextX11Test, TheRulerMeasuresDevicePixelsOnThePrimaryScreen) {
    ASSERT_TRUE(x.isConnected());
    AppState app(ports());
    MeasureTool& measure = app.measure();
    std::optional<std::pair<double, double>> size;
    measure.overlay().show([&](double w, double h) { size = {w, h}; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !visible(measure.overlay().windows()).isEmpty(); }, 5000));
    QTest::qWait(200);
    MeasureOverlayView* ruler = measure.overlay().windows()[0];
    // The ruler is tied to the primary screen, unlike the capture, so the positions below start
    // from its own window and not from the target window.
    EXPECT_EQ(ruler->screen(), QGuiApplication::primaryScreen());
    const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    EXPECT_EQ(ruler->scale(), ratio);
    // 100 × 50 logical pixels, given in device pixels on the root window.
    const QPoint origin = rootPosition(x, *ruler) + QPoint(qRound(20 * ratio), qRound(20 * ratio));
    dragOnRoot(origin, origin + QPoint(qRound(100 * ratio), qRound(50 * ratio)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return size.has_value(); }, 5000));
    EXPECT_NEAR(size->first, 100 * ratio, 1e-6);
    EXPECT_NEAR(size->second, 50 * ratio, 1e-6);
}

} // namespace
