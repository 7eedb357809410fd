#pragma once

#include "ui/TextLabel.h"

// A section caption (callers pass it upper-case) in 11 px semibold Theme::textFaint, leading-aligned.
class SectionLabel : public TextLabel {
    Q_OBJECT
public:
    explicit SectionLabel(const QString& text, QWidget* parent = nullptr);
};
