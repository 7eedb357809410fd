#pragma once

#include "platform/models/SystemLanguageModel.h"

// Linux has no system language model, so summaries fall back to the extractive one.
class UnavailableSystemLanguageModel : public SystemLanguageModel {
public:
    bool isAvailable() const override { return false; }
    void respond(const QString&, const QString&, Reply reply) override { reply(std::nullopt); }
};
