#pragma once

#include "platform/recognition/TextRecognizer.h"

#include <QList>
#include <QObject>
#include <QPointer>

// Answers with the lines the test set, when the test calls answer(); keeps every picture it got.
class FakeTextRecognizer : public TextRecognizer {
public:
    void recognize(const QImage& picture, QObject* context, std::function<void(QStringList)> done) override {
        pictures.append(picture);
        pending.append({QPointer<QObject>(context), std::move(done)});
    }

    // Answers the oldest open request.
    void answer() {
        if (pending.isEmpty())
            return;
        auto [context, done] = pending.takeFirst();
        if (context)
            done(lines);
    }

    QStringList lines;
    QList<QImage> pictures;
    QList<std::pair<QPointer<QObject>, std::function<void(QStringList)>>> pending;
};
