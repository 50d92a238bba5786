/*
 * Reads the routing service's model list into two process-wide tables: the models to offer and the
 * lowest effort of those that must reason. update() parses a reply without holding the lock and
 * takes it only to store the results. models() and lowestEffort() read under the same lock and
 * return copies, so callers hold nothing that a later update could change.
 */
#include "TarvishCore/Rewrite/OpenRouterCatalog.h"

#include "TarvishCore/Support/JSONMembers.h"
#include "TarvishCore/Support/UnicodeText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <mutex>
#include <optional>

namespace tarvish {

namespace {

using nlohmann::json;

struct State {
    std::mutex lock;
    std::vector<OpenRouterCatalog::Model> catalog;
    // Known before any model list is loaded, so that the first request already works.
    std::map<std::string, std::string> lowest{{"anthropic/claude-sonnet-5.5", "low"}};
};

// Constructed on first use, so the tables are ready even for a caller that runs during static
// initialisation.
State& state() {
    static State shared;
    return shared;
}

// Efforts a reasoning model may be asked for, lowest first ("none" is never one of them).
constexpr std::array<std::string_view, 6> reasoningEfforts{"minimal", "low", "medium", "high", "xhigh", "max"};

// A price: a text holding a decimal number of at least 0.
std::optional<double> price(const json& pricing, std::string_view key) {
    auto text = JSONMembers::string(pricing, key);
    if (!text) return std::nullopt;
    double value = 0;
    const char* end = text->data() + text->size();
    auto [stop, error] = std::from_chars(text->data(), end, value);
    // The whole text has to be the number: "0.5 USD" stops early and is refused. The negated
    // comparison turns away NaN as well as negative prices, because NaN compares false with
    // everything.
    if (error != std::errc() || stop != end || !(value >= 0)) return std::nullopt;
    return value;
}

std::optional<OpenRouterCatalog::Model> usableModel(const json& entry) {
    auto id = JSONMembers::string(entry, "id");
    const json* pricing = JSONMembers::object(entry, "pricing");
    if (!id || !pricing) return std::nullopt;
    auto input = price(*pricing, "prompt");
    auto output = price(*pricing, "completion");
    // A model without both prices is left out, as its cost could not be shown. A price of "0" is
    // valid and marks a free model.
    if (!input || !output) return std::nullopt;

    const json* architecture = JSONMembers::object(entry, "architecture");
    if (!architecture || architecture->empty()) return std::nullopt;
    // The output has to be text and nothing else: a model listing both "text" and "image" is
    // dropped, and so is one without the list.
    if (JSONMembers::strings(*architecture, "output_modalities") != std::vector<std::string>{"text"})
        return std::nullopt;
    // Input is treated more loosely: further kinds beside text are fine, and a missing list is
    // taken to include text.
    if (auto inputs = JSONMembers::strings(*architecture, "input_modalities"))
        if (std::find(inputs->begin(), inputs->end(), "text") == inputs->end()) return std::nullopt;

    return OpenRouterCatalog::Model{*id, JSONMembers::string(entry, "name").value_or(*id), *input, *output};
}

// The lowest effort of every model that always reasons; a later entry of an identifier wins.
std::map<std::string, std::string> mandatoryReasoning(const json& data) {
    std::map<std::string, std::string> efforts;
    for (const json& entry : data) {
        auto id = JSONMembers::string(entry, "id");
        const json* reasoning = JSONMembers::object(entry, "reasoning");
        // An optional compares unequal to true when it is empty, so a missing "mandatory" skips
        // the entry just as false does.
        if (!id || !reasoning || JSONMembers::boolean(*reasoning, "mandatory") != true) continue;
        const std::vector<std::string> supported =
            JSONMembers::strings(*reasoning, "supported_efforts").value_or(std::vector<std::string>{});
        // Searches in the order of the effort table, not of the reply: a model supporting "high"
        // and "low" gives "low". When it lists none of the known efforts, "low" is used.
        auto lowest = std::find_if(reasoningEfforts.begin(), reasoningEfforts.end(), [&](std::string_view effort) {
            return std::find(supported.begin(), supported.end(), effort) != supported.end();
        });
        efforts[*id] = lowest == reasoningEfforts.end() ? "low" : std::string(*lowest);
    }
    return efforts;
}

} // namespace

std::vector<OpenRouterCatalog::Model> OpenRouterCatalog::models() {
    auto& shared = state();
    std::lock_guard guard(shared.lock);
    return shared.catalog;
}

std::size_t OpenRouterCatalog::update(std::string_view reply) {
    const auto document = JSONMembers::parse(reply);
    const json* data = document ? JSONMembers::objects(*document, "data") : nullptr;
    if (!data) return 0;

    std::vector<Model> catalog = parseModels(*data);
    auto& shared = state();
    {
        std::lock_guard guard(shared.lock);
        shared.catalog = std::move(catalog);
    }
    const std::map<std::string, std::string> efforts = mandatoryReasoning(*data);
    {
        std::lock_guard guard(shared.lock);
        // Merges instead of replacing: the built-in entry and those of earlier lists stay unless
        // this reply names the same model. Only the catalog is replaced as a whole.
        for (const auto& [id, effort] : efforts) shared.lowest[id] = effort;
    }
    return efforts.size();
}

std::string OpenRouterCatalog::lowestEffort(const std::string& model) {
    auto& shared = state();
    std::lock_guard guard(shared.lock);
    auto found = shared.lowest.find(model);
    return found == shared.lowest.end() ? "none" : found->second;
}

std::vector<OpenRouterCatalog::Model> OpenRouterCatalog::parseModels(const json& data) {
    std::vector<Model> models;
    for (const json& entry : data)
        if (auto model = usableModel(entry)) models.push_back(std::move(*model));
    // Sorting by locale can treat different names as equal, and a stable sort then keeps the order
    // of the reply.
    std::stable_sort(models.begin(), models.end(), [](const Model& a, const Model& b) {
        return UnicodeText::localizedCaseInsensitiveCompare(a.name, b.name) < 0;
    });
    return models;
}

} // namespace tarvish
