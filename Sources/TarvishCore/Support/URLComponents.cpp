/*
 * Splits a URI reference into its parts, joins them again, and converts the query to and from name
 * and value items. parse takes the scheme and authority off the front, then the fragment and query
 * off the back, and what is left is the path. The parts stay percent-encoded throughout:
 * queryItems decodes copies, and setQueryItems encodes what it stores. string joins the parts as
 * they stand, without checking their characters.
 */
#include "TarvishCore/Support/URLComponents.h"

#include <algorithm>

namespace tarvish {

namespace {

bool isAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelimiter(char c) { return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos; }

// Every character is unreserved, a sub-delimiter, one of `extra`, or part of a "%XX" escape.
bool consistsOf(std::string_view text, std::string_view extra) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text: "%20" passes, "%2" at the end does not.
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
            // The loop's own step passes the second digit.
            i += 2;
            continue;
        }
        if (!isUnreserved(c) && !isSubDelimiter(c) && extra.find(c) == std::string_view::npos) return false;
    }
    return true;
}

bool isScheme(std::string_view text) {
    return !text.empty() && isAlpha(text.front()) && std::all_of(text.begin(), text.end(), [](char c) {
        return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
    });
}

// Fills user, password, host and port from what stands between "//" and the path: "me:pw@host:80"
// gives "me", "pw", "host" and "80". On false some parts may be set already; parse then drops the
// whole result.
bool parseAuthority(std::string_view authority, URLComponents& components) {
    // The first "@" ends the user info; a second one is refused by the host or port check.
    if (std::size_t at = authority.find('@'); at != std::string_view::npos) {
        std::string_view userInfo = authority.substr(0, at);
        if (!consistsOf(userInfo, ":")) return false;
        std::size_t colon = userInfo.find(':');
        // Without a colon the count is npos and the whole user info is the user. Later colons
        // belong to the password.
        components.user = std::string(userInfo.substr(0, colon));
        if (colon != std::string_view::npos) components.password = std::string(userInfo.substr(colon + 1));
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::optional<std::string_view> port;
    // A bracketed address holds colons itself, so the port is looked for only after the "]".
    // "[::1]:8080" gives the host "[::1]", brackets included, and the port "8080".
    if (authority.starts_with('[')) {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos || !consistsOf(authority.substr(1, close - 1), ":")) return false;
        host = authority.substr(0, close + 1);
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            port = rest.substr(1);
        }
    } else if (std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        if (!consistsOf(host, "")) return false;
    } else if (!consistsOf(host, "")) {
        return false;
    }
    // An empty port passes and stays present, so "host:" keeps its colon when put back together.
    if (port && !std::all_of(port->begin(), port->end(), isDigit)) return false;
    components.host = std::string(host);
    if (port) components.port = std::string(*port);
    return true;
}

// Expects a character that isHex accepts. Setting bit 0x20 turns a capital into its small letter:
// "F" becomes "f", which gives 15.
int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    return (c | 0x20) - 'a' + 10;
}

// A "%XX" escape that is not well formed stays as written.
std::string percentDecoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            // "%41" gives 4 * 16 + 1 = 65, the letter "A".
            decoded += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

std::string queryEncoded(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    for (char c : text) {
        // "%" is not kept either, so text that looks like an escape survives decoding: "%41" is
        // written "%2541".
        const bool kept = isUnreserved(c) || std::string_view("!$'()*,;:@/?").find(c) != std::string_view::npos;
        if (kept) {
            encoded += c;
        } else {
            // Unsigned, as a negative char would shift to a negative index. The byte 0xC3 becomes
            // "%C3".
            const auto byte = static_cast<unsigned char>(c);
            encoded += '%';
            encoded += digits[byte >> 4];
            encoded += digits[byte & 0x0f];
        }
    }
    return encoded;
}

} // namespace

