/*
 * Builds the presentation page once, then keeps it in step with the tool. A switch or the button
 * calls a setter, start or stop on the tool; when that emits changed, refresh reads the state back
 * into the widgets, so they show what the tool reports and not what was clicked. The rows and
 * switches are made from the kOptions table and kept in its order, so one index names the same
 * option in kOptions, m_rows and m_switches.
 */
#include "tools/sessions/PresentationDetailView.h"

#include "app/AppState.h"
#include "platform/shortcuts/UserShortcuts.h"
#include "tools/sessions/PresentationTool.h"
#include "ui/Card.h"
#include "ui/FSwitch.h"
#include "ui/Hairline.h"
#include "ui/IconTile.h"
#include "ui/NoticeRow.h"
#include "ui/PanelHeader.h"
#include "ui/PrimaryButton.h"
#include "ui/RoundedSurface.h"
#include "ui/SectionLabel.h"
#include "ui/SettingRow.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"
#include "ui/ToolPageLayout.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

const QColor kButtonText{61, 49, 0};

// One line of the options card. The member pointers let a single loop build the rows and another
// refresh them; name gives the switch its object name, so "keepAwake" becomes "keepAwakeSwitch".
struct Option {
    const char* name;
    const char* title;
    const char* symbol;
    bool (PresentationTool::*get)() const;
    void (PresentationTool::*set)(bool);
};

// The order here is the order on the page. A new entry needs only a getter and a setter of these
// signatures; both loops then pick it up.
const Option kOptions[] = {
    {"keepAwake", "Keep the display awake", "sun.max.fill", &PresentationTool::includeKeepAwake,
     &PresentationTool::setIncludeKeepAwake},
    {"doNotDisturb", "Turn on Do Not Disturb", "moon.fill", &PresentationTool::includeDoNotDisturb,
     &PresentationTool::setIncludeDoNotDisturb},
    {"hideDesktop", "Hide desktop icons", "eye.slash.fill", &PresentationTool::includeHideDesktop,
     &PresentationTool::setIncludeHideDesktop},
    {"muteMic", "Mute the microphone", "mic.slash.fill", &PresentationTool::includeMuteMic,
     &PresentationTool::setIncludeMuteMic},
};

// ObjectBoundingMode measures the points in fractions of the painted shape, so (0, 0) to (1, 1)
// runs from its top left to its bottom right corner at any button size.
QLinearGradient buttonGradient() {
    QLinearGradient gradient(0, 0, 1, 1);
    gradient.setCoordinateMode(QGradient::ObjectBoundingMode);
    gradient.setColorAt(0, QColor(0xFF, 0xE0, 0x66));
    gradient.setColorAt(1, QColor(0xFF, 0xD6, 0x0A));
    return gradient;
}

} // namespace

// Returns early so that the shortcuts are not listed while Do Not Disturb is left out. The
// comparison is case-sensitive, and one missing name is enough.
bool focusShortcutsMissing(const PresentationTool& tool) {
    if (!tool.includeDoNotDisturb())
        return false;
    const QStringList names = tool.shortcuts().listShortcuts();
    return !names.contains(PresentationTool::kFocusOn) || !names.contains(PresentationTool::kFocusOff);
}

