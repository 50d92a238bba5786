#pragma once

#include "TarvishCore/Platform/HTTPSession.h"
#include "TarvishCore/Rewrite/OpenRouterAuth.h"
#include "TarvishCore/Support/Executor.h"
#include "TarvishCore/Support/Lifetime.h"
#include "TarvishCore/Support/Observers.h"

#include <memory>
#include <optional>

namespace tarvish {

// The routing service's account figures for the stored key: the credit left and the free requests of
// today. Lives on the main thread; failures keep the last figures and are never reported.
class OpenRouterUsage {
public:
    OpenRouterUsage(MainThreadExecutor& main, std::shared_ptr<HTTPSession> session = OpenRouterAuth::session());
    ~OpenRouterUsage();

    const std::optional<double>& balance() const { return balance_; }
    const std::optional<OpenRouterAuth::KeyInfo>& info() const { return info_; }
    bool loading() const { return loading_; }

    // Fetches both figures at once with the stored key; does nothing without a key or while a refresh
    // runs. Returns at once.
    void refresh();

    // Told of every change of the figures or of `loading`.
    [[nodiscard]] Observers<>::Subscription observe(Observers<>::Observer observer) {
        return changed_.add(std::move(observer));
    }

private:
    struct Replies;
    void apply(const Replies& replies);

    MainThreadExecutor& main_;
    std::shared_ptr<HTTPSession> session_;
    std::optional<double> balance_;
    std::optional<OpenRouterAuth::KeyInfo> info_;
    bool loading_ = false;
    Lifetime lifetime_;
    Observers<> changed_;
};

} // namespace tarvish
