#pragma once

#include <QImage>
#include <QString>

#include <optional>

// Finds a QR or bar code in a picture and decodes it.
class CodeReader {
public:
    virtual ~CodeReader() = default;
    // The payload of the first code found; none when there is none.
    virtual std::optional<QString> read(const QImage& picture) = 0;
};
