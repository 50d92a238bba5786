/*
 * Downloads the document behind a link the user gave and returns its text, or throws a LinkError
 * whose message tells the user what to do instead. linkText checks the address, has fetchAddress
 * swap a Google document page for its plain export, and follows redirects itself, one request per
 * hop. The last reply is then judged by its status, its host and finally the amount of text in it.
 * Once the address is accepted, errors name the host of the user's link, not the one a redirect
 * led to.
 */
#include "TarvishCore/Storage/DictionaryImport.h"

#include "TarvishCore/Rewrite/TextNorm.h"
#include "TarvishCore/Support/AsciiCase.h"
#include "TarvishCore/Support/Localization.h"
#include "TarvishCore/Support/URL.h"
#include "TarvishCore/Support/UnicodeText.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace tarvish::DictionaryImport {

namespace {

constexpr std::string_view documentHost = "docs.google.com";
// Searched for inside a host rather than compared with it, so longer host names containing it
// count as sign-in pages too.
constexpr std::string_view signInHost = "accounts.google.com";
// The two online-document services that render their pages with scripts.
constexpr std::array<std::string_view, 5> scriptRenderedDomains{"feishu.cn", "larksuite.com", "larkoffice.com",
                                                                "docs.qq.com", "doc.weixin.qq.com"};
constexpr std::size_t maxBodyBytes = 5'000'000;
constexpr int maxRedirects = 5;

std::string describe(LinkError::Kind kind, const std::string& site) {
    switch (kind) {
    case LinkError::Kind::needsLogin:
        return L10n::tr("%@ 的文档需要登录才能读取：请把文档设为「知道链接的人可查看」，或导出成 Word / Markdown / PDF 后用「从文件导入」",
                        site);
    case LinkError::Kind::unreadable:
        return L10n::tr("读不到 %@ 的正文（页面靠脚本渲染）：请导出成 Word / Markdown / PDF 后用「从文件导入」", site);
    case LinkError::Kind::notFound:
        return L10n::tr("%@ 上的这个链接打不开：文档不存在，或者没有共享给「知道链接的人」", site);
    }
    return site;
}

// Empty pieces are dropped and "/" is put in front, so the first real piece is at index 1:
// "/document//d/abc" gives "/", "document", "d", "abc".
std::vector<std::string> pathComponents(const std::string& path) {
    std::vector<std::string> components{"/"};
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) components.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return components;
}

// The export address of a shared document, or the address itself.
std::string fetchAddress(const URL& address, const std::string& site) {
    if (site != documentHost) return address.text();
    const std::vector<std::string> components = pathComponents(address.path());
    // The identifier is whatever follows the first "d", wherever that stands, while the kind is
    // the first piece of the path. Thus "/document/d/abc/edit" and "/document/u/0/d/abc" both
    // yield kind "document" and identifier "abc".
    const auto d = std::find(components.begin(), components.end(), "d");
    if (d == components.end() || d + 1 == components.end() || components.size() < 2) return address.text();
    const std::string& identifier = *(d + 1);
    const std::string& kind = components[1];
    std::string path;
    if (kind == "document") path = "/document/d/" + identifier + "/export?format=txt";
    else if (kind == "spreadsheets") path = "/spreadsheets/d/" + identifier + "/export?format=csv";
    else if (kind == "presentation") path = "/presentation/d/" + identifier + "/export/txt";
    else return address.text();
    // An identifier that makes no valid address (a blank in it, say) is fetched as the user gave it.
    std::optional<URL> exported = URL::parse("https://" + address.host() + path);
    return exported && exported->host() == address.host() ? exported->text() : address.text();
}

// The dot test keeps a mere common ending from matching: notfeishu.cn is not under feishu.cn. The
// length is compared first so that the index of that dot exists.
bool endsWithDomain(const std::string& host, std::string_view domain) {
    return host == domain || (host.size() > domain.size() && host.ends_with(domain) &&
                              host[host.size() - domain.size() - 1] == '.');
}

} // namespace

LinkError::LinkError(Kind kind, const std::string& site) : UserFacingError(describe(kind, site)), kind_(kind), site_(site) {}

std::string linkText(std::string_view link, HTTPSession& session, std::stop_token stop) {
    const std::string typed(link);
    std::optional<URL> address = URL::parse(UnicodeText::trimmingWhitespaceAndNewlines(link));
    // Without a usable host there is no site to name, so this error carries the text as typed.
    if (!address || address->host().empty() || asciiLowercased(address->scheme()) != "https")
        throw LinkError(LinkError::Kind::unreadable, typed);
    const std::string site = asciiLowercased(address->host());

    HTTPRequest request;
    request.url = fetchAddress(*address, site);
    request.timeout = std::chrono::seconds(20);
    request.maxBodyBytes = maxBodyBytes;
    std::string finalHost = site;
    HTTPResponse response = session.send(request, stop);
    // The session follows no redirect; we follow up to five, to any host but only over HTTPS (short
    // links and export addresses lead to other hosts), and judge the reply at the final address. A
    // redirect to the sign-in page is judged without loading it.
    for (int hop = 0; response.status >= 300 && response.status < 400 && !response.location.empty(); ++hop) {
        std::optional<URL> next = URL::parse(response.location);
        const std::string nextHost = next ? asciiLowercased(next->host()) : "";
        if (nextHost.find(signInHost) != std::string::npos) throw LinkError(LinkError::Kind::needsLogin, site);
        // hop reaches 5 at the sixth redirect, so at most six requests are sent. The sign-in test
        // comes first, so even that sixth redirect is reported as needing a login if it leads
        // there.
        if (!next || nextHost.empty() || asciiLowercased(next->scheme()) != "https" || hop == maxRedirects)
            throw LinkError(LinkError::Kind::unreadable, site);
        // A short link may lead to a document page, so each new address gets the export treatment
        // as well. The request object is reused, which carries the time and size limits over to
        // every hop.
        request.url = fetchAddress(*next, nextHost);
        finalHost = nextHost;
        response = session.send(request, stop);
    }

    // Must precede the general test for 400 and above, which would report these two as not found.
    if (response.status == 401 || response.status == 403) throw LinkError(LinkError::Kind::needsLogin, site);
    // Only a link that named the sign-in host from the start gets this far; redirects to it were
    // caught in the loop.
    if (finalHost.find(signInHost) != std::string::npos) throw LinkError(LinkError::Kind::needsLogin, site);
    if (response.status >= 400) throw LinkError(LinkError::Kind::notFound, site);

    std::string text = UnicodeText::utf8(UnicodeText::scalars(response.body));
    if (response.contentType.find("html") != std::string::npos) text = htmlToText(text);
    // Anything under 40 characters is taken for an empty shell or a notice, not a document, and
    // this holds for exports too. Normalization serves the count alone; the caller receives the
    // text as it was before.
    if (UnicodeText::characterCount(TextNorm::normalized(text)) >= 40) return text;
    for (std::string_view domain : scriptRenderedDomains)
        if (endsWithDomain(finalHost, domain)) {
            // What little text came back can still show a login prompt, which calls for different
            // advice than a page drawn by scripts.
            const bool asksToLogIn = text.find("登录") != std::string::npos ||
                                     UnicodeText::lowercased(text).find("login") != std::string::npos;
            throw LinkError(asksToLogIn ? LinkError::Kind::needsLogin : LinkError::Kind::unreadable, site);
        }
    throw LinkError(LinkError::Kind::unreadable, site);
}

} // namespace tarvish::DictionaryImport
