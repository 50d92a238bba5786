#pragma once

#include "TarvishCore/Rewrite/OpenRouterLogin.h"
#include "TarvishCore/Rewrite/Rewriter.h"
#include "TarvishCore/Support/Observers.h"

#include <memory>

namespace tarvish {

// What the cleanup-service page needs of the application model: the settings record (every write is
// saved and applied at once), the rewriter and its back-end, the routing service's catalogue, and the
// model's change announcements. All of it is used on the main thread.
class CleanupServiceApp : public OpenRouterLogin::App {
public:
    // The application's one rewriter, shared with the dictation path.
    virtual std::shared_ptr<Rewriter> rewriter() const = 0;
    // Starts the catalogue load once per process; a failed load may be started again.
    virtual void loadOpenRouterCatalog() = 0;
    // Told whenever the model announces a change: settings, stored keys, the back-end.
    [[nodiscard]] virtual Observers<>::Subscription observeChanges(Observers<>::Observer observer) = 0;
    // Told after a catalogue load replaced the routing service's models.
    [[nodiscard]] virtual Observers<>::Subscription observeOpenRouterModels(Observers<>::Observer observer) = 0;
};

} // namespace tarvish
