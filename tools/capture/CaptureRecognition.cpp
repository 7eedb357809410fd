/*
 * Runs text recognition on a picture and falls back to reading a code from the same picture when
 * no text came out.
 */
#include "tools/capture/CaptureRecognition.h"

#include "platform/recognition/CodeReader.h"
#include "platform/recognition/TextRecognizer.h"

CaptureRecognition::CaptureRecognition(TextRecognizer& recognizer, CodeReader& codes)
    : m_recognizer(recognizer)
    , m_codes(codes) {}

void CaptureRecognition::run(const QImage& region, bool keepLineBreaks, bool detectBarcodes, QObject* context,
                             std::function<void(std::optional<CaptureResult>)> done) {
    // The callback keeps its own copy of the image for the fallback, but holds this object by
    // plain pointer, so the object must outlive a running recognition.
    m_recognizer.recognize(
        region, context, [this, region, keepLineBreaks, detectBarcodes, done](const QStringList& lines) {
            const QString text = lines.join(keepLineBreaks ? QStringLiteral("\n") : QStringLiteral(" "));
            if (!text.isEmpty())
                return done(CaptureResult{text, false});
            if (detectBarcodes) {
                if (const std::optional<QString> code = m_codes.read(region))
                    return done(CaptureResult{*code, true});
            }
            done(std::nullopt);
        });
}
