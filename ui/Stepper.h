#pragma once

#include <functional>

class QWidget;

// Minus and plus buttons, 18 square with 11-point symbols, named "stepDown" and "stepUp". A click
// calls `step` with -1 or +1; a direction that cannot be taken is shown disabled.
QWidget* makeStepper(const std::function<void(int direction)>& step, bool canStepDown = true,
                     bool canStepUp = true);
