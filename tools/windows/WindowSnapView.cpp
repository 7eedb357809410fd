/*
 * Builds the window snap page once and afterwards only updates it in place. The constructor stacks
 * the sections made by the make… methods, which leave pointers to the changing widgets in members;
 * refresh() then copies the tool's state into them. User actions go the other way, from a preset,
 * the switch or the slider straight to WindowSnapTool, and the page shows the outcome when
 * refresh() next runs. The sections have to exist before the first refresh(), because it
 * dereferences their widgets without a check.
 */
#include "tools/windows/WindowSnapView.h"

#include "app/AppState.h"
#include "platform/accessibility/AccessibilityTrust.h"
#include "tools/input-audio/VolumeSlider.h"
#include "tools/windows/WindowSnapTool.h"
#include "tools/windows/ZoneGlyph.h"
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
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {

// Shared by the switch and the header's "On" pill, so the two match.
const QColor kGreen{50, 215, 75};
const QColor kLabel{0xB8, 0xB8, 0xC0};
const QColor kRowText{0xE5, 0xE5, 0xEA};
const QColor kKeyText{0xC7, 0xC7, 0xCE};

// A plain button drawn as a rounded surface, its content laid out by the caller.
class SurfaceButton : public QAbstractButton {
public:
    // The button has no text of its own. The caller installs a layout on it, and both size hints
    // come from that layout; without one they are invalid sizes, which express no preference.
    SurfaceButton(const QColor& fill, double radius)
        : m_fill(fill)
        , m_radius(radius) {
        setCursor(Qt::PointingHandCursor);
    }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

protected:
    // QAbstractButton leaves painting to its subclasses. Only the surface is drawn here, since
    // child widgets paint themselves on top of it afterwards.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_fill);
        painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }

private:
    QColor m_fill;
    double m_radius;
};

// Adding the label to the layout makes it a child of the chip, so the chip owns it from then on.
// Only the font families are replaced; the size and weight chosen by the caller stay.
RoundedSurface* keysChip(TextLabel* keys) {
    auto* chip = new RoundedSurface(Theme::withOpacity(Qt::white, 0.08), Qt::transparent, 6);
    auto* layout = new QHBoxLayout(chip);
    layout->setContentsMargins(8, 3, 8, 3);
    QFont font = keys->font();
    font.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace")});
    keys->setFont(font);
    layout->addWidget(keys);
    return chip;
}

// Held keys sit in a filled cap; keys the system did not give are an empty outline, struck through.
void showHeld(RoundedSurface& chip, TextLabel& keys, bool held) {
    // Both colours are set on each call, so a row can change from held to missing and back without
    // traces of the earlier look.
    chip.setColors(held ? Theme::withOpacity(Qt::white, 0.08) : Qt::transparent,
                   held ? Qt::transparent : Theme::stroke14);
    keys.setColor(held ? kKeyText : Theme::textFaint);
    // Starts from the label's present font, so that the monospaced family set in keysChip()
    // survives the change of strike-out.
    QFont font = keys.font();
    font.setStrikeOut(!held);
    keys.setFont(font);
}

} // namespace

// The order is the reading order of the grid, and makePresets() indexes eight entries, so a
// shorter list would be read past its end. The zone decides where the window goes; the rectangle
// only feeds the picture. Its y runs from the top, which is why "Bottom" starts at 0.5, and
// "Center" leaves equal margins: 0.18 + 0.64 + 0.18 = 1 across and 0.16 + 0.68 + 0.16 = 1 down.
QList<WindowSnapView::Preset> WindowSnapView::presets() {
    using Zone = WindowManager::Zone;
    return {
        {QStringLiteral("Left"), Zone::leftHalf, {0, 0, 0.5, 1}},
        {QStringLiteral("Right"), Zone::rightHalf, {0.5, 0, 0.5, 1}},
        {QStringLiteral("Top"), Zone::topHalf, {0, 0, 1, 0.5}},
        {QStringLiteral("Bottom"), Zone::bottomHalf, {0, 0.5, 1, 0.5}},
        {QStringLiteral("Maximize"), Zone::maximize, {0, 0, 1, 1}},
        {QStringLiteral("Center"), Zone::center, {0.18, 0.16, 0.64, 0.68}},
        {QStringLiteral("Quarter"), Zone::topLeft, {0, 0, 0.5, 0.5}},
        {QStringLiteral("Thirds"), Zone::leftThird, {0, 0, 0.34, 1}},
    };
}

