/*
 * Pins down the identifiers, navigation values and dashboard layout that the tools rest on. The
 * first tests hold the raw strings of tools and sections against fixed lists, so a renamed, moved
 * or added case fails here. The middle ones treat Route as a plain value and read the defaults of
 * QuinbleTool through two minimal subclasses. The last one builds a whole AppState on test ports
 * and compares the tools of each section, in order, with their expected titles.
 */
#include "app/AppState.h"
#include "app/QuinbleTool.h"
#include "app/Route.h"
#include "support/TempLogFolder.h"
#include "support/TestPorts.h"
#include "ui/Theme.h"

#include <QSet>

#include <gtest/gtest.h>

TEST(ToolID, RawValuesAreTheCaseNamesInDeclarationOrder) {
    const QStringList expected = {"keepAwake",    "cleanMode",  "micMute",     "audioMixer", "hideDesktop",
                                  "presentation", "battery",    "captureText", "devices",    "meetings",
                                  "smartNotes",   "calculator", "convert",     "compress",   "windowSnap",
                                  "shortcuts",    "measure",    "notch"};
    QStringList raw;
    // The round trip alone would pass if a case were missing or moved; the collected list catches
    // that, since it has to match in length and order.
    for (ToolID id : allToolIDs()) {
        raw << rawValue(id);
        EXPECT_EQ(toolIDFromRawValue(rawValue(id)), id);
    }
    EXPECT_EQ(raw, expected);
}

TEST(ToolID, ConstructionFromRawValueIsExact) {
    // Near misses in case, inner space and leading space, and the empty string, have to give no
    // value: the lookup may neither trim nor fold case.
    for (const char* text : {"KeepAwake", "keep Awake", "keepawake", "", " keepAwake"})
        EXPECT_FALSE(toolIDFromRawValue(QString::fromUtf8(text)).has_value()) << text;
}

TEST(ToolSection, RawValuesAreTheCaptionsInDisplayOrder) {
    const QStringList expected = {"SESSIONS", "CAPTURE & TOOLS", "INPUT & AUDIO", "WINDOWS & MORE", "SYSTEM"};
    QStringList raw;
    for (ToolSection section : allToolSections())
        raw << rawValue(section);
    EXPECT_EQ(raw, expected);
    EXPECT_EQ(toolSectionFromRawValue("SESSIONS"), ToolSection::sessions);
    // The raw value is the caption itself, so the enumerator's own lower-case name finds nothing.
    EXPECT_FALSE(toolSectionFromRawValue("sessions").has_value());
}

TEST(Route, EqualityAndHashing) {
    EXPECT_EQ(Route::tool(ToolID::battery), Route::tool(ToolID::battery));
    EXPECT_NE(Route::tool(ToolID::battery), Route::tool(ToolID::devices));
    EXPECT_NE(Route::tool(ToolID::battery), Route::dashboard());
    EXPECT_NE(Route::tool(ToolID::keepAwake), Route::settings());
    EXPECT_NE(Route::dashboard(), Route::settings());
    // Five entries, of which battery and dashboard appear twice, leave three only if equal routes
    // also hash alike.
    const QSet<Route> routes = {Route::dashboard(), Route::settings(), Route::tool(ToolID::battery),
                                Route::tool(ToolID::battery), Route::dashboard()};
    EXPECT_EQ(routes.size(), 3);
}

namespace {

// Overrides nothing but the status, so the other answers DefaultMembers reads come from the base
// class.
class BareTool : public QuinbleTool {
public:
    BareTool()
        : QuinbleTool(ToolID::measure) {}
    QString status() const override { return "bare"; }
};

// Reports itself active without touching the colour, to show that the base class asks the
// overridden isActive.
class ActiveOnlyTool : public QuinbleTool {
public:
    ActiveOnlyTool()
        : QuinbleTool(ToolID::keepAwake) {}
    bool isActive() const override { return true; }
    QString status() const override { return "on"; }
};

} // namespace

TEST(QuinbleTool, DefaultMembers) {
    BareTool tool;
    EXPECT_FALSE(tool.isActive());
    EXPECT_EQ(tool.statusColor(), Theme::textMuted);
    EXPECT_EQ(tool.accessory(), ToolAccessory::chevron());
    EXPECT_TRUE(tool.hasDetail());
    // The inherited setActive does nothing, so a tool that can be switched has to override it.
    tool.setActive(true);
    EXPECT_FALSE(tool.isActive());
    EXPECT_EQ(tool.title(), "Measure");
    EXPECT_EQ(tool.symbol(), "ruler");
    EXPECT_EQ(tool.tint(), QColor(0xFF, 0x37, 0x5F));
    EXPECT_EQ(tool.section(), ToolSection::tools);
    // The default status colour follows isActive through the interface.
    EXPECT_EQ(ActiveOnlyTool().statusColor(), Theme::orangeSoft);
}

TEST(AppStateTools, SectionsListToolsInDashboardOrder) {
    TempLogFolder logs;
    TestPorts ports;
    AppState app(ports.ports());
    const QList<std::pair<ToolSection, QStringList>> expected = {
        {ToolSection::sessions, {"Keep Awake", "Presentation Mode", "Meetings", "Smart Notes"}},
        {ToolSection::tools, {"Capture Text", "Calculator", "Convert", "Compress", "Measure"}},
        {ToolSection::inputAudio, {"Clean Mode", "Mic Mute", "Audio Mixer"}},
        {ToolSection::windows, {"Window Snap", "Shortcuts", "Notch"}},
        {ToolSection::system, {"Hide Desktop Icons", "Battery", "Devices"}},
    };
    for (const auto& [section, titles] : expected) {
        QStringList actual;
        for (QuinbleTool* tool : app.tools(section))
            actual << tool->title();
        EXPECT_EQ(actual, titles) << rawValue(section).toStdString();
    }
    // The section lists above add up to the same number, 4 + 5 + 3 + 3 + 3; with as many distinct
    // kinds below, no tool is listed twice.
    EXPECT_EQ(app.allTools().size(), 18);
    QSet<ToolID> kinds;
    for (QuinbleTool* tool : app.allTools())
        kinds.insert(tool->kind());
    EXPECT_EQ(kinds.size(), 18);
}
