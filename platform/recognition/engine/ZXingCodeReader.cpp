/*
 * Decodes codes from a grey copy of the picture and returns the first result that has text;
 * results without text are passed over.
 */
#include "platform/recognition/engine/ZXingCodeReader.h"

#include <ZXing/ReadBarcode.h>

CodeReader* quinbleCreateCodeReader(EngineLog /*log*/) {
    return new ZXingCodeReader;
}

std::optional<QString> ZXingCodeReader::read(const QImage& picture) {
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull())
        return std::nullopt;
    // The view borrows the pixels of `grey`, which must outlive the scan; the row stride accounts
    // for padding.
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                int(grey.bytesPerLine()));
    for (const ZXing::Result& result : ZXing::ReadBarcodes(view)) {
        const std::string text = result.text();
        if (!text.empty())
            return QString::fromStdString(text);
    }
    return std::nullopt;
}
