#pragma once

#include "platform/battery-helper/BatteryHelper.h"

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <optional>

class AppState;
class Card;
class QVBoxLayout;

// The settings page: launch at login, Keep Awake at launch, the mute shortcut, the battery
// helper's state, software updates, the version and Quit. It keeps no settings of its own and is
// rebuilt when a value it shows changes, and only then: a rebuild under the pointer loses a click.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsView(AppState& app, QWidget* parent = nullptr);

private:
    // Everything the page reads from the app model, none of it from the bus.
    struct Shown {
        bool launchAtLogin = false;
        bool keepAwakeOnLaunch = false;
        bool muteKeyRegistered = false;
        BatteryHelper::Status helperStatus = BatteryHelper::Status::notFound;
        bool canCheckForUpdates = false;
        bool automaticChecks = false;
        std::optional<QDateTime> lastCheck;
        bool operator==(const Shown&) const = default;
    };

    Shown shown() const;
    void rebuildIfChanged();
    void rebuild();
    QWidget* buildContent();
    Card* generalCard();
    Card* shortcutsCard();
    Card* helperCard();
    Card* updatesCard();
    Card* aboutCard();

    AppState& m_app;
    QVBoxLayout* m_layout;
    QWidget* m_content = nullptr;
    std::optional<Shown> m_shown;
};

// "Version 2.3 (41)"; a missing short version reads 1.0 and a missing build number 1.
QString settingsVersionText(const std::optional<QString>& shortVersion, const std::optional<QString>& build);
