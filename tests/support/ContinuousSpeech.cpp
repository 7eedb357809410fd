/*
 * Builds long speech from one short reading: espeak-ng speaks a fixed passage into a temporary WAV
 * file, whose samples are read back at the wanted rate. Long silences are cut down, the ends
 * trimmed and one pause put at the end, then SpeechClips repeats the result to the wanted length.
 * The word list is taken from the same text, so it matches what was spoken.
 */
#include "support/ContinuousSpeech.h"

#include "support/SpeechClips.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const QString kPassage = QStringLiteral(
    "Good morning everyone, thank you for coming. Let us start with the budget for next year. The "
    "numbers look better than we expected, although travel costs went up again in the spring. Maria "
    "asked for more detail about the new equipment, so the team will send a short report by Friday. "
    "Then we should talk about the office move. The new building is closer to the station, but the "
    "rooms are smaller and we need more desks. Does anyone have questions about the schedule? The "
    "plan is to move in two groups, the first one in March and the second one in April. Please write "
    "down what you need before the end of the month, and tell your manager if something is missing. "
    "Finally, the customer survey came back last week and most people were happy with the service.");

// What an idle stretch of espeak-ng's output holds: exact zeros, or nearly.
constexpr float kSilence = 1e-3f;

// Silences longer than `longest` samples cut down to it.
std::vector<float> withShortPauses(const std::vector<float>& samples, std::size_t longest) {
    std::vector<float> out;
    out.reserve(samples.size());
    std::size_t quiet = 0;
    for (const float sample : samples) {
        // Counts the quiet samples in a row, and any sound sets it back to 0. With a limit of 3, a
        // run of 5 quiet samples keeps its first 3 and loses the last 2.
        quiet = std::fabs(sample) < kSilence ? quiet + 1 : 0;
        if (quiet <= longest)
            out.push_back(sample);
    }
    return out;
}

// The passage as mono samples at `rate`, its pauses shortened, ending in the pause of the loop's joint.
bool readPassage(int rate, std::vector<float>* out) {
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("passage.wav"));
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), wav, kPassage});
    // An espeak-ng that is not installed also ends here, since waiting on a process that failed to
    // start returns false.
    if (!espeak.waitForFinished(60'000) || espeak.exitStatus() != QProcess::NormalExit ||
        espeak.exitCode() != 0)
        return false;
    std::vector<float> samples;
    if (!SpeechClips::read(wav, rate, &samples))
        return false;
    // At 16000 Hz this is 0.3 * 16000 = 4800 samples.
    const auto longest = std::size_t(ContinuousSpeech::kLongestPause * rate);
    const std::vector<float> shortened = withShortPauses(samples, longest);
    const auto sound = [](float sample) { return std::fabs(sample) >= kSilence; };
    const auto first = std::find_if(shortened.begin(), shortened.end(), sound);
    // base() of the reverse iterator points one past the last sounding sample, so the range keeps
    // that sample. In an empty or wholly silent recording first does not come before last, and the
    // passage is refused.
    const auto last = std::find_if(shortened.rbegin(), shortened.rend(), sound).base();
    if (first >= last)
        return false;
    out->assign(first, last);
    // The passage's own silence at both ends is gone by now, so the gap between two repeats is
    // exactly this pause. Left in, the two ends would add up to more than the longest pause
    // allowed.
    out->resize(out->size() + longest, 0.0f); // the joint
    return true;
}

} // namespace

QStringList ContinuousSpeech::words() {
    // The full stop that ends the passage would leave an empty last word, which SkipEmptyParts
    // drops.
    return kPassage.toLower().split(QRegularExpression(QStringLiteral("[^a-z]+")), Qt::SkipEmptyParts);
}

bool ContinuousSpeech::write(const QString& file, double seconds, int rate, int channels, int format) {
    std::vector<float> passage;
    if (!readPassage(rate, &passage))
        return false;
    return SpeechClips::writeRepeated(file, passage, std::llround(seconds * rate), rate, channels, format);
}
