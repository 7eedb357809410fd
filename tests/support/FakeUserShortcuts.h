#pragma once

#include "platform/shortcuts/UserShortcuts.h"

// Records every run; starts only the shortcuts listed in `names`.
class FakeUserShortcuts : public UserShortcuts {
public:
    bool runShortcut(const QString& name) override {
        runs.append(name);
        return names.contains(name);
    }
    QStringList listShortcuts() const override {
        ++listings;
        return names;
    }
    void openFolder() override { ++foldersOpened; }

    QStringList names;
    QStringList runs;
    mutable int listings = 0;
    int foldersOpened = 0;
};
