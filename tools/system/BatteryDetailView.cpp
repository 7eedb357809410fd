/*
 * Builds the battery page once and redraws it from BatteryTool. The make...() methods create the
 * widgets and keep those that change in members; refresh() then fills them from the tool's state.
 * Input goes the other way: sliders, chips and switches call a setter on m_tool, and the page is
 * redrawn when the tool signals changed, so no control updates its own label. The free functions
 * turn the tool's state into texts, colours and slider positions. All the make...() methods must
 * have run before the first refresh(), which uses their members unchecked.
 */
#include "tools/system/BatteryDetailView.h"

#include "app/AppState.h"
#include "platform/battery-helper/BatteryHelper.h"
#include "tools/input-audio/VolumeSlider.h"
#include "tools/system/BatteryGlyph.h"
#include "ui/Card.h"
#include "ui/Chip.h"
#include "ui/FSwitch.h"
#include "ui/Hairline.h"
#include "ui/NoticeRow.h"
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

#include <cmath>

namespace {

// Percentages of the preset chips in display order. refresh() pairs them with m_presets by index,
// so the two must stay the same in length and order.
constexpr int kPresets[] = {60, 80, 90, 100};
const QColor kSliderLabel{229, 229, 234};
const QColor kNoticeFill = Theme::withOpacity(Qt::white, 0.025);
const QString kHelperMissing = QStringLiteral(
    "Charge control needs the battery helper that the Quinble package installs; the system bus can’t "
    "start it here.");

// The card takes ownership of the layout and has no parent of its own until the caller adds it to
// another layout.
QWidget* surface(double radius, QLayout* content) {
    auto* card = new RoundedSurface(Theme::fill4, Qt::transparent, radius);
    card->setLayout(content);
    return card;
}

// Zero margins replace the style's defaults, so nested columns add no padding; callers that want
// some set it afterwards.
QVBoxLayout* column(int spacing) {
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QWidget* section(const QString& caption, std::initializer_list<QWidget*> parts) {
    auto* widget = new QWidget;
    QVBoxLayout* layout = column(10);
    widget->setLayout(layout);
    layout->addWidget(new SectionLabel(caption));
    for (QWidget* part : parts)
        layout->addWidget(part);
    return widget;
}

// Hands the label back, so that creating, naming and storing it fit in one expression.
TextLabel* named(TextLabel* label, const QString& name) {
    label->setObjectName(name);
    return label;
}

// Uses the same wholeValue() as the preset selection in refresh(), so the shown number and the
// selected chip agree.
QString percentText(double value) {
    return QString::number(wholeValue(value)) + '%';
}

} // namespace

// Maps a setting linearly onto the slider's 0 to 1: in a range of 50 to 100, 80 gives (80 - 50) /
// 50 = 0.6. The range must not be empty. Nothing is clamped, so a value outside the range gives a
// position outside 0 to 1.
float sliderPosition(double value, BatteryTool::Range range) {
    return static_cast<float>((value - range.lo) / (range.hi - range.lo));
}

// The inverse of sliderPosition(), rounded to whole units: in a range of 50 to 100, 0.613 gives
// 30.65 + 50 = 80.65, so 81. Written back by refresh(), that puts the slider at 0.62.
double sliderSetting(float position, BatteryTool::Range range) {
    return std::round(double(position) * (range.hi - range.lo) + range.lo);
}

// What became of a request that was not taken, when it is worth saying: both are tried again.
QString failureText(BatteryHelper::Failure failure) {
    switch (failure) {
    case BatteryHelper::Failure::notAuthorised:
        return QStringLiteral(" (not authorised; trying again).");
    case BatteryHelper::Failure::unanswered:
        return QStringLiteral(" (no answer in time; trying again).");
    // These add only the full stop, which the callers' sentences leave off for this function to
    // supply.
    case BatteryHelper::Failure::none:
    case BatteryHelper::Failure::other:
        break;
    }
    return QStringLiteral(".");
}

// The order of the checks is the order of importance: no battery, settings not in force, forced
// discharge, then plain charging. Settings that are not enforced return early, so the later lines
// do not describe a limit or discharge that is not applied.
QString batteryStateLine(const BatteryTool& tool) {
    if (!tool.hasBattery())
        return QStringLiteral("This computer has no battery to charge or limit.");
    switch (tool.enforcement()) {
    case BatteryTool::Enforcement::notApplied:
        return QStringLiteral("Not applied: the battery helper isn’t enforcing these settings") +
               failureText(tool.failure());
    case BatteryTool::Enforcement::stillHeld:
        return QStringLiteral("Not applied: the battery helper hasn’t confirmed that charging is back to "
                              "normal") +
               failureText(tool.failure());
    // A complete sentence with its own full stop, since no failure text is added here.
    case BatteryTool::Enforcement::replaced:
        return QStringLiteral("Not applied: another user’s charge settings replaced these.");
    case BatteryTool::Enforcement::inForce:
        break;
    }
    // Tested before charging, so an enabled discharge is named whatever isCharging() says.
    if (tool.dischargeEnabled())
        return QStringLiteral("Running on battery to reach ") + percentText(tool.dischargeTarget());
    // What the battery does: below the limit it charges.
    if (tool.isCharging() && tool.heldAtLimit())
        return QStringLiteral("Charging paused — holding at limit");
    // isCharging() can be true while charging is paused at the limit, so the held case has to be
    // tested first; the other way round it would not be reached.
    if (tool.isCharging())
        return QStringLiteral("Charging");
    return QStringLiteral("On battery");
}

// Enforcement outranks activity: an active tool whose settings are not in force shows "Not
// applied", not "On".
PanelHeader::Pill batteryPill(const BatteryTool& tool, const QColor& green) {
    if (tool.enforcement() != BatteryTool::Enforcement::inForce)
        return {QStringLiteral("Not applied"), Theme::orange};
    return tool.isActive() ? PanelHeader::Pill{QStringLiteral("On"), green}
                           : PanelHeader::Pill{QStringLiteral("Off"), Theme::textFaint};
}

// Zero and below count as no reading and show a dash; 31.6 shows as 32°C.
QString batteryTempText(double tempC) {
    return tempC > 0 ? QString::asprintf("%.0f°C", tempC) : QStringLiteral("—");
}

BatteryDetailView::BatteryDetailView(BatteryTool& tool, AppState& app, const QColor& green, QWidget* parent)
    : QWidget(parent)
    , m_tool(tool)
    , m_app(app)
    , m_green(green) {
    m_header = new PanelHeader(QStringLiteral("Battery"), std::nullopt);
    connect(m_header, &PanelHeader::back, this, [this] { m_app.setRoute(Route::dashboard()); });

    QVBoxLayout* content = makeToolPageLayout(this, m_header);
    content->setSpacing(10);
    // The order of these calls is the order of the cards on the page, from top to bottom.
    content->addWidget(makeLevelCard());
    content->addWidget(makeLimitSection());
    content->addWidget(makeLimitSwitch());
    content->addWidget(makePowerSection());
    content->addWidget(makeHealthSection());
    m_helperRow = new NoticeRow(QString(), Theme::textFaint, QString(), Theme::textMuted, kNoticeFill);
    m_helperRow->setObjectName(QStringLiteral("helperRow"));
    connect(m_helperRow, &QAbstractButton::clicked, this, &BatteryDetailView::helperRowClicked);
    content->addWidget(m_helperRow);

    // A change from anywhere, not just from this page's controls, redraws the whole page.
    connect(&m_tool, &QuinbleTool::changed, this, &BatteryDetailView::refresh);
    // Has to stay last: it fills the texts that the widgets above were created without.
    refresh();
}

// Has the tool update itself whenever the page appears; the redraw then comes through its changed
// signal.
void BatteryDetailView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_tool.refresh();
}

