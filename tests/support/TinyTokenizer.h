#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Standard output of a helper program a fixture needs (trainer, exporter, numpy reference); a failure
// fails the calling test. NumPy runs on one thread: the tests already run side by side.
QByteArray runHelper(const QString& program, const QStringList& arguments, const QByteArray& input = {});

// Lines of a meeting's talk, repeated with numbers, for tokenizers that must hold its words.
QByteArray meetingCorpus();

// Trains a byte-fallback BPE of `vocabularySize` pieces on `corpus` with sentencepiece, spaces kept as
// written and `specials` (comma-separated) whole, into `folder`/tiny.model, and exports it as
// `folder`/tokenizer.json. `options` go to the trainer after the shared ones.
void trainTinyTokenizer(const QString& folder, const QByteArray& corpus, int vocabularySize,
                        const QString& specials, const QStringList& options = {});
