/*
 * Lays out one mixer row and shows an application's state in it. Slider moves and mute clicks
 * leave through the two callbacks and change nothing in the row itself; the new state comes back
 * through setStream. The constructor ends with the same call, so the first display and every later
 * one take one path.
 */
#include "tools/input-audio/StreamRow.h"

#include "tools/input-audio/VolumeSlider.h"
#include "ui/IconTile.h"
#include "ui/SymbolImage.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QColor kLevelColor(0xC7, 0xC7, 0xCE);

// A flat button that is only its symbol.
class SymbolButton : public QAbstractButton {
public:
    explicit SymbolButton(SymbolImage* symbol, QWidget* parent = nullptr)
        : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(symbol);
    }

protected:
    // QAbstractButton leaves paintEvent pure virtual, so a body is needed; the symbol is a child
    // widget and draws itself.
    void paintEvent(QPaintEvent*) override {}
    QSize sizeHint() const override { return layout()->sizeHint(); }
};

// The application's own icon, 34 × 34 with corners of radius 9.
QWidget* appIcon(const QIcon& icon) {
    auto* label = new QLabel;
    // Drawn at twice the size for sharp screens: 68 pixels and a corner radius of 18 become 34 and
    // 9 once the pixel ratio is 2.
    const QPixmap source = icon.pixmap(QSize(34, 34) * 2);
    QPixmap rounded(source.size());
    rounded.fill(Qt::transparent);
    QPainter painter(&rounded);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rounded.rect()), 18, 18);
    painter.setClipPath(clip);
    painter.drawPixmap(rounded.rect(), source);
    // Painting ends before the ratio is set, so all the drawing above is in plain pixels, and the
    // pixmap is free to be handed to the label.
    painter.end();
    rounded.setDevicePixelRatio(2);
    label->setPixmap(rounded);
    label->setFixedSize(34, 34);
    return label;
}

} // namespace

StreamRow::StreamRow(const AppAudioStream& stream, std::function<void(float)> onVolume,
                     std::function<void()> onToggleMute, QWidget* parent)
    : QWidget(parent)
    , m_stream(stream)
    , m_name(new TextLabel(stream.name, 13, QFont::DemiBold, Theme::textPrimary))
    , m_level(new TextLabel(QString(), 12, QFont::DemiBold, kLevelColor))
    , m_muteSymbol(new SymbolImage(QStringLiteral("speaker.wave.2.fill"), 14, Theme::textMuted))
    , m_slider(new VolumeSlider(0, stream.tint)) {
    m_name->setObjectName(QStringLiteral("name"));
    m_level->setObjectName(QStringLiteral("level"));
    // Made here and not in the initializer list: m_mute is declared before m_muteSymbol, so the
    // symbol would not exist yet when the button was built.
    m_mute = new SymbolButton(m_muteSymbol);
    m_mute->setObjectName(QStringLiteral("mute"));
    connect(m_mute, &QAbstractButton::clicked, this, [onToggleMute] { onToggleMute(); });
    connect(m_slider, &VolumeSlider::moved, this, [onVolume](float value) { onVolume(value); });

    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    line->addWidget(m_name, 1);
    line->addWidget(m_level);
    line->addWidget(m_mute);

    auto* column = new QVBoxLayout;
    column->setSpacing(7);
    column->addLayout(line);
    column->addWidget(m_slider);

    // The labels, button and slider were made without a parent; they become children of this
    // widget, which then owns them, when their layouts are added to this one.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 11, 12, 11);
    row->setSpacing(11);
    QWidget* icon = stream.icon.isNull()
                        ? new IconTile(QStringLiteral("app.fill"), stream.tint, 34, 18, false)
                        : appIcon(stream.icon);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addLayout(column, 1);
    setStream(stream);
}

QString StreamRow::levelText(const AppAudioStream& stream) {
    // Mute wins over the volume. Otherwise the fraction is cut, not rounded: 0.756 reads "75".
    if (stream.muted)
        return QStringLiteral("Muted");
    return QString::number(int(std::trunc(double(stream.volume) * 100.0)));
}

void StreamRow::setStream(const AppAudioStream& stream) {
    m_stream = stream;
    m_name->setText(stream.name);
    m_level->setText(levelText(stream));
    m_level->setColor(stream.muted ? Theme::redSoft : kLevelColor);
    m_muteSymbol->setSymbol(stream.muted ? QStringLiteral("speaker.slash.fill")
                                         : QStringLiteral("speaker.wave.2.fill"));
    m_muteSymbol->setTint(stream.muted ? Theme::redSoft : Theme::textMuted);
    // A muted stream shows an empty slider, while m_stream keeps the real volume.
    // VolumeSlider::setValue emits no moved(), so this does not call onVolume back.
    m_slider->setValue(stream.muted ? 0.0f : stream.volume);
}
