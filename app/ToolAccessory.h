/*
 * Pairs a kind of control with its text; the factories leave the text empty for kinds without one,
 * so the memberwise == treats two toggles as equal but tells value("1") from value("2").
 */
#pragma once

#include <QString>

// The trailing control of a dashboard row.
struct ToolAccessory {
    enum class Kind { toggle, chevron, toggleAndChevron, value };

    static ToolAccessory toggle() { return {Kind::toggle, {}}; }
    static ToolAccessory chevron() { return {Kind::chevron, {}}; }
    static ToolAccessory toggleAndChevron() { return {Kind::toggleAndChevron, {}}; }
    static ToolAccessory value(const QString& text) { return {Kind::value, text}; }

    Kind kind;
    QString text; // only for Kind::value

    friend bool operator==(const ToolAccessory&, const ToolAccessory&) = default;
};
