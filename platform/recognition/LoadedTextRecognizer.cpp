/*
 * Hands pictures to the module's recogniser; when there is none, an empty answer is queued, so
 * `done` does not run inside recognize() and callers need no special case.
 */
#include "platform/recognition/LoadedTextRecognizer.h"

#include <QObject>

LoadedTextRecognizer::LoadedTextRecognizer(QString modulePath)
    : m_engine(std::move(modulePath), "quinbleCreateTextRecognizer") {}

void LoadedTextRecognizer::recognize(const QImage& picture, QObject* context,
                                     std::function<void(QStringList)> done) {
    if (TextRecognizer* engine = m_engine.get()) {
        engine->recognize(picture, context, std::move(done));
        return;
    }
    // Later and on the context's thread, as the engine would answer.
    QMetaObject::invokeMethod(
        context, [done = std::move(done)] { done({}); }, Qt::QueuedConnection);
}
