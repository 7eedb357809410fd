/*
 * Builds a row of two buttons from a small table and routes both clicks to one callback. The box
 * is created without a parent, so the caller has to place it in a parent or delete it.
 */
#include "ui/Stepper.h"

#include "ui/SymbolImage.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QToolButton>

QWidget* makeStepper(const std::function<void(int direction)>& step, bool canStepDown, bool canStepUp) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const struct {
        const char* symbol;
        const char* name;
        int direction;
        bool enabled;
    } steps[] = {{"minus", "stepDown", -1, canStepDown}, {"plus", "stepUp", 1, canStepUp}};
    for (const auto& s : steps) {
        auto* button = new QToolButton;
        button->setObjectName(QString::fromLatin1(s.name));
        button->setAutoRaise(true);
        button->setFixedSize(18, 18);
        button->setEnabled(s.enabled);
        auto* symbol = new SymbolImage(QString::fromLatin1(s.symbol), 11, Theme::textSecondary, button);
        // Centred by hand, as the button has no layout: the symbol's box is 11 * 1.2 rounded up,
        // 14, which leaves 2 on each side.
        symbol->move((18 - symbol->sizeHint().width()) / 2, (18 - symbol->sizeHint().height()) / 2);
        const int direction = s.direction;
        // The lambda keeps its own copy of step, so the caller's function object need not outlive
        // this call.
        QObject::connect(button, &QToolButton::clicked, box, [step, direction] { step(direction); });
        row->addWidget(button);
    }
    return box;
}
