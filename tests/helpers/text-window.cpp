// A window titled by its first argument that shows its second as black text on white, as the
// recogniser reads it reliably: another application's window, for tests that run inside a desktop.
// It writes the text of each key it gets to its standard output, as a terminal would show it.
#include "support/TextPicture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>

#include <cstdio>

namespace {

class TypedLabel : public QLabel {
protected:
    void keyPressEvent(QKeyEvent* event) override {
        const QByteArray text = event->key() == Qt::Key_Return ? "\n" : event->text().toUtf8();
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        std::fflush(stdout);
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 3)
        return 2;
    TypedLabel window;
    window.setWindowTitle(arguments[1]);
    window.setPixmap(QPixmap::fromImage(textPicture({560, 160}, arguments[2])));
    window.show();
    return QApplication::exec();
}
