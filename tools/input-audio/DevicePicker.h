#pragma once

#include "platform/audio/AudioDevice.h"

#include <QAbstractButton>

#include <functional>

class AudioDevices;
class QMenu;

// A borderless "⌃⌄" button whose menu lists the input or output devices (read each time the picker
// appears) and makes the chosen one the default.
class DevicePicker : public QAbstractButton {
    Q_OBJECT
public:
    DevicePicker(AudioDevices& devices, bool input, std::function<void()> onChange,
                 QWidget* parent = nullptr);

    const QList<AudioDevice>& devices() const { return m_devices; }
    QMenu* menu() const { return m_menu; }
    void select(const AudioDevice& device);

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fillMenu();

    AudioDevices& m_audioDevices;
    bool m_input;
    std::function<void()> m_onChange;
    QList<AudioDevice> m_devices;
    QMenu* m_menu;
};
