#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvish {

// An absolute URL (one with a scheme), parsed into its components. The text is kept as given, so
// that what the user typed is what is sent.
class URL {
public:
    // Nothing unless the text is an absolute URL with a scheme (no guessing, no surrounding blanks).
    static std::optional<URL> parse(std::string_view text);

    const std::string& text() const { return text_; }
    // The scheme exactly as written, letter case included.
    const std::string& scheme() const { return scheme_; }
    const std::string& host() const { return host_; }
    const std::optional<std::string>& user() const { return user_; }
    const std::optional<std::string>& password() const { return password_; }
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }
    const std::string& path() const { return path_; }

    // The URL with `component` added to its path, after a "/" unless the path already ends in one.
    URL appendingPathComponent(std::string_view component) const;

    bool operator==(const URL& other) const { return text_ == other.text_; }

private:
    std::string text_, scheme_, host_, path_;
    std::optional<std::string> user_, password_, query_, fragment_;
};

} // namespace tarvish
