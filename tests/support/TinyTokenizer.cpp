/*
 * Makes a small tokenizer for tests by running outside programs in a chain. The corpus is written
 * to a file, the trainer turns it into a model, the exporter prints the model's vocabulary, and a
 * Python script turns that into tokenizer.json. Each step reads what the one before left, so their
 * order is fixed.
 */
#include "support/TinyTokenizer.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

QByteArray runHelper(const QString& program, const QStringList& arguments, const QByteArray& input) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OPENBLAS_NUM_THREADS"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    process.write(input);
    // Closing the channel gives the helper end of input; one that reads to the end would otherwise
    // wait until the timeout.
    process.closeWriteChannel();
    // Waits up to 240 seconds. EXPECT records a failure and carries on, since ASSERT cannot be
    // used in a function that returns a value; the caller still gets whatever was printed.
    EXPECT_TRUE(process.waitForFinished(240000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ": "
                                     << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

QByteArray meetingCorpus() {
    QByteArray text;
    // Thirty rounds of two lines make 60 lines, with the round number keeping the first line of
    // each pair distinct.
    for (int round = 0; round < 30; ++round)
        text += "the team agreed to ship the release next week after the review " +
                QByteArray::number(round) + "\nsummarise the meeting in three short bullet points\n";
    return text;
}

void trainTinyTokenizer(const QString& folder, const QByteArray& corpus, int vocabularySize,
                        const QString& specials, const QStringList& options) {
    const QDir dir(folder);
    QFile corpusFile(dir.filePath(QStringLiteral("corpus.txt")));
    // A failed ASSERT leaves only this function, so the calling test runs on unless it checks for
    // fatal failures.
    ASSERT_TRUE(corpusFile.open(QIODevice::WriteOnly));
    corpusFile.write(corpus);
    corpusFile.close();
    const QString prefix = dir.filePath(QStringLiteral("tiny"));
    runHelper(QStringLiteral("/usr/bin/spm_train"),
              QStringList{"--input=" + corpusFile.fileName(), "--model_prefix=" + prefix,
                          "--vocab_size=" + QString::number(vocabularySize),
                          QStringLiteral("--model_type=bpe"), QStringLiteral("--byte_fallback=true"),
                          QStringLiteral("--normalization_rule_name=identity"),
                          QStringLiteral("--add_dummy_prefix=false"),
                          QStringLiteral("--remove_extra_whitespaces=false"),
                          QStringLiteral("--character_coverage=1.0"), "--user_defined_symbols=" + specials,
                          QStringLiteral("--minloglevel=2")} +
                  options);
    QFile vocab(prefix + ".vocab.tsv");
    ASSERT_TRUE(vocab.open(QIODevice::WriteOnly));
    vocab.write(runHelper(QStringLiteral("/usr/bin/spm_export_vocab"), {"--model=" + prefix + ".model"}));
    // Closed before the script starts, so that it reads the whole vocabulary and not a part still
    // in the buffer.
    vocab.close();
    runHelper(QStringLiteral("/usr/bin/python3"),
              {QStringLiteral(QUINBLE_SOURCE_DIR "/tests/ml/make_tokenizer_json.py"), vocab.fileName(),
               specials, dir.filePath(QStringLiteral("tokenizer.json"))});
}
