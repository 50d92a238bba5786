#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarvish {

// What the system knows of the routing service's models: the usable ones for the model picker, and
// the lowest reasoning effort of those that cannot run without reasoning. Process-wide; one lock
// guards both tables.
class OpenRouterCatalog {
public:
    struct Model {
        std::string id;
        std::string name; // the identifier when the service gives no name
        double input = 0; // price of one prompt token
        double output = 0; // price of one completion token

        bool isFree() const { return input == 0 && output == 0; }
        // 1,000 dictations of 2,400 prompt and 60 completion tokens each.
        double costPer1000Dictations() const { return (input * 2400 + output * 60) * 1000; }

        bool operator==(const Model&) const = default;
    };

    // Where the model list is fetched.
    static constexpr const char* modelsURL = "https://openrouter.ai/api/v1/models";

    // The usable models of the last list, sorted by name; empty until a list was loaded.
    static std::vector<Model> models();

    // Takes the model-list reply: replaces the catalog and adds the reasoning models it lists to the
    // effort table. Returns how many distinct models of the reply require reasoning; a reply without a
    // list of models changes nothing and returns 0.
    static std::size_t update(std::string_view reply);

    // The lowest reasoning effort a model accepts when its reasoning cannot be switched off; "none" for
    // every other model (exact, case-sensitive identifiers).
    static std::string lowestEffort(const std::string& model);

    // The priced text-in, text-out models among `data` (a list of model objects), sorted by name in the
    // user's locale ignoring case; models whose names sort equal keep their order.
    static std::vector<Model> parseModels(const nlohmann::json& data);
};

} // namespace tarvish