QString WindowSnapView::gapText(double gap) {
    // Truncation of a value outside the 64-bit range is undefined: such a value shows the nearest end.
    long long whole = 0;
    // NaN fails both range comparisons and would reach the cast, so non-finite values are taken
    // out first. The upper literal has no exact double and rounds up to 2^63, the first value that
    // no longer fits, hence >= and not >. In range the fraction is dropped: 8.9 shows "8 px".
    if (!std::isfinite(gap))
        whole = 0;
    else if (gap >= 9223372036854775807.0)
        whole = std::numeric_limits<long long>::max();
    else if (gap <= -9223372036854775808.0)
        whole = std::numeric_limits<long long>::min();
    else
        whole = static_cast<long long>(gap);
    return QString::asprintf("%lld", whole) + QStringLiteral(" px");
}

// Rounds to the nearest whole point: 0.25 gives 8, and 0.3 gives 9.6, which becomes 10. The
// slider's inverse is the division by kMaxGap in refresh().
double WindowSnapView::gapForSlider(float value) {
    return std::round(static_cast<double>(value) * WindowSnapTool::kMaxGap);
}

// The tool and the app state are kept as references, so both must outlive the page.
WindowSnapView::WindowSnapView(WindowSnapTool& tool, AppState& app, QWidget* parent)
    : QWidget(parent)
    , m_tool(tool)
    , m_app(app) {
    m_header = new PanelHeader(QStringLiteral("Window Snap"), std::nullopt);
    connect(m_header, &PanelHeader::back, this, [this] { m_app.setRoute(Route::dashboard()); });
    QVBoxLayout* content = makeToolPageLayout(this, m_header);
    content->setSpacing(10);
    m_trustCard = makeTrustCard();
    content->addWidget(m_trustCard);
    content->addWidget(makePresets());
    content->addWidget(makeBehavior());
    content->addWidget(makeShortcuts());
    content->addWidget(makeFootnote(
        QStringLiteral("rectangle.on.rectangle"),
        QStringLiteral("Tiles the frontmost app’s window by keyboard or by tapping a zone."), Qt::AlignTop));
    // Having the page as the receiver ends the connection when the page is destroyed.
    connect(&m_tool, &QuinbleTool::changed, this, &WindowSnapView::refresh);
    // The gap text starts empty and the slider at 0, so the first fill cannot wait for a change in
    // the tool.
    refresh();
}

// The card is built whether or not trust is there; refresh() shows or hides it, so trust gained
// later needs no rebuilding.
QWidget* WindowSnapView::makeTrustCard() {
    auto* card = new RoundedSurface(Theme::withOpacity(WindowSnapTool::accent, 0.10), Qt::transparent, 10);
    card->setObjectName(QStringLiteral("trustCard"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(12, 11, 12, 11);
    row->setSpacing(8);
    row->addWidget(new SymbolImage(QStringLiteral("lock.shield"), 14, WindowSnapTool::accent), 0,
                   Qt::AlignTop);
    auto* text = new TextLabel(WindowSnapTool::untrustedReason, 12, QFont::Medium, Theme::textSecondary);
    text->setWordWrap(true);
    row->addWidget(text, 1);
    return card;
}

QWidget* WindowSnapView::makePresets() {
    auto* grid = new QWidget;
    auto* rows = new QVBoxLayout(grid);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);
    const QList<Preset> all = presets();
    for (int r = 0; r < 2; ++r) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        for (int c = 0; c < 4; ++c) {
            // Row 1, column 2 is entry 4 * 1 + 2 = 6, "Quarter".
            const Preset& preset = all[4 * r + c];
            auto* cell = new SurfaceButton(Theme::fill4, 9);
            cell->setObjectName(QStringLiteral("preset.") + preset.label);
            // With the width hint ignored and the same stretch for each cell, the four columns are
            // equally wide however long their labels are.
            cell->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
            auto* stack = new QVBoxLayout(cell);
            stack->setContentsMargins(0, 10, 0, 10);
            stack->setSpacing(6);
            // The glyph handles no mouse events itself, so a click on the picture passes on to the
            // button around it.
            stack->addWidget(new ZoneGlyph(preset.glyph, WindowSnapTool::accent), 0, Qt::AlignHCenter);
            auto* label = new TextLabel(preset.label, 10.5, QFont::Medium, kLabel);
            label->setAlignment(Qt::AlignHCenter);
            stack->addWidget(label);
            // Copied because the click comes long after this function has returned, when the local
            // list that `preset` refers to is gone.
            const WindowManager::Zone zone = preset.zone;
            connect(cell, &QAbstractButton::clicked, this, [this, zone] { m_tool.snap(zone); });
            row->addWidget(cell, 1);
        }
        rows->addLayout(row);
    }
    return grid;
}

