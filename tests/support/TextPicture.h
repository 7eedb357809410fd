#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>

// Black text centred on white in a face and size the text recogniser reads reliably.
inline QImage textPicture(QSize size, const QString& text) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(28);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}
