#include "ui/Symbols.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

struct SymbolEntry {
    const char* name;
    char16_t glyph; // code point in the Material Icons font (its name in the comment)
};

// One line per system symbol name that a page or tool uses.
constexpr SymbolEntry kSymbols[] = {
    // tools
    {"sun.max.fill", 0xe430},                       // wb_sunny
    {"sparkles", 0xe65f},                           // auto_awesome
    {"mic.slash.fill", 0xe02b},                     // mic_off
    {"slider.vertical.3", 0xe429},                  // tune
    {"eye.slash.fill", 0xe8f5},                     // visibility_off
    {"videoprojector.fill", 0xe41b},                // slideshow
    {"battery.100percent.bolt", 0xe1a3},            // battery_charging_full
    {"text.viewfinder", 0xe5fa},                    // document_scanner
    {"laptopcomputer.and.iphone", 0xe1b1},          // devices
    {"video.fill", 0xe04b},                         // videocam
    {"function", 0xe24a},                           // functions
    {"arrow.triangle.2.circlepath", 0xe627},        // sync
    {"arrow.down.right.and.arrow.up.left", 0xf1cf}, // close_fullscreen
    {"rectangle.split.2x1", 0xe949},                // vertical_split
    {"command.square", 0xeae7},                     // keyboard_command_key
    {"ruler", 0xe41c},                              // straighten
    {"macbook", 0xe320},                            // laptop_mac
    // navigation and footer
    {"chevron.left", 0xe5cb},            // chevron_left
    {"chevron.right", 0xe5cc},           // chevron_right
    {"chevron.up.chevron.down", 0xe5d7}, // unfold_more
    {"gearshape", 0xe8b8},               // settings
    {"power", 0xe8ac},                   // power_settings_new
    // status and actions
    {"checkmark", 0xe5ca},                        // check
    {"checkmark.circle.fill", 0xe86c},            // check_circle
    {"checkmark.seal.fill", 0xef76},              // verified
    {"checkmark.shield.fill", 0xe8e8},            // verified_user
    {"xmark", 0xe5cd},                            // close
    {"xmark.circle.fill", 0xe5c9},                // cancel
    {"exclamationmark.triangle.fill", 0xe002},    // warning
    {"info.circle", 0xe88f},                      // info_outline
    {"plus", 0xe145},                             // add
    {"minus", 0xe15b},                            // remove
    {"trash", 0xe872},                            // delete
    {"doc.on.doc", 0xe14d},                       // content_copy
    {"magnifyingglass", 0xe8b6},                  // search
    {"lock.fill", 0xe897},                        // lock
    {"lock.open.fill", 0xe898},                   // lock_open
    {"lock.shield", 0xe32a},                      // security
    {"arrow.clockwise", 0xe5d5},                  // refresh
    {"arrow.counterclockwise", 0xe042},           // replay
    {"arrow.down", 0xe5db},                       // arrow_downward
    {"arrow.down.circle", 0xf181},                // arrow_circle_down
    {"clock", 0xe8b5},                            // schedule
    {"clock.arrow.circlepath", 0xe889},           // history
    {"timer", 0xe425},                            // timer
    {"calendar", 0xe935},                         // calendar_today
    {"calendar.badge.exclamationmark", 0xe614},   // event_busy
    {"folder", 0xe2c7},                           // folder
    {"folder.badge.plus", 0xe2cc},                // create_new_folder
    {"tray.and.arrow.down", 0xe168},              // move_to_inbox
    {"externaldrive.fill", 0xe1db},               // storage
    {"app.fill", 0xe5c3},                         // apps
    {"macwindow", 0xe069},                        // web_asset
    {"menubar.dock.rectangle", 0xe30c},           // desktop_windows
    {"rectangle.on.rectangle", 0xe3e0},           // filter_none
    {"rectangle.and.hand.point.up.left", 0xe913}, // touch_app
    {"cursorarrow", 0xe569},                      // near_me
    {"viewfinder", 0xe3c2},                       // crop_free
    {"eyedropper", 0xe3b8},                       // colorize
    {"eyedropper.halffull", 0xe3b8},              // colorize
    {"keyboard", 0xe312},                         // keyboard
    {"text", 0xe262},                             // text_fields
    // media and audio
    {"mic.fill", 0xe029},               // mic
    {"waveform", 0xe1b8},               // graphic_eq
    {"waveform.badge.mic", 0xe8c8},     // settings_voice
    {"speaker", 0xe04e},                // volume_mute
    {"speaker.slash.fill", 0xe04f},     // volume_off
    {"speaker.wave.2.fill", 0xe04d},    // volume_down
    {"speaker.wave.3.fill", 0xe050},    // volume_up
    {"music.note", 0xe405},             // music_note
    {"play.fill", 0xe037},              // play_arrow
    {"pause.fill", 0xe034},             // pause
    {"stop.fill", 0xe047},              // stop
    {"stop.circle.fill", 0xef71},       // stop_circle
    {"record.circle", 0xe837},          // radio_button_checked
    {"forward.fill", 0xe01f},           // fast_forward
    {"backward.fill", 0xe020},          // fast_rewind
    {"play.rectangle", 0xe63a},         // ondemand_video
    {"play.rectangle.fill", 0xe63a},    // ondemand_video
    {"film", 0xe02c},                   // movie
    {"photo", 0xe3f4},                  // image
    {"photo.badge.arrow.down", 0xe3f4}, // image
    // power and devices
    {"bolt", 0xea0b},                 // bolt
    {"bolt.fill", 0xea0b},            // bolt
    {"powerplug.fill", 0xe63c},       // power
    {"battery", 0xe1a5},              // battery_std
    {"battery.100percent", 0xe1a4},   // battery_full
    {"battery.75percent", 0xebd2},    // battery_5_bar
    {"battery.50percent", 0xebe2},    // battery_3_bar
    {"battery.25percent", 0xebe0},    // battery_1_bar
    {"battery.0percent", 0xebdc},     // battery_0_bar
    {"moon.fill", 0xe51c},            // dark_mode
    {"moon.zzz.fill", 0xef44},        // bedtime
    {"cup.and.saucer.fill", 0xe541},  // local_cafe
    {"display", 0xe30c},              // desktop_windows
    {"laptopcomputer", 0xe31e},       // laptop
    {"iphone", 0xe325},               // phone_iphone
    {"ipad", 0xe331},                 // tablet_mac
    {"applewatch", 0xe334},           // watch
    {"headphones", 0xf01f},           // headphones
    {"magicmouse", 0xe323},           // mouse
    {"dot.radiowaves.right", 0xe1e2}, // wifi_tethering
};

