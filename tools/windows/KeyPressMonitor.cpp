#include "tools/windows/KeyPressMonitor.h"

#include <QCoreApplication>
#include <QKeyEvent>

KeyPressMonitor::KeyPressMonitor(std::function<void(const QKeyEvent&)> handler, QObject* parent)
    : QObject(parent)
    , m_handler(std::move(handler)) {
    QCoreApplication::instance()->installEventFilter(this);
}

void KeyPressMonitor::remove() {
    QCoreApplication::instance()->removeEventFilter(this);
    m_handler = nullptr;
    deleteLater();
}

bool KeyPressMonitor::eventFilter(QObject* watched, QEvent* event) {
    if (!m_handler)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Accepted, so no shortcut of the panel takes the key before the press arrives.
        event->accept();
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        // A copy: the handler may remove this monitor.
        const std::function<void(const QKeyEvent&)> handler = m_handler;
        handler(*static_cast<QKeyEvent*>(event));
        return event->type() == QEvent::KeyPress;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}
