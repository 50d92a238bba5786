#pragma once

#include <string>

namespace tarvish {

// What the system knows of the routing service's models. Process-wide and guarded by one lock.
class OpenRouterCatalog {
public:
    // The lowest reasoning effort a model accepts when its reasoning cannot be switched off; "none" for
    // every other model (exact, case-sensitive identifiers).
    static std::string lowestEffort(const std::string& model);
};

} // namespace tarvish
