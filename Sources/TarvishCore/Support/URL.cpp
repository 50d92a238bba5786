#include "TarvishCore/Support/URL.h"

#include "TarvishCore/Support/URLComponents.h"

namespace tarvish {

std::optional<URL> URL::parse(std::string_view text) {
    auto components = URLComponents::parse(text);
    if (!components || !components->scheme) return std::nullopt;
    URL url;
    url.text_ = std::string(text);
    url.scheme_ = *components->scheme;
    url.host_ = components->host.value_or("");
    url.path_ = components->path;
    url.user_ = components->user;
    url.password_ = components->password;
    url.query_ = components->query;
    url.fragment_ = components->fragment;
    return url;
}

URL URL::appendingPathComponent(std::string_view component) const {
    URLComponents components = *URLComponents::parse(text_);
    if (!components.path.ends_with('/')) components.path += '/';
    components.path += component;
    // A path after a host starts with "/" now, so the parts always form a URL again.
    return *parse(*components.string());
}

} // namespace tarvish
