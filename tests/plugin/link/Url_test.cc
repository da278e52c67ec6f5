#include "link/Url.h"

#include <gtest/gtest.h>

namespace Harlune {
namespace Web {
namespace {

// One Url object parses every case in turn, so each parse must replace every field.
TEST(Url, SplitsIntoSchemeUserPasswordHostPortPathQuery) {
  const char* cases[][2] = {
      {"ftp://joe:secret@example.org:80/a/b?x=1", "ftp|joe|secret|example.org|80|a/b|x=1"},
      {"http://localhost", "http|||localhost|7||"},
      {"http://h/p?q", "http|||h|7|p|q"},
      {"http://me@h:81/x", "http|me||h|81|x|"},
      {"http://h?q", "http|||h?q|7||"},  // a question mark before any slash is no delimiter
      {"http://h/", "http|||h|7||"},
      // The application's URL file: the key line after the port is ignored.
      {"http://127.0.0.1:49152\nKEY-123", "http|||127.0.0.1|49152||"},
      {"http://h:65537", "http|||h|1||"},  // only the low 16 bits of the port
      {"http://h:abc", "http|||h|7||"},
      {"http://:80/x", "http||||7||"},  // a rest that begins with a delimiter stops the walk
      {"127.0.0.1:80", "||||7||"},      // no scheme separator: nothing
  };
  Url url;
  for (const auto& c : cases) {
    url.parse(c[0]);
    EXPECT_EQ(url.scheme() + "|" + url.user() + "|" + url.password() + "|" + url.host() + "|" +
                  std::to_string(url.port(7)) + "|" + url.path() + "|" + url.query(),
              c[1]);
    EXPECT_EQ(url.url(), c[1][0] != '|' ? c[0] : "") << c[0];
  }
}

}  // namespace
}  // namespace Web
}  // namespace Harlune
