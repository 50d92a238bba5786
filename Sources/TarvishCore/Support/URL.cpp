#include "TarvishCore/Support/URL.h"

#include <curl/curl.h>

#include <memory>

namespace tarvish {

namespace {

using Handle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

std::optional<std::string> part(CURLU* handle, CURLUPart which) {
    char* value = nullptr;
    if (curl_url_get(handle, which, &value, 0) != CURLUE_OK || !value) return std::nullopt;
    std::string text(value);
    curl_free(value);
    return text;
}

} // namespace

std::optional<URL> URL::parse(std::string_view text) {
    const std::string input(text);
    const auto colon = input.find(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    Handle handle(curl_url(), &curl_url_cleanup);
    if (!handle) return std::nullopt;
    if (curl_url_set(handle.get(), CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    URL url;
    url.text_ = input;
    url.scheme_ = input.substr(0, colon);
    url.host_ = part(handle.get(), CURLUPART_HOST).value_or("");
    url.path_ = part(handle.get(), CURLUPART_PATH).value_or("");
    url.user_ = part(handle.get(), CURLUPART_USER);
    url.password_ = part(handle.get(), CURLUPART_PASSWORD);
    url.query_ = part(handle.get(), CURLUPART_QUERY);
    url.fragment_ = part(handle.get(), CURLUPART_FRAGMENT);
    return url;
}

} // namespace tarvish
