#pragma once

#include "platform/modules/EngineLog.h"
#include "platform/recognition/TextRecognizer.h"

#include <QObject>
#include <QThreadPool>

#include <memory>
#include <mutex>

namespace tesseract {
class TessBaseAPI;
}

// Tesseract's LSTM engine on one worker thread. The engine (and its model) is made on the first
// picture and kept; nothing of it exists before.
class TesseractTextRecognizer : public QObject, public TextRecognizer {
    Q_OBJECT
public:
    explicit TesseractTextRecognizer(EngineLog log, QObject* parent = nullptr);
    ~TesseractTextRecognizer() override;

    void recognize(const QImage& picture, QObject* context, std::function<void(QStringList)> done) override;
    // The same on the calling thread.
    QStringList recognizeNow(const QImage& picture);
    bool hasEngine() const;

    // Grey, and for a picture whose shorter side is under 600 pixels smoothly upscaled by the smallest
    // whole factor (at most 4) that reaches it, framed by 16 pixels of its corner colour: the engine
    // finds nothing in tiny pictures otherwise.
    static QImage prepare(const QImage& picture);
    // A line the engine gave is kept when it holds a letter or digit and its confidence is 50 or
    // more: a code alone reads as low-confidence junk, which would hide the code from the reader.
    static bool keepsLine(const QString& line, float confidence);

private:
    bool ensureEngine();

    EngineLog m_log;
    mutable std::mutex m_mutex;
    std::unique_ptr<tesseract::TessBaseAPI> m_engine;
    QThreadPool m_pool;
};

// The capture module's factory.
extern "C" TextRecognizer* quinbleCreateTextRecognizer(EngineLog log);
