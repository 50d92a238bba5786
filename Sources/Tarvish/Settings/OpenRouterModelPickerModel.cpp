/*
 * Holds the state behind the picker button and its popover list, without any widgets.
 * OpenRouterModelPickerModel keeps a copy of the catalogue and the open flag, and reads and writes
 * the chosen model in the app's settings. OpenRouterModelListModel keeps the query and the hovered
 * row, and reaches the catalogue, the current choice and the act of choosing through callbacks.
 * Each announces its changes through its own changed_.
 */
#include "Tarvish/Settings/OpenRouterModelPickerModel.h"

#include "Tarvish/Settings/CleanupServiceApp.h"
#include "TarvishCore/Rewrite/LLMPreset.h"
#include "TarvishCore/Storage/TarvishSettings.h"
#include "TarvishCore/Support/Localization.h"
#include "TarvishCore/Support/UnicodeText.h"

#include <algorithm>

namespace tarvish {

std::string displayName(const CatalogModel& model) {
    static const std::string suffix = " (free)";
    std::string name = model.name;
    // After an erase the search goes on from the same position, so every occurrence is removed and
    // not only one at the end: "Name (free)" becomes "Name".
    for (auto at = name.find(suffix); at != std::string::npos; at = name.find(suffix, at)) name.erase(at, suffix.size());
    return name;
}

PriceTagText priceTag(const CatalogModel& model) {
    if (model.isFree()) return {L10n::tr("免费"), true};
    const double cost = model.costPer1000Dictations();
    // Larger costs get fewer decimals: 0.42 uses two, 3.1 one and 12 none. The limits lie just
    // below 1 and 10, so a cost that would round up to those already takes the shorter form, as
    // 9.97 does.
    const std::string amount = "$" + L10n::decimal(cost, cost < 0.995 ? 2 : cost < 9.95 ? 1 : 0);
    return {"≈ " + amount + L10n::tr(" / 千次"), false};
}

OpenRouterModelPickerModel::OpenRouterModelPickerModel(CleanupServiceApp& app)
    : app_(app), models_(OpenRouterCatalog::models()), catalogueWatch_(app.observeOpenRouterModels([this] {
          // The copy is replaced before observers are told, so they read the new models.
          models_ = OpenRouterCatalog::models();
          changed_.notify();
      })) {}

std::string OpenRouterModelPickerModel::current() const {
    const std::string& stored = app_.settings().llmModel;
    return stored.empty() ? preset(LLMVendor::openrouter).defaultModel() : stored;
}

std::optional<CatalogModel> OpenRouterModelPickerModel::currentModel() const {
    const std::string id = current();
    const auto found = std::find_if(models_.begin(), models_.end(), [&](const CatalogModel& m) { return m.id == id; });
    // A stored identifier may be missing from the catalogue, since it can be typed by hand or the
    // catalogue may still be empty.
    if (found == models_.end()) return std::nullopt;
    return *found;
}

std::string OpenRouterModelPickerModel::buttonTitle() const {
    const auto model = currentModel();
    return model ? displayName(*model) : current();
}

void OpenRouterModelPickerModel::toggle() {
    open_ = !open_;
    changed_.notify();
}

void OpenRouterModelPickerModel::choose(const std::string& id) {
    // Settings are replaced as a whole record, so the present one is copied and only the model is
    // changed.
    TarvishSettings settings = app_.settings();
    settings.llmModel = id;
    app_.setSettings(settings);
    open_ = false;
    changed_.notify();
}

void OpenRouterModelPickerModel::shown() { app_.loadOpenRouterCatalog(); }

OpenRouterModelListModel::OpenRouterModelListModel(std::function<const std::vector<CatalogModel>&()> models,
                                                   std::function<std::string()> current,
                                                   std::function<void(const std::string&)> onChoose)
    : models_(std::move(models)), current_(std::move(current)), onChoose_(std::move(onChoose)) {}

void OpenRouterModelListModel::setQuery(std::string query) {
    query_ = std::move(query);
    changed_.notify();
}

void OpenRouterModelListModel::submit() {
    const std::string id(UnicodeText::trimmingWhitespace(query_));
    // Text without a slash is treated as a search only: nothing is chosen and the query stays.
    if (id.find('/') == std::string::npos) return;
    setQuery({});
    onChoose_(id);
}

std::vector<CatalogModel> OpenRouterModelListModel::recommended() const {
    std::vector<CatalogModel> found;
    const auto& all = models_();
    // Walking the preset and not the catalogue keeps the preset's order; identifiers the catalogue
    // lacks are skipped.
    for (const auto& id : preset(LLMVendor::openrouter).models) {
        const auto model = std::find_if(all.begin(), all.end(), [&](const CatalogModel& m) { return m.id == id; });
        if (model != all.end()) found.push_back(*model);
    }
    return found;
}

bool OpenRouterModelListModel::matches(const CatalogModel& model) const {
    // Surrounding spaces and letter case do not count, so " GPT " finds any name or identifier
    // containing "gpt". Only spaces match everything.
    const std::string query(UnicodeText::trimmingWhitespace(query_));
    if (query.empty()) return true;
    const std::string needle = UnicodeText::lowercased(query);
    return UnicodeText::lowercased(model.name).find(needle) != std::string::npos ||
           UnicodeText::lowercased(model.id).find(needle) != std::string::npos;
}

std::vector<OpenRouterModelListModel::Group> OpenRouterModelListModel::groups() const {
    return groupsMatching([this](const CatalogModel& model) { return matches(model); });
}

std::vector<OpenRouterModelListModel::Group> OpenRouterModelListModel::unfilteredGroups() const {
    return groupsMatching([](const CatalogModel&) { return true; });
}

std::vector<OpenRouterModelListModel::Group>
OpenRouterModelListModel::groupsMatching(const std::function<bool(const CatalogModel&)>& shown) const {
    const auto& all = models_();
    if (all.empty()) return {};
    const auto matching = [&shown](std::vector<CatalogModel> models) {
        std::erase_if(models, [&shown](const CatalogModel& model) { return !shown(model); });
        return models;
    };
    std::vector<Group> groups;
    if (auto picks = matching(recommended()); !picks.empty()) groups.push_back({L10n::tr("推荐"), std::move(picks)});
    // The title counts the whole catalogue, not the matches. This group is added even when nothing
    // matches, so a catalogue with models always gives one or two groups with this one last, which
    // the list's filter() relies on.
    groups.push_back({L10n::tr("全部 ") + std::to_string(all.size()) + L10n::tr(" 个模型"), matching(all)});
    return groups;
}

void OpenRouterModelListModel::pointerEntered(const std::string& id) {
    hovered_ = id;
    changed_.notify();
}

// Moving from row A to row B may report B entered and then A left; hovered_ is B by then, so the
// late report changes nothing.
void OpenRouterModelListModel::pointerLeft(const std::string& id) {
    // Entering the next row may come before leaving the last one.
    if (hovered_ != id) return;
    hovered_.reset();
    changed_.notify();
}

void OpenRouterModelListModel::choose(const std::string& id) {
    // Cleared first, because the callback may close the list this model belongs to.
    setQuery({});
    onChoose_(id);
}

} // namespace tarvish