QWidget* BatteryDetailView::makeLevelCard() {
    m_glyph = new BatteryGlyph(0, m_green);
    m_level = named(new TextLabel(QString(), 24, QFont::Bold, Theme::textPrimary), QStringLiteral("level"));
    m_bolt = new SymbolImage(QStringLiteral("bolt.fill"), 13, m_green);
    m_bolt->setObjectName(QStringLiteral("bolt"));
    m_stateLine =
        named(new TextLabel(QString(), 12, QFont::Normal, Theme::textSecondary), QStringLiteral("stateLine"));
    // The longer "Not applied" sentences do not fit on one line and would otherwise widen the
    // page.
    m_stateLine->setWordWrap(true);

    auto* levelRow = new QHBoxLayout;
    levelRow->setSpacing(6);
    levelRow->addWidget(m_level);
    levelRow->addWidget(m_bolt, 0, Qt::AlignVCenter);
    levelRow->addStretch(1);
    QVBoxLayout* texts = column(2);
    texts->addLayout(levelRow);
    texts->addWidget(m_stateLine);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    row->addWidget(m_glyph, 0, Qt::AlignVCenter);
    // The stretch gives the texts all the width that the glyph leaves.
    row->addLayout(texts, 1);
    return surface(12, row);
}

QWidget* BatteryDetailView::makeLimitSection() {
    m_limitSlider = new VolumeSlider(0, m_green);
    m_limitSlider->setObjectName(QStringLiteral("limitSlider"));
    // The slider reports a position from 0 to 1. It must be converted with the same range that
    // refresh() uses, or the knob would jump after a move.
    connect(m_limitSlider, &VolumeSlider::moved, this,
            [this](float p) { m_tool.setChargeLimit(sliderSetting(p, BatteryTool::kLimitRange)); });
    m_limitValue =
        named(new TextLabel(QString(), 14, QFont::Bold, Theme::textPrimary), QStringLiteral("limitValue"));
    // A fixed width keeps the slider from changing length when the text goes from 80% to 100%.
    m_limitValue->setFixedWidth(44);
    m_limitValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* sliderRow = new QHBoxLayout;
    sliderRow->setSpacing(12);
    sliderRow->addWidget(m_limitSlider, 1);
    sliderRow->addWidget(m_limitValue);
    auto* ends = new QHBoxLayout;
    // The end labels are fixed texts, so they have to be changed together with
    // BatteryTool::kLimitRange.
    ends->addWidget(new TextLabel(QStringLiteral("50%"), 11, QFont::Normal, Theme::textFaint));
    ends->addStretch(1);
    ends->addWidget(new TextLabel(QStringLiteral("100%"), 11, QFont::Normal, Theme::textFaint));
    QVBoxLayout* card = column(12);
    card->setContentsMargins(14, 14, 14, 14);
    card->addLayout(sliderRow);
    card->addLayout(ends);

    auto* presets = new QWidget;
    auto* chips = new QHBoxLayout(presets);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(8);
    for (const int preset : kPresets) {
        auto* chip = new Chip(QString::number(preset) + '%', false, m_green);
        chip->setObjectName(QStringLiteral("preset.") + QString::number(preset));
        // A click only sets the limit. refresh() decides which chip is selected, so moving the
        // slider to 80 selects the 80% chip as well.
        connect(chip, &QAbstractButton::clicked, this, [this, preset] { m_tool.setChargeLimit(preset); });
        m_presets.append(chip);
        chips->addWidget(chip);
    }
    return section(QStringLiteral("CHARGE LIMIT"), {surface(12, card), presets});
}

