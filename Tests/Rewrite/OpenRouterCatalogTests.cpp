// The catalog is process-wide: every test uses model identifiers of its own.
#include "TarvishCore/Rewrite/OpenRouterCatalog.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tarvish;
using nlohmann::json;

namespace {

// An entry that passes the catalog's filter as it stands; each test then spoils one part of it.
// Prices are strings by default, and taken as json so that a test can pass a number instead.
json textModel(const std::string& id, const std::string& name, json prompt = "0.000001", json completion = "0.000002") {
    return {{"id", id},
            {"name", name},
            {"pricing", {{"prompt", std::move(prompt)}, {"completion", std::move(completion)}}},
            {"architecture", {{"input_modalities", {"text"}}, {"output_modalities", {"text"}}}}};
}

// Keeps the order of the models, so comparing the result checks sorting as well as filtering.
std::vector<std::string> ids(const std::vector<OpenRouterCatalog::Model>& models) {
    std::vector<std::string> result;
    for (const auto& model : models) result.push_back(model.id);
    return result;
}

// Has no name, prices or architecture, so it can teach an effort but never enters the catalog.
json reasoning(const std::string& id, json reasoningMember) {
    return {{"id", id}, {"reasoning", std::move(reasoningMember)}};
}

} // namespace

TEST(OpenRouterCatalog, ParseModelsKeepsPricedTextModels) {
    json data = json::array();
    data.push_back(textModel("free", "Free", "0", "0"));
    data.push_back(textModel("negative", "Negative", "-0.1", "0"));
    // Prices must be strings: the same amounts given as JSON numbers drop the model.
    data.push_back(textModel("numbers", "Numbers", 0.000001, 0.000002));
    data.push_back(textModel("unparsable", "Unparsable", "cheap", "0"));
    auto twoOutputs = textModel("two-outputs", "Two outputs");
    // The output must be text alone, while the input need only include text, as "images-too"
    // shows.
    twoOutputs["architecture"]["output_modalities"] = {"text", "image"};
    data.push_back(twoOutputs);
    auto imagesToo = textModel("images-too", "Images too");
    imagesToo["architecture"]["input_modalities"] = {"text", "image"};
    data.push_back(imagesToo);
    auto noTextInput = textModel("no-text-input", "No text input");
    noTextInput["architecture"]["input_modalities"] = {"audio"};
    data.push_back(noTextInput);
    auto noInputs = textModel("no-inputs", "No inputs");
    // A missing list of inputs is accepted. Without an architecture, or with an empty one, the
    // outputs are unknown too and the model is dropped.
    noInputs["architecture"].erase("input_modalities");
    data.push_back(noInputs);
    auto noArchitecture = textModel("no-architecture", "No architecture");
    noArchitecture.erase("architecture");
    data.push_back(noArchitecture);
    auto emptyArchitecture = textModel("empty-architecture", "Empty architecture");
    emptyArchitecture["architecture"] = json::object();
    data.push_back(emptyArchitecture);
    auto noName = textModel("b-unnamed", "");
    noName.erase("name");
    data.push_back(noName);
    data.push_back({{"name", "no id"}, {"pricing", {{"prompt", "0"}, {"completion", "0"}}}});

    const auto models = OpenRouterCatalog::parseModels(data);
    // Sorted by name without regard to case. By plain byte order "b-unnamed" would come last,
    // after the names with capitals; its name is its identifier, since it has none of its own.
    EXPECT_EQ(ids(models), (std::vector<std::string>{"b-unnamed", "free", "images-too", "no-inputs"}));
    EXPECT_EQ(models[0].name, "b-unnamed");
    EXPECT_TRUE(models[1].isFree());
    EXPECT_FALSE(models[2].isFree());
    EXPECT_EQ(models[2].input, 0.000001);
    EXPECT_EQ(models[2].output, 0.000002);
}

TEST(OpenRouterCatalog, SortsByNameIgnoringCaseAndKeepsTheOrderOfEqualNames) {
    // Braces around json objects make an array, as nlohmann builds an object only from pairs that
    // start with a string. "Alpha" and "alpha" are equal names, so "upper" stays before "lower" as
    // in the input.
    const json data = {textModel("z", "zeta"), textModel("upper", "Alpha"), textModel("b", "beta"),
                       textModel("lower", "alpha")};
    EXPECT_EQ(ids(OpenRouterCatalog::parseModels(data)), (std::vector<std::string>{"upper", "lower", "b", "z"}));
}

TEST(OpenRouterCatalog, PriceOfAThousandDictations) {
    const OpenRouterCatalog::Model model{"m", "M", 0.000001, 0.000004};
    // 2.64 for 1000 is 0.00264 a dictation, or 2640 times the input price, with output priced at
    // four times input. The tolerance is for prices that have no exact double.
    EXPECT_NEAR(model.costPer1000Dictations(), 2.64, 1e-12);
}