std::vector<URLQueryItem> URLComponents::queryItems() const {
    std::vector<URLQueryItem> items;
    if (!query || query->empty()) return items;
    std::string_view rest = *query;
    for (;;) {
        // Without a further "&" the piece runs to the end. Empty pieces count as items: "a=1&&b"
        // gives three, and a trailing "&" adds one with an empty name.
        const std::size_t end = std::min(rest.find('&'), rest.size());
        const std::string_view piece = rest.substr(0, end);
        const std::size_t equals = piece.find('=');
        // Split before decoding, so an escaped "=" or "&" stays part of its name or value. Only
        // the first "=" divides: "a=b=c" has the value "b=c".
        URLQueryItem item{percentDecoded(piece.substr(0, equals)), std::nullopt};
        if (equals != std::string_view::npos) item.value = percentDecoded(piece.substr(equals + 1));
        items.push_back(std::move(item));
        if (end == rest.size()) return items;
        rest.remove_prefix(end + 1);
    }
}

void URLComponents::setQueryItems(const std::vector<URLQueryItem>& items) {
    std::string encoded;
    for (const auto& item : items) {
        if (!encoded.empty()) encoded += '&';
        encoded += queryEncoded(item.name);
        if (item.value) encoded += "=" + queryEncoded(*item.value);
    }
    // An empty list leaves an empty query, not an absent one, and string then still writes "?".
    query = std::move(encoded);
}

std::optional<URLComponents> URLComponents::parse(std::string_view text) {
    URLComponents components;
    // The split of RFC 3986, appendix B; each part is then checked against its grammar.
    if (std::size_t colon = text.find_first_of(":/?#"); colon != std::string_view::npos && text[colon] == ':' &&
                                                          colon > 0) {
        if (!isScheme(text.substr(0, colon))) return std::nullopt;
        components.scheme = std::string(text.substr(0, colon));
        text.remove_prefix(colon + 1);
    }
    if (text.starts_with("//")) {
        text.remove_prefix(2);
        std::size_t end = std::min(text.find_first_of("/?#"), text.size());
        if (!parseAuthority(text.substr(0, end), components)) return std::nullopt;
        text.remove_prefix(end);
    }
    // Looked for before "?", since a fragment may hold one: "a#b?c" has the fragment "b?c" and no
    // query.
    if (std::size_t hash = text.find('#'); hash != std::string_view::npos) {
        std::string_view fragment = text.substr(hash + 1);
        if (!consistsOf(fragment, ":@/?")) return std::nullopt;
        components.fragment = std::string(fragment);
        text = text.substr(0, hash);
    }
    // The first "?" starts the query; later ones are part of it.
    if (std::size_t question = text.find('?'); question != std::string_view::npos) {
        std::string_view query = text.substr(question + 1);
        if (!consistsOf(query, ":@/?")) return std::nullopt;
        components.query = std::string(query);
        text = text.substr(0, question);
    }
    if (!consistsOf(text, ":@/")) return std::nullopt;
    // Without a scheme the first segment may not hold a colon (it would read as a scheme).
    if (!components.scheme && !components.host && text.substr(0, text.find('/')).find(':') != std::string_view::npos)
        return std::nullopt;
    components.path = std::string(text);
    return components;
}

std::optional<std::string> URLComponents::string() const {
    if (!host && (user || password || port)) return std::nullopt;
    // The path would run into the authority: "host" and "x" would read as "hostx".
    if (host && !path.empty() && !path.starts_with('/')) return std::nullopt;
    // The start of such a path would be read as an authority.
    if (!host && path.starts_with("//")) return std::nullopt;
    std::string result;
    if (scheme) result += *scheme + ":";
    if (host) {
        result += "//";
        // A password without a user is written as ":pw@", which parse reads back with an empty
        // user.
        if (user || password) {
            result += user.value_or("");
            if (password) result += ":" + *password;
            result += "@";
        }
        result += *host;
        if (port) result += ":" + *port;
    }
    result += path;
    // Present but empty still writes the "?", so parsed text comes back unchanged.
    if (query) result += "?" + *query;
    if (fragment) result += "#" + *fragment;
    return result;
}

} // namespace tarvish
