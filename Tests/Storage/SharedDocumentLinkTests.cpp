#include "TarvishCore/Storage/DictionaryImport.h"

#include "Support/LoopbackHTTPSServer.h"
#include "Support/ScriptedHTTPSession.h"

#include <gtest/gtest.h>

namespace tarvish {
namespace {

using testing::LoopbackHTTPSServer;
using testing::ScriptedHTTPSession;
using Kind = DictionaryImport::LinkError::Kind;

// Its 52 letters pass the minimum that linkText asks of a page; the five of "short" below are
// refused as unreadable.
const std::string enoughText = "This shared document holds more than forty letters and digits.";

// Gives the same reply to each request, so a redirect is met again at the next hop. Catches
// LinkError alone: an HTTPError would leave the helper and fail the test.
std::optional<Kind> failure(const std::string& link, HTTPResponse reply, std::string* fetched = nullptr) {
    ScriptedHTTPSession session([&](const HTTPRequest&) { return reply; });
    try {
        DictionaryImport::linkText(link, session);
    } catch (const DictionaryImport::LinkError& error) {
        // A link refused before anything was sent leaves no requests, and front() on an empty list
        // is undefined. The first request shows the address made from the link, before any
        // redirect.
        if (fetched && !session.requests().empty()) *fetched = session.requests().front().url;
        return error.kind();
    }
    if (fetched) *fetched = session.requests().front().url;
    return std::nullopt;
}

// The export suffix replaces what follows the id, query and fragment included:
// /document/d/ABC/edit?usp=sharing becomes /document/d/ABC/export?format=txt. Spreadsheets are
// asked for as CSV, the other two as text. Forms, a path without an id and other hosts are fetched
// as they stand. The blank and the newline around the first link must be trimmed.
TEST(LinkText, ExportAddressesOfTheDocumentService) {
    struct Case {
        std::string link, fetched;
    } cases[] = {
        {" https://docs.google.com/document/d/ABC/edit?usp=sharing\n", "https://docs.google.com/document/d/ABC/export?format=txt"},
        {"https://docs.google.com/spreadsheets/d/S1/edit#gid=0", "https://docs.google.com/spreadsheets/d/S1/export?format=csv"},
        {"https://docs.google.com/presentation/d/P1/edit", "https://docs.google.com/presentation/d/P1/export/txt"},
        {"https://docs.google.com/forms/d/F1/view", "https://docs.google.com/forms/d/F1/view"},
        {"https://docs.google.com/document/d", "https://docs.google.com/document/d"},
        {"https://example.com/page", "https://example.com/page"},
    };
    for (const Case& c : cases) {
        std::string fetched;
        EXPECT_EQ(failure(c.link, {200, enoughText, "text/plain"}, &fetched), std::nullopt) << c.link;
        EXPECT_EQ(fetched, c.fetched) << c.link;
    }
}

// Status goes before text: a 404 with enough text is still notFound. A login shows in three ways:
// a 403, a redirect to the sign-in host, or login wording in a page of a document host, in either
// case of letters. The same host without such wording and with too little text is unreadable.
TEST(LinkText, JudgesTheReply) {
    struct Case {
        std::string link;
        // Filled in this order: status, body, content type, redirect target.
        HTTPResponse reply;
        std::optional<Kind> kind;
    } cases[] = {
        {"http://example.com/a", {200, enoughText}, Kind::unreadable},
        {"not a link", {200, enoughText}, Kind::unreadable},
        {"https://example.com/a", {403, ""}, Kind::needsLogin},
        {"https://example.com/a", {404, enoughText}, Kind::notFound},
        {"https://example.com/a", {302, "", "", "https://accounts.google.com/signin"}, Kind::needsLogin},
        {"https://example.com/a", {302, "", "", "http://example.com/page"}, Kind::unreadable},
        {"https://example.com/a", {302, "", "", "https://example.com/a"}, Kind::unreadable}, // a loop
        {"https://x.feishu.cn/docx/1", {200, "<p>请登录</p>", "text/html"}, Kind::needsLogin},
        {"https://x.feishu.cn/docx/1", {200, "<p>Loading…</p>", "text/html"}, Kind::unreadable},
        {"https://docs.qq.com/doc/1", {200, "Please LOGIN", "text/plain"}, Kind::needsLogin},
        {"https://example.com/a", {200, "short"}, Kind::unreadable},
        {"https://example.com/a", {200, "<script>" + enoughText + "</script><b>" + enoughText + "</b>", "text/html"},
         std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(failure(c.link, c.reply), c.kind) << c.link << " " << c.reply.status;
}

TEST(LinkText, ErrorsNameTheSiteAndTransferErrorsPassThrough) {
    ScriptedHTTPSession missing([](const HTTPRequest&) { return HTTPResponse{404, ""}; });
    try {
        DictionaryImport::linkText("https://Example.COM/a", missing);
        FAIL();
    } catch (const DictionaryImport::LinkError& error) {
        // The host comes back in lower case although the link has Example.COM.
        EXPECT_EQ(error.site(), "example.com");
        EXPECT_NE(std::string(error.what()).find("example.com"), std::string::npos);
    }
    ScriptedHTTPSession down([](const HTTPRequest& request) -> HTTPResponse {
        EXPECT_EQ(request.timeout, std::chrono::seconds(20));
        throw HTTPError(HTTPError::Kind::timedOut, "timed out");
    });
    // A failed transfer is not turned into a LinkError, so a caller has to expect both types.
    EXPECT_THROW(DictionaryImport::linkText("https://example.com/a", down), HTTPError);
}

TEST(LinkTextOverHTTPS, FetchesTheExportAndFollowsOnlySameHostRedirects) {
    LoopbackHTTPSServer server(
        [](const testing::StandInRequest& request) {
            // This Location has no host and is resolved against the address that sent it.
            if (request.path.starts_with("/document/d/ABC/export"))
                return testing::StandInReply{302, "", "text/plain", {{"Location", "/moved/ABC.txt"}}};
            if (request.path == "/moved/ABC.txt") return testing::StandInReply{200, enoughText, "text/plain; charset=utf-8"};
            // The private document ends here. The sign-in host is not in the server's list, so
            // needsLogin has to come from the redirect's target, not from a page there.
            return testing::StandInReply{302, "", "text/plain", {{"Location", "https://accounts.google.com/ServiceLogin"}}};
        },
        {"docs.google.com"});
    auto session = HTTPSession::make(server.trustingConfiguration());
    EXPECT_EQ(DictionaryImport::linkText("https://docs.google.com/document/d/ABC/edit", *session), enoughText);
    try {
        DictionaryImport::linkText("https://docs.google.com/document/d/private/edit", *session);
        FAIL();
    } catch (const DictionaryImport::LinkError& error) {
        EXPECT_EQ(error.kind(), Kind::needsLogin);
    }
}

// Short links and export addresses lead to other hosts; the judgements apply where the redirects end.
TEST(LinkTextOverHTTPS, FollowsHTTPSRedirectsToOtherHostsAndJudgesTheFinalAddress) {
    // The handler holds this by reference, so it is declared before the server and outlives it.
    const std::string contentHost = "doc-0k-content.googleusercontent.com";
    LoopbackHTTPSServer server(
        [&](const testing::StandInRequest& request) {
            using testing::StandInReply;
            // One server plays all four hosts, told apart by the Host header.
            const std::string host = request.header("host");
            const auto to = [](const std::string& location) {
                return StandInReply{302, "", "text/plain", {{"Location", location}}};
            };
            if (host == "short.example") {
                // Leads to the editing page, for which the handler has no text: the export address
                // must be worked out again after a redirect, or the answer is the 404 at the end.
                if (request.path == "/doc") return to("https://docs.google.com/document/d/ABC/edit");
                if (request.path == "/gone") return to("https://" + contentHost + "/missing");
                if (request.path == "/plain") return to("http://" + contentHost + "/ABC.txt");
                if (request.path == "/lark") return to("https://x.feishu.cn/docx/1");
                if (request.path.starts_with("/hop/")) { // /hop/N leads on to /hop/N-1, /hop/0 to the text
                    // Skips the five characters of "/hop/". From /hop/4 the way goes over 3, 2, 1
                    // and 0 to the text, five redirects; /hop/5 needs six and is refused.
                    const int left = std::stoi(request.path.substr(5));
                    return to(left == 0 ? "https://" + contentHost + "/ABC.txt"
                                        : "https://short.example/hop/" + std::to_string(left - 1));
                }
            }
            if (host == "docs.google.com" && request.path.starts_with("/document/d/ABC/export"))
                return to("https://" + contentHost + "/ABC.txt");
            if (host == contentHost && request.path == "/ABC.txt") return StandInReply{200, enoughText, "text/plain"};
            if (host == "x.feishu.cn") return StandInReply{200, "<p>请登录</p>", "text/html"};
            return StandInReply{404, "", "text/plain"};
        },
        {"short.example", "docs.google.com", contentHost, "x.feishu.cn"});
    auto session = HTTPSession::make(server.trustingConfiguration());
    const auto outcome = [&](const std::string& link) -> std::optional<Kind> {
        try {
            EXPECT_EQ(DictionaryImport::linkText(link, *session), enoughText) << link;
        } catch (const DictionaryImport::LinkError& error) {
            // The error names the host of the link as given, even when another host's reply was
            // the reason.
            EXPECT_EQ(error.site(), "short.example") << link;
            return error.kind();
        }
        return std::nullopt;
    };
    EXPECT_EQ(outcome("https://short.example/doc"), std::nullopt);   // short link, export, content host
    EXPECT_EQ(outcome("https://short.example/hop/4"), std::nullopt); // five redirects
    EXPECT_EQ(outcome("https://short.example/hop/5"), Kind::unreadable);
    EXPECT_EQ(outcome("https://short.example/plain"), Kind::unreadable);
    EXPECT_EQ(outcome("https://short.example/gone"), Kind::notFound);
    EXPECT_EQ(outcome("https://short.example/lark"), Kind::needsLogin);
}

// A link to a page of any size: reading stops at the cut, long before the page would have filled the
// memory (this page never ends).
TEST(LinkTextOverHTTPS, StopsReadingAPageAtItsLimit) {
    const std::string piece = "Kubernetes and Grafana on every line of this page.\n";
    LoopbackHTTPSServer server([&](const testing::StandInRequest&) {
        testing::StandInReply reply{200, piece, "text/plain"};
        reply.endless = true;
        return reply;
    });
    auto session = HTTPSession::make(server.trustingConfiguration());
    const std::string text = DictionaryImport::linkText(server.url("/huge"), *session);
    // A piece has 51 bytes, so the cut falls 11 bytes into the 98,040th copy, in the middle of a
    // line.
    EXPECT_EQ(text.size(), 5'000'000u);
    EXPECT_EQ(text.substr(0, piece.size()), piece);
}

} // namespace
} // namespace tarvish