const QHash<QString, char16_t>& symbolTable() {
    static const QHash<QString, char16_t> table = [] {
        QHash<QString, char16_t> result;
        for (const SymbolEntry& entry : kSymbols)
            result.insert(QString::fromLatin1(entry.name), entry.glyph);
        return result;
    }();
    return table;
}

// Material glyphs sit in a 24-unit box with 2 units of margin; scaling the box up makes the drawn
// shape about as tall as the symbol size the pages ask for.
constexpr double kGlyphBoxScale = 1.2;

} // namespace

std::optional<char16_t> symbolGlyph(const QString& name) {
    const auto it = symbolTable().constFind(name);
    if (it == symbolTable().constEnd())
        return std::nullopt;
    return *it;
}

QStringList knownSymbolNames() {
    return symbolTable().keys();
}

QFont symbolFont(double pointSize) {
    QFont font(QStringLiteral("Material Icons"));
    font.setPixelSize(qMax(1, qRound(pointSize * kGlyphBoxScale)));
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

int symbolBoxSide(double pointSize) {
    return static_cast<int>(std::ceil(pointSize * kGlyphBoxScale));
}

void paintSymbol(QPainter& painter, const QRectF& rect, const QString& name, double pointSize,
                 const QColor& tint) {
    const std::optional<char16_t> glyph = symbolGlyph(name);
    if (!glyph)
        return;
    const QFont font = symbolFont(pointSize);
    const QString text = QString(QChar(*glyph));
    // Centre the glyph's em box rather than its ink, so every icon sits on the same centre line.
    const QFontMetricsF metrics(font);
    const QPointF origin(rect.center().x() - metrics.horizontalAdvance(text) / 2.0,
                         rect.center().y() + (metrics.ascent() - metrics.descent()) / 2.0);
    QPainterPath path;
    path.addText(origin, font, text);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawPath(path);
    painter.restore();
}
