/*
 * Draws the notch panel and moves it between a small tab and a wide row of widgets. One number,
 * m_progress, runs from 0 (folded) to 1 (unfolded); size, corner radius and shadow are all
 * interpolated from it. A change in the fold state starts the animation, and its steps go through
 * setProgress() to layoutPanel(), which places the children, sets or clears the window mask and
 * asks for a repaint. Changes in the tool or the window's width go through followTool(), which
 * rebuilds the row only when the list of modules differs. The shelf's file list is kept here, so
 * it outlives the cell that shows it.
 */
#include "tools/windows/NotchPanelView.h"

#include "app/AppState.h"
#include "platform/clock/SessionClock.h"
#include "platform/reveal/FileReveal.h"
#include "tools/sessions/MeetingsTool.h"
#include "tools/windows/EqualizerBars.h"
#include "tools/windows/NotchMeetingWidget.h"
#include "tools/windows/NotchNowPlayingWidget.h"
#include "tools/windows/NotchQuickActions.h"
#include "tools/windows/NotchShelfWidget.h"
#include "tools/windows/NotchState.h"
#include "tools/windows/NotchTool.h"

#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <limits>

namespace {

constexpr double kSideMargin = 16;
constexpr double kDivider = 29; // 1 point of line, 14 on either side
constexpr double kRowHeight = 80;
constexpr double kCollapsedRadius = 10;
constexpr double kExpandedRadius = 18;
constexpr double kShadowOpacity = 0.45;
constexpr int kAnimationMs = 240;
constexpr int kShelfHeight = 56;
constexpr auto kRefreshThrottle = std::chrono::seconds(15);

double lerp(double from, double to, double t) {
    return from + (to - from) * t;
}

QWidget* divider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedSize(1, 36);
    // A plain QWidget paints no background of its own, so without this the line would be
    // invisible.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, QColor(255, 255, 255, qRound(0.1 * 255)));
    line->setPalette(palette);
    return line;
}

} // namespace

NotchPanelView::NotchPanelView(NotchTool& tool, NotchState& state, QWidget* parent)
    : QWidget(parent)
    , m_tool(tool)
    , m_state(state)
    , m_progress(state.expanded() ? 1 : 0)
    , m_body(new QWidget(this))
    , m_bars(new EqualizerBars(this)) {
    setObjectName(QStringLiteral("notchPanel"));
    // Translucent whether a compositor runs or not, so that one that starts later blends it at once.
    setAttribute(Qt::WA_TranslucentBackground);
    // Showing the panel must not take the keyboard focus from the window being worked in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_animation.setDuration(kAnimationMs);
    m_animation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setProgress(value.toDouble()); });
    connect(&m_tool, &QuinbleTool::changed, this, &NotchPanelView::followTool);
    connect(&m_tool.nowPlaying(), &NowPlayingModel::changed, this, &NotchPanelView::updateBars);
    connect(&m_state, &NotchState::expandedChanged, this, &NotchPanelView::followExpanded);
    connect(&m_state, &NotchState::metricsChanged, this, &NotchPanelView::layoutPanel);
    connect(&m_compositor, &X11CompositorWatch::runningChanged, this, &NotchPanelView::layoutPanel);
    // The order matters: rebuildRow() reads m_modules, and layoutPanel() moves the row that
    // rebuildRow() creates.
    m_modules = visibleModules(m_tool, roomForPanel());
    rebuildRow();
    layoutPanel();
    updateBars();
}

NotchPanelView::~NotchPanelView() = default;

int NotchPanelView::cellWidth(Module module) {
    switch (module) {
    case Module::nowPlaying:
        return 260;
    case Module::meetings:
        return 175;
    case Module::quickActions:
        return 150;
    case Module::shelf:
        return 132;
    }
    return 0;
}

QList<NotchPanelView::Module> NotchPanelView::visibleModules(const NotchTool& tool, double maxWidth) {
    QList<Module> modules;
    const std::pair<bool, Module> choices[] = {
        {tool.showNowPlaying(), Module::nowPlaying},
        {tool.showMeetings(), Module::meetings},
        {tool.showQuickActions(), Module::quickActions},
        {tool.showShelf(), Module::shelf},
    };
    for (const auto& [on, module] : choices) {
        // A switched-off module is skipped without using up one of the maxItems places.
        if (!on || modules.size() >= tool.maxItems())
            continue;
        // Stops instead of skipping, so a narrower module never takes the place of an earlier one.
        // With all four on and 480 points, now playing needs 292 and fits; adding meetings needs
        // 496, so the list ends there, although quick actions would have fitted with 471.
        if (expandedWidth(modules + QList{module}) > maxWidth)
            break;
        modules.append(module);
    }
    return modules;
}

double NotchPanelView::notchInset(const NotchDisplayMetrics& metrics) {
    // A menu bar of 38 gives 20.9; one of 30 would give 16.5 and is raised to 18.
    return metrics.hasNotch() ? std::clamp(metrics.menuBarHeight * 0.55, 18.0, 22.0) : 0;
}

