/*
 * Runs one region selection across several screens by placing an overlay on each picture. The
 * first overlay to report a region or a cancel ends it for all of them, as does the loss of a
 * covered screen. Every ending goes through finish, which removes the overlays, returns the focus
 * and then calls the callback.
 */
#include "tools/capture/RegionSelector.h"

#include "tools/capture/MeasureOverlayView.h"

#include <QCursor>
#include <QGuiApplication>

RegionSelector::RegionSelector(QObject* parent)
    : QObject(parent) {}

RegionSelector::~RegionSelector() {
    // Dropped first, so that finish still removes the overlays but calls nobody while this object
    // is being destroyed.
    m_done = nullptr;
    finish(std::nullopt);
}

void RegionSelector::select(const QList<ScreenPicture>& pictures,
                            std::function<void(std::optional<QImage>)> done) {
    // A selection still open ends with no region, and its callback runs before the new one is
    // stored.
    finish(std::nullopt);
    m_done = std::move(done);
    if (pictures.isEmpty()) {
        finish(std::nullopt);
        return;
    }
    for (const ScreenPicture& picture : pictures) {
        auto* overlay = new MeasureOverlayView(MeasureOverlayView::Mode::select, picture);
        connect(overlay, &MeasureOverlayView::cancelled, this, [this] { finish(std::nullopt); });
        connect(overlay, &MeasureOverlayView::selected, this, [this, overlay](const QRectF& region) {
            const ScreenPicture& shot = overlay->picture();
            const QRect crop = MeasureOverlayView::cropRect(region, shot.devicePixelRatio, shot.image.size());
            // The copy owns its pixels, so the result outlives the overlay that holds the picture.
            finish(crop.isEmpty() ? std::nullopt : std::optional(shot.image.copy(crop)));
        });
        m_overlays.append(overlay);
    }
    m_screenRemoved = connect(qGuiApp, &QGuiApplication::screenRemoved, this, [this](QScreen* gone) {
        for (const QPointer<MeasureOverlayView>& overlay : std::as_const(m_overlays)) {
            // Returns at once, since finish has just cleared the list this loop walks.
            if (overlay && overlay->picture().screen == gone)
                return finish(std::nullopt);
        }
    });
    // Must come before the overlays are shown and activated, as they take the focus themselves.
    m_focusReturn.remember();
    // The keyboard goes to the overlay under the pointer, where the user is looking.
    QScreen* pointerScreen = QGuiApplication::screenAt(QCursor::pos());
    MeasureOverlayView* focus = m_overlays.first();
    for (const QPointer<MeasureOverlayView>& overlay : std::as_const(m_overlays)) {
        overlay->showOverScreen();
        if (overlay->picture().screen == pointerScreen)
            focus = overlay;
    }
    focus->raise();
    focus->activateWindow();
    focus->takeKeyboard();
}

QList<MeasureOverlayView*> RegionSelector::overlays() const {
    QList<MeasureOverlayView*> result;
    for (const QPointer<MeasureOverlayView>& overlay : m_overlays) {
        if (overlay)
            result.append(overlay);
    }
    return result;
}

void RegionSelector::finish(std::optional<QImage> region) {
    disconnect(m_screenRemoved);
    for (const QPointer<MeasureOverlayView>& overlay : std::as_const(m_overlays)) {
        if (overlay) {
            // Disconnected before hiding, so no later signal of this overlay can end a selection
            // twice.
            overlay->disconnect(this);
            overlay->hide();
            // Later: the event that ended the selection may still run inside it.
            overlay->deleteLater();
        }
    }
    m_overlays.clear();
    m_focusReturn.giveBack();
    // Emptied before the call, so the callback may start another selection.
    if (auto done = std::exchange(m_done, nullptr))
        done(std::move(region));
}
