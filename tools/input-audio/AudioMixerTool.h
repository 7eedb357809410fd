#pragma once

#include "app/QuinbleTool.h"

class AudioMixerTool : public QuinbleTool {
    Q_OBJECT
public:
    explicit AudioMixerTool(QObject* parent = nullptr);

    QString status() const override;
};
