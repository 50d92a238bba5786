#include "TarvishCore/Rewrite/OpenRouterCatalog.h"

#include <map>
#include <mutex>

namespace tarvish {

namespace {

struct State {
    std::mutex lock;
    // Known before any model list is loaded, so that the first request already works.
    std::map<std::string, std::string> lowest{{"anthropic/claude-sonnet-5.5", "low"}};
};

State& state() {
    static State shared;
    return shared;
}

} // namespace

std::string OpenRouterCatalog::lowestEffort(const std::string& model) {
    auto& shared = state();
    std::lock_guard guard(shared.lock);
    auto found = shared.lowest.find(model);
    return found == shared.lowest.end() ? "none" : found->second;
}

} // namespace tarvish
