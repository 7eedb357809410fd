/*
 * Lays out the text capture page once and then updates it from the tool. Clicks and switches call
 * the tool, and its changed signal leads back to refresh, which sets visibility and switch states
 * and rebuilds the recent list when what it shows is out of date. Apart from copies of the recents
 * and copy failure last drawn, the page holds no state of its own, so the tool stays the one
 * source for what is displayed.
 */
#include "tools/capture/CaptureTextDetailView.h"

#include "app/AppState.h"
#include "tools/capture/CaptureTextTool.h"
#include "tools/capture/SurfaceButton.h"
#include "ui/Card.h"
#include "ui/FSwitch.h"
#include "ui/Fonts.h"
#include "ui/Footnote.h"
#include "ui/Hairline.h"
#include "ui/PanelHeader.h"
#include "ui/RoundedSurface.h"
#include "ui/SectionLabel.h"
#include "ui/SettingRow.h"
#include "ui/SymbolImage.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"
#include "ui/ToolPageLayout.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

const QColor kDarkGreen{0x0B, 0x24, 0x15};
const QColor kRecentText{0xC7, 0xC7, 0xCE};

// A small text button drawn as its text only ("Clear").
SurfaceButton* textButton(const QString& text, double size, const QColor& color) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new TextLabel(text, size, QFont::DemiBold, color));
    return new SurfaceButton(row, Qt::transparent, 0);
}

// "Relaunch": 12 semibold, padded 12 × 7, radius 8.
SurfaceButton* cardButton(const QString& text, const QColor& color, const QColor& fill) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(12, 7, 12, 7);
    row->addWidget(new TextLabel(text, 12, QFont::DemiBold, color));
    return new SurfaceButton(row, fill, 8);
}

// A row shows one line: a text of several lines shows its first, followed by an ellipsis.
QString firstLine(const QString& text) {
    // "one\ntwo" becomes "one…", while a text without a line feed is returned unchanged. The
    // shortened form is for display; the row's click still copies the full text.
    const qsizetype feed = text.indexOf(QLatin1Char('\n'));
    return feed < 0 ? text : text.left(feed) + QStringLiteral("…");
}

} // namespace

CaptureTextDetailView::CaptureTextDetailView(CaptureTextTool& tool, AppState& app, QWidget* parent)
    : QWidget(parent)
    , m_tool(tool)
    , m_app(app) {
    auto* header = new PanelHeader(QStringLiteral("Capture Text"), std::nullopt);
    connect(header, &PanelHeader::back, this, [this] { m_app.setRoute(Route::dashboard()); });
    QVBoxLayout* content = makeToolPageLayout(this, header);
    content->setSpacing(10);
    content->addWidget(makeCaptureButton());
    // Built once whether or not it is needed; refresh decides if it is visible.
    m_permission = makePermissionCard();
    content->addWidget(m_permission);
    // This container stays for the life of the page while its contents are replaced, which keeps
    // the recent list at its place between the card and the options.
    m_recents = new QWidget;
    m_recents->setObjectName(QStringLiteral("recents"));
    auto* recents = new QVBoxLayout(m_recents);
    recents->setContentsMargins(0, 0, 0, 0);
    recents->setSpacing(7);
    content->addWidget(m_recents);
    content->addWidget(makeOptions());
    content->addWidget(
        makeFootnote(QStringLiteral("lock.shield"),
                     QStringLiteral("Recognition runs fully on-device — nothing leaves your computer.")));

    // Connected after every part is built, since refresh uses the card, the key chip, the switches
    // and the recents container without null checks. The direct call that follows gives them their
    // first state.
    connect(&m_tool, &QuinbleTool::changed, this, &CaptureTextDetailView::refresh);
    refresh();
}