QWidget* BatteryDetailView::makeLimitSwitch() {
    m_limitSwitch = new FSwitch(false, m_green);
    m_limitSwitch->setObjectName(QStringLiteral("limitSwitch"));
    // Switching the limit off does not disable the slider or the chips: refresh() enables those by
    // the presence of a battery alone.
    connect(m_limitSwitch, &FSwitch::switched, this, [this](bool on) { m_tool.setLimitEnabled(on); });
    auto* card = new Card;
    card->addWidget(new SettingRow(QStringLiteral("Limit charging"), std::nullopt, Theme::textMuted,
                                   std::nullopt, false, m_limitSwitch));
    return card;
}

// Builds the label, value and slider of one setting. `slider` and `value` are filled in for the
// caller, which passes its members so that refresh() can reach the widgets later. `set` is the
// BatteryTool setter to call on each move. `name` is the stem of the object names: "heat" gives
// heatSlider, heatValue and heatBlock.
QWidget* BatteryDetailView::makeSliderBlock(const QString& name, const QString& label,
                                            BatteryTool::Range range, void (BatteryTool::*set)(double),
                                            VolumeSlider*& slider, TextLabel*& value) {
    slider = new VolumeSlider(0, m_green);
    slider->setObjectName(name + QStringLiteral("Slider"));
    // range and set are captured by value, because the parameters are gone by the time the slider
    // moves.
    connect(slider, &VolumeSlider::moved, this,
            [this, range, set](float p) { (m_tool.*set)(sliderSetting(p, range)); });
    value =
        named(new TextLabel(QString(), 13, QFont::Bold, Theme::textPrimary), name + QStringLiteral("Value"));
    auto* top = new QHBoxLayout;
    top->addWidget(new TextLabel(label, 13, QFont::Medium, kSliderLabel));
    top->addStretch(1);
    top->addWidget(value);

    auto* block = new QWidget;
    block->setObjectName(name + QStringLiteral("Block"));
    QVBoxLayout* layout = column(9);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->addLayout(top);
    layout->addWidget(slider);
    block->setLayout(layout);
    return block;
}

