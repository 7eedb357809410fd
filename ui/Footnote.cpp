/*
 * Builds the note as a RoundedSurface; its layout reparents the symbol and label to it, and the
 * caller gets it without a parent.
 */
#include "ui/Footnote.h"

#include "ui/RoundedSurface.h"
#include "ui/SymbolImage.h"
#include "ui/TextLabel.h"
#include "ui/Theme.h"

#include <QHBoxLayout>

QWidget* makeFootnote(const QString& symbol, const QString& text, Qt::Alignment symbolAlignment) {
    auto* note = new RoundedSurface(Theme::withOpacity(Qt::white, 0.025), Qt::transparent, 10);
    auto* row = new QHBoxLayout(note);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    row->addWidget(new SymbolImage(symbol, 13, Theme::textFaint), 0, symbolAlignment);
    auto* label = new TextLabel(text, 11, QFont::Normal, Theme::textMuted);
    label->setWordWrap(true);
    // The stretch of 1 gives the label all the width the symbol leaves.
    row->addWidget(label, 1);
    return note;
}
