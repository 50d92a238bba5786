// The desktop's animation switch lives in the GNOME interface settings, which other desktops on
// Linux share through GSettings. A desktop without that schema has animations on.
#include "TarvishCore/Platform/MotionPreference.h"

#include <gio/gio.h>

namespace tarvish {

namespace {

constexpr const char* interfaceSchema = "org.gnome.desktop.interface";
constexpr const char* animationsKey = "enable-animations";

class GSettingsMotionPreference final : public MotionPreference {
public:
    GSettingsMotionPreference() {
        // Creating settings of a schema that is not installed aborts the process, so look first.
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, interfaceSchema, TRUE) : nullptr;
        if (!schema) return;
        if (g_settings_schema_has_key(schema, animationsKey)) settings_ = g_settings_new_full(schema, nullptr, nullptr);
        g_settings_schema_unref(schema);
    }
    ~GSettingsMotionPreference() override {
        if (settings_) g_object_unref(settings_);
    }

    bool reduceMotion() const override { return settings_ && !g_settings_get_boolean(settings_, animationsKey); }

private:
    GSettings* settings_ = nullptr;
};

} // namespace

const MotionPreference& MotionPreference::system() {
    static const GSettingsMotionPreference preference;
    return preference;
}

} // namespace tarvish
