#pragma once

#include "app/QuinbleTool.h"

class SmartNotesTool : public QuinbleTool {
    Q_OBJECT
public:
    enum class State { idle, recording, processing, done };

    explicit SmartNotesTool(QObject* parent = nullptr);

    State state() const { return m_state; }
    void start();
    void stop();

    bool isActive() const override { return m_state == State::recording; }
    QString status() const override;
    ToolAccessory accessory() const override { return ToolAccessory::toggleAndChevron(); }
    void setActive(bool on) override;

private:
    State m_state = State::idle;
};
