/*
 * Recognises text lines in pictures, one picture at a time. recognize() queues a job on the
 * worker, where recognizeNow() prepares the picture, creates the engine if needed and collects the
 * lines; the result then travels through this object's thread to the caller. The mutex guards the
 * engine, because recognizeNow() and hasEngine() may also be called from other threads.
 */
#include "platform/recognition/engine/TesseractTextRecognizer.h"

#include <QPointer>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>

#include <omp.h>

namespace {

constexpr int kMinShortSide = 600;
constexpr int kMaxFactor = 4;
constexpr int kMargin = 16;
constexpr float kMinConfidence = 50.0F;
// What the engine assumes for a picture without a resolution, said outright so it does not warn.
constexpr int kResolution = 70;

} // namespace

TextRecognizer* quinbleCreateTextRecognizer(EngineLog log) {
    return new TesseractTextRecognizer(log);
}

TesseractTextRecognizer::TesseractTextRecognizer(EngineLog log, QObject* parent)
    : QObject(parent)
    , m_log(log) {
    // A single worker reads queued pictures in the order they came; the negative expiry keeps its
    // thread alive between them.
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
}

TesseractTextRecognizer::~TesseractTextRecognizer() {
    // Queued jobs use this object, so they have to finish before the engine is shut down and the
    // members go.
    m_pool.waitForDone();
    std::lock_guard lock(m_mutex);
    if (m_engine)
        m_engine->End();
}

bool TesseractTextRecognizer::hasEngine() const {
    // recognizeNow() holds the same lock while it reads, so this call can wait for a whole
    // recognition.
    std::lock_guard lock(m_mutex);
    return m_engine != nullptr;
}

void TesseractTextRecognizer::recognize(const QImage& picture, QObject* context,
                                        std::function<void(QStringList)> done) {
    // The context may be deleted while the picture is being read; the guarded pointer then turns
    // null and the answer is dropped.
    QPointer<QObject> target(context);
    m_pool.start([this, target, picture, done = std::move(done)] {
        const QStringList lines = recognizeNow(picture);
        // Back on this object's thread, where the caller's context is checked safely.
        QMetaObject::invokeMethod(
            this,
            [target, lines, done] {
                if (target)
                    done(lines);
            },
            Qt::QueuedConnection);
    });
}

// The caller must hold m_mutex.
bool TesseractTextRecognizer::ensureEngine() {
    if (m_engine)
        return true;
    // Kept local until Init succeeds: after a failure m_engine stays null, and the next picture
    // tries again.
    auto engine = std::make_unique<tesseract::TessBaseAPI>();
    // The engine's progress notes ("Estimating resolution as ...") would reach the terminal on every
    // capture; failures come back as results and are logged here.
    engine->SetVariable("debug_file", "/dev/null");
    if (engine->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0) {
        m_log(QStringLiteral("Text recognition: the English model could not be loaded"),
              QStringLiteral("ERROR"));
        return false;
    }
    engine->SetPageSegMode(tesseract::PSM_AUTO);
    m_engine = std::move(engine);
    return true;
}

QStringList TesseractTextRecognizer::recognizeNow(const QImage& picture) {
    const QImage grey = prepare(picture);
    if (grey.isNull())
        return {};
    // Taken after prepare(), which touches no shared state, so scaling does not hold up other
    // callers.
    std::lock_guard lock(m_mutex);
    if (!ensureEngine())
        return {};
    // One thread: the engine's parallel loops spin their threads, which on a busy machine makes a
    // region many times slower than reading it alone. Inactive regions run on the calling thread.
    omp_set_max_active_levels(0);
    m_engine->SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    m_engine->SetSourceResolution(kResolution);
    QStringList lines;
    if (m_engine->Recognize(nullptr) == 0) {
        std::unique_ptr<tesseract::ResultIterator> it(m_engine->GetIterator());
        if (it) {
            do {
                std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
                // In a do-while loop `continue` still evaluates the condition, so the iterator
                // moves on to the next line.
                if (!text)
                    continue;
                QString line = QString::fromUtf8(text.get());
                while (line.endsWith(QLatin1Char('\n')))
                    line.chop(1);
                if (keepsLine(line, it->Confidence(tesseract::RIL_TEXTLINE)))
                    lines.append(line);
            } while (it->Next(tesseract::RIL_TEXTLINE));
        }
    }
    // Drops this picture's data but keeps the loaded model. The iterator points into that data, so
    // it has to be gone by now, which its scope ensures.
    m_engine->Clear();
    return lines;
}

QImage TesseractTextRecognizer::prepare(const QImage& picture) {
    QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull())
        return {};
    const int shortSide = std::min(grey.width(), grey.height());
    if (shortSide >= kMinShortSide)
        return grey;
    // Division rounded up, then capped. A short side of 250 gives 849 / 250 = 3 and becomes 750;
    // one of 100 gives 6, capped to 4, and becomes 400.
    const int factor = std::min(kMaxFactor, (kMinShortSide + shortSide - 1) / shortSide);
    const QImage scaled = grey.scaled(grey.size() * factor, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage framed(scaled.width() + 2 * kMargin, scaled.height() + 2 * kMargin, QImage::Format_Grayscale8);
    framed.fill(QColor::fromRgb(grey.pixel(0, 0)));
    // Copied row by row because the two images differ in row length and each row may end in
    // padding.
    for (int y = 0; y < scaled.height(); ++y)
        std::copy_n(scaled.constScanLine(y), scaled.width(), framed.scanLine(y + kMargin) + kMargin);
    return framed;
}

bool TesseractTextRecognizer::keepsLine(const QString& line, float confidence) {
    if (confidence < kMinConfidence)
        return false;
    return std::any_of(line.cbegin(), line.cend(), [](QChar c) { return c.isLetterOrNumber(); });
}
