/*
 * Works out what a file saved from its two sizes: 1000 bytes down to 667 give 33 per cent.
 */
#include "tools/media/CompressResult.h"

#include <cmath>

int CompressResult::savedPercent() const {
    if (before <= 0 || after <= 0 || failed || !note.isEmpty())
        return 0;
    return int(std::round(double(before - after) / double(before) * 100.0));
}

qint64 CompressResult::savedBytes() const {
    return before <= 0 || after <= 0 || failed || !note.isEmpty() ? 0 : before - after;
}