QWidget* BatteryDetailView::makePowerSection() {
    m_dischargeSwitch = new FSwitch(false, m_green);
    m_dischargeSwitch->setObjectName(QStringLiteral("dischargeSwitch"));
    connect(m_dischargeSwitch, &FSwitch::switched, this, [this](bool on) { m_tool.setDischargeEnabled(on); });
    m_heatSwitch = new FSwitch(false, m_green);
    m_heatSwitch->setObjectName(QStringLiteral("heatSwitch"));
    connect(m_heatSwitch, &FSwitch::switched, this, [this](bool on) { m_tool.setHeatProtect(on); });

    // Each block brings its own hairline above it, so both go together.
    auto withLine = [](QWidget* block) {
        auto* wrapper = new QWidget;
        QVBoxLayout* layout = column(0);
        layout->addWidget(new Hairline);
        layout->addWidget(block);
        wrapper->setLayout(layout);
        return wrapper;
    };
    // The member holds the wrapper with the hairline, while the object named dischargeBlock is the
    // block inside it.
    m_dischargeBlock = withLine(makeSliderBlock(
        QStringLiteral("discharge"), QStringLiteral("Discharge to"), BatteryTool::kDischargeRange,
        &BatteryTool::setDischargeTarget, m_dischargeSlider, m_dischargeValue));
    m_heatBlock = withLine(makeSliderBlock(QStringLiteral("heat"), QStringLiteral("Pause above"),
                                           BatteryTool::kHeatRange, &BatteryTool::setHeatLimit, m_heatSlider,
                                           m_heatValue));

    auto* card = new Card;
    card->addWidget(new SettingRow(QStringLiteral("Discharge when plugged in"),
                                   QStringLiteral("Run on battery until it falls to the target"),
                                   Theme::textMuted, std::nullopt, false, m_dischargeSwitch));
    card->addWidget(m_dischargeBlock);
    // Divides the two switches and stays visible whether or not the discharge block above it is
    // shown.
    card->addWidget(new Hairline);
    card->addWidget(new SettingRow(QStringLiteral("Heat protection"),
                                   QStringLiteral("Pause charging when the battery gets hot"),
                                   Theme::textMuted, std::nullopt, false, m_heatSwitch));
    card->addWidget(m_heatBlock);

    m_powerNotice = new NoticeRow(QStringLiteral("exclamationmark.triangle.fill"), Theme::orange,
                                  QStringLiteral("Forcing discharge or pausing on heat needs power and the "
                                                 "background helper."),
                                  Theme::textMuted, kNoticeFill);
    m_powerNotice->setObjectName(QStringLiteral("powerNotice"));
    return section(QStringLiteral("POWER"), {card, m_powerNotice});
}

QWidget* BatteryDetailView::makeHealthSection() {
    // Fills the caller's label member through the reference and returns the finished tile around
    // it.
    auto tile = [](TextLabel*& value, const QString& name, const QString& label) {
        value = named(new TextLabel(QString(), 17, QFont::Bold, Theme::textPrimary), name);
        QVBoxLayout* layout = column(3);
        layout->setContentsMargins(14, 14, 14, 14);
        layout->addWidget(value);
        layout->addWidget(new TextLabel(label, 10.5, QFont::Medium, Theme::textFaint));
        return surface(12, layout);
    };
    auto* tiles = new QWidget;
    auto* row = new QHBoxLayout(tiles);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // Equal stretch gives the three tiles the same share of the width.
    row->addWidget(tile(m_capacity, QStringLiteral("capacity"), QStringLiteral("Capacity")), 1);
    row->addWidget(tile(m_cycles, QStringLiteral("cycles"), QStringLiteral("Cycles")), 1);
    row->addWidget(tile(m_temp, QStringLiteral("temp"), QStringLiteral("Temp")), 1);
    // Keeps the whole section, so that refresh() hides the caption together with the tiles.
    m_health = section(QStringLiteral("BATTERY HEALTH"), {tiles});
    m_health->setObjectName(QStringLiteral("health"));
    return m_health;
}

