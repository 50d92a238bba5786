/*
 * Turns the stored provider and vendor into one choice for the picker, and a choice back into
 * settings. An absent vendor stands for Claude throughout.
 */
#include "Tarvish/Settings/ServicePickerModel.h"

#include "Tarvish/Settings/CleanupServiceApp.h"
#include "Tarvish/Settings/ServiceMarks.h"
#include "TarvishCore/Storage/TarvishSettings.h"
#include "TarvishCore/Support/Localization.h"

namespace tarvish::ServicePicker {

std::vector<Row> rows() {
    const ServiceMarks::Mark claude = ServiceMarks::claude();
    std::vector<Row> all{{Service::claude(), L10n::tr("Claude（Anthropic）"), claude.name, claude.isTemplate}};
    for (LLMVendor vendor : allLLMVendors()) {
        const ServiceMarks::Mark mark = ServiceMarks::of(vendor);
        all.push_back({Service::of(vendor), title(vendor), mark.name, mark.isTemplate});
    }
    return all;
}

Service current(const TarvishSettings& settings) {
    // The stored vendor counts only when the provider is not Claude's.
    return settings.provider == ProviderKind::anthropicKey ? Service::claude() : Service::of(settings.llmVendor);
}

void choose(CleanupServiceApp& app, const Service& service) {
    // Each write is saved and applied on its own, as every settings change is.
    const auto write = [&app](auto change) {
        TarvishSettings settings = app.settings();
        change(settings);
        app.setSettings(settings);
    };
    if (!service.vendor) {
        // Vendor, model and address stay stored, so a later return to the same vendor finds them
        // again.
        write([](TarvishSettings& s) { s.provider = ProviderKind::anthropicKey; });
        return;
    }
    const LLMVendor vendor = *service.vendor;
    if (vendor != app.settings().llmVendor) {
        // Model and address are emptied before the vendor changes, so no saved step pairs the new
        // vendor with the old one's values.
        write([](TarvishSettings& s) { s.llmModel.clear(); });
        write([](TarvishSettings& s) { s.llmBaseURL.clear(); });
        write([vendor](TarvishSettings& s) { s.llmVendor = vendor; });
    }
    // Switched last, once the vendor's fields are in place.
    write([](TarvishSettings& s) { s.provider = ProviderKind::openAICompatible; });
}

} // namespace tarvish::ServicePicker
