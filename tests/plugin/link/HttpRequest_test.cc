// The link to the application: its URL, and the HTTP client.
#include "link/HttpRequest.h"
#include "link/Url.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "FakeHarlune.h"
#include "common/Policy.h"

namespace Harlune {
namespace Web {
namespace {

using Testing::FakeHarlune;

// One Url object parses every case in turn, so each parse must replace every field.
TEST(Url, SplitsIntoSchemeUserPasswordHostPortPathQuery) {
  const char* cases[][2] = {
      {"ftp://joe:secret@example.org:80/a/b?x=1", "ftp|joe|secret|example.org|80|a/b|x=1"},
      {"http://localhost", "http|||localhost|7||"},
      {"http://me@h:81/x", "http|me||h|81|x|"},
      {"http://h?q", "http|||h?q|7||"},  // a question mark before any slash is no delimiter
      {"http://h/", "http|||h|7||"},
      // The application's URL file: the key line after the port is ignored.
      {"http://127.0.0.1:49152\nKEY-123", "http|||127.0.0.1|49152||"},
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

std::unique_ptr<HttpResponse> ask(const FakeHarlune& peer) {
  return HttpRequest("127.0.0.1", peer.port()).invoke();
}

// "<none>", or the status, the headers in order and the body.
std::string describe(const std::unique_ptr<HttpResponse>& response) {
  if (!response) return "<none>";
  std::string text = std::to_string(response->statusCode());
  for (const auto& header : response->headers()) {
    text += " [" + header.first + "=" + header.second + "]";
  }
  return text + " " + response->data();
}

FakeHarlune::Handler answer(const std::string& text) {
  return [text](const std::string&) { return text; };
}

// The request's bytes reach the pages' journals; here, what the receive loop and
// the parser make of each answer, the peer either closing after it or holding the
// connection (a client that waits for more than the answer promises would hang).
TEST(HttpRequestWire, ReceiveLoopAndParser) {
  const struct {
    bool holdOpen;
    const char *sent, *read;
  } cases[] = {
      {true, "HTTP/1.1 204 No\r\nContent-Length: 0\r\n\r\n", "204 [Content-Length=0] "},
      {true, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}surplus", "200 [Content-Length=2] {}"},
      // Reception ends with the Content-Length line, before the blank line.
      {true, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n", "<none>"},
      {false, "HTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\n{}more",
       "200 [content-length=2] {}more"},
      // A header line without ": " spoils the whole answer.
      {true, "HTTP/1.1 200 OK\r\nX-Odd:1\r\nContent-Length: 2\r\n\r\n{}", "<none>"},
      {false, "HTTP/1.1 200 OK\r\nContent-Length: 99999999999\r\n\r\nab",
       "200 [Content-Length=99999999999] ab"},
      {true, "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nab", "<none>"},
      {false, "", "<none>"},
      {false, "HTTP/1.1 200 OK", "<none>"},
      {false, "HTTP/1.1\r\n\r\n", "<none>"},
      {false, "HTTP/1.1 200\r\n\r\n", "<none>"},
      {false, "HTTP/1.1  OK\r\n\r\n", "0 "},
      {false, "HTTP/1.0 404 Not Found\r\nX-A: one\r\nX-B:  a: b \r\nX-A: two\r\n\r\nl1\r\n\r\nl2",
       "404 [X-A=one] [X-A=two] [X-B= a: b ] l1\r\n\r\nl2"},
  };
  for (const auto& c : cases) {
    FakeHarlune peer(answer(c.sent), 0, c.holdOpen);
    EXPECT_EQ(describe(ask(peer)), c.read) << c.sent;
  }
  // Answers split anywhere, around the read buffer's size too, are joined;
  // a large body arrives whole.
  for (size_t step : {1u, 7u, 1023u, 1024u, 1025u, 0u}) {
    const std::string body(step ? 3000 : 1 << 20, 'b');
    const std::string whole = "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(1500, 'p') +
                              "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    FakeHarlune peer(answer(whole + body), step, true);
    const auto response = ask(peer);
    ASSERT_TRUE(response) << step;
    EXPECT_EQ(response->data(), body) << step;
  }
}

// A peer that never answers costs the guarded policy one bound, whether it stays silent, stops in
// the middle of an answer or never accepts; the literal policy waits for an answer however late.
TEST(HttpRequestWire, WaitsAreBoundedInTheGuardedPolicyOnly) {
  HttpRequest::setWaitBoundsForTesting(200, 200);
  const std::string late = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}";
  const struct {
    PolicyKind policy;
    std::string sent;
    int pauseMs;
    bool answered;
  } cases[] = {
      {PolicyKind::Guarded, "", 0, false},
      {PolicyKind::Guarded, "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n{}", 0, false},
      {PolicyKind::Guarded, late, 800, false},
      {PolicyKind::Literal, late, 800, true},
  };
  for (const auto& c : cases) {
    Policy::setForTesting(c.policy);
    FakeHarlune peer(
        [&c](const std::string&) {
          std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs));  // being late
          return c.sent;
        },
        0, true);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(static_cast<bool>(ask(peer)), c.answered) << c.sent;
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
  }
  Policy::setForTesting(PolicyKind::Guarded);
  // A full backlog leaves the next connection unaccepted.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_FALSE(HttpRequest("127.0.0.1", ntohs(addr.sin_port)).invoke());
  ::close(filler);
  ::close(listener);
  HttpRequest::setWaitBoundsForTesting(5000, 30000);
}

}  // namespace
}  // namespace Web
}  // namespace Harlune
