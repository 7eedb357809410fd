#pragma once

#include "platform/models/SystemLanguageModel.h"

// The system language model as the test sets it: unavailable unless told otherwise.
class FakeSystemLanguageModel : public SystemLanguageModel {
public:
    bool available = false;
    std::optional<QString> reply;
    int requests = 0;

    bool isAvailable() const override { return available; }
    void respond(const QString&, const QString&, Reply answer) override {
        ++requests;
        answer(reply);
    }
};