QWidget* CaptureTextDetailView::makeCaptureButton() {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(10);
    row->addWidget(new SymbolImage(QStringLiteral("viewfinder"), 18, kDarkGreen));
    row->addWidget(new TextLabel(QStringLiteral("Capture Text"), 14, QFont::Bold, kDarkGreen));
    row->addStretch(1);
    auto* keys = new RoundedSurface(Theme::withOpacity(kDarkGreen, 0.15), Qt::transparent, 6);
    keys->setObjectName(QStringLiteral("keyChip"));
    // Kept so that refresh can hide the chip while the tool does not hold the shortcut, instead of
    // advertising keys that do nothing.
    m_keyChip = keys;
    auto* keysRow = new QHBoxLayout(keys);
    keysRow->setContentsMargins(7, 3, 7, 3);
    keysRow->addWidget(new TextLabel(QStringLiteral("Shift+Super+2"), 11.5, QFont::Bold, kDarkGreen));
    row->addWidget(keys, 0, Qt::AlignVCenter);
    auto* button = new SurfaceButton(row, green, 12);
    button->setObjectName(QStringLiteral("captureButton"));
    button->setFixedHeight(48);
    connect(button, &QAbstractButton::clicked, this, [this] {
        // Where nothing can read the screen no prompt follows: the page stays and its card says why.
        if (m_tool.canCaptureNow())
            m_app.setRoute(Route::dashboard());
        // Called in both cases: when nothing can read the screen now, the tool records that and
        // requests access instead of starting a capture.
        m_tool.capture();
    });
    return button;
}

