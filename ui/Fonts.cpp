/*
 * Fills in one QFont; qRound turns 11.5 into 12 because setPixelSize takes an int.
 */
#include "ui/Fonts.h"

#include <QStringList>

QFont uiFont(double pixelSize, QFont::Weight weight) {
    QFont font;
    font.setFamilies(QStringList{QStringLiteral("Inter"), QStringLiteral("sans-serif")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(qRound(pixelSize));
    font.setWeight(weight);
    return font;
}
