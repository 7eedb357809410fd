/*
 * Compares LogMel::window with a Python reference script on a short clip and a 30-second one. For
 * each length the script writes both the samples and the expected mel values as raw floats; the
 * test feeds the same samples to window() and looks at the largest difference. The script must
 * have ended well before its files are read.
 */
#include "ml/speech/LogMel.h"
#include "ml/kernels/Blas.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

std::vector<float> readFloats(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray bytes = file.readAll();
    // The division drops a last incomplete float, and the copy takes only whole values.
    std::vector<float> values(std::size_t(bytes.size()) / sizeof(float));
    std::memcpy(values.data(), bytes.constData(), values.size() * sizeof(float));
    return values;
}

// Short clips are padded with silence; a full window is taken whole.
TEST(LogMel, MatchesTheNumpyReference) {
    std::string error;
    const Blas* blas = Blas::get(&error);
    ASSERT_TRUE(blas) << error;
    const LogMel logMel;
    for (const char* seconds : {"2.5", "30"}) {
        SCOPED_TRACE(std::string(seconds) + " s");
        QTemporaryDir folder;
        const QString samplesPath = folder.filePath(QStringLiteral("samples.f32"));
        const QString melPath = folder.filePath(QStringLiteral("mel.f32"));
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(QUINBLE_SOURCE_DIR "/tests/ml/log_mel_reference.py"),
                      QString::fromLatin1(seconds), QStringLiteral("3"), samplesPath, melPath});
        // The limit is in milliseconds; a script that could not be started gives false here too.
        ASSERT_TRUE(python.waitForFinished(120000));
        ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        const std::vector<float> samples = readFloats(samplesPath);
        const std::vector<float> expected = readFloats(melPath);
        ASSERT_EQ(expected.size(), std::size_t(80 * LogMel::kFrames));

        const std::vector<float> mel = logMel.window(*blas, samples.data(), samples.size());
        ASSERT_EQ(mel.size(), expected.size());
        // Keeping only the largest difference gives one message per clip instead of one per value.
        float worst = 0.0f;
        std::size_t worstAt = 0;
        for (std::size_t i = 0; i < mel.size(); ++i) {
            if (std::fabs(mel[i] - expected[i]) > worst) {
                worst = std::fabs(mel[i] - expected[i]);
                worstAt = i;
            }
        }
        // Values lie band after band, kFrames to each, so index kFrames + 5 is band 1, frame 5.
        EXPECT_LT(worst, 2e-3f) << "band " << worstAt / LogMel::kFrames << ", frame "
                                << worstAt % LogMel::kFrames;
    }
}

} // namespace
