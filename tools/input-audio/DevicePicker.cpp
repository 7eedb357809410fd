/*
 * Turns an icon-sized button into a menu of audio devices. showEvent() reads the list into
 * m_devices and fillMenu() makes one action per device; a click opens that menu under the button
 * without reading again. A triggered action goes to select(), which sets the default device and
 * then runs the owner's callback.
 */
#include "tools/input-audio/DevicePicker.h"

#include "platform/audio/AudioDevices.h"
#include "ui/Symbols.h"

#include <QMenu>
#include <QPainter>

namespace {

constexpr double kSymbolSize = 11;
const QColor kSymbolColor(0x8E, 0x8E, 0x96);

} // namespace

DevicePicker::DevicePicker(AudioDevices& devices, bool input, std::function<void()> onChange, QWidget* parent)
    : QAbstractButton(parent)
    , m_audioDevices(devices)
    , m_input(input)
    , m_onChange(std::move(onChange))
    , m_menu(new QMenu(this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::clicked, this,
            [this] { m_menu->popup(mapToGlobal(QPoint(0, height()))); });
}

QSize DevicePicker::sizeHint() const {
    const int side = symbolBoxSide(kSymbolSize);
    return {side, side};
}

void DevicePicker::select(const AudioDevice& device) {
    // A refused change is not reported: the page re-reads whatever is the default now.
    m_audioDevices.setDefaultDevice(m_input, device.id);
    if (m_onChange)
        m_onChange();
}

void DevicePicker::showEvent(QShowEvent* event) {
    QAbstractButton::showEvent(event);
    m_devices = AudioDevice::all(m_audioDevices, m_input);
    fillMenu();
}

void DevicePicker::fillMenu() {
    // The menu owns its actions, so clearing deletes them along with their connections and nothing
    // piles up over repeated shows.
    m_menu->clear();
    for (const AudioDevice& device : std::as_const(m_devices)) {
        // The name is text from the sound server: shown as plain text, never as a mnemonic.
        QAction* action = m_menu->addAction(QString(device.name).replace('&', QStringLiteral("&&")));
        // The device is captured by value, as the next show replaces m_devices and a reference
        // into it would dangle.
        connect(action, &QAction::triggered, this, [this, device] { select(device); });
    }
}

void DevicePicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintSymbol(painter, QRectF(rect()), QStringLiteral("chevron.up.chevron.down"), kSymbolSize,
                kSymbolColor);
}
