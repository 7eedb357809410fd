/*
 * Lets PulseAudio's own check judge a capture format.
 */
#include "platform/audio/AudioCapture.h"

#include <pulse/sample.h>

bool CaptureFormat::isValid() const {
    // The cast to uint8_t below would wrap a larger count: 257 would pass as 1.
    if (channels > PA_CHANNELS_MAX)
        return false;
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, rate, static_cast<uint8_t>(channels)};
    return pa_sample_spec_valid(&spec) != 0;
}
