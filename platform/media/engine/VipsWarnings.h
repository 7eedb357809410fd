#pragma once

#include <QString>

// libvips' warnings, gathered instead of printed: a damaged picture can raise one per row. The
// gathering is process-wide, as libvips' log is; warnings of jobs that overlap land together.
struct VipsWarnings {
    int count = 0;
    QString first;

    // Once, after libvips has started.
    static void gather();
    // What was gathered since the last call, and a fresh start.
    static VipsWarnings take();
};
