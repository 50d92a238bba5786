#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvish {

// One "name=value" piece of a query, decoded.
struct URLQueryItem {
    std::string name;
    std::optional<std::string> value; // absent for a piece without "="

    bool operator==(const URLQueryItem&) const = default;
};

// The parts of a URI reference (RFC 3986), each kept in its percent-encoded form as written.
// Parsing is strict: a text with a character the grammar does not allow is not a URL.
struct URLComponents {
    std::optional<std::string> scheme;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> host;  // present exactly when the reference has an authority ("//")
    std::optional<std::string> port;  // the digits after the host's colon
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    static std::optional<URLComponents> parse(std::string_view text);

    // The reference put back together; nothing when the parts cannot form one (a user or port
    // without a host, a path that does not start with "/" after a host, or one starting with "//"
    // without a host).
    std::optional<std::string> string() const;

    // The query split at "&" into items, names and values percent-decoded ("+" stays "+"); empty
    // without a query or with an empty one.
    std::vector<URLQueryItem> queryItems() const;
    // Sets the query to the items in order. In names and values every character that a query does not
    // allow is percent-encoded, and so are "&", "=" and "+", which would change how the query is read.
    void setQueryItems(const std::vector<URLQueryItem>& items);

    bool operator==(const URLComponents&) const = default;
};

} // namespace tarvish
