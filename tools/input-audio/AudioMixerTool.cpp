#include "tools/input-audio/AudioMixerTool.h"

AudioMixerTool::AudioMixerTool(QObject* parent)
    : QuinbleTool(ToolID::audioMixer, parent) {}

QString AudioMixerTool::status() const {
    return QStringLiteral("Output 50%");
}
