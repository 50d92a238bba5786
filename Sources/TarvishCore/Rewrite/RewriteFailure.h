#pragma once

#include <exception>
#include <string>

namespace tarvish {

// Why a dictation's text was not cleaned up, carried as a value from the pipeline to the HUD: the
// message shown is chosen by kind, never by comparing texts, so neither a reworded text nor the
// interface language can pick the wrong one.
struct RewriteFailure {
    enum class Kind {
        offline,       // no network: the service was not asked
        http,          // a status other than 200, or a 200 reply that cannot be read
        network,       // the transfer failed
        timeout,       // the transfer timed out
        notConfigured, // no back-end, or its address is not https
        refused,       // the service declined to answer
        emptyReply,    // a command's reply held no text
        partial,       // some pieces of a long text kept their recognised text
        other,         // any other error; the description says what
    };

    Kind kind = Kind::other;
    int status = 0;          // the HTTP status of `http`
    bool dailyLimit = false; // a 429 that says the day's quota is used up
    std::string description; // localised, shown to the user

    // The failure of a request: a RewriteError keeps its kind, any other error is `other`.
    static RewriteFailure of(const std::exception& error);
    static RewriteFailure offline();
    static RewriteFailure emptyReply();
    static RewriteFailure partial();

    bool operator==(const RewriteFailure&) const = default;
};

} // namespace tarvish
