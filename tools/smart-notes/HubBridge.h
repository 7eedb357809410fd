#pragma once

#include "platform/models/ChatRuntime.h"

class ModelHub;

// The runtime's downloader, served by the model-hub client: fetches the matching files of a
// `namespace/name` repository and answers their local folder.
class HubBridge : public ModelDownloader {
public:
    explicit HubBridge(ModelHub& upstream)
        : m_upstream(upstream) {}

    ModelResult<QString> download(const QString& repository, const std::optional<QString>& revision,
                                  const QStringList& patterns, bool useLatest,
                                  const ChatRuntimeTypes::Progress& progress) override;

private:
    ModelHub& m_upstream;
};
