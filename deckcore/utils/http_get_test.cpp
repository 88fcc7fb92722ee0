/*
 * Checks the fetch functions against a small Python server run as a child process on the loopback
 * address. The fixture starts it once for the suite, learns its port through a pipe and stops it
 * at the end. The tests then ask for paths that succeed, fail, exceed the cap or hang, and look at
 * the result and, for the hanging ones, at the time taken.
 */
#include "utils/http_get.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "utils/files.h"
#include "utils/test_support.h"

extern char** environ;

using namespace deckcore;

namespace {

// A local HTTP server in Python: /ok gives a binary body, /missing a 404 page, /redirect a 302
// with a body, /big 2 MB, /hang accepts and never answers.
constexpr const char* kServer = R"PY(
import http.server, sys, time
BODY = bytes(range(256)) * 300
class H(http.server.BaseHTTPRequestHandler):
    def reply(self, code, body, extra=()):
        self.send_response(code)
        for k, v in extra: self.send_header(k, v)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_GET(self):
        if self.path == '/ok': self.reply(200, BODY)
        elif self.path == '/missing': self.reply(404, b'not here')
        elif self.path == '/redirect': self.reply(302, b'moved', [('Location', '/ok')])
        elif self.path == '/big': self.reply(200, b'x' * (2 << 20))
        elif self.path == '/hang': time.sleep(60)
    def log_message(self, *a): pass
s = http.server.ThreadingHTTPServer(('127.0.0.1', 0), H)
s.daemon_threads = True
print(s.server_address[1], flush=True)
s.serve_forever()
)PY";

// The members are static because all the tests share one server. The server binds port 0, so the
// system picks a free port and parallel runs do not collide.
class HttpGet : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new test::ScratchDir;
    const std::string script = *scratch_ / "server.py";
    std::ofstream(script) << kServer;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Makes the pipe the child's standard output, where the script prints its port.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const char* argv[] = {"python3", script.c_str(), nullptr};
    ASSERT_EQ(posix_spawnp(&pid_, "python3", &actions, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end, so fgets sees the end of the pipe if the child dies early
    // instead of waiting for ever.
    close(fds[1]);
    FILE* out = fdopen(fds[0], "r");
    char line[32] = {};
    // Waits for the port line. The script prints it after its socket is listening, so the first
    // request cannot come too early.
    ASSERT_NE(fgets(line, sizeof line, out), nullptr);
    fclose(out);
    base_ = "http://127.0.0.1:" + std::string(line, strcspn(line, "\n"));
    body_ = std::string();
    // Rebuilds the script's BODY: 256 values 300 times, 76,800 bytes. It contains zero bytes, and
    // it is too long for a single write callback.
    for (int i = 0; i < 300; ++i) {
      for (int b = 0; b < 256; ++b) body_.push_back(static_cast<char>(b));
    }
  }
  static void TearDownTestSuite() {
    // pid_ is still -1 if the set-up stopped before the spawn, and kill with -1 would signal every
    // process it may reach.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      // Collects the child so that no zombie process is left.
      waitpid(pid_, nullptr, 0);
    }
    delete scratch_;
  }
  static inline pid_t pid_ = -1;
  static inline test::ScratchDir* scratch_ = nullptr;
  static inline std::string base_, body_;
};

}  // namespace

TEST_F(HttpGet, BodyIsByteIdentical) {
  std::string body;
  EXPECT_TRUE(httpGetString(base_ + "/ok", body));
  EXPECT_EQ(body, body_);
  const HttpResult r = httpGet(base_ + "/ok");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.status, 200);
}

TEST_F(HttpGet, FailuresAreReportedAsFailures) {
  const struct {
    std::string path;
    long status;
  } cases[] = {{"/missing", 404}, {"/redirect", 302}};
  for (const auto& c : cases) {
    // The old contents must be gone after a failure, so the string starts out filled.
    std::string body = "stale";
    EXPECT_FALSE(httpGetString(base_ + c.path, body)) << c.path;
    EXPECT_EQ(body, "") << c.path;
    const HttpResult r = httpGet(base_ + c.path);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, c.status);
    EXPECT_FALSE(r.error.empty());
  }
  // Nothing listens on port 1.
  std::string body;
  EXPECT_FALSE(httpGetString("http://127.0.0.1:1/", body));
}

TEST_F(HttpGet, BodyOverTheCapIsRefused) {
  HttpLimits limits;
  // The cap is 1,048,576 bytes. /big sends 2,097,152 and is refused, while the 76,800 bytes of /ok
  // pass under the same limits.
  limits.maxBodyBytes = 1 << 20;
  std::string body;
  EXPECT_FALSE(httpGetString(base_ + "/big", body, limits));
  EXPECT_TRUE(httpGetString(base_ + "/ok", body, limits));
}

TEST_F(HttpGet, SilentServerGivesUpWithinTheTimeOut) {
  HttpLimits limits;
  limits.totalTimeoutMs = 500;
  const auto t0 = std::chrono::steady_clock::now();
  std::string body;
  EXPECT_FALSE(httpGetString(base_ + "/hang", body, limits));
  const auto waited = std::chrono::steady_clock::now() - t0;
  // Far above the 500 ms limit to allow for a slow machine, yet well under the server's 60 s.
  EXPECT_LT(waited, std::chrono::seconds(30));  // the server holds the reply for 60 s
}

// The caller's stop flag ends a transfer at once, and a stalled one ends at the low-speed limit,
// both long before the whole-transfer time-out.
TEST_F(HttpGet, AStopFlagOrAStalledTransferEndsTheFetch) {
  std::atomic<bool> stop{false};
  HttpLimits stopped;
  stopped.stop = &stop;
  std::thread stopper([&] {
    // The pause gives the fetch time to get under way, so the flag normally turns true in
    // mid-transfer.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
  });
  auto t0 = std::chrono::steady_clock::now();
  const HttpResult r = httpGet(base_ + "/hang", stopped);
  // Joined before stop goes out of scope, since the thread writes to it.
  stopper.join();
  EXPECT_FALSE(r.ok);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));  // not the 60 s time-out
  HttpLimits stalling;
  // /hang sends nothing, which is below one byte per second, so about one second of silence ends
  // the transfer. The total time-out keeps its default of 60 s.
  stalling.lowSpeedBytesPerSecond = 1;
  stalling.lowSpeedSeconds = 1;
  t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(httpGet(base_ + "/hang", stalling).ok);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));  // the server holds it 60 s
}

TEST_F(HttpGet, OnlyHttpAndHttpsAreFetched) {
  test::ScratchDir scratch;
  const std::string dir = scratch.path();
  // The file really exists, so a file address that got through would return "local" and fail the
  // test.
  ASSERT_TRUE(writeFileAtomically(dir + "/secret", "local"));
  // The list includes an upper-case scheme, since the check ignores case, and a bare path with no
  // scheme at all.
  for (const std::string& url : {"file://" + dir + "/secret", "FILE://" + dir + "/secret",
                                std::string("dict://127.0.0.1/x"), std::string("gopher://127.0.0.1/"),
                                dir + "/secret"}) {
    std::string body;
    EXPECT_FALSE(httpGetString(url, body)) << url;
    EXPECT_EQ(body, "") << url;
  }
}

TEST(UrlEscape, OutsideTextCannotChangeTheQuery) {
  // A space becomes %20, not a plus sign, and the characters that separate parts of a URL are
  // encoded too.
  EXPECT_EQ(urlEscape("a b&c=d/e?"), "a%20b%26c%3Dd%2Fe%3F");
  EXPECT_EQ(urlEscape(""), "");
}
