#pragma once

#include "app/QuinbleTool.h"

#include <QHash>
#include <QString>

#include <functional>

class HotKeyCenter;

class ShortcutsTool : public QuinbleTool {
    Q_OBJECT
public:
    explicit ShortcutsTool(HotKeyCenter& hotKeys, QObject* parent = nullptr);

    // Press actions by action id, filled by the app model.
    QHash<QString, std::function<void()>> handlers;

    void registerAll();
    QString status() const override;

private:
    HotKeyCenter& m_hotKeys;
    QHash<QString, quint32> m_hotKeyIDs;
};
