#pragma once

#include <QObject>

#include <functional>

class QKeyEvent;

// While installed, every key press in this application goes to the handler instead of its widget; the
// handler sees the releases too, which go on to their widgets.
class KeyPressMonitor : public QObject {
    Q_OBJECT
public:
    explicit KeyPressMonitor(std::function<void(const QKeyEvent&)> handler, QObject* parent = nullptr);

    // Stops consuming at once; the handler may call it, so the object is deleted later.
    void remove();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(const QKeyEvent&)> m_handler;
};
