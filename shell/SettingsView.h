#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class AppState;
class Card;
class QVBoxLayout;

// The settings page: launch at login, Keep Awake at launch, the mute shortcut, the battery
// helper's state, software updates, the version and Quit. It keeps no settings of its own and is
// rebuilt whenever a value it shows changes.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsView(AppState& app, QWidget* parent = nullptr);

private:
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
};

// "Version 2.3 (41)"; a missing short version reads 1.0 and a missing build number 1.
QString settingsVersionText(const std::optional<QString>& shortVersion, const std::optional<QString>& build);
