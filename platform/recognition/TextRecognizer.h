#pragma once

#include <QImage>
#include <QStringList>

#include <functional>

class QObject;

// Reads the lines of text in a picture.
class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;
    // Works off the calling thread; `done` runs later on `context`'s thread with the lines in reading
    // order (empty when none), and not at all once `context` is gone.
    virtual void recognize(const QImage& picture, QObject* context,
                           std::function<void(QStringList)> done) = 0;
};
