#pragma once

#include "TarvishCore/Rewrite/OpenRouterCatalog.h"
#include "TarvishCore/Support/Observers.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvish {

class CleanupServiceApp;

using CatalogModel = OpenRouterCatalog::Model;

// A model's name as the lists show it: without the " (free)" the catalogue appends.
std::string displayName(const CatalogModel& model);

// What 1,000 dictations of a model cost, as a price tag shows it.
struct PriceTagText {
    std::string text;
    bool free; // drawn in the ready colour; a price in the secondary ink
    bool operator==(const PriceTagText&) const = default;
};
PriceTagText priceTag(const CatalogModel& model);

// The model row of the routing service: the chosen model with its price, and the popover with the
// catalogue. The catalogue is a snapshot, replaced only when a load announces new models.
class OpenRouterModelPickerModel {
public:
    explicit OpenRouterModelPickerModel(CleanupServiceApp& app);

    const std::vector<CatalogModel>& models() const { return models_; }
    // The stored model, or the vendor's first model when none is stored.
    std::string current() const;
    // The catalogue's entry of the current model.
    std::optional<CatalogModel> currentModel() const;
    // The name of the current model, or its identifier when the catalogue does not list it.
    std::string buttonTitle() const;

    bool open() const { return open_; }
    void toggle();
    // Stores the model and closes the popover.
    void choose(const std::string& id);
    // The picker came on screen: load the catalogue once.
    void shown();

    [[nodiscard]] Observers<>::Subscription observe(Observers<>::Observer observer) {
        return changed_.add(std::move(observer));
    }

private:
    CleanupServiceApp& app_;
    std::vector<CatalogModel> models_;
    bool open_ = false;
    Observers<> changed_;
    Observers<>::Subscription catalogueWatch_;
};

// The searchable list of the popover: the recommended models, then all of them.
class OpenRouterModelListModel {
public:
    struct Group {
        std::string title;
        std::vector<CatalogModel> models;
    };

    OpenRouterModelListModel(std::function<const std::vector<CatalogModel>&()> models,
                             std::function<std::string()> current, std::function<void(const std::string&)> onChoose);

    const std::string& query() const { return query_; }
    void setQuery(std::string query);
    // Return in the search field: an identifier with a "/" is chosen as typed, even when not listed.
    void submit();

    // The preset's models in the preset's order, those the catalogue lists.
    std::vector<CatalogModel> recommended() const;
    // Nothing while the catalogue is empty (the list shows that it is loading).
    std::vector<Group> groups() const;
    // The groups as an empty query shows them.
    std::vector<Group> unfilteredGroups() const;
    bool loading() const { return models_().empty(); }
    bool isCurrent(const CatalogModel& model) const { return model.id == current_(); }

    const std::optional<std::string>& hovered() const { return hovered_; }
    void pointerEntered(const std::string& id);
    void pointerLeft(const std::string& id);
    void choose(const std::string& id);

    [[nodiscard]] Observers<>::Subscription observe(Observers<>::Observer observer) {
        return changed_.add(std::move(observer));
    }

private:
    bool matches(const CatalogModel& model) const;
    std::vector<Group> groupsMatching(const std::function<bool(const CatalogModel&)>& shown) const;

    std::function<const std::vector<CatalogModel>&()> models_;
    std::function<std::string()> current_;
    std::function<void(const std::string&)> onChoose_;
    std::string query_;
    std::optional<std::string> hovered_;
    Observers<> changed_;
};

} // namespace tarvish
