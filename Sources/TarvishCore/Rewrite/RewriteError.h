#pragma once

#include "TarvishCore/Support/UserFacingError.h"

#include <string>

namespace tarvish {

// Why a language-model request failed; the description is the localised text shown to the user.
class RewriteError : public UserFacingError {
public:
    enum class Kind {
        http,          // a status other than 200, or a 200 reply that cannot be read
        network,       // the transfer failed for another reason than a timeout or a cancellation
        timeout,       // the transfer timed out
        notConfigured, // no back-end, or its address is not https
        refused,       // the service declined to answer
    };

    // `message` is already cleared of secrets and at most 200 characters.
    static RewriteError http(int status, const std::string& message);
    static RewriteError network(const std::string& message);
    static RewriteError timeout(const std::string& message);
    static RewriteError notConfigured();
    static RewriteError refused();

    Kind kind() const { return kind_; }
    int status() const { return status_; }
    const std::string& message() const { return message_; }

    // A 429 that says the day's quota is used up, not that requests come too fast.
    bool isDailyLimit() const;

    bool operator==(const RewriteError& other) const {
        return kind_ == other.kind_ && status_ == other.status_ && message_ == other.message_;
    }

private:
    RewriteError(Kind kind, int status, std::string message);

    Kind kind_;
    int status_;
    std::string message_;
};

} // namespace tarvish
