#pragma once

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class CodeReader;
class TextRecognizer;

// What a capture found: text, or a code's payload when the picture held no text.
struct CaptureResult {
    QString text;
    bool fromCode = false;
};

// Reads a captured region: its text lines joined by line feeds or single spaces; only when there
// is no text, and codes are wanted, the payload of a code.
class CaptureRecognition {
public:
    CaptureRecognition(TextRecognizer& recognizer, CodeReader& codes);

    // `done` runs later on `context`'s thread.
    void run(const QImage& region, bool keepLineBreaks, bool detectBarcodes, QObject* context,
             std::function<void(std::optional<CaptureResult>)> done);

private:
    TextRecognizer& m_recognizer;
    CodeReader& m_codes;
};