TEST(OpenRouterCatalog, UpdateReplacesTheCatalogAndLearnsMandatoryReasoning) {
    json data = {
        textModel("catalog/text", "Text"),
        reasoning("catalog/none-high-low", {{"mandatory", true}, {"supported_efforts", {"none", "high", "low"}}}),
        reasoning("catalog/only-none", {{"mandatory", true}, {"supported_efforts", {"none"}}}),
        reasoning("catalog/xhigh", {{"mandatory", true}, {"supported_efforts", {"xhigh"}}}),
        reasoning("catalog/unlisted", {{"mandatory", true}}),
        reasoning("catalog/optional", {{"mandatory", false}, {"supported_efforts", {"minimal"}}}),
        reasoning("catalog/twice", {{"mandatory", true}, {"supported_efforts", {"medium"}}}),
        reasoning("catalog/twice", {{"mandatory", true}, {"supported_efforts", {"max"}}}),
    };
    // Not text-only, so not in the catalog, but its reasoning still counts.
    auto image = textModel("catalog/image-reasoner", "Image");
    // Replaces the text output, which keeps the model out of the catalog.
    image["architecture"]["output_modalities"] = {"image"};
    image["reasoning"] = {{"mandatory", true}, {"supported_efforts", {"minimal", "low"}}};
    data.push_back(image);

    // The count is of distinct models whose reasoning is mandatory, not of catalog entries:
    // none-high-low, only-none, xhigh, unlisted, twice (once for its two entries) and
    // image-reasoner make 6. The optional one and the plain text model do not count.
    EXPECT_EQ(OpenRouterCatalog::update(json{{"data", data}}.dump()), 6u);
    EXPECT_EQ(ids(OpenRouterCatalog::models()), (std::vector<std::string>{"catalog/text"}));
    // The lowest effort is found by rank, not by place in the list: "low" is chosen though "high"
    // comes first. "none" is passed over, as mandatory reasoning cannot be turned off; if nothing
    // else is listed, or no list is given, "low" is assumed.
    EXPECT_EQ(OpenRouterCatalog::lowestEffort("catalog/none-high-low"), "low");
    EXPECT_EQ(OpenRouterCatalog::lowestEffort("catalog/only-none"), "low");
    EXPECT_EQ(OpenRouterCatalog::lowestEffort("catalog/xhigh"), "xhigh");
    EXPECT_EQ(OpenRouterCatalog::lowestEffort("catalog/unlisted"), "low");
    EXPECT_EQ(OpenRouterCatalog::lowestEffort("catalog/optional"), "none");
    // Of two entries with the same identifier the later one holds, even though "max" is above
    // "medium".
    EXPECT_EQ(OpenRouterCatalog::lowestEffort("catalog/twice"), "max");
    EXPECT_EQ(OpenRouterCatalog::lowestEffort("catalog/image-reasoner"), "minimal");
    // Identifiers are matched by exact case; an unknown one gets "none", the same answer as a
    // model whose reasoning is optional.
    EXPECT_EQ(OpenRouterCatalog::lowestEffort("Catalog/xhigh"), "none");

    // A later list keeps what it does not mention and replaces the catalog whole.
    EXPECT_EQ(OpenRouterCatalog::update(json{{"data", json::array({textModel("catalog/other", "Other")})}}.dump()), 0u);
    EXPECT_EQ(ids(OpenRouterCatalog::models()), (std::vector<std::string>{"catalog/other"}));
    // Learned efforts add up over updates, unlike the models, which are replaced.
    EXPECT_EQ(OpenRouterCatalog::lowestEffort("catalog/xhigh"), "xhigh");
    // Known although no list so far has named it; the update below shows that a learned effort
    // overrides this one.
    EXPECT_EQ(OpenRouterCatalog::lowestEffort("anthropic/claude-sonnet-5.5"), "low");

    const json sonnet =
        reasoning("anthropic/claude-sonnet-5.5", {{"mandatory", true}, {"supported_efforts", {"minimal", "low"}}});
    EXPECT_EQ(OpenRouterCatalog::update(json{{"data", json::array({sonnet})}}.dump()), 1u);
    EXPECT_EQ(OpenRouterCatalog::lowestEffort("anthropic/claude-sonnet-5.5"), "minimal");
    // A well-formed list with no usable model still empties the catalog. Only a reply that cannot
    // be read leaves it alone, as the next test shows.
    EXPECT_TRUE(OpenRouterCatalog::models().empty());
}

TEST(OpenRouterCatalog, UnusableReplyChangesNothing) {
    const json data = {textModel("unusable/kept", "Kept"),
                       reasoning("unusable/reasoner", {{"mandatory", true}, {"supported_efforts", {"high"}}})};
    // Gives the catalog a known state first, as it may hold what an earlier test left. Without
    // this the checks below would have nothing to compare with.
    ASSERT_EQ(OpenRouterCatalog::update(json{{"data", data}}.dump()), 1u);
    // The reply must be an object whose "data" is an array of objects. In the last one a single
    // element that is no object rejects the whole list, so the good entry beside it does not
    // replace the catalog.
    for (const std::string reply : {"not json", "[]", R"({"models": []})", R"({"data": {"id": "x"}})",
                                    R"({"data": [{"id": "x"}, 3]})"}) {
        EXPECT_EQ(OpenRouterCatalog::update(reply), 0u) << reply;
        EXPECT_EQ(ids(OpenRouterCatalog::models()), (std::vector<std::string>{"unusable/kept"})) << reply;
    }
    // Efforts learned before survive the unusable replies as well.
    EXPECT_EQ(OpenRouterCatalog::lowestEffort("unusable/reasoner"), "high");
}
