/*
 * Swaps the visible page whenever the app model's route changes. The constructor prepares an
 * otherwise empty column and shows the first page; after that routeChanged leads to showPage,
 * which retires the old page, asks makePage for a new one and shows it at the top. Pages hold no
 * state across a change of route, so whatever must survive belongs in the app model or its tools.
 * fittingHeight measures the page in place at that moment.
 */
#include "shell/RootView.h"

#include "app/AppState.h"
#include "app/QuinbleTool.h"
#include "shell/DashboardView.h"
#include "shell/SettingsView.h"
#include "shell/markdown/MarkdownView.h"
#include "tools/capture/CalculatorView.h"
#include "tools/capture/CaptureTextDetailView.h"
#include "tools/capture/MeasureView.h"
#include "tools/input-audio/AudioMixerView.h"
#include "tools/input-audio/CleanModeDetailView.h"
#include "tools/input-audio/MicMuteDetailView.h"
#include "tools/media/CompressView.h"
#include "tools/media/ConvertView.h"
#include "tools/sessions/KeepAwakeDetailView.h"
#include "tools/sessions/KeepAwakeTool.h"
#include "tools/sessions/MeetingsDetailView.h"
#include "tools/sessions/PresentationDetailView.h"
#include "tools/smart-notes/SmartNotesDetailView.h"
#include "tools/system/BatteryDetailView.h"
#include "tools/system/DevicesDetailView.h"
#include "tools/windows/NotchDetailView.h"
#include "tools/windows/ShortcutsView.h"
#include "tools/windows/WindowSnapView.h"
#include "ui/Fonts.h"
#include "ui/Theme.h"

#include <QVBoxLayout>

RootView::RootView(AppState& app, QWidget* parent)
    : QWidget(parent)
    , m_app(app) {
    // The palette alone paints nothing in a child widget; the role and the automatic fill make it
    // cover its whole area. The page inherits the palette, and the font set below, as a child.
    setPalette(Theme::darkPalette());
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);
    // As a page grows, only what comes into view is painted, not the whole panel again.
    setAttribute(Qt::WA_StaticContents);
    setFont(uiFont(13));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Pages are inserted at index 0, so this stretch stays below them and takes the spare height
    // of a window taller than the page.
    column->addStretch(1);
    connect(&app, &AppState::routeChanged, this, &RootView::showPage);
    // The signal reports later changes only, so the route already set needs this direct call.
    showPage();
}

void RootView::showPage() {
    // The cast relies on the constructor having installed a QVBoxLayout.
    auto* column = static_cast<QVBoxLayout*>(layout());
    if (m_page) {
        // The old page lives on until the event loop deletes it, so it has to leave the layout and
        // be hidden now. Otherwise both pages would share the column and count in the measured
        // height.
        column->removeWidget(m_page);
        m_page->hide();
        // Later, because the click that changed the route may still run inside the old page.
        m_page->deleteLater();
    }
    m_page = makePage(m_app.route());
    column->insertWidget(0, m_page);
    // At once rather than on the next turn, so that whoever measures the new page finds it there.
    m_page->show();
}

int RootView::fittingHeight(int width) const {
    // Wrapped text makes the layout's height depend on its width; a page without any has one
    // preferred height, and heightForWidth would return -1 for it.
    return hasHeightForWidth() ? heightForWidth(width) : sizeHint().height();
}

QWidget* RootView::makePage(const Route& route) {
    switch (route.kind()) {
    case Route::Kind::dashboard:
        return new DashboardView(m_app);
    case Route::Kind::settings:
        return new SettingsView(m_app);
    case Route::Kind::tool:
        return makeToolPage(route.toolID());
    }
    // A new route kind needs a case above: reaching this line is undefined behaviour, not an error
    // that gets reported.
    Q_UNREACHABLE();
}

// One case per tool.
QWidget* RootView::makeToolPage(ToolID kind) {
    switch (kind) {
    case ToolID::keepAwake:
        return new KeepAwakeDetailView(m_app.keepAwake(), m_app);
    case ToolID::cleanMode:
        return new CleanModeDetailView(m_app.cleanMode(), m_app);
    case ToolID::micMute:
        return new MicMuteDetailView(m_app.micMute(), m_app);
    case ToolID::audioMixer:
        return new AudioMixerView(m_app.audioMixer(), m_app);
    case ToolID::hideDesktop:
        // The one tool without a page: its route shows the dashboard.
        return new DashboardView(m_app);
    case ToolID::presentation:
        return new PresentationDetailView(m_app.presentation(), m_app, QColor(0xFF, 0xD6, 0x0A));
    case ToolID::battery:
        return new BatteryDetailView(m_app.battery(), m_app, QColor(50, 215, 75));
    case ToolID::captureText:
        return new CaptureTextDetailView(m_app.captureText(), m_app);
    case ToolID::devices:
        return new DevicesDetailView(m_app.devices(), m_app);
    case ToolID::meetings:
        return new MeetingsDetailView(m_app.meetings(), m_app);
    case ToolID::smartNotes:
        // The notes page receives a function that makes the Markdown widget from a text and an
        // accent colour, so the choice of MarkdownView is made here.
        return new SmartNotesDetailView(
            m_app.smartNotes(), m_app,
            [](const QString& markdown, const QColor& accent) { return new MarkdownView(markdown, accent); });
    case ToolID::calculator:
        return new CalculatorView(m_app.calculator(), m_app, Theme::greenSoft);
    case ToolID::convert:
        return new ConvertView(m_app.convert(), m_app, QColor(10, 132, 255));
    case ToolID::compress:
        return new CompressView(m_app.compress(), m_app);
    case ToolID::windowSnap:
        return new WindowSnapView(m_app.windowSnap(), m_app);
    case ToolID::shortcuts:
        return new ShortcutsView(m_app.shortcuts(), m_app);
    case ToolID::measure:
        return new MeasureView(m_app.measure(), m_app);
    case ToolID::notch:
        return new NotchDetailView(m_app.notch(), m_app);
    }
    // As in makePage, a tool added to ToolID must get a case before its route can be shown.
    Q_UNREACHABLE();
}
