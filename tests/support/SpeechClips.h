#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

// Audio files made of the read speech that PocketSphinx's test data packages, with pauses between,
// for the recogniser's tests and benchmark.
namespace SpeechClips {

// The packaged clip "sense_and_sensibility_01_austen_64kb-<id>.wav" (16 kHz mono).
QString path(const QString& id);
// The words of the clip's reference transcription.
QStringList words(const QString& id);
// Every clip id.
QStringList ids();
// Any audio file libsndfile reads, as mono samples at `rate`, appended to `out`; false when it
// cannot be read.
bool read(const QString& file, int rate, std::vector<float>* out);

// A clip, or a pause of so many seconds of exact zeros (what an idle sound server records).
struct Piece {
    QString id;
    double pause = 0;
};
// Writes the pieces one after another, every channel alike, as a file of libsndfile's `format`;
// false when a clip cannot be read or the file written.
bool write(const QString& file, const QList<Piece>& pieces, int rate, int channels, int format);
// Writes `frames` frames of `mono` played over and over from its start, every channel alike; false
// when the file cannot be written.
bool writeRepeated(const QString& file, const std::vector<float>& mono, qint64 frames, int rate, int channels,
                   int format);

} // namespace SpeechClips
