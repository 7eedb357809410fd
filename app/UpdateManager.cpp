#include "app/UpdateManager.h"

UpdateManager::UpdateManager(QObject* parent)
    : QObject(parent) {}
