#pragma once

#include "platform/models/ModelHub.h"

// Until this system has a model-hub client: every fetch fails.
class UnavailableModelHub : public ModelHub {
public:
    ModelResult<QString> snapshot(const QString&, const QString&, const QString&, const QStringList&,
                                  const Progress&) override {
        return ModelResult<QString>::failure(localModelsUnavailable());
    }
};
