#pragma once

#include "tools/windows/ShortcutBinding.h"

#include <QColor>
#include <QList>
#include <QString>

// One bindable action; the list is fixed and its order is that of the page's rows and of registration.
struct ShortcutAction {
    QString id;
    QString title;
    QString symbol;
    QColor tint;
    ShortcutBinding defaultBinding;

    static const QList<ShortcutAction>& all();
    // The action with this id, or null.
    static const ShortcutAction* find(const QString& id);
};
