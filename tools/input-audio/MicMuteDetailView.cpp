/*
 * Builds the mic mute page and keeps it in step with the tool. The constructor stacks the header,
 * the state card, the controls and the input device row, then connects the tool's changed() signal
 * to refresh(). A switch calls a setter on the tool and then refresh(), which copies the tool's
 * state back into the widgets, so what the page shows comes from the tool and not from the click.
 */
#include "tools/input-audio/MicMuteDetailView.h"

#include "app/AppState.h"
#include "platform/audio/AudioDevice.h"
#include "platform/audio/AudioDevices.h"
#include "tools/input-audio/DevicePicker.h"
#include "tools/input-audio/KbdChip.h"
#include "tools/input-audio/MicMuteTool.h"
#include "ui/Card.h"
#include "ui/FSwitch.h"
#include "ui/Hairline.h"
#include "ui/IconTile.h"
#include "ui/PanelHeader.h"
#include "ui/SectionLabel.h"
#include "ui/SettingRow.h"
#include "ui/SymbolImage.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"
#include "ui/ToolPageLayout.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The rounded surface of the state card: a red wash with a red edge while muted.
class StateSurface : public QWidget {
public:
    using QWidget::QWidget;

    void setMuted(bool muted) {
        m_muted = muted;
        // Only schedules a repaint; paintEvent() picks the colours from m_muted.
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The 1-pixel edge is centred on the outline, so half a pixel is taken off each side to
        // keep it within the widget.
        const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(m_muted ? QPen(Theme::withOpacity(Theme::red, 0.18), 1) : QPen(Qt::NoPen));
        painter.setBrush(m_muted ? Theme::withOpacity(Theme::red, 0.08) : Theme::fill4);
        painter.drawRoundedRect(shape, 12, 12);
    }

private:
    bool m_muted = false;
};

// Puts a chevron after the chip. The layout makes both of them children of the returned widget,
// which itself has no parent until the caller places it.
QWidget* shortcutTrailing(QWidget* chip) {
    auto* trailing = new QWidget;
    auto* row = new QHBoxLayout(trailing);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(chip);
    row->addWidget(new SymbolImage(QStringLiteral("chevron.right"), 12, QColor(0x5A, 0x5A, 0x62)));
    return trailing;
}

} // namespace

MicMuteDetailView::MicMuteDetailView(MicMuteTool& tool, AppState& app, QWidget* parent)
    : QWidget(parent)
    , m_tool(tool)
    , m_app(app) {
    m_header = new PanelHeader(QStringLiteral("Mic Mute"), std::nullopt);
    connect(m_header, &PanelHeader::back, this, [this] { m_app.setRoute(Route::dashboard()); });

    QVBoxLayout* content = makeToolPageLayout(this, m_header);
    content->addWidget(makeStateCard());
    content->addWidget(new SectionLabel(QStringLiteral("CONTROLS")));
    content->addWidget(makeControls());
    content->addWidget(new SectionLabel(QStringLiteral("INPUT DEVICE")));
    content->addWidget(makeInputDevice());

    connect(&m_tool, &QuinbleTool::changed, this, &MicMuteDetailView::refresh);
    // Must come after the three make functions: refresh() uses the widgets they create without a
    // null check, and it gives the empty titles and the switches their first real values.
    refresh();
}

QWidget* MicMuteDetailView::makeStateCard() {
    // Kept as a plain QWidget pointer because StateSurface is local to this file and the header
    // cannot name it.
    m_stateCard = new StateSurface;
    m_stateTitle = new TextLabel(QString(), 14, QFont::DemiBold, Theme::textPrimary);
    m_stateTitle->setObjectName(QStringLiteral("stateTitle"));
    m_stateDetail = new TextLabel(QString(), 12, QFont::Normal, Theme::textMuted);
    m_stateDetail->setObjectName(QStringLiteral("stateDetail"));
    m_mutedSwitch = new FSwitch(false, Theme::red);
    m_mutedSwitch->setObjectName(QStringLiteral("mutedSwitch"));
    connect(m_mutedSwitch, &FSwitch::switched, this, [this](bool on) {
        // The tool emits changed() only when its mute state moves. If the device refuses, no
        // signal comes, and the call below is what puts the switch back.
        m_tool.setMuted(on);
        refresh(); // a refused change springs back
    });

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_stateTitle);
    texts->addWidget(m_stateDetail);

    auto* row = new QHBoxLayout(m_stateCard);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    row->addWidget(new IconTile(QStringLiteral("mic.slash.fill"), Theme::red, 40, 22, false));
    // The stretch of 1 gives the texts all spare width and so pushes the switch to the right edge.
    row->addLayout(texts, 1);
    row->addSpacing(8);
    row->addWidget(m_mutedSwitch, 0, Qt::AlignVCenter);
    return m_stateCard;
}

