/*
 * Builds the devices page from the state the tool holds and replaces its cards when that state
 * changes. The constructor sets up the fixed parts, a header above and a footnote below, around an
 * inner layout that rebuild() empties and refills. Showing the page starts a scan and the timer,
 * and hiding it stops the timer; results arrive through the tool's changed signal, which leads
 * back to rebuild(). The free functions each build one piece and leave ownership to the layout or
 * card it is added to.
 */
#include "tools/system/DevicesDetailView.h"

#include "app/AppState.h"
#include "tools/system/DevicesTool.h"
#include "ui/Card.h"
#include "ui/ClampedTextLabel.h"
#include "ui/Hairline.h"
#include "ui/IconTile.h"
#include "ui/NoticeRow.h"
#include "ui/PanelHeader.h"
#include "ui/RoundedSurface.h"
#include "ui/SectionLabel.h"
#include "ui/SymbolImage.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"
#include "ui/ToolPageLayout.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

// The leading stretch pushes text and symbol to the right edge, so levels line up from row to row.
// A device without a level gets an empty text beside its symbol.
QWidget* levelGroup(const BatteryDevice& device, double size, QFont::Weight weight) {
    auto* group = new QWidget;
    group->setObjectName(QStringLiteral("level"));
    auto* row = new QHBoxLayout(group);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addStretch(1);
    auto* text = new TextLabel(device.percent ? QString::number(*device.percent) + '%' : QString(), size,
                               weight, levelColor(device));
    text->setObjectName(QStringLiteral("percent"));
    // Keeps the percentage from being squeezed below its full width inside the fixed width that
    // the callers set on the group.
    text->setMinimumWidth(text->sizeHint().width());
    row->addWidget(text);
    row->addWidget(new SymbolImage(batterySymbol(device), 15, levelColor(device)));
    return group;
}

TextLabel* wrapping(const QString& text, double size, QFont::Weight weight, const QColor& color,
                    const QString& name) {
    auto* label = new TextLabel(text, size, weight, color);
    label->setObjectName(name);
    label->setWordWrap(true);
    return label;
}

// A name takes two lines at most, so one without break points cannot widen its row; the tooltip
// holds all of it.
ClampedTextLabel* nameLabel(const QString& name, double size, const QString& objectName) {
    auto* label = new ClampedTextLabel(name, 2, size, QFont::DemiBold, Theme::textPrimary);
    label->setObjectName(objectName);
    label->setToolTip(name);
    return label;
}

QWidget* macCard(const BatteryDevice& mac) {
    // This layout has no parent yet; adding it to the card's row below hands it and its labels to
    // the card.
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(nameLabel(mac.name, 13.5, QStringLiteral("macName")));
    texts->addWidget(new TextLabel(mac.charging ? QStringLiteral("Charging") : QStringLiteral("On battery"),
                                   11.5, QFont::Normal, Theme::textSecondary));
    QWidget* level = levelGroup(mac, 15, QFont::Bold);
    level->setFixedWidth(78);

    auto* card = new RoundedSurface(Theme::fill4, Qt::transparent, 12);
    card->setObjectName(QStringLiteral("macCard"));
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(11);
    row->addWidget(new IconTile(kindSymbol(mac.kind), kindTint(mac.kind), 28, 16, false), 0,
                   Qt::AlignVCenter);
    row->addLayout(texts, 1);
    row->addSpacing(8);
    row->addWidget(level, 0, Qt::AlignVCenter);
    return card;
}

QWidget* deviceRow(const BatteryDevice& device) {
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(nameLabel(device.name, 13, QStringLiteral("name")));
    texts->addWidget(
        wrapping(deviceSubtitle(device), 11, QFont::Normal, Theme::textMuted, QStringLiteral("subtitle")));
    // The right column holds either the level or a word for the presence. Both get the same fixed
    // width, so the names beside them have equal room in every row.
    QWidget* trailing = nullptr;
    if (device.percent) {
        trailing = levelGroup(device, 12.5, QFont::DemiBold);
    } else {
        auto* word = new TextLabel(presenceWord(device.presence), 11, QFont::Medium, Theme::textFaint);
        word->setObjectName(QStringLiteral("word"));
        word->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        trailing = word;
    }
    trailing->setFixedWidth(72);

    auto* row = new QWidget;
    // The object name carries the device id, which makes a single row findable among its siblings.
    row->setObjectName(QStringLiteral("device.") + device.id);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 11, 14, 11);
    layout->setSpacing(11);
    layout->addWidget(new IconTile(kindSymbol(device.kind), kindTint(device.kind), 28, 16, false), 0,
                      Qt::AlignVCenter);
    layout->addLayout(texts, 1);
    layout->addSpacing(8);
    layout->addWidget(trailing, 0, Qt::AlignVCenter);
    return row;
}

