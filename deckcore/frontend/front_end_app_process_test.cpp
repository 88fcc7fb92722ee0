// The front end as a process, turnova-fe on Qt's offscreen screen: a normal end through a second
// start's "-quit", a killed run and the crash log of the next start, a damaged settings file,
// and a start with no home at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "utils/files.h"
#include "utils/formatting.h"
#include "utils/test_support.h"
#include "tests/support/build_paths.h"

namespace {

namespace fs = std::filesystem;

// turnova-fe with its own standard error, run under a scratch home. A sanitizer build's
// settings (leak checks, suppressions) carry over: the child starts with no other environment.
class FrontEnd {
 public:
  // Each object is one child process. When the pipe can't be made the constructor returns with
  // pid_ at -1 and output_ null, and the destructor then has nothing to close or kill.
  FrontEnd(std::vector<std::string> environment, const std::vector<std::string>& args) {
    // Picked up before the fork, because the child empties its environment; a variable that isn't
    // set is left out rather than passed on empty.
    for (const char* name : {"TSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
      if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // Only standard error goes into the pipe; standard output stays the one inherited from the
      // test.
      dup2(out[1], 2);
      close(out[0]);
      clearenv();
      // putenv keeps the pointer instead of copying the text, so the strings must live until
      // execv. They belong to the constructor's own vector, which does.
      for (const std::string& e : environment) putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> argv;
      const std::string program = std::string(TNV_BIN_DIR) + "/turnova-fe";
      argv.push_back(const_cast<char*>(program.c_str()));
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      // execv finds the end of the arguments by this null pointer.
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      // Reached only when execv failed. _exit skips the exit handlers and buffers copied from the
      // test process, and wait() then reports 127.
      _exit(127);
    }
    // The parent has to give up its write end, or errors() would never see the end of the stream.
    close(out[1]);
    output_ = fdopen(out[0], "r");
  }
  // Covers a test that left early through a failed ASSERT: the child still running is killed and
  // reaped. waited_ prevents a signal to a process id that was already reaped and may belong to
  // another process.
  ~FrontEnd() {
    if (output_) fclose(output_);
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Everything it wrote on standard error, once it has ended.
  std::string errors() {
    // Reads until every write end is closed, so it blocks while the child lives; a second call
    // finds the stream at its end and gives an empty string.
    std::string text;
    char buffer[4096];
    while (output_ && fgets(buffer, sizeof buffer, output_)) text += buffer;
    return text;
  }
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    waited_ = true;
    // An exit code comes back as it is, a death by signal as the negative signal number: SIGKILL
    // gives -9, which no exit code can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }
  void killHard() {
    // SIGKILL can't be caught, so the front end gets no chance to tidy up. Waiting afterwards
    // makes sure it is gone before the next start.
    kill(pid_, SIGKILL);
    wait();
  }

 private:
  pid_t pid_ = -1;
  FILE* output_ = nullptr;
  bool waited_ = false;
};

int mode(const std::string& path) {
  struct stat st;
  // Permission bits only, without the file type; -1 for a path that can't be read matches no real
  // mode, so a comparison with 0600 fails for a missing file too.
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// Waits (generously: the suite runs in parallel on a busy machine) until the log holds the text
// past its first `from` bytes.
bool logShows(const std::string& log, const std::string& text, std::size_t from) {
  // 1200 tries 100 ms apart give about two minutes before it gives up; a match returns at once.
  for (int k = 0; k < 1200; ++k) {
    const std::string written = deckcore::readFileToString(log);
    // Callers pass the log's size from before a start as `from`, so the same text left by an
    // earlier run doesn't count.
    if (written.size() > from && written.find(text, from) != std::string::npos) return true;
    usleep(100 * 1000);
  }
  return false;
}

// Three runs share one home: one ended normally, one killed, and one that finds both the crash
// mark and a damaged settings file. Each run relies on the files the one before left behind.
TEST(FrontEndAppProcess, ANormalEndAKilledRunAndTheNextStartsCrashLog) {
  deckcore::test::ScratchDir dir;
  const std::string home = dir / "home";
  fs::create_directories(home);
  fs::create_directories(dir / "run");
  // The XDG convention wants the runtime directory open to its owner alone.
  fs::permissions(dir / "run", fs::perms::owner_all);
  const std::vector<std::string> env = {"HOME=" + home,
                                        "XDG_DATA_HOME=" + home + "/data",
                                        "XDG_CACHE_HOME=" + home + "/cache",
                                        "XDG_RUNTIME_DIR=" + (dir / "run"),
                                        "QT_QPA_PLATFORM=offscreen",
                                        "PATH=/usr/bin:/bin",
                                        "LC_ALL=C.UTF-8"};
  const std::string data = home + "/data/Turnova/frontend";
  const std::string log = data + "/log_dx.txt";
  // Gives the exit code of the short second start, not of the front end it ends; that one's own
  // wait() has to be checked separately.
  const auto quitRunning = [&] { return FrontEnd(env, {"-quit"}).wait(); };
  const auto logSize = [&] { return deckcore::readFileToString(log).size(); };
  {
    FrontEnd first(env, {"-logall"});
    // The second start needs a running instance to talk to, so the log must show the launch before
    // "-quit" is sent.
    ASSERT_TRUE(logShows(log, "Before launch", 0));
    EXPECT_EQ(quitRunning(), 0);
    EXPECT_EQ(first.wait(), 0);
  }
  EXPECT_EQ(mode(data + "/config.xml"), 0600);
  EXPECT_EQ(mode(data + "/log_dx.txt"), 0600);
  // xmllint exits with 0 only for well-formed XML, and std::system passes that on.
  EXPECT_EQ(std::system(("xmllint --noout '" + data + "/config.xml'").c_str()), 0);
  // The counterpart of the check after the kill: a normal end leaves no crash mark.
  EXPECT_FALSE(deckcore::fileOrFolderExists(data + "/crashlog.txt"));
  const std::string config = deckcore::readFileToString(data + "/config.xml");

  // Marks where the first run's log ends; the searches below and the final substr start here.
  const auto logBefore = fs::file_size(data + "/log_dx.txt");
  {
    FrontEnd killed(env, {"-logall"});
    ASSERT_TRUE(logShows(log, "Before launch", logBefore));
    // With an instance running, this start hands its argument over and ends. The marker thus lands
    // in the log of the run about to be killed, and identifies that run in the crash log later.
    EXPECT_EQ(FrontEnd(env, {"killed-run-marker"}).wait(), 0);
    // The kill must wait until the marker is written, otherwise the crash log might lack it.
    ASSERT_TRUE(logShows(log, "killed-run-marker", logBefore));
    killed.killHard();
  }
  EXPECT_TRUE(deckcore::fileOrFolderExists(data + "/crashlog.txt"));
  EXPECT_EQ(deckcore::readFileToString(data + "/config.xml"), config);  // nothing written by the killed run

  // A damaged settings file beside the crash mark.
  std::string random(4096, '\0');
  // Repeatable noise: the bytes start 11, 66, 121 and step by 55 modulo 256. As 55 is odd, each
  // block of 256 holds every byte value once, zeros and invalid UTF-8 included.
  for (std::size_t k = 0; k < random.size(); ++k) random[k] = static_cast<char>((k * 40503 + 11) % 256);
  { std::ofstream(data + "/config.xml", std::ios::binary) << random; }
  {
    const std::size_t before = logSize();
    FrontEnd next(env, {"-logall"});
    // The damage must be reported and the start must still go through to its launch.
    ASSERT_TRUE(logShows(log, "config.xml could not be read", before));
    ASSERT_TRUE(logShows(log, "Before launch", before));
    EXPECT_EQ(quitRunning(), 0);
    EXPECT_EQ(next.wait(), 0);
  }
  const std::string crash = deckcore::readFileToString(data + "/crashlog_" + deckcore::formatLocalTime("%y-%m-%d") + ".txt");
  EXPECT_NE(crash.find("killed-run-marker"), std::string::npos) << crash;
  // First and last position agree only if the heading doesn't occur twice, so the earlier,
  // normally ended run wasn't copied in.
  EXPECT_EQ(crash.find("--- Log Start"), crash.rfind("--- Log Start"));  // the killed run's part only
  // The unreadable file is kept byte for byte under a new name, while config.xml is well-formed
  // again after the run.
  EXPECT_EQ(deckcore::readFileToString(data + "/config.xml.bad"), random);
  EXPECT_EQ(std::system(("xmllint --noout '" + data + "/config.xml'").c_str()), 0);
  const std::string lastRuns = deckcore::readFileToString(log).substr(logBefore);
  EXPECT_NE(lastRuns.find("config.xml could not be read"), std::string::npos) << lastRuns;
}

// A test client of the same user writing raw bytes to the running front end's socket.
void sendRaw(const std::string& socketPath, const std::string& bytes, bool thenWaitForClose) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Cuts a path that is too long for sun_path and keeps the terminating null.
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    for (std::size_t done = 0; done < bytes.size();) {
      // The front end may close while the megabyte is still being sent. MSG_NOSIGNAL turns that
      // into an error return, where SIGPIPE would end the test process.
      const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    if (thenWaitForClose) {
      // A close by the other side makes the socket readable, which ends the poll; 60 seconds is
      // the limit. Without this wait the sender closes first, which is a different case for the
      // front end.
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, 60000);
    }
  }
  ::close(fd);
}

TEST(FrontEndAppProcess, OneInstanceTakesHandOversAndSurvivesBadInputAtItsSocket) {
  deckcore::test::ScratchDir dir;
  const std::string home = dir / "home";
  fs::create_directories(home);
  const std::string run = dir / "run";
  fs::create_directories(run);
  fs::permissions(run, fs::perms::owner_all);
  const std::vector<std::string> env = {"HOME=" + home,
                                        "XDG_DATA_HOME=" + home + "/data",
                                        "XDG_CACHE_HOME=" + home + "/cache",
                                        "XDG_RUNTIME_DIR=" + run,
                                        "QT_QPA_PLATFORM=offscreen",
                                        "PATH=/usr/bin:/bin",
                                        "LC_ALL=C.UTF-8"};
  const std::string data = home + "/data/Turnova/frontend";
  const std::string log = data + "/log_dx.txt";
  fs::create_directories(data);
  { std::ofstream(data + "/config.xml") << "<TURNOVACONFIG>\n</TURNOVACONFIG>\n"; }
  // Taken before the first start, so the comparison below shows that neither the running instance
  // nor the second start has rewritten the file.
  const auto before = fs::last_write_time(data + "/config.xml");

  // A name that holds "-quit" inside it is a file, not the switch.
  FrontEnd first(env, {"pre-quit-mix.mp3", "-logall"});
  ASSERT_TRUE(logShows(log, "Before launch", 0));
  const std::string socket = run + "/turnova-fe-instance";
  EXPECT_EQ(mode(socket), 0600);
  EXPECT_EQ(mode(run), 0700);

  // A second start hands its whole line over and builds nothing: the settings stay untouched.
  EXPECT_EQ(FrontEnd(env, {"song.mp3", "-logall"}).wait(), 0);
  EXPECT_TRUE(logShows(log, "Command line handed over: " + std::string(TNV_BIN_DIR) + "/turnova-fe song.mp3 -logall", 0));
  EXPECT_EQ(fs::last_write_time(data + "/config.xml"), before);
  // Network and stress switches are not taken from a hand-over.
  EXPECT_EQ(FrontEnd(env, {"-glimvo", "-stability"}).wait(), 0);
  EXPECT_TRUE(logShows(log, "Ignored from a second start: -glimvo", 0));
  EXPECT_TRUE(logShows(log, "Ignored from a second start: -stability", 0));

  // Bad input is dropped with one line each; the next good hand-over still arrives.
  sendRaw(socket, std::string(1024 * 1024, 'x'), false);
  EXPECT_TRUE(logShows(log, "Hand-over dropped: over 64 KiB or not UTF-8", 0));
  // The byte 0xff never occurs in UTF-8. The line is complete and the sender waits, so only its
  // content can be the reason for the drop.
  sendRaw(socket, "\xff\xfe bad\n", true);
  // No newline and an immediate close: the line can never be completed.
  sendRaw(socket, "half a line", false);
  EXPECT_TRUE(logShows(log, "Hand-over dropped: the sender closed before its line ended", 0));
  sendRaw(socket, "silent", true);  // held open until the front end gives up on it
  EXPECT_TRUE(logShows(log, "Hand-over dropped: the sender stayed silent", 0));
  EXPECT_EQ(FrontEnd(env, {"after-bad-input"}).wait(), 0);
  EXPECT_TRUE(logShows(log, "turnova-fe after-bad-input", 0));
  // Read only after the good hand-over has shown up.
  const std::string text = deckcore::readFileToString(log);
  std::size_t dropped = 0;
  for (std::size_t at = text.find("Hand-over dropped"); at != std::string::npos; at = text.find("Hand-over dropped", at + 1))
    ++dropped;
  // The oversized, the non-UTF-8, the half and the silent input. The first two log the same text,
  // so only this count proves that the second was dropped as well.
  EXPECT_EQ(dropped, 4u) << text;

  EXPECT_EQ(FrontEnd(env, {"-quit"}).wait(), 0);
  EXPECT_EQ(first.wait(), 0);
}

TEST(FrontEndAppProcess, WithNoHomeTheStartStopsWithItsMessageAndMakesNothing) {
  deckcore::test::ScratchDir dir;
  fs::create_directories(dir / "cwd");
  const std::string cwd = fs::current_path();
  // The child inherits this empty directory, so anything created by a relative path would show up
  // in it.
  fs::current_path(dir / "cwd");
  {
    FrontEnd frontEnd({"PATH=/usr/bin:/bin", "XDG_CACHE_HOME=" + (dir / "cache"), "XDG_RUNTIME_DIR=" + (dir / "run"),
                       "QT_QPA_PLATFORM=offscreen"},
                      {});
    // Waiting first means the child has ended and errors() can read to the end.
    EXPECT_EQ(frontEnd.wait(), 1);
    EXPECT_NE(frontEnd.errors().find("neither HOME nor XDG_DATA_HOME is set"), std::string::npos);
  }
  // Restored before the scratch directory goes out of scope.
  fs::current_path(cwd);
  EXPECT_TRUE(fs::is_empty(dir / "cwd"));
  EXPECT_FALSE(fs::exists(dir / "cache"));
  EXPECT_FALSE(fs::exists(dir / "run"));
}

// The light-show link of a running front end: bound to the loopback address only, one client
// admitted by the installation's token, a second refused, a command outside the allowed value
// actions refused, and each named in the log.
TEST(FrontEndAppProcess, LightShowLinkServesOneTokenClientOnLoopback) {
  deckcore::test::ScratchDir dir;
  const std::string home = dir / "home";
  fs::create_directories(home);
  fs::create_directories(dir / "run");
  fs::permissions(dir / "run", fs::perms::owner_all);
  const std::vector<std::string> env = {"HOME=" + home,
                                        "XDG_DATA_HOME=" + home + "/data",
                                        "XDG_CACHE_HOME=" + home + "/cache",
                                        "XDG_RUNTIME_DIR=" + (dir / "run"),
                                        "QT_QPA_PLATFORM=offscreen",
                                        "PATH=/usr/bin:/bin",
                                        "LC_ALL=C.UTF-8"};
  const std::string data = home + "/data/Turnova/frontend";
  const std::string log = data + "/log_dx.txt";
  // A first run writes the settings; the port becomes one free on this machine.
  {
    FrontEnd first(env, {"-logall"});
    ASSERT_TRUE(logShows(log, "Before launch", 0));
    EXPECT_EQ(FrontEnd(env, {"-quit"}).wait(), 0);
    ASSERT_EQ(first.wait(), 0);
  }
  std::string config = deckcore::readFileToString(data + "/config.xml");
  const std::size_t key = config.find("LIGHTSHOWPORT");
  ASSERT_NE(key, std::string::npos);
  // Searched from the key onwards, so an 8181 elsewhere in the settings isn't changed by mistake.
  const std::size_t value = config.find("8181", key);
  ASSERT_NE(value, std::string::npos);
  int port = 0;
  {
    // Binding to port 0 lets the kernel choose a free port, and getsockname reads it back. The
    // probe is closed so that the front end can bind the same number.
    const int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    close(probe);
  }
  // Replaces the four characters of "8181"; a five-digit port shifts what follows, so the next
  // position is looked up afterwards.
  config.replace(value, 4, std::to_string(port));
  // A second start may renew the listener here (see the hand-over below).
  const std::string renewOff = "<LIGHTSHOWFROMSECONDSTART>false<";
  const std::size_t renew = config.find(renewOff);
  ASSERT_NE(renew, std::string::npos);
  config.replace(renew, renewOff.size(), "<LIGHTSHOWFROMSECONDSTART>true<");
  { std::ofstream(data + "/config.xml", std::ios::binary) << config; }

  const std::size_t logBefore = deckcore::readFileToString(log).size();
  FrontEnd running(env, {"-logall", "-glimvo"});
  ASSERT_TRUE(logShows(log, "Light-show link listening on 127.0.0.1:" + std::to_string(port), logBefore));
  EXPECT_EQ(mode(data + "/lightshow_token"), 0600);
  const std::string token = deckcore::readFileToString(data + "/lightshow_token");
  ASSERT_GE(token.size(), 32u);
  EXPECT_EQ(deckcore::readFileToString(log).find(token), std::string::npos);  // never in the log
  // Only the loopback address listens.
  const std::string sockets = dir / "ss.txt";
  // Lists listening TCP sockets on this port, numeric and without a heading; the checks below want
  // the loopback form and neither wildcard form.
  ASSERT_EQ(std::system(("ss -ltnH 'sport = :" + std::to_string(port) + "' > '" + sockets + "'").c_str()), 0);
  const std::string listening = deckcore::readFileToString(sockets);
  EXPECT_NE(listening.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << listening;
  EXPECT_EQ(listening.find("0.0.0.0:" + std::to_string(port)), std::string::npos) << listening;
  EXPECT_EQ(listening.find("*:" + std::to_string(port)), std::string::npos) << listening;

  // A python3 client: the token, a refused command, then it stays while a second is refused.
  const std::string client = dir / "client.py";
  {
    // The pause lets the first client be admitted before the second connects. An empty recv means
    // the second was closed; if it were left open in silence, the timeout would raise and the
    // script would exit with an error.
    std::ofstream(client) << "import socket, sys, time\n"
                             "port, token = int(sys.argv[1]), sys.argv[2]\n"
                             "a = socket.create_connection(('127.0.0.1', port))\n"
                             "a.sendall((token + '\\n<cmd>deletefile /tmp</cmd>').encode())\n"
                             "time.sleep(1.0)\n"
                             "b = socket.create_connection(('127.0.0.1', port))\n"
                             "b.settimeout(20)\n"
                             "closed = b.recv(10) == b''\n"
                             "a.close()\n"
                             "print('second refused' if closed else 'second kept')\n";
  }
  const std::string result = dir / "client.txt";
  ASSERT_EQ(std::system(("python3 '" + client + "' " + std::to_string(port) + " " + token + " > '" + result + "'").c_str()),
            0);
  EXPECT_EQ(deckcore::readFileToString(result), "second refused\n");
  EXPECT_TRUE(logShows(log, "Light-show client admitted", 0));
  EXPECT_TRUE(logShows(log, "Light-show command refused: deletefile", 0));
  EXPECT_TRUE(logShows(log, "Light-show client refused: one is connected", 0));
  EXPECT_TRUE(logShows(log, "Light-show client closed", 0));

  // "-glimvo" handed over by a second start drops the connected client and listens anew.
  const std::string held = dir / "held.py", heldOut = dir / "held.txt", ready = dir / "held.ready";
  {
    // Creates the ready file once its token is sent, then reads until the connection ends. An
    // orderly close prints "dropped"; a timeout after 30 seconds or a reset prints "kept".
    std::ofstream(held) << "import socket, sys, time\n"
                           "port, token, ready = int(sys.argv[1]), sys.argv[2], sys.argv[3]\n"
                           "a = socket.create_connection(('127.0.0.1', port))\n"
                           "a.sendall((token + '\\n').encode())\n"
                           "time.sleep(0.5)\n"
                           "open(ready, 'w').close()\n"
                           "a.settimeout(30)\n"
                           "try:\n"
                           "    while a.recv(4096):\n"
                           "        pass\n"
                           "    print('dropped')\n"
                           "except OSError:\n"
                           "    print('kept')\n";
  }
  // The earlier client's "admitted" line is already in the log, so the search has to start behind
  // it.
  const std::size_t beforeHeld = deckcore::readFileToString(log).size();
  // The trailing & returns at once, so the 0 says nothing about the script itself; the ready file
  // and the log do that.
  ASSERT_EQ(std::system(("python3 '" + held + "' " + std::to_string(port) + " " + token + " '" + ready + "' > '" +
                         heldOut + "' &")
                            .c_str()),
            0);
  for (int k = 0; k < 300 && !fs::exists(ready); ++k) usleep(100 * 1000);
  ASSERT_TRUE(logShows(log, "Light-show client admitted", beforeHeld));
  EXPECT_EQ(FrontEnd(env, {"-glimvo"}).wait(), 0);
  // The script prints only at its end, so an empty file means it is still connected; this waits up
  // to about 30 seconds.
  for (int k = 0; k < 300 && deckcore::readFileToString(heldOut).empty(); ++k) usleep(100 * 1000);
  EXPECT_EQ(deckcore::readFileToString(heldOut), "dropped\n");
  const std::size_t beforeNext = deckcore::readFileToString(log).size();
  // The same port and token must work again after the renewal.
  ASSERT_EQ(std::system(("python3 -c \"import socket,time; s=socket.create_connection(('127.0.0.1', " +
                         std::to_string(port) + ")); s.sendall(b'" + token + "\\n'); time.sleep(1)\"")
                            .c_str()),
            0);
  EXPECT_TRUE(logShows(log, "Light-show client admitted", beforeNext));

  EXPECT_EQ(FrontEnd(env, {"-quit"}).wait(), 0);
  EXPECT_EQ(running.wait(), 0);
}

}  // namespace
