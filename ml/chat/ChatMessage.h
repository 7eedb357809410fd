#pragma once

#include <string>

// One turn of a conversation as a chat template lays it out.
struct ChatMessage {
    enum class Role { System, User };
    Role role = Role::User;
    std::string text;
};
