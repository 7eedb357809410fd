/*
 * Only presets a TextLabel: it may widen with its layout but keeps its hinted height.
 */
#include "ui/SectionLabel.h"

#include "ui/Theme.h"

SectionLabel::SectionLabel(const QString& text, QWidget* parent)
    : TextLabel(text, 11, QFont::DemiBold, Theme::textFaint, parent) {
    setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}
