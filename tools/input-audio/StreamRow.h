#pragma once

#include "tools/input-audio/AppAudioStream.h"

#include <QWidget>

#include <functional>

class IconTile;
class QLabel;
class SymbolImage;
class TextLabel;
class VolumeSlider;
class QAbstractButton;

// One application in the mixer: icon, name, level text, mute button and its volume slider.
class StreamRow : public QWidget {
    Q_OBJECT
public:
    StreamRow(const AppAudioStream& stream, std::function<void(float)> onVolume,
              std::function<void()> onToggleMute, QWidget* parent = nullptr);

    void setStream(const AppAudioStream& stream);
    // "Muted", or the volume in percent cut to a whole number.
    static QString levelText(const AppAudioStream& stream);

private:
    AppAudioStream m_stream;
    TextLabel* m_name;
    TextLabel* m_level;
    QAbstractButton* m_mute;
    SymbolImage* m_muteSymbol;
    VolumeSlider* m_slider;
};