QWidget* WindowSnapView::makeBehavior() {
    auto* group = new QWidget;
    auto* stack = new QVBoxLayout(group);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(7);
    stack->addWidget(new SectionLabel(QStringLiteral("BEHAVIOR")));
    auto* card = new Card;
    m_enabled = new FSwitch(m_tool.enabled(), kGreen);
    m_enabled->setObjectName(QStringLiteral("enabledSwitch"));
    // The page assigns the setting directly: no trust prompt from here.
    connect(m_enabled, &FSwitch::switched, this, [this](bool on) {
        m_tool.assignEnabled(on);
        // FSwitch does not flip itself on a click. This call moves it to the value the tool now
        // holds, and updates the pill and key marks, without relying on the tool to announce a
        // change.
        refresh();
    });
    card->addWidget(new SettingRow(QStringLiteral("Snap shortcuts enabled"), std::nullopt, Theme::textMuted,
                                   std::nullopt, false, m_enabled));
    card->addWidget(new Hairline);
    auto* gapBlock = new QWidget;
    auto* gap = new QVBoxLayout(gapBlock);
    gap->setContentsMargins(14, 12, 14, 12);
    gap->setSpacing(9);
    auto* top = new QHBoxLayout;
    top->addWidget(new TextLabel(QStringLiteral("Window gaps"), 13, QFont::Medium, kRowText), 1);
    m_gapText = new TextLabel(QString(), 13, QFont::Bold, Theme::textPrimary);
    m_gapText->setObjectName(QStringLiteral("gapText"));
    top->addWidget(m_gapText);
    gap->addLayout(top);
    // The 0 is a placeholder until refresh() sets the position from the stored gap.
    m_gapSlider = new VolumeSlider(0, WindowSnapTool::accent);
    m_gapSlider->setObjectName(QStringLiteral("gapSlider"));
    // Nothing is refreshed here: the number beside the slider follows when the tool emits
    // changed(). The slider is then set from the rounded gap, so a drag to 0.3 comes back as 10 /
    // 32 = 0.3125.
    connect(m_gapSlider, &VolumeSlider::moved, this,
            [this](float value) { m_tool.setGap(gapForSlider(value)); });
    gap->addWidget(m_gapSlider);
    card->addWidget(gapBlock);
    stack->addWidget(card);
    return group;
}

