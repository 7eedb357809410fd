#pragma once

#include <QString>

#include <functional>
#include <optional>

// The system's own on-device language model.
class SystemLanguageModel {
public:
    // The reply, or nothing when the request failed; called on the GUI thread.
    using Reply = std::function<void(std::optional<QString>)>;

    virtual ~SystemLanguageModel() = default;
    virtual bool isAvailable() const = 0;
    // One reply to the prompt in a fresh conversation with these instructions.
    virtual void respond(const QString& instructions, const QString& prompt, Reply reply) = 0;
};