QWidget* MicMuteDetailView::makeControls() {
    // Makes a switch bound to one of the tool's setters. The member pointer is captured by value
    // because the connection outlives this function; the switch starts off and gets its stored
    // value from refresh().
    auto settingSwitch = [this](const QString& name, void (MicMuteTool::*set)(bool)) {
        auto* control = new FSwitch(false, Theme::orange);
        control->setObjectName(name);
        connect(control, &FSwitch::switched, this, [this, set](bool on) {
            (m_tool.*set)(on);
            refresh();
        });
        return control;
    };
    m_pushToTalk = settingSwitch(QStringLiteral("pushToTalk"), &MicMuteTool::setPushToTalk);
    m_playSound = settingSwitch(QStringLiteral("playSound"), &MicMuteTool::setPlaySoundOnToggle);
    m_showLevel = settingSwitch(QStringLiteral("showLevel"), &MicMuteTool::setShowLevelInMenuBar);
    // The text is written by hand, not derived from MicMuteTool::kHotKeyCode and kHotKeyModifiers,
    // so the key and this label have to change together.
    m_keyChip = new KbdChip(QStringLiteral("Alt+Super+M"));
    m_keyChip->setObjectName(QStringLiteral("keyChip"));

    auto* card = new Card;
    card->addWidget(new SettingRow(QStringLiteral("Toggle shortcut"), std::nullopt, Theme::textMuted,
                                   std::nullopt, false, shortcutTrailing(m_keyChip)));
    card->addWidget(new Hairline);
    card->addWidget(new SettingRow(QStringLiteral("Push to talk"),
                                   QStringLiteral("Hold the shortcut to unmute"), Theme::textMuted,
                                   std::nullopt, false, m_pushToTalk));
    card->addWidget(new Hairline);
    card->addWidget(new SettingRow(QStringLiteral("Play sound when toggled"), std::nullopt, Theme::textMuted,
                                   std::nullopt, false, m_playSound));
    card->addWidget(new Hairline);
    card->addWidget(new SettingRow(QStringLiteral("Show level in the tray"), std::nullopt, Theme::textMuted,
                                   std::nullopt, false, m_showLevel));
    return card;
}

// The row's title starts empty; refresh() fills in the name of the default input.
QWidget* MicMuteDetailView::makeInputDevice() {
    // Choosing a device triggers nothing else: the row shows it at the next redraw.
    m_inputRow = new SettingRow(QString(), QStringLiteral("Default input"), Theme::textMuted, std::nullopt,
                                false, new DevicePicker(m_tool.devices(), true, [] {}));
    m_inputRow->setObjectName(QStringLiteral("inputRow"));
    auto* card = new Card;
    card->addWidget(m_inputRow);
    return card;
}

// One click may run this twice, first through changed() and then from the switch's own handler. It
// only copies state from the tool to the widgets, so running it again gives the same page.
void MicMuteDetailView::refresh() {
    // A key the desktop did not give is not shown as if it worked.
    m_keyChip->setVisible(m_tool.hotKeyRegistered());
    const bool muted = m_tool.isMuted();
    m_header->setPill(muted ? PanelHeader::Pill{QStringLiteral("Muted"), Theme::red}
                            : PanelHeader::Pill{QStringLiteral("Live"), Theme::green});
    // The cast is unchecked and holds because makeStateCard() is the one place that sets
    // m_stateCard, with a StateSurface.
    static_cast<StateSurface*>(m_stateCard)->setMuted(muted);
    m_stateTitle->setText(muted ? QStringLiteral("Microphone muted") : QStringLiteral("Microphone live"));
    m_stateDetail->setText(muted ? QStringLiteral("No app can hear you")
                                 : QStringLiteral("Apps can use your mic"));
    m_stateDetail->setColor(muted ? QColor(0xFF, 0x8E, 0x86) : Theme::textMuted);
    m_mutedSwitch->setOn(muted);
    m_pushToTalk->setOn(m_tool.pushToTalk());
    m_playSound->setOn(m_tool.playSoundOnToggle());
    m_showLevel->setOn(m_tool.showLevelInMenuBar());
    // The default device is asked for on each refresh, not cached, so a new default shows up the
    // next time this runs.
    m_inputRow->setTitle(AudioDevice::nameOf(m_tool.devices(), m_tool.devices().defaultDevice(true)));
}