QWidget* WindowSnapView::makeShortcuts() {
    auto* group = new QWidget;
    auto* stack = new QVBoxLayout(group);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(7);
    stack->addWidget(new SectionLabel(QStringLiteral("SHORTCUTS")));
    auto* card = new Card;
    struct Row {
        QString label;
        QString keys;
        QList<quint32> keyCodes;
    };
    // The codes must be the ones missingKeys() reports, or a row would look held when its key is
    // not. Their order within a row is the order in which the mark names them.
    const QList<Row> rows = {
        {QStringLiteral("Left half"), QStringLiteral("Ctrl+Alt+Left"), {123}},
        {QStringLiteral("Right half"), QStringLiteral("Ctrl+Alt+Right"), {124}},
        {QStringLiteral("Top / Bottom"), QStringLiteral("Ctrl+Alt+Up/Down"), {126, 125}},
        {QStringLiteral("Maximize"), QStringLiteral("Ctrl+Alt+Return"), {36}},
    };
    for (qsizetype i = 0; i < rows.size(); ++i) {
        // Lines go between rows only, so four rows get three.
        if (i > 0)
            card->addWidget(new Hairline);
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(14, 11, 14, 11);
        auto* titles = new QVBoxLayout;
        titles->setSpacing(1);
        titles->addWidget(new TextLabel(rows[i].label, 13, QFont::Medium, kRowText));
        // A key the system did not give says so, as on the shortcuts page.
        auto* mark = new TextLabel(QString(), 11, QFont::Normal, Theme::textMuted);
        mark->setObjectName(QStringLiteral("notRegistered.") + rows[i].label);
        titles->addWidget(mark);
        line->addLayout(titles, 1);
        // Centred at its own height: a row with a mark under its label is taller, its chip is not.
        auto* keys = new TextLabel(rows[i].keys, 12, QFont::Medium, kKeyText);
        RoundedSurface* chip = keysChip(keys);
        chip->setObjectName(QStringLiteral("keys.") + rows[i].label);
        line->addWidget(chip, 0, Qt::AlignVCenter);
        // The widgets belong to the card; these are plain pointers for refresh(). Each call of
        // this function appends its rows again, so it is meant to run once per page.
        m_keyRows.append({rows[i].keyCodes, mark, chip, keys});
        card->addWidget(row);
    }
    stack->addWidget(card);
    return group;
}

// For a row {126, 125}, a missing list of {125} names that one key, while {125, 126} gives the
// short text for the whole row. A row with a single key therefore never names it.
QString WindowSnapView::notRegisteredText(const QList<quint32>& rowKeys, const QList<quint32>& missing) {
    QStringList lacking;
    for (quint32 keyCode : rowKeys) {
        if (missing.contains(keyCode))
            lacking.append(WindowSnapTool::keyText(keyCode));
    }
    // Tested before the sizes are compared: for a row without keys both counts are 0, and it would
    // otherwise read "Not registered".
    if (lacking.isEmpty())
        return {};
    if (lacking.size() == rowKeys.size())
        return QStringLiteral("Not registered");
    return lacking.join(QLatin1Char(' ')) + QStringLiteral(" not registered");
}

void WindowSnapView::refresh() {
    const bool trusted = m_tool.trust().isTrusted();
    // The pill needs both the setting and trust, while the switch below shows the setting alone.
    // Without trust the pill can thus say "Off" beside a switch that is on.
    m_header->setPill(m_tool.enabled() && trusted
                          ? PanelHeader::Pill{QStringLiteral("On"), kGreen}
                          : PanelHeader::Pill{QStringLiteral("Off"), Theme::textFaint});
    m_trustCard->setVisible(!trusted);
    // setOn() does not emit switched(), so updating the switch from here cannot assign the setting
    // again.
    m_enabled->setOn(m_tool.enabled());
    const QList<quint32> missing = m_tool.missingKeys();
    for (const KeyRow& row : std::as_const(m_keyRows)) {
        row.mark->setText(notRegisteredText(row.keyCodes, missing));
        row.mark->setVisible(!row.mark->text().isEmpty());
        // An empty mark means that the row lacks no key. One missing key of two is enough to
        // strike through the whole chip.
        showHeld(*row.chip, *row.keys, row.mark->text().isEmpty());
    }
    m_gapText->setText(gapText(m_tool.gap()));
    const double gap = m_tool.gap();
    // A gap of 8 puts the slider at 8 / 32 = 0.25; a gap that is not finite puts it at 0.
    m_gapSlider->setValue(std::isfinite(gap) ? static_cast<float>(gap / WindowSnapTool::kMaxGap) : 0.0f);
}
