#pragma once

#include "platform/modules/EngineModule.h"
#include "platform/recognition/TextRecognizer.h"

// The text recogniser, loaded from the capture module on the first picture (its engine maps dozens
// of image and network libraries, too heavy for start-up). Without the module every picture reads
// as no text.
class LoadedTextRecognizer : public TextRecognizer {
public:
    explicit LoadedTextRecognizer(QString modulePath = engineModulePath(QStringLiteral("quinble-capture")));

    void recognize(const QImage& picture, QObject* context, std::function<void(QStringList)> done) override;

private:
    ModuleEngine<TextRecognizer> m_engine;
};