double NotchPanelView::expandedWidth(const QList<Module>& modules) {
    double width = 2 * kSideMargin;
    for (Module module : modules)
        width += cellWidth(module);
    // The maximum matters for an empty list, which would otherwise subtract a divider. All four
    // modules come to 32 + 717 + 3 * 29 = 836.
    return width + kDivider * std::max<qsizetype>(0, modules.size() - 1);
}

QSizeF NotchPanelView::collapsedSize(const NotchDisplayMetrics& metrics) {
    return {metrics.hasNotch() ? metrics.notchGapWidth : 210, std::clamp(metrics.menuBarHeight, 26.0, 34.0)};
}

QSizeF NotchPanelView::expandedSize(const QList<Module>& modules, const NotchDisplayMetrics& metrics) {
    return {expandedWidth(modules), notchInset(metrics) + kRowHeight};
}

QList<QUrl> NotchPanelView::localFiles(const QMimeData& data) {
    QList<QUrl> files;
    for (const QUrl& url : data.urls()) {
        // A file URL may have an empty path, which would put a nameless entry on the shelf.
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files.append(url);
    }
    return files;
}

QRectF NotchPanelView::panelRect() const {
    const QSizeF from = collapsedSize(m_state.metrics());
    const QSizeF to = expandedSize(m_modules, m_state.metrics());
    const double w = lerp(from.width(), to.width(), m_progress);
    const double h = lerp(from.height(), to.height(), m_progress);
    // Centred in the window and fixed to its top edge. Halfway between a 210 by 30 tab and an 836
    // by 80 panel this is 523 by 55.
    return QRectF((width() - w) / 2, 0, w, h);
}

double NotchPanelView::radius() const {
    return lerp(kCollapsedRadius, kExpandedRadius, m_progress);
}

void NotchPanelView::stopAnimation() {
    m_animation.stop();
}

void NotchPanelView::refreshOnExpand() {
    const auto now = m_tool.clock().monotonicNow();
    // The first unfolding has no earlier time and always passes. The steady clock keeps changes of
    // the system time out of the comparison.
    if (m_lastExpandedRefresh && now - *m_lastExpandedRefresh <= kRefreshThrottle)
        return;
    // The time is noted even when meetings are switched off, so switching them on does not shorten
    // the wait.
    m_lastExpandedRefresh = now;
    if (m_tool.showMeetings() && m_tool.app())
        m_tool.app()->meetings().refresh();
}

void NotchPanelView::setDropTargeted(bool targeted) {
    if (m_dropTargeted == targeted)
        return;
    m_dropTargeted = targeted;
    emit dropTargetedChanged();
    update();
}

bool NotchPanelView::handleShelfDrop(const QMimeData& data) {
    // The queued call adds the file after the drop event has been handled, so the shelf is not
    // rebuilt in the middle of it. The URL is copied because the mime data belongs to the drag,
    // and a call still waiting is discarded if this view is destroyed.
    for (const QUrl& location : localFiles(data))
        QMetaObject::invokeMethod(
            this, [this, location] { addToShelf(location); }, Qt::QueuedConnection);
    return true;
}

void NotchPanelView::addToShelf(const QUrl& location) {
    // A file already on the shelf keeps its place, and no signal is sent.
    if (m_shelf.contains(location))
        return;
    m_shelf.append(location);
    emit shelfChanged();
}

void NotchPanelView::removeFromShelf(const QUrl& location) {
    if (m_shelf.removeAll(location) > 0)
        emit shelfChanged();
}

void NotchPanelView::reveal(const QUrl& location) {
    m_tool.fileReveal().reveal(location);
}

// The window's width once it has one; a window narrower than the panel would cut it at both sides.
double NotchPanelView::roomForPanel() const {
    // Before the first explicit resize width() is only Qt's default, which could drop modules for
    // no reason; infinity lets them all pass.
    return testAttribute(Qt::WA_Resized) ? width() : std::numeric_limits<double>::infinity();
}

void NotchPanelView::followTool() {
    const QList<Module> modules = visibleModules(m_tool, roomForPanel());
    // An unchanged list keeps its cells, and with them state such as the shelf's scroll position.
    if (modules != m_modules) {
        m_modules = modules;
        rebuildRow();
    }
    layoutPanel();
    updateBars();
}

void NotchPanelView::followExpanded() {
    const bool expanded = m_state.expanded();
    if (expanded)
        refreshOnExpand();
    m_animation.stop();
    // Starting from the current progress avoids a jump when the direction changes midway: turned
    // round at 0.6, the panel folds from 0.6 to 0.
    m_animation.setStartValue(m_progress);
    m_animation.setEndValue(expanded ? 1.0 : 0.0);
    m_animation.start();
    // The body appears or disappears at once with the state, while the black shape takes the whole
    // animation to follow.
    layoutPanel();
    updateBars();
}

