#pragma once

#include "TarvishCore/Rewrite/LLMVendor.h"

#include <optional>
#include <string>
#include <vector>

namespace tarvish {

class CleanupServiceApp;
struct TarvishSettings;

// The service picker of the cleanup-service page: Claude or one of the chat-completions vendors.
namespace ServicePicker {

// Claude when `vendor` is absent.
struct Service {
    std::optional<LLMVendor> vendor;

    static Service claude() { return {}; }
    static Service of(LLMVendor vendor) { return {vendor}; }
    bool operator==(const Service&) const = default;
};

struct Row {
    Service service;
    std::string title;
    std::string badge;      // the name of the service's mark
    bool badgeIsTemplate;   // drawn in the text colour
};

// Claude first, then the vendors in their display order.
std::vector<Row> rows();
// What the picker shows for these settings.
Service current(const TarvishSettings& settings);
// Writes the choice one field at a time; another vendor drops the model and address of the last one.
void choose(CleanupServiceApp& app, const Service& service);

} // namespace ServicePicker

} // namespace tarvish
