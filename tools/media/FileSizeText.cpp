/*
 * Formats a byte count with one decimal in steps of 1000, so 3,200,000 becomes "3.2 MB" in an
 * English locale.
 */
#include "tools/media/FileSizeText.h"

#include <QLocale>

QString fileSizeText(qint64 bytes) {
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}