void NotchPanelView::rebuildRow() {
    // Deleting the row deletes its cells too, so the map is cleared right after, before anyone can
    // read a dangling pointer.
    delete m_row;
    m_cells.clear();
    m_row = new QWidget(m_body);
    auto* row = new QHBoxLayout(m_row);
    row->setContentsMargins(int(kSideMargin), 0, int(kSideMargin), 0);
    row->setSpacing(0);
    for (Module module : m_modules) {
        // Modules occur once each, so only the first one goes without a divider. The spacing and
        // the line, 14 + 1 + 14, have to add up to kDivider.
        if (module != m_modules.first()) {
            row->addSpacing(14);
            row->addWidget(divider(m_row), 0, Qt::AlignVCenter);
            row->addSpacing(14);
        }
        QWidget* cell = buildCell(module);
        cell->setFixedWidth(cellWidth(module));
        m_cells.insert(module, cell);
        row->addWidget(cell, 0, Qt::AlignVCenter);
    }
    // The row has its final size from the start, so cells do not shift during the animation; the
    // body clips what does not fit yet.
    m_row->setFixedSize(int(expandedWidth(m_modules)), int(kRowHeight));
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    m_row->show();
}

QWidget* NotchPanelView::buildCell(Module module) {
    switch (module) {
    case Module::nowPlaying:
        return new NotchNowPlayingWidget(m_tool.nowPlaying(), m_tool.clock(), m_row);
    case Module::meetings:
        return new NotchMeetingWidget(m_tool.app(), m_row);
    case Module::quickActions:
        return new NotchQuickActions(m_tool.app(), m_row);
    case Module::shelf: {
        // The shelf cell gets this view itself, as it reads the files from it and reports drops to
        // it.
        auto* shelf = new NotchShelfWidget(*this, m_row);
        shelf->setFixedHeight(kShelfHeight);
        return shelf;
    }
    }
    return nullptr;
}

void NotchPanelView::setProgress(double progress) {
    m_progress = progress;
    layoutPanel();
}

void NotchPanelView::layoutPanel() {
    const QRectF panel = panelRect();
    m_body->setGeometry(panel.toAlignedRect());
    m_body->setVisible(m_state.expanded());
    // The offset is negative while the body is narrower than the row: 523 against 836 gives -156,
    // which keeps the middle of the row in the middle of the panel.
    m_row->move((m_body->width() - m_row->width()) / 2, int(notchInset(m_state.metrics())));
    // The bars keep to the folded tab's rectangle, whatever the progress.
    const QSizeF tab = collapsedSize(m_state.metrics());
    m_bars->setGeometry(QRectF((width() - tab.width()) / 2, 0, tab.width(), tab.height()).toAlignedRect());
    // With a compositor the mask has to go, or it would cut off the shadow outside the panel's
    // shape.
    if (!m_compositor.isRunning())
        setMask(QRegion(panelShape().toFillPolygon().toPolygon()));
    else if (!mask().isEmpty())
        clearMask();
    update();
}

void NotchPanelView::updateBars() {
    const auto& track = m_tool.nowPlaying().track();
    m_bars->setVisible(!m_state.expanded() && m_tool.showNowPlaying() && track && track->isPlaying);
}

// Square at the top, where it meets the screen's edge; rounded below.
QPainterPath NotchPanelView::panelShape() const {
    const QRectF r = panelRect();
    // Limited to half the shorter side, so that the two bottom corners cannot overlap.
    const double radius = std::min(this->radius(), std::min(r.width(), r.height()) / 2);
    QPainterPath path;
    path.moveTo(r.topLeft());
    path.lineTo(r.topRight());
    path.lineTo(r.right(), r.bottom() - radius);
    path.quadTo(r.bottomRight(), QPointF(r.right() - radius, r.bottom()));
    path.lineTo(r.left() + radius, r.bottom());
    path.quadTo(r.bottomLeft(), QPointF(r.left(), r.bottom() - radius));
    path.closeSubpath();
    return path;
}

void NotchPanelView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = panelShape();
    const double shadow = kShadowOpacity * m_progress;
    if (m_compositor.isRunning() && shadow > 0) {
        // A soft shadow 6 points down: the shape spread in fading rings.
        constexpr int kRings = 6;
        for (int i = kRings; i >= 1; --i) {
            QPainterPathStroker stroker;
            // Half of a stroke lies outside the shape, so the rings reach 18 points out at first
            // and 3 at last. Each is faint, with alpha 16 of 255 when unfolded, and they add up to
            // the darkest tone next to the panel.
            stroker.setWidth(i * 6.0);
            const QPainterPath ring = stroker.createStroke(shape).united(shape).translated(0, 6);
            painter.fillPath(ring, QColor(0, 0, 0, qRound(255 * shadow / (kRings + 1))));
        }
    }
    // Painted after the shadow, to cover the part of the rings that falls inside the panel.
    painter.fillPath(shape, Qt::black);
    painter.strokePath(shape,
                       QPen(QColor(255, 255, 255, qRound(255 * (m_dropTargeted ? 0.35 : 0.055))), 0.5));
}

void NotchPanelView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The width limits how many modules fit, so a resize may change the row as well as the layout.
    followTool();
}
