/*
 * Restyles a scroll bar through a Qt style sheet whose rules match vertical bars only.
 */
#include "ui/ThinScrollBar.h"

#include <QScrollBar>

namespace {

// The 8px width less 1px of margin on each side leaves a 6px handle, so the 3px radius makes its
// ends fully round.
const char* kStyle = R"(
QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 1px 2px 1px; }
QScrollBar::handle:vertical { background: rgba(255, 255, 255, 56); border-radius: 3px; min-height: 24px; }
QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0px; }
QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }
)";

} // namespace

void makeScrollBarThin(QScrollBar& bar) {
    bar.setStyleSheet(QString::fromLatin1(kStyle));
}