// Reads the state anew and sets the widgets outright instead of tracking what changed, so it can
// run at any time and any number of times.
void BatteryDetailView::refresh() {
    m_header->setPill(batteryPill(m_tool, m_green));
    const bool battery = m_tool.hasBattery();
    m_glyph->setVisible(battery);
    // The glyph takes a fraction: a level of 75 gives 0.75. Dividing by 100.0 keeps this from
    // being an integer division.
    m_glyph->setLevel(m_tool.currentLevel() / 100.0);
    m_level->setText(battery ? QString::number(m_tool.currentLevel()) + '%' : QStringLiteral("No battery"));
    m_bolt->setVisible(battery && m_tool.isCharging());
    m_stateLine->setText(batteryStateLine(m_tool));

    // Without a battery the controls have nothing to act on: off and greyed, the state line says why.
    m_limitSlider->setValue(sliderPosition(m_tool.chargeLimit(), BatteryTool::kLimitRange));
    m_limitSlider->setEnabled(battery);
    m_limitValue->setText(percentText(m_tool.chargeLimit()));
    for (int i = 0; i < m_presets.size(); ++i) {
        // A limit that matches no preset, such as 85, leaves all the chips unselected.
        m_presets[i]->setSelected(kPresets[i] == wholeValue(m_tool.chargeLimit()));
        m_presets[i]->setEnabled(battery);
    }
    // Both include the battery check, so without a battery the switches show off and the blocks
    // are hidden, even when the tool still has the settings enabled.
    const bool discharge = battery && m_tool.dischargeEnabled();
    const bool heat = battery && m_tool.heatProtect();
    for (FSwitch* control : {m_limitSwitch, m_dischargeSwitch, m_heatSwitch})
        control->setEnabled(battery);
    m_limitSwitch->setOn(battery && m_tool.limitEnabled());
    m_dischargeSwitch->setOn(discharge);
    m_dischargeBlock->setVisible(discharge);
    // Set even while the block is hidden, so it shows the current target as soon as it appears.
    m_dischargeSlider->setValue(sliderPosition(m_tool.dischargeTarget(), BatteryTool::kDischargeRange));
    m_dischargeValue->setText(percentText(m_tool.dischargeTarget()));
    m_heatSwitch->setOn(heat);
    m_heatBlock->setVisible(heat);
    m_heatSlider->setValue(sliderPosition(m_tool.heatLimit(), BatteryTool::kHeatRange));
    m_heatValue->setText(QString::number(wholeValue(m_tool.heatLimit())) + QStringLiteral("°C"));
    // One notice serves both features, so it stays until both are off.
    m_powerNotice->setVisible(discharge || heat);

    const std::optional<BatteryHealth>& health = m_tool.health();
    // Without readings the section is hidden and its labels keep their old texts unseen.
    m_health->setVisible(health.has_value());
    if (health) {
        m_capacity->setText(QString::number(health->maxCapacityPercent) + '%');
        m_cycles->setText(QString::number(health->cycleCount));
        m_temp->setText(batteryTempText(health->tempC));
    }

    // Asked afresh on each redraw, never watched.
    switch (m_app.ports().batteryHelper.status()) {
    case BatteryHelper::Status::enabled:
        m_helperRow->setNotice(QStringLiteral("checkmark.seal.fill"), m_green,
                               QStringLiteral("Charge-control helper installed and active."));
        // Only the status that waits for approval gives the row an action, matching the check in
        // helperRowClicked().
        m_helperRow->setHasAction(false);
        break;
    case BatteryHelper::Status::requiresApproval:
        m_helperRow->setNotice(
            QStringLiteral("exclamationmark.triangle.fill"), Theme::orange,
            QStringLiteral("Approve “QuinbleBatteryHelper” when the system asks for your password to "
                           "enable charge control."));
        m_helperRow->setHasAction(true);
        break;
    case BatteryHelper::Status::notRegistered:
    case BatteryHelper::Status::notFound:
        // The package installs the helper; nothing here could install it.
        m_helperRow->setNotice(QStringLiteral("info.circle"), Theme::textFaint, kHelperMissing);
        m_helperRow->setHasAction(false);
        break;
    }
}

void BatteryDetailView::helperRowClicked() {
    BatteryHelper& helper = m_app.ports().batteryHelper;
    // The status is asked again at the click, since it may have changed after the last redraw; in
    // any other state the click does nothing.
    if (helper.status() == BatteryHelper::Status::requiresApproval)
        helper.openLoginItems();
}
