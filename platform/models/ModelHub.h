#pragma once

#include "platform/models/ModelResult.h"

#include <QStringList>

#include <functional>

// A model-hub client: fetches the files of a repository snapshot into its local cache.
class ModelHub {
public:
    using Progress = std::function<void(double)>;

    virtual ~ModelHub() = default;
    // The local folder holding the files of `namespace/name` at `revision` that match `patterns`.
    virtual ModelResult<QString> snapshot(const QString& nameSpace, const QString& name,
                                          const QString& revision, const QStringList& patterns,
                                          const Progress& progress) = 0;
};
