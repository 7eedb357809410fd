#include "platform/desktop/engine/GSettingsDesktopIcons.h"

// GLib uses "signals" as a member name, which Qt defines as a macro.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <memory>

namespace {

constexpr const char* kKey = "show-desktop-icons";

struct Unref {
    void operator()(GSettings* settings) const { g_object_unref(settings); }
};

// None when the schema or its key is not installed.
std::unique_ptr<GSettings, Unref> open(const QByteArray& schemaId) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return nullptr;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaId.constData(), TRUE);
    if (!schema)
        return nullptr;
    const bool hasKey = g_settings_schema_has_key(schema, kKey);
    GSettings* settings = hasKey ? g_settings_new_full(schema, nullptr, nullptr) : nullptr;
    g_settings_schema_unref(schema);
    return std::unique_ptr<GSettings, Unref>(settings);
}

} // namespace

DesktopIcons* quinbleCreateDesktopIcons(EngineLog /*log*/, QByteArray schemaId) {
    return new GSettingsDesktopIcons(std::move(schemaId));
}

GSettingsDesktopIcons::GSettingsDesktopIcons(QByteArray schemaId)
    : m_schemaId(std::move(schemaId)) {}

bool GSettingsDesktopIcons::hidden() {
    const auto settings = open(m_schemaId);
    return settings && !g_settings_get_boolean(settings.get(), kKey);
}

bool GSettingsDesktopIcons::setHidden(bool hidden) {
    const auto settings = open(m_schemaId);
    if (!settings || !g_settings_set_boolean(settings.get(), kKey, !hidden))
        return false;
    // Writes are queued to the backend; make them land before anyone reads them back.
    g_settings_sync();
    return true;
}