PresentationDetailView::PresentationDetailView(PresentationTool& tool, AppState& app, const QColor& yellow,
                                               QWidget* parent)
    : QWidget(parent)
    , m_tool(tool)
    , m_app(app)
    , m_yellow(yellow) {
    m_header = new PanelHeader(QStringLiteral("Presentation Mode"), std::nullopt);
    connect(m_header, &PanelHeader::back, this, [this] { m_app.setRoute(Route::dashboard()); });

    QVBoxLayout* content = makeToolPageLayout(this, m_header);
    content->addWidget(makeIntro());
    content->addWidget(new SectionLabel(QStringLiteral("WHEN ON, QUINBLE WILL")));
    content->addWidget(makeOptions());

    m_warning =
        new NoticeRow(QStringLiteral("exclamationmark.triangle.fill"), m_yellow,
                      QStringLiteral("Do Not Disturb needs two Shortcuts named “Quinble Focus On” and "
                                     "“Quinble Focus Off”. Tap to open Shortcuts."),
                      Theme::textSecondary, Theme::withOpacity(m_yellow, 0.08));
    m_warning->setObjectName(QStringLiteral("shortcutWarning"));
    m_warning->setHasAction(true, false);
    connect(m_warning, &QAbstractButton::clicked, this, [this] { m_tool.shortcuts().openFolder(); });
    content->addWidget(m_warning);

    m_button = new PrimaryButton(QString(), QString(), buttonGradient(), kButtonText);
    m_button->setObjectName(QStringLiteral("startStop"));
    connect(m_button, &QAbstractButton::clicked, this, [this] {
        // The state is read at the click, not when the page is built, so the one button both
        // starts and stops.
        if (m_tool.isActive())
            m_tool.stop();
        else
            m_tool.start();
    });
    content->addWidget(m_button);

    connect(&m_tool, &QuinbleTool::changed, this, &PresentationDetailView::refresh);
    // The signal reports only later changes, so this first call fills in the pill, switches,
    // warning and button text left unset above.
    refresh();
}

QWidget* PresentationDetailView::makeIntro() {
    auto* title = new TextLabel(QStringLiteral("Focus for talks"), 14, QFont::DemiBold, Theme::textPrimary);
    auto* text = new TextLabel(
        QStringLiteral("One switch silences distractions while you present or share your screen."), 12,
        QFont::Normal, Theme::textMuted);
    text->setWordWrap(true);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(title);
    texts->addWidget(text);

    auto* intro = new RoundedSurface(Theme::fill4, Qt::transparent, 12);
    auto* row = new QHBoxLayout(intro);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    row->addWidget(new IconTile(QStringLiteral("videoprojector.fill"), m_yellow, 40, 22, false), 0,
                   Qt::AlignVCenter);
    row->addLayout(texts, 1);
    return intro;
}

QWidget* PresentationDetailView::makeOptions() {
    auto* card = new Card;
    for (const Option& option : kOptions) {
        // Starts off; the refresh at the end of the constructor sets the real state.
        auto* toggle = new FSwitch(false, m_yellow);
        toggle->setObjectName(QString::fromLatin1(option.name) + QStringLiteral("Switch"));
        connect(toggle, &FSwitch::switched, this, [this, set = option.set](bool on) { (m_tool.*set)(on); });
        auto* row = new SettingRow(QString::fromUtf8(option.title), std::nullopt, Theme::textMuted,
                                   QString::fromLatin1(option.symbol), false, toggle);
        // m_rows is still empty for the first row only, so four options get three lines between
        // them.
        if (!m_rows.isEmpty())
            card->addWidget(new Hairline);
        card->addWidget(row);
        m_rows.append(row);
        m_switches.append(toggle);
    }
    return card;
}

// Runs at each changed signal, and one start can emit up to three of them, so it must bear
// repeating and must not change the tool itself.
void PresentationDetailView::refresh() {
    const bool active = m_tool.isActive();
    m_header->setPill(active ? PanelHeader::Pill{QStringLiteral("On"), m_yellow}
                             : PanelHeader::Pill{QStringLiteral("Off"), Theme::textFaint});
    for (int i = 0; i < m_rows.size(); ++i) {
        const bool on = (m_tool.*kOptions[i].get)();
        m_rows[i]->setSymbolOn(on);
        m_switches[i]->setOn(on);
    }
    m_warning->setVisible(focusShortcutsMissing(m_tool));
    m_button->setText(active ? QStringLiteral("Stop Presentation Mode")
                             : QStringLiteral("Start Presentation Mode"));
    m_button->setSymbol(active ? QStringLiteral("stop.fill") : QStringLiteral("play.fill"));
}
