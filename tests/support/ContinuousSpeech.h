#pragma once

#include <QString>
#include <QStringList>

// Talk without a pause long enough for a recogniser's voice detector to end an utterance: a passage
// of meeting talk read by espeak-ng, every silence in it shortened to under half a second, repeated
// to any length. For the recogniser's tests and benchmark.
namespace ContinuousSpeech {

// The longest silence in what write() makes, in seconds.
constexpr double kLongestPause = 0.3;

// The words of the passage, in lower case.
QStringList words();
// Writes `seconds` of the talk, every channel alike, as a file of libsndfile's `format`, a piece at
// a time (an hour at 48 kHz never sits in memory); false when espeak-ng fails or the file cannot be
// written.
bool write(const QString& file, double seconds, int rate, int channels, int format);

} // namespace ContinuousSpeech
