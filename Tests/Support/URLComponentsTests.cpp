/*
 * Checks that parsing a URI reference and writing it back are inverse steps, and that text or
 * parts outside the grammar give no result. Parsed parts keep their percent escapes as written;
 * queryItems() decodes and setQueryItems() encodes. The last test joins both paths by setting
 * items, printing the reference and parsing it again.
 */
#include "TarvishCore/Support/URLComponents.h"

#include <gtest/gtest.h>

using tarvish::URLComponents;

TEST(URLComponents, SplitsEveryPart) {
    const auto parts = URLComponents::parse("https://ann:pw@example.com:8443/a/b%20c?q=1&r=2#top");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->scheme, "https");
    EXPECT_EQ(parts->user, "ann");
    EXPECT_EQ(parts->password, "pw");
    EXPECT_EQ(parts->host, "example.com");
    EXPECT_EQ(parts->port, "8443");
    EXPECT_EQ(parts->path, "/a/b%20c");
    EXPECT_EQ(parts->query, "q=1&r=2");
    EXPECT_EQ(parts->fragment, "top");
    EXPECT_EQ(parts->string(), "https://ann:pw@example.com:8443/a/b%20c?q=1&r=2#top");
}

TEST(URLComponents, RoundTripsReferencesOfEveryShape) {
    for (const char* text : {"", "https://example.com", "file:///tmp/x", "mailto:a@b.c", "example.com/path",
                             "/only/path?x", "http://[::1]:80/", "urn:isbn:0451450523", "?q", "#f"}) {
        const auto parts = URLComponents::parse(text);
        ASSERT_TRUE(parts) << text;
        EXPECT_EQ(parts->string(), text);
    }
}

TEST(URLComponents, RejectsWhatTheGrammarDoesNotAllow) {
    for (const char* text : {"https://exa mple.com/", "https://example.com/中文", "1http://x", "http://a/%zz",
                             "http://h:port/", "http://[::1/", "http://a@b@c/", "x y"})
        EXPECT_FALSE(URLComponents::parse(text)) << text;
}

TEST(URLComponents, GivesNoStringForPartsThatCannotFormAReference) {
    URLComponents parts;
    parts.host = "example.com";
    // After a host the path must start with a slash, or it would run into the host as
    // example.comrelative.
    parts.path = "relative";
    EXPECT_EQ(parts.string(), std::nullopt);
    parts.host.reset();
    // With no host, a leading // would read back as the start of one.
    parts.path = "//looks-like-authority";
    EXPECT_EQ(parts.string(), std::nullopt);
    parts.path = "/p";
    parts.port = "80";
    EXPECT_EQ(parts.string(), std::nullopt);
}

TEST(URLComponents, ReadsQueryItemsDecodedAndInOrder) {
    using Items = std::vector<tarvish::URLQueryItem>;
    const auto parts = URLComponents::parse("/p?a=1&flag&empty=&a=2&sp=x%20y+z&eq=b%3Dc%26d");
    ASSERT_TRUE(parts);
    // Items are split before they are decoded, so b%3Dc%26d stays one value, b=c&d. A plus is not
    // turned into a space.
    EXPECT_EQ(parts->queryItems(), (Items{{"a", "1"}, {"flag", std::nullopt}, {"empty", ""}, {"a", "2"},
                                          {"sp", "x y+z"}, {"eq", "b=c&d"}}));
    EXPECT_TRUE(URLComponents::parse("/p")->queryItems().empty());
    EXPECT_TRUE(URLComponents::parse("/p?")->queryItems().empty());
}

TEST(URLComponents, EncodesQueryItemsSoTheyReadBackUnchanged) {
    URLComponents parts = *URLComponents::parse("https://example.com/auth");
    const std::vector<tarvish::URLQueryItem> items{
        {"back", "http://localhost:8/cb?x=1"}, {"tricky", "a&b=c+d #e%"}, {"名", "值"}, {"bare", std::nullopt}};
    parts.setQueryItems(items);
    // The = in x=1 is escaped, but the colon, slash and question mark may stand in a query as they
    // are.
    EXPECT_EQ(parts.string(), "https://example.com/auth?back=http://localhost:8/cb?x%3D1&tricky=a%26b%3Dc%2Bd%20%23e%25"
                              "&%E5%90%8D=%E5%80%BC&bare");
    const auto reread = URLComponents::parse(*parts.string());
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->queryItems(), items);
}
