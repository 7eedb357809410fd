/*
 * Gives each tool its fixed identity from one table at construction, so a subclass passes only its
 * ToolID. The position in the table is the key, so rows must keep the order of the enum:
 * ToolID::battery is 6 and row 6 is "Battery". Values that change while the tool runs come from
 * virtual methods and not from the table.
 */
#include "app/QuinbleTool.h"

#include "ui/Theme.h"

#include <array>

namespace {

struct Identity {
    const char* title;
    const char* symbol;
    QRgb tint;
    ToolSection section;
};

// Indexed by ToolID.
const std::array<Identity, 18> kIdentities = {{
    {"Keep Awake", "sun.max.fill", 0xFF8A00, ToolSection::sessions},
    {"Clean Mode", "sparkles", 0x5AC8FA, ToolSection::inputAudio},
    {"Mic Mute", "mic.slash.fill", 0xFF453A, ToolSection::inputAudio},
    {"Audio Mixer", "slider.vertical.3", 0xBF5AF2, ToolSection::inputAudio},
    {"Hide Desktop Icons", "eye.slash.fill", 0x34C759, ToolSection::system},
    {"Presentation Mode", "videoprojector.fill", 0xFFD60A, ToolSection::sessions},
    {"Battery", "battery.100percent.bolt", 0x32D74B, ToolSection::system},
    {"Capture Text", "text.viewfinder", 0x32D74B, ToolSection::tools},
    {"Devices", "laptopcomputer.and.iphone", 0x0A84FF, ToolSection::system},
    {"Meetings", "video.fill", 0x0A84FF, ToolSection::sessions},
    {"Smart Notes", "sparkles", 0xBF5AF2, ToolSection::sessions},
    {"Calculator", "function", 0xFF9F0A, ToolSection::tools},
    {"Convert", "arrow.triangle.2.circlepath", 0x0A84FF, ToolSection::tools},
    {"Compress", "arrow.down.right.and.arrow.up.left", 0x30D158, ToolSection::tools},
    {"Window Snap", "rectangle.split.2x1", 0x0A84FF, ToolSection::windows},
    {"Shortcuts", "command.square", 0x5E5CE6, ToolSection::windows},
    {"Measure", "ruler", 0xFF375F, ToolSection::tools},
    {"Notch", "macbook", 0xBF5AF2, ToolSection::windows},
}};

} // namespace

QuinbleTool::QuinbleTool(ToolID kind, QObject* parent)
    : QObject(parent)
    , m_kind(kind) {
    // The index is not range-checked, so a new ToolID needs a row here and a larger array size.
    // Too few rows still compile and leave null strings at the end.
    const Identity& identity = kIdentities[static_cast<size_t>(kind)];
    m_title = QString::fromUtf8(identity.title);
    m_symbol = QString::fromLatin1(identity.symbol);
    // The tints carry no alpha bits. fromRgb ignores alpha and gives an opaque colour, where
    // fromRgba would give a transparent one.
    m_tint = QColor::fromRgb(identity.tint);
    m_section = identity.section;
}

// Asks the virtual isActive(), so a tool that overrides only that method gets the matching colour
// too.
QColor QuinbleTool::statusColor() const {
    return isActive() ? Theme::orangeSoft : Theme::textMuted;
}
