#pragma once

// What the dictation tests into applications of the system's (a browser, a terminal) share: a clean-up
// service over loopback HTTPS whose replies the test writes, and the desktop's keyboard layout.

#include "Tarvish/DesktopDictation.h"
#include "Tarvish/KeyboardLayout.h"

#include "Support/LoopbackHTTPSServer.h"
#include "TarvishCore/Rewrite/Rewriter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>
#include <string>

namespace tarvish::testing {

// A relay of the language-model service on 127.0.0.1 that answers every clean-up with `reply`.
class CleanupService {
public:
    CleanupService()
        : server_([this](const StandInRequest&) {
              StandInReply answer;
              std::lock_guard lock(mutex_);
              answer.body = nlohmann::json{{"content", nlohmann::json::array({{{"type", "text"}, {"text", reply_}}})},
                                           {"usage", {{"input_tokens", 10}, {"output_tokens", 3}}}}
                                .dump();
              return answer;
          }) {}

    std::shared_ptr<Rewriter> rewriter() const {
        auto session = HTTPSession::make(server_.trustingConfiguration(Rewriter::sessionConfiguration()));
        return std::make_shared<Rewriter>(ProxyBackend{*URL::parse(server_.url("/relay")), "relay-token-55"},
                                          RewriteModel::haiku, session);
    }

    // Every dictation of `desktop` is cleaned up from now on, into `reply`; its words are the user's
    // terms, so that the reply is taken for what was said.
    void answer(DesktopDictation& desktop, const std::string& reply) {
        {
            std::lock_guard lock(mutex_);
            reply_ = reply;
        }
        desktop.app.current.provider = ProviderKind::proxy;
        desktop.app.backend = true;
        desktop.app.current.dictionary = {reply};
        // The watch for edits that a cleaned-up dictation starts would outlive the test's dictation
        // pieces, which end with the test.
        desktop.app.current.learnFromEdits = false;
    }

private:
    mutable std::mutex mutex_;
    std::string reply_;
    LoopbackHTTPSServer server_;
};

} // namespace tarvish::testing
