/*
 * Turns packaged speech clips into sound files and looks up their reference words. write() joins
 * clips and pauses into one mono buffer by way of read(), which decodes and resamples, then hands
 * it to writeRepeated(), which spreads it over the channels and writes it. Samples stay mono
 * floats until that last step.
 */
#include "support/SpeechClips.h"

#include "ml/audio/SpeechAudio.h"

#include <QFile>
#include <QRegularExpression>

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

const QString kFolder = QStringLiteral("/usr/share/pocketsphinx/test/data/librivox/");

} // namespace

QString SpeechClips::path(const QString& id) {
    return kFolder + QStringLiteral("sense_and_sensibility_01_austen_64kb-") + id + QStringLiteral(".wav");
}

QStringList SpeechClips::ids() {
    return {"0870", "0880", "0890", "0920", "0930"};
}

QStringList SpeechClips::words(const QString& id) {
    // Lines of "<s> words </s> (name)".
    QFile file(kFolder + QStringLiteral("transcription"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        // The name at the line's end picks the clip: for id 0870 the line must end in "-0870)".
        if (!line.endsWith(QStringLiteral("-") + id + QStringLiteral(")")))
            continue;
        QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        // Drops the <s> and </s> marks and the bracketed name, leaving the spoken words.
        words.removeIf([](const QString& w) { return w.startsWith(u'<') || w.startsWith(u'('); });
        return words;
    }
    return {};
}

bool SpeechClips::read(const QString& file, int rate, std::vector<float>* out) {
    std::string error;
    const std::unique_ptr<SpeechAudio> audio =
        SpeechAudio::open(QFile::encodeName(file).toStdString(), &error);
    if (!audio)
        return false;
    std::vector<float> clip;
    std::vector<float> piece;
    // The loop ends both at the end of the file and on a failure; the error text tells them apart.
    while (audio->read(SpeechAudio::kRate, &piece, &error) && !piece.empty())
        clip.insert(clip.end(), piece.begin(), piece.end());
    if (!error.empty())
        return false;
    if (rate == SpeechAudio::kRate) {
        out->insert(out->end(), clip.begin(), clip.end());
        return true;
    }
    // Room for the resampled length plus 64 spare frames: 16000 samples at three times kRate get
    // 48064.
    std::vector<float> converted(std::size_t(double(clip.size()) * rate / SpeechAudio::kRate) + 64);
    SRC_DATA data{};
    data.data_in = clip.data();
    data.input_frames = long(clip.size());
    data.data_out = converted.data();
    data.output_frames = long(converted.size());
    data.src_ratio = double(rate) / SpeechAudio::kRate;
    if (src_simple(&data, SRC_SINC_FASTEST, 1) != 0)
        return false;
    // Only the frames really produced are appended. `out` is first touched here, so a failed read
    // leaves it as it was.
    out->insert(out->end(), converted.begin(), converted.begin() + data.output_frames_gen);
    return true;
}

bool SpeechClips::write(const QString& file, const QList<Piece>& pieces, int rate, int channels, int format) {
    std::vector<float> mono;
    for (const Piece& piece : pieces) {
        if (piece.id.isEmpty()) {
            // A pause of 0.5 s at 16000 Hz adds 8000 zeros.
            mono.resize(mono.size() + std::size_t(piece.pause * rate), 0.0f);
            continue;
        }
        if (!read(path(piece.id), rate, &mono))
            return false;
    }
    // Passing the buffer's own length as the frame count writes it exactly once.
    return writeRepeated(file, mono, qint64(mono.size()), rate, channels, format);
}

bool SpeechClips::writeRepeated(const QString& file, const std::vector<float>& mono, qint64 frames, int rate,
                                int channels, int format) {
    std::vector<float> interleaved(mono.size() * std::size_t(channels));
    // Sample i fills the slots from i * channels on: a, b in stereo becomes a, a, b, b.
    for (std::size_t i = 0; i < mono.size(); ++i)
        std::fill_n(interleaved.begin() + std::ptrdiff_t(i * std::size_t(channels)), channels, mono[i]);
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* out = sf_open(QFile::encodeName(file).constData(), SFM_WRITE, &info);
    if (!out)
        return false;
    sf_count_t left = frames;
    // Ten samples and 25 frames are written as 10, 10 and 5. An empty buffer would never reduce
    // `left`, so it skips the loop and succeeds only for zero frames.
    while (left > 0 && !mono.empty()) {
        const sf_count_t count = std::min(left, sf_count_t(mono.size()));
        if (sf_writef_float(out, interleaved.data(), count) != count)
            break;
        left -= count;
    }
    sf_close(out);
    return left == 0;
}
