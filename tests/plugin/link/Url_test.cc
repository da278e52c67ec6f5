#include "link/Url.h"

#include <gtest/gtest.h>

namespace Harlune {
namespace Web {
namespace {

struct UrlCase {
  const char* text;
  const char* scheme;
  const char* user;
  const char* password;
  const char* host;
  uint16_t port;
  const char* path;
  const char* query;
};

class UrlParse : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlParse, SplitsIntoParts) {
  const UrlCase& c = GetParam();
  Url url(c.text);
  EXPECT_EQ(url.url(), c.text);
  EXPECT_EQ(url.scheme(), c.scheme);
  EXPECT_EQ(url.user(), c.user);
  EXPECT_EQ(url.password(), c.password);
  EXPECT_EQ(url.host(), c.host);
  EXPECT_EQ(url.rawPort(), c.port);
  EXPECT_EQ(url.path(), c.path);
  EXPECT_EQ(url.query(), c.query);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlParse,
    ::testing::Values(
        UrlCase{"http://127.0.0.1:80", "http", "", "", "127.0.0.1", 80, "", ""},
        UrlCase{"http://localhost", "http", "", "", "localhost", 0, "", ""},
        UrlCase{"ftp://joe:secret@example.org:80/a/b?x=1", "ftp", "joe", "secret",
                "example.org", 80, "a/b", "x=1"},
        UrlCase{"http://h/p?q", "http", "", "", "h", 0, "p", "q"},
        // A question mark before any slash is no delimiter.
        UrlCase{"http://h?q", "http", "", "", "h?q", 0, "", ""},
        UrlCase{"http://me@h", "http", "me", "", "h", 0, "", ""},
        UrlCase{"http://me@h:81/x", "http", "me", "", "h", 81, "x", ""},
        UrlCase{"http://h/", "http", "", "", "h", 0, "", ""},
        UrlCase{"http://h:8080/a/b/c", "http", "", "", "h", 8080, "a/b/c", ""},
        // The application's URL file: the key line after the port is ignored.
        UrlCase{"http://127.0.0.1:49152\nKEY-123", "http", "", "", "127.0.0.1", 49152,
                "", ""},
        // Only the low 16 bits of the port are kept.
        UrlCase{"http://h:65537", "http", "", "", "h", 1, "", ""},
        UrlCase{"http://h:abc", "http", "", "", "h", 0, "", ""},
        // A rest that begins with a delimiter stops the walk.
        UrlCase{"http://:80/x", "http", "", "", "", 0, "", ""},
        UrlCase{"http:///x", "http", "", "", "", 0, "", ""}));

TEST(Url, TextWithoutSchemeSeparatorLeavesEverythingEmpty) {
  Url url("127.0.0.1:80");
  EXPECT_EQ(url.url(), "");
  EXPECT_EQ(url.host(), "");
  EXPECT_EQ(url.rawPort(), 0);
  EXPECT_EQ(url.scheme(), "");
}

TEST(Url, PortFallsBackToTheDefault) {
  EXPECT_EQ(Url("http://127.0.0.1:80").port(0), 80);
  EXPECT_EQ(Url("http://localhost").port(80), 80);
  EXPECT_EQ(Url("http://localhost").port(0), 0);
}

TEST(Url, ParseReplacesEveryFieldAndClearEmpties) {
  Url url("ftp://a:b@h:9/p?q");
  url.parse("http://other");
  EXPECT_EQ(url.user(), "");
  EXPECT_EQ(url.password(), "");
  EXPECT_EQ(url.host(), "other");
  EXPECT_EQ(url.rawPort(), 0);
  EXPECT_EQ(url.path(), "");
  EXPECT_EQ(url.query(), "");
  url.clear();
  EXPECT_EQ(url.url(), "");
  EXPECT_EQ(url.host(), "");
}

}  // namespace
}  // namespace Web
}  // namespace Harlune
