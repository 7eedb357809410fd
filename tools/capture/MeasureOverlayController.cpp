/*
 * Shows overlays on grabbed pictures of the screens and hands back a measured size or a picked
 * colour. Both show and pickColor start with hide, which raises the generation; the grab's
 * callback compares its own copy of that number and does nothing if another showing or a hide came
 * in between. The signals of the overlays lead back to hide, which removes the views, returns the
 * focus and answers a colour request still open with none.
 */
#include "tools/capture/MeasureOverlayController.h"

#include "platform/screen/DesktopCapture.h"
#include "platform/screen/ScreenAccess.h"
#include "platform/screen/ScreenGrabber.h"
#include "tools/capture/MeasureOverlayView.h"
#include "tools/capture/MeasureTool.h"

#include <QGuiApplication>

MeasureOverlayController::MeasureOverlayController(MeasureTool& tool, ScreenAccess& access,
                                                   ScreenGrabber& grabber, DesktopCapture& desktop)
    : m_tool(tool)
    , m_access(access)
    , m_grabber(grabber)
    , m_desktop(desktop) {}

MeasureOverlayController::~MeasureOverlayController() {
    // Dropped first, so that hide does not call a completion while this object is being destroyed.
    m_pickDone = nullptr;
    hide();
}

void MeasureOverlayController::show(std::function<void(double, double)> completion) {
    hide();
    if (!m_access.isGranted() || !QGuiApplication::primaryScreen())
        return;
    const int generation = m_generation;
    QPointer<MeasureTool> tool(&m_tool);
    m_grabber.grab([this, tool, generation, completion](const QList<ScreenPicture>& pictures) {
        // The guard is tested before m_generation, so once the tool is gone nothing of this
        // controller is read.
        if (!tool || generation != m_generation)
            return;
        QScreen* primary = QGuiApplication::primaryScreen();
        m_focusReturn.remember();
        for (const ScreenPicture& picture : pictures) {
            if (picture.screen != primary)
                continue;
            auto* view = new MeasureOverlayView(MeasureOverlayView::Mode::ruler, picture);
            QObject::connect(view, &MeasureOverlayView::measured, view,
                             [this, completion](double w, double h) {
                                 completion(w, h);
                                 hide();
                             });
            QObject::connect(view, &MeasureOverlayView::cancelled, view, [this] { hide(); });
            m_windows.append(view);
            view->showOverScreen();
            view->takeKeyboard();
        }
    });
}

void MeasureOverlayController::pickColor(std::function<void(std::optional<QColor>)> completion) {
    hide();
    if (!m_access.isGranted()) {
        // The desktop's picker gets the completion itself. m_pickDone stays empty, so a later hide
        // does not answer this request.
        if (m_desktop.isAvailableNow())
            return m_desktop.pickColor(&m_tool, std::move(completion));
        completion(std::nullopt);
        return;
    }
    m_pickDone = std::move(completion);
    const int generation = m_generation;
    QPointer<MeasureTool> tool(&m_tool);
    m_grabber.grab([this, tool, generation](const QList<ScreenPicture>& pictures) {
        if (!tool || generation != m_generation)
            return;
        // With no picture there is no view that could end the request, so hide answers it with
        // none.
        if (pictures.isEmpty())
            return hide();
        m_focusReturn.remember();
        for (const ScreenPicture& picture : pictures) {
            auto* view = new MeasureOverlayView(MeasureOverlayView::Mode::pick, picture);
            QObject::connect(view, &MeasureOverlayView::sampled, view, [this](const QColor& color) {
                // Taken out before hide, which would otherwise answer with none. The completion
                // then runs after the overlays are hidden.
                auto done = std::exchange(m_pickDone, nullptr);
                hide();
                if (done)
                    done(color);
            });
            QObject::connect(view, &MeasureOverlayView::cancelled, view, [this] { hide(); });
            m_windows.append(view);
            view->showOverScreen();
        }
        if (!m_windows.isEmpty())
            m_windows.first()->takeKeyboard();
    });
}

void MeasureOverlayController::hide() {
    // Counts even when nothing is shown, because a grab may still be under way.
    ++m_generation;
    for (const QPointer<MeasureOverlayView>& window : std::as_const(m_windows)) {
        if (!window)
            continue;
        // A late signal from a view on its way out would call hide and could end a newer showing.
        window->disconnect();
        window->hide();
        // Later: the event that ended the showing may still run inside it.
        window->deleteLater();
    }
    m_windows.clear();
    m_focusReturn.giveBack();
    // Comes last, so a completion that starts another pick finds the old windows gone and the
    // focus given back.
    if (auto done = std::exchange(m_pickDone, nullptr))
        done(std::nullopt);
}

QList<MeasureOverlayView*> MeasureOverlayController::windows() const {
    QList<MeasureOverlayView*> result;
    for (const QPointer<MeasureOverlayView>& window : m_windows) {
        if (window)
            result.append(window);
    }
    return result;
}
