#include "tools/media/CompressResult.h"

#include <cmath>

int CompressResult::savedPercent() const {
    if (before <= 0 || after <= 0 || after >= before)
        return 0;
    return int(std::round(double(before - after) / double(before) * 100.0));
}
