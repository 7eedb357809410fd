/*
 * A single-shot timer runs from construction and touch() restarts it in full; if something is held
 * when it fires, nothing re-arms it until the next touch().
 */
#include "battery-helper/IdleExit.h"

IdleExit::IdleExit(std::chrono::milliseconds idle, std::function<bool()> holdsSomething,
                   std::function<void()> exit, QObject* parent)
    : QObject(parent)
    , m_holdsSomething(std::move(holdsSomething))
    , m_exit(std::move(exit)) {
    m_timer.setSingleShot(true);
    m_timer.setInterval(idle);
    connect(&m_timer, &QTimer::timeout, this, &IdleExit::expired);
    m_timer.start();
}

void IdleExit::touch() {
    m_timer.start();
}

void IdleExit::expired() {
    if (!m_holdsSomething())
        m_exit();
}