QWidget* CaptureTextDetailView::makePermissionCard() {
    auto* card = new RoundedSurface(Theme::withOpacity(Theme::orange, 0.10), Qt::transparent, 10);
    card->setObjectName(QStringLiteral("permissionCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto* title = new QHBoxLayout;
    title->setSpacing(8);
    title->addWidget(new SymbolImage(QStringLiteral("exclamationmark.triangle.fill"), 13, Theme::orange));
    title->addWidget(new TextLabel(QStringLiteral("Screen capture unavailable"), 12.5, QFont::DemiBold,
                                   Theme::textPrimary),
                     1);
    column->addLayout(title);
    auto* detail = new TextLabel(CaptureTextTool::unavailableReason, 11, QFont::Normal, Theme::textMuted);
    detail->setWordWrap(true);
    column->addWidget(detail);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    SurfaceButton* relaunch = cardButton(QStringLiteral("Relaunch"), Theme::textSecondary, Theme::fill4);
    relaunch->setObjectName(QStringLiteral("relaunch"));
    // The tool quits this instance only if a new one started, so a failed relaunch leaves the page
    // open.
    connect(relaunch, &QAbstractButton::clicked, this, [this] { m_tool.relaunch(); });
    buttons->addWidget(relaunch);
    buttons->addStretch(1);
    column->addLayout(buttons);
    return card;
}

QWidget* CaptureTextDetailView::makeOptions() {
    auto* section = new QWidget;
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    column->addWidget(new SectionLabel(QStringLiteral("OPTIONS")));
    auto* card = new Card;
    // Each addSwitch call leaves a list entry without a getter, and the line after it fills that
    // in through last(). The two must stay together: another addSwitch in between would give the
    // getter to the wrong switch.
    addSwitch(card->contentLayout(), QStringLiteral("Keep line breaks"), "keepLineBreaks",
              &CaptureTextTool::setKeepLineBreaks);
    m_switches.last().second = &CaptureTextTool::keepLineBreaks;
    card->addWidget(new Hairline);
    addSwitch(card->contentLayout(), QStringLiteral("Auto-copy to clipboard"), "autoCopy",
              &CaptureTextTool::setAutoCopy);
    m_switches.last().second = &CaptureTextTool::autoCopy;
    card->addWidget(new Hairline);
    addSwitch(card->contentLayout(), QStringLiteral("Detect QR & barcodes"), "detectBarcodes",
              &CaptureTextTool::setDetectBarcodes);
    m_switches.last().second = &CaptureTextTool::detectBarcodes;
    card->addWidget(new Hairline);
    addSwitch(card->contentLayout(), QStringLiteral("Play sound on capture"), "soundFeedback",
              &CaptureTextTool::setSoundFeedback);
    m_switches.last().second = &CaptureTextTool::soundFeedback;
    column->addWidget(card);
    return section;
}

// Adds one labelled row whose switch passes its new state to the given setter. The name becomes
// the object name and has no part in how the setting is stored.
void CaptureTextDetailView::addSwitch(QVBoxLayout* card, const QString& title, const char* name,
                                      void (CaptureTextTool::*set)(bool)) {
    // The initial off state is a placeholder; the first refresh replaces it with the tool's value.
    auto* toggle = new FSwitch(false, green);
    toggle->setObjectName(QString::fromLatin1(name));
    connect(toggle, &FSwitch::switched, this, [this, set](bool on) { (m_tool.*set)(on); });
    card->addWidget(new SettingRow(title, std::nullopt, Theme::textMuted, std::nullopt, false, toggle));
    // The null getter must be replaced before refresh runs, because refresh calls through every
    // entry.
    m_switches.append({toggle, nullptr});
}

// Runs on every change the tool reports, including each start and end of a capture, so it sets
// cheap properties directly and rebuilds the recent rows only when needed.
void CaptureTextDetailView::refresh() {
    // Shown wherever no capture can run, before any press as after, as the dashboard's row says.
    m_permission->setVisible(!m_tool.canCapture());
    m_keyChip->setVisible(m_tool.holdsHotKey());
    for (const auto& [toggle, get] : std::as_const(m_switches))
        toggle->setOn((m_tool.*get)());
    // The empty-layout test makes the first refresh rebuild even though the remembered list and
    // the tool's list may both be empty; that run hides the container. While there are no recents
    // the layout stays empty, so later refreshes repeat this short path.
    if (m_shownRecents != m_tool.recents() || m_recents->layout()->isEmpty() ||
        m_shownCopyFailure != m_tool.copyFailure())
        rebuildRecents();
}

void CaptureTextDetailView::rebuildRecents() {
    // Both copies are taken before any row is made, so the rows match what the next refresh
    // compares against.
    m_shownRecents = m_tool.recents();
    m_shownCopyFailure = m_tool.copyFailure();
    QLayout* column = m_recents->layout();
    // takeAt hands the layout item to the caller but does not delete the widget inside it, so the
    // two are disposed of separately: the widget later, the item at once.
    while (QLayoutItem* item = column->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Hidden right away because deletion waits for the event loop, and the old rows would
            // otherwise stay on screen beside the new ones.
            widget->hide();
            // Later: the click that changed the list may still run inside a row.
            widget->deleteLater();
        }
        delete item;
    }
    // With no recents the whole section goes, including the heading, the Clear button and any copy
    // failure message.
    m_recents->setVisible(!m_shownRecents.isEmpty());
    if (m_shownRecents.isEmpty())
        return;
    auto* header = new QWidget;
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(new SectionLabel(QStringLiteral("RECENT")));
    headerRow->addStretch(1);
    SurfaceButton* clear = textButton(QStringLiteral("Clear"), 11, Theme::textFaint);
    clear->setObjectName(QStringLiteral("clearRecents"));
    connect(clear, &QAbstractButton::clicked, this, [this] { m_tool.clearRecents(); });
    headerRow->addWidget(clear);
    column->addWidget(header);
    if (m_shownCopyFailure) {
        auto* why = new TextLabel(*m_shownCopyFailure, 11, QFont::Normal, Theme::orange);
        why->setObjectName(QStringLiteral("copyFailure"));
        why->setWordWrap(true);
        column->addWidget(why);
    }

    auto* card = new Card;
    for (qsizetype i = 0; i < m_shownRecents.size(); ++i) {
        if (i > 0)
            card->addWidget(new Hairline);
        // The click handler captures this copy by value, so it still has the full text after the
        // list changes or the label shows just the first line.
        const QString text = m_shownRecents[i];
        auto* row = new QHBoxLayout;
        row->setContentsMargins(14, 11, 14, 11);
        row->setSpacing(10);
        auto* label = new TextLabel(firstLine(text), 12.5, QFont::Normal, kRecentText);
        // Lets the label become narrower than its text, so a long line does not widen the page.
        label->setMinimumWidth(0);
        row->addWidget(label, 1);
        row->addSpacing(8);
        row->addWidget(new SymbolImage(QStringLiteral("doc.on.doc"), 13, Theme::textFaint));
        auto* button = new SurfaceButton(row, Qt::transparent, 0);
        // Numbered by position from the newest: "recent.0" is the latest capture. The same text
        // can get another number after a rebuild.
        button->setObjectName(QStringLiteral("recent.%1").arg(i));
        connect(button, &QAbstractButton::clicked, this, [this, text] { m_tool.copyRecent(text); });
        card->addWidget(button);
    }
    column->addWidget(card);
}
