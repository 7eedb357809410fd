// A window titled by its first argument that shows its second as black text on white, as the
// recogniser reads it reliably: another application's window, for tests that run inside a desktop.
#include "support/TextPicture.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 3)
        return 2;
    QLabel window;
    window.setWindowTitle(arguments[1]);
    window.setPixmap(QPixmap::fromImage(textPicture({560, 160}, arguments[2])));
    window.show();
    return QApplication::exec();
}
