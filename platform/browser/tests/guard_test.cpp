/*
 * Tests the guard helpers on their own: NewToken's length, alphabet and uniqueness, SameSecret on
 * equal, differing and shorter strings, TokenOfPath taking the first path segment, and HostAllowed
 * and OriginAllowed accepting only this server's loopback names with the exact port.
 */
#include "guard.h"

#include <gtest/gtest.h>

#include <set>

namespace tlx::browser {
namespace {

// 64 tokens must all have the token form and all be different.
TEST(BrowserGuard, TokensAre128RandomBitsInHex) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        std::string t = NewToken();
        ASSERT_EQ(t.size(), 32u);
        EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos) << t;
        seen.insert(t);
    }
    EXPECT_EQ(seen.size(), 64u);
}

// Equal strings match; a differing last or first character, a shorter string and an empty string
// against a one-character one do not.
TEST(BrowserGuard, SameSecretComparesWholeStrings) {
    EXPECT_TRUE(SameSecret("0123abcd", "0123abcd"));
    EXPECT_FALSE(SameSecret("0123abcd", "0123abce"));
    EXPECT_FALSE(SameSecret("0123abcd", "1123abcd"));
    EXPECT_FALSE(SameSecret("0123abcd", "0123abc"));
    EXPECT_FALSE(SameSecret("", "0"));
}

// The token is whatever lies between the leading '/' and the next '/'; a path without a leading
// slash, or with an empty first segment as in "//abc", has no token.
TEST(BrowserGuard, TokenIsTheFirstPathSegment) {
    struct Case {
        const char* path;
        const char* token;
    } cases[] = {
        {"/abc/", "abc"},       {"/abc", "abc"},        {"/abc/events", "abc"},
        {"/abc/picture/12", "abc"}, {"/", ""},          {"", ""},
        {"abc/x", ""},          {"//abc", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(TokenOfPath(c.path), c.token) << c.path;
}

TEST(BrowserGuard, HostAndOriginMustNameThisServer) {
    struct Case {
        const char* value;
        bool host;
        bool origin;
    } cases[] = {
        {"127.0.0.1:8123", true, false},
        {"localhost:8123", true, false},
        {"LocalHost:8123", true, false},
        {"http://127.0.0.1:8123", false, true},
        {"http://localhost:8123", false, true},
        {"127.0.0.1:8124", false, false},
        {"127.0.0.1:08123", false, false},
        {"127.0.0.1", false, false},
        {"127.0.0.1:", false, false},
        {"evil.example:8123", false, false},
        {"localhost.evil.example:8123", false, false},
        {"127.0.0.1.evil.example:8123", false, false},
        {"[::1]:8123", false, false},
        {"http://evil.example:8123", false, false},
        {"https://127.0.0.1:8123", false, false},
        {"http://127.0.0.1:8123/", false, false},
        {"null", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HostAllowed(c.value, 8123), c.host) << "Host: " << c.value;
        EXPECT_EQ(OriginAllowed(c.value, 8123), c.origin) << "Origin: " << c.value;
    }
}

} // namespace
} // namespace tlx::browser