QWidget* deviceList(const QList<BatteryDevice>& devices) {
    auto* card = new Card;
    for (qsizetype i = 0; i < devices.size(); ++i) {
        // Lines go between rows only: three devices get two lines, a single device none.
        if (i > 0)
            card->addWidget(new Hairline);
        card->addWidget(deviceRow(devices[i]));
    }
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    column->addWidget(new SectionLabel(QStringLiteral("DEVICES")));
    column->addWidget(card);
    return list;
}

// Stands in for the device list when there are no accessories, even if this computer's own card is
// shown above it.
QWidget* emptyCard() {
    auto* card = new RoundedSurface(Theme::fill4, Qt::transparent, 12);
    card->setObjectName(QStringLiteral("emptyCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 24, 0, 24);
    column->setSpacing(6);
    column->addWidget(new SymbolImage(QStringLiteral("magnifyingglass"), 20, Theme::textFaint), 0,
                      Qt::AlignHCenter);
    column->addWidget(new TextLabel(QStringLiteral("No Bluetooth or USB devices found"), 12, QFont::Normal,
                                    Theme::textMuted),
                      0, Qt::AlignHCenter);
    return card;
}

} // namespace

// The switch has no default, so a compiler that checks enum switches can point out a new
// enumerator that lacks a word. Each listed value returns, and the end must not be reached with
// any other value.
QString presenceWord(DevicePresence presence) {
    switch (presence) {
    case DevicePresence::connected:
        return QStringLiteral("Reading");
    case DevicePresence::continuity:
    case DevicePresence::nearby:
        return QStringLiteral("Waiting");
    case DevicePresence::paired:
        return QStringLiteral("Wake");
    }
    Q_UNREACHABLE();
}

DevicesDetailView::DevicesDetailView(DevicesTool& tool, AppState& app, QWidget* parent)
    : QWidget(parent)
    , m_tool(tool)
    , m_app(app) {
    auto* header = new PanelHeader(QStringLiteral("Devices"), std::nullopt);
    connect(header, &PanelHeader::back, this, [this] { m_app.setRoute(Route::dashboard()); });
    QVBoxLayout* content = makeToolPageLayout(this, header);
    content->setSpacing(10);
    // The cards get a layout of their own, so rebuild() can clear it without touching the header
    // or the footnote. It must exist before the first rebuild().
    m_devices = new QVBoxLayout;
    m_devices->setSpacing(10);
    content->addLayout(m_devices);
    auto* footnote = new NoticeRow(
        QStringLiteral("info.circle"), Theme::textFaint,
        QStringLiteral("Wake sleeping keyboards or mice to refresh their battery. Quinble keeps the "
                       "last live reading when one is available."),
        Theme::textMuted, Theme::withOpacity(Qt::white, 0.025));
    content->addWidget(footnote);
    connect(&m_tool, &QuinbleTool::changed, this, &DevicesDetailView::rebuild);
    // Shows what the tool already holds instead of waiting for its next signal. No list has been
    // recorded yet, so the comparison in rebuild() fails and the page is built even when the tool
    // has no devices.
    rebuild();
}

void DevicesDetailView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Gives a scan on showing; the timer then takes care of the repeats. If a scan is already
    // running, the tool notes the request and scans once more afterwards.
    m_tool.refresh();
    m_tool.startTimer();
}

void DevicesDetailView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Stops only the repeats. A scan already under way still finishes, and its result can rebuild
    // the hidden page.
    m_tool.stopTimer();
}

// Runs on every change the tool announces, so it returns early unless the devices or this
// computer's reading differ from what is shown. The tool announces the two separately after a
// scan, so one scan can rebuild the page twice.
void DevicesDetailView::rebuild() {
    if (m_shownPeripherals == m_tool.peripherals() && m_shownMac == m_tool.mac())
        return;
    m_shownMac = m_tool.mac();
    m_shownPeripherals = m_tool.peripherals();
    // takeAt() gives up the layout item but does not delete its widget, so both are deleted here.
    // Only whole cards are added to this layout, and deleting a card takes its child widgets with
    // it. The loop ends when takeAt() returns null.
    while (QLayoutItem* item = m_devices->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (m_tool.mac())
        m_devices->addWidget(macCard(*m_tool.mac()));
    m_devices->addWidget(m_tool.peripherals().isEmpty() ? emptyCard() : deviceList(m_tool.peripherals()));
}
