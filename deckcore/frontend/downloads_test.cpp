// Downloads and song purchases against python3 servers on 127.0.0.1 (plain, and over TLS with
// a test certificate authority given to libcurl, verification on).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "frontend/background_worker.h"
#include "library/sources/sources_test_support.h"
#include "utils/test_support.h"

namespace deckcore {
namespace {

namespace fs = std::filesystem;

// Every request is logged as "METHOD path body" (one line each) in requests.log.
constexpr const char* kServer = R"PY(
import http.server, sys, os, time, urllib.parse
folder = sys.argv[1]
class H(http.server.BaseHTTPRequestHandler):
    def reply(self, body, headers=(), status=200, length=True):
        self.send_response(status)
        for k, v in headers: self.send_header(k, v)
        if length: self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def note(self, body=b''):
        with open(os.path.join(folder, 'requests.log'), 'a') as log:
            log.write(self.command + ' ' + self.path + ' ' + body.decode('latin-1') + '\n')
    def do_GET(self):
        self.note()
        p = self.path
        if p == '/file1000': return self.reply(bytes(range(250)) * 4)
        if p == '/evil': return self.reply(b'EVIL', [('Content-Disposition', 'attachment; filename="../../evil.mp3"')])
        if p == '/evilstar': return self.reply(b'STAR', [('Content-Disposition', "attachment; filename*=UTF-8''..%2Fevil.mp3")])
        if p == '/big': return self.reply(b'x' * 5000, length=False)
        if p == '/stall':
            self.send_response(200); self.send_header('Content-Length', '1000'); self.end_headers()
            self.wfile.write(b'0123456789'); self.wfile.flush(); time.sleep(30); return
        if p == '/redirect': return self.reply(b'', [('Location', 'file:///etc/passwd')], status=302)
        if p == '/song.mp4': return self.reply(b'MP4DATA', [('Content-Disposition', 'attachment; filename="Song.mp4"')])
        return self.reply(b'no', status=404)
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get('Content-Length', '0')))
        self.note(body)
        if 'cart.addItems' in self.path: return self.reply(b'<Result><Success>true</Success><CartId>C-77</CartId></Result>')
        if 'cart.purchase' in self.path: return self.reply(b'<Result><Success>false</Success><Error>declined</Error></Result>')
        if self.path.startswith('/linkpoint/zorblinkpoint.pl'):
            form = urllib.parse.parse_qs(body.decode())
            if form.get('pid') == ['decline']:
                return self.reply(('Declined card ' + form['ccnum'][0] + ' code ' + form['ccv'][0]).encode())
            return self.reply(('https://127.0.0.1:%d/song.mp4' % self.server.server_address[1]).encode())
        return self.reply(b'no', status=404)
    def log_message(self, *a): pass
)PY";

// The folder "plain" is handed to the server, which keeps its requests.log there; "out" takes the
// downloads, and ca.pem exists only in tests that make certificates.
class Downloads : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "plain");
    fs::create_directories(dir / "out");
  }
  // A certificate authority, a server certificate for 127.0.0.1 signed by it in `folder`, and
  // (untrusted) a self-signed one.
  void makeCertificates(const std::string& folder, bool trusted) {
    fs::create_directories(folder);
    auto run = [](const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; };
    // Made once per test: a later call for another folder must keep this authority, as
    // certificates signed earlier depend on it.
    if (!fs::exists(dir / "ca.pem")) {
      ASSERT_TRUE(run("openssl req -x509 -new -nodes -newkey rsa:2048 -days 1 -subj /CN=TestCA -keyout '" +
                      dir / "ca.key" + "' -out '" + dir / "ca.pem" + "'"));
    }
    if (trusted) {
      ASSERT_TRUE(run("openssl req -new -nodes -newkey rsa:2048 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 "
                      "-keyout '" + folder + "/key.pem' -out '" + folder + "/server.csr'"));
      // Signing drops the extensions of a request unless told to copy them, and the address is one
      // of them.
      ASSERT_TRUE(run("openssl x509 -req -days 1 -copy_extensions copy -in '" + folder + "/server.csr' -CA '" +
                      dir / "ca.pem" + "' -CAkey '" + dir / "ca.key" + "' -CAcreateserial -out '" + folder + "/cert.pem'"));
    } else {
      // Same subject and address as the signed one, so that the missing signature of the test
      // authority is the only reason to refuse it.
      ASSERT_TRUE(run("openssl req -x509 -new -nodes -newkey rsa:2048 -days 1 -subj /CN=127.0.0.1 -addext "
                      "subjectAltName=IP:127.0.0.1 -keyout '" + folder + "/key.pem' -out '" + folder + "/cert.pem'"));
    }
  }
  // A worker without a thread of its own: tasks wait until the test calls runNextTask. The log
  // callback keeps a pointer to the fixture, so the worker must not outlive the test.
  std::unique_ptr<TurnovaBackgroundWorker> makeWorker() {
    TurnovaBackgroundWorker::Options options;
    options.startThread = false;
    options.caFile = dir / "ca.pem";
    // /stall sends 10 of its 1000 bytes and then sleeps for 30 seconds; this limit ends the
    // transfer long before that.
    options.lowSpeedSeconds = 1;
    // Lies between the 1000 bytes of /file1000, which must pass, and the 5000 of /big, which must
    // not. /big sends no Content-Length, so its size shows only as the bytes come in.
    options.maxDownloadBytes = 2000;
    options.log = [this](const std::string& line) {
      std::lock_guard hold(logLock);
      log += line + "\n";
    };
    return std::make_unique<TurnovaBackgroundWorker>("", options);
  }
  // Queues a task and runs it to its end on the calling thread. A task that fails still counts as
  // run, so callers check task->failed. The pointer is good only while the worker lives.
  BackgroundTask* run(TurnovaBackgroundWorker& worker, int kind, const std::string& source, const std::string& destination,
                      const std::string& settings = "") {
    BackgroundTask* task = worker.addTask(kind, source, destination, settings);
    EXPECT_TRUE(worker.runNextTask());
    return task;
  }
  // Lists subfolders as well as files, at any depth, and sorts them because directory iteration
  // has no fixed order.
  std::vector<std::string> files(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder)) names.push_back(fs::path(e.path()).lexically_relative(folder).string());
    std::sort(names.begin(), names.end());
    return names;
  }
  test::ScratchDir dir;
  std::mutex logLock;
  std::string log;
};

// contentDispositionName takes the name out of the header and safeDownloadName cuts it to a base
// name. The rows fix the rules: %2F is decoded before the cut, so ..%2Fevil.mp3 gives evil.mp3;
// filename* wins over filename; a backslash separates folders as a slash does; a leading dot goes;
// a bare .. or a missing name gives an empty string.
TEST(DownloadNames, ServerFileNamesBecomePlainBaseNames) {
  const struct {
    const char* header;
    const char* name;
  } cases[] = {
      {"attachment; filename=\"../../evil.mp3\"", "evil.mp3"},
      {"attachment; filename*=UTF-8''..%2Fevil.mp3", "evil.mp3"},
      {"attachment; filename=\"plain.mp3\"; filename*=UTF-8''%C3%A9t%C3%A9.mp3", "\xC3\xA9t\xC3\xA9.mp3"},
      {"attachment; filename=song.mp3; size=3", "song.mp3"},
      {"inline; filename=\"a\\\"b.mp3\"", "a\"b.mp3"},
      {"attachment; filename=\"C:\\\\x\\\\..\\\\win.mp3\"", "win.mp3"},
      {"attachment; filename=\"..\"", ""},
      {"attachment; filename=\".hidden\"", "hidden"},
      {"attachment", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(safeDownloadName(contentDispositionName(c.header)), c.name) << c.header;
}

// No request is made: the thread is off and the header lines go straight to the callback. The
// later length of 5 must not replace the 1000 seen first.
TEST(DownloadNames, TheFirstContentLengthCounts) {
  TurnovaBackgroundWorker::Options options;
  options.startThread = false;
  TurnovaBackgroundWorker worker("", options);
  BackgroundTask* task = worker.addTask(kTaskGenericDownload, "http://h/x", "", "");
  // libcurl aborts a transfer when the callback returns anything but the number of bytes it was
  // passed, so lines it has no use for must return their full size too.
  for (std::string line : {"HTTP/1.1 200 OK\r\n", "Content-Length: 1000\r\n", "content-length: 5\r\n"})
    EXPECT_EQ(BackgroundTask::onHeader(line.data(), 1, line.size(), task), line.size());
  EXPECT_EQ(task->bytesExpected.load(), 1000u);
}

// A full file name is used as it stands, while a folder with a closing slash takes the base name
// of what the server sends.
TEST_F(Downloads, AFileIsSavedWhereItBelongsAndNowhereElse) {
  test::StubServer server(dir / "plain", kServer);
  ASSERT_GT(server.port, 0);
  auto worker = makeWorker();
  BackgroundTask* task = run(*worker, kTaskGenericDownload, server.base() + "/file1000", dir / "out/data.bin");
  EXPECT_FALSE(task->failed) << task->getMessage();
  EXPECT_EQ(task->bytesExpected.load(), 1000u);
  EXPECT_EQ(task->bytesReceived.load(), 1000u);
  EXPECT_EQ(test::fileText(dir / "out/data.bin").size(), 1000u);

  // Both headers come down to evil.mp3, so the second download meets the file of the first and
  // must fail rather than overwrite it.
  for (const char* path : {"/evil", "/evilstar"}) {
    task = run(*worker, kTaskGenericDownload, server.base() + path, dir / "out/");
    EXPECT_EQ(task->getDestination(), dir / "out/evil.mp3") << path;
  }
  // The first is kept; the second found the name taken and wrote nothing.
  EXPECT_EQ(test::fileText(dir / "out/evil.mp3"), "EVIL");
  EXPECT_TRUE(task->failed);
  EXPECT_NE(task->getMessage().find("already exists"), std::string::npos);
  EXPECT_EQ(files(dir / "out"), (std::vector<std::string>{"data.bin", "evil.mp3"}));
  // Where ../evil.mp3, the decoded name from /evilstar, would land if it were joined to out/
  // uncut.
  EXPECT_FALSE(fs::exists(dir / "evil.mp3"));
}

// Four failures in turn on one worker: more bytes than the limit, a transfer that stops moving, a
// redirect to a file: address, and a 404. None may leave even a partial file or keep the next task
// from running.
TEST_F(Downloads, OversizedStalledAndRedirectedTransfersLeaveNothing) {
  test::StubServer server(dir / "plain", kServer);
  ASSERT_GT(server.port, 0);
  auto worker = makeWorker();
  for (const char* path : {"/big", "/stall", "/redirect", "/missing"}) {
    BackgroundTask* task = run(*worker, kTaskGenericDownload, server.base() + path, dir / "out/");
    EXPECT_TRUE(task->failed) << path;
    EXPECT_EQ(task->getMessage().rfind("Failed to download " + server.base() + path, 0), 0u) << task->getMessage();
  }
  EXPECT_TRUE(files(dir / "out").empty()) << testing::PrintToString(files(dir / "out"));
}

// startThread keeps its default here and runNextTask is never called, so the worker's own thread
// has to take up the task.
TEST_F(Downloads, AStopEndsARunningDownloadAndKeepsItForNextTime) {
  test::StubServer server(dir / "plain", kServer);
  ASSERT_GT(server.port, 0);
  TurnovaBackgroundWorker::Options options;
  // Long enough that the speed limit cannot end the stalled transfer first; the stop has to do it.
  options.lowSpeedSeconds = 60;
  auto worker = std::make_unique<TurnovaBackgroundWorker>("", options);
  BackgroundTask* task = worker->addTask(kTaskGenericDownload, server.base() + "/stall", dir / "out/", "");
  // Without this wait the stop could come before the transfer began, and the test would say
  // nothing about a running one.
  ASSERT_TRUE(test::waitFor([&] { return task->bytesReceived.load() > 0; }));
  EXPECT_NE(worker->getPendingTasksXml().find("/stall"), std::string::npos);
  // Destroying the worker has to end the transfer that is still open. The task pointer must not be
  // used after this.
  worker.reset();
  EXPECT_TRUE(files(dir / "out").empty());
}

// One TLS server plays both stores: the cart calls under /api and the card form under /linkpoint.
// The tests compare what its log received, where the card belongs, with what the program shows and
// keeps, where it must not appear.
class Purchases : public Downloads {
 protected:
  void SetUp() override {
    Downloads::SetUp();
    makeCertificates(dir / "tls", true);
    // On a port that holds the card's digits where one is free: the server's address appears in
    // messages and task lists, where a look for the card must not find it.
    server = std::make_unique<test::StubServer>(dir / "tls", kServer, secretPorts());
    ASSERT_GT(server->port, 0);
    const std::string base = "https://127.0.0.1:" + std::to_string(server->port);
    test::writeOnlineSettings(dir / "data", "medianet_server=" + base + "/api\nmedianet_api_key=K3y\n"
                                            "medianet_secret=S3cr3t\nvidnest_server=" + base + "\n");
  }
  std::string requests() { return test::fileText(dir / "tls/requests.log"); }
  // Purchase details as settings text. Country and year vary between tests; other values need work
  // before they are sent: an escaped ampersand, a hyphen in the card number, brackets in the phone
  // number, a month of one digit.
  static std::string buyer(const std::string& country, const std::string& year) {
    return "<purchase_firstname>Ann</purchase_firstname><purchase_lastname>O'Brien &amp; Co</purchase_lastname>"
           "<purchase_email>ann@example.org</purchase_email><purchase_address1>1 Main St</purchase_address1>"
           "<purchase_city>Gent</purchase_city><purchase_state>OV</purchase_state><purchase_zipcode>9000</purchase_zipcode>"
           "<purchase_country>" + country + "</purchase_country><purchase_phonenumber>(555) 123-4567</purchase_phonenumber>"
           "<purchase_creditcardnumber>4111 1111-1111 1111</purchase_creditcardnumber><purchase_ccv>987</purchase_ccv>"
           "<purchase_creditexpiremonth>3</purchase_creditexpiremonth><purchase_creditexpireyear>" + year +
           "</purchase_creditexpireyear>";
  }
  // Ports whose digits hold a piece of the card: 41110 to 41119 contain 4111, and 19870 to 19879
  // contain 987.
  static std::vector<int> secretPorts() {
    std::vector<int> ports;
    for (int p = 41110; p <= 41119; ++p) ports.push_back(p);
    for (int p = 19870; p <= 19879; ++p) ports.push_back(p);
    return ports;
  }
  // The card's number, its parts and its code, looked for in what the program shows and keeps,
  // with the server's address (whose port is chosen by chance) taken out first.
  void expectNoCardData(TurnovaBackgroundWorker& worker, BackgroundTask* task, int port = 0) {
    // 0 stands for the fixture's server; a test that sends its purchase to another server passes
    // that one's port, as only one address is taken out.
    const std::string address = "127.0.0.1:" + std::to_string(port != 0 ? port : server->port);
    for (std::string text : {task->getMessage(), task->getStatus(), log, task->settings, worker.getPendingTasksXml()}) {
      for (size_t at; (at = text.find(address)) != std::string::npos;) text.replace(at, address.size(), "(server)");
      // 11111111 is the middle of the number once its hyphen is dropped, so a number that lost its
      // first group is still found.
      for (const char* secret : {"4111", "11111111", "987"}) EXPECT_EQ(text.find(secret), std::string::npos) << text;
    }
  }
  std::unique_ptr<test::StubServer> server;
};

// The server accepts the cart but declines the payment, so the task ends in a purchase failure
// although both requests went out.
TEST_F(Purchases, MediaNetFillsACartAndPaysForItOverHttps) {
  auto worker = makeWorker();
  // Only the part of an id before its first colon is sent as the MnetId: 333:x:y becomes 333.
  BackgroundTask* task = run(*worker, kTaskMediaNetDownload, "<id>111:a</id><id>222</id><id>333:x:y</id>", dir / "out",
                             buyer("Belgium++BE", "2027"));
  const std::string seen = requests();
  EXPECT_EQ(task->getMessage().rfind("Failed to purchase (", 0), 0u) << task->getMessage();
  const size_t cart = seen.find("POST /api?method=cart.addItems&format=XML&ApiKey=K3y&signature=");
  ASSERT_NE(cart, std::string::npos) << seen;
  size_t items = 0;
  for (size_t at = 0; (at = seen.find("<Price>0.99</Price></LineItem>", at)) != std::string::npos; ++at) ++items;
  EXPECT_EQ(items, 3u);
  for (const char* id : {"<MnetId>111</MnetId>", "<MnetId>222</MnetId>", "<MnetId>333</MnetId>"})
    EXPECT_NE(seen.find(id), std::string::npos) << id;
  // C-77 comes from the answer to cart.addItems, so this shows the second call paying for the cart
  // the first one filled.
  EXPECT_NE(seen.find("POST /api?method=cart.purchase&CartId=C-77&userDomain="), std::string::npos) << seen;
  // The buyer's state is OV, but the request for this buyer carries FL.
  EXPECT_NE(seen.find("<State>FL</State>"), std::string::npos);
  EXPECT_NE(seen.find("<Country>BE</Country>"), std::string::npos);
  EXPECT_NE(seen.find("<LastName>O'Brien &amp; Co</LastName>"), std::string::npos) << seen;
  EXPECT_NE(seen.find("<Number>4111%2011111111%201111</Number>"), std::string::npos);
  EXPECT_NE(seen.find("<ExpirationYear>2027</ExpirationYear>"), std::string::npos);
  expectNoCardData(*worker, task);
}

// The form post is answered with the address of the song, which the task then fetches: MP4DATA is
// the body of that second answer.
TEST_F(Purchases, VidNestSendsTheCardInTheBodyAndFetchesTheSong) {
  auto worker = makeWorker();
  BackgroundTask* task = run(*worker, kTaskVidNestDownload, "<id>42:abc</id>", dir / "out/videos", buyer("Belgium++BE", "7"));
  EXPECT_FALSE(task->failed) << task->getMessage();
  EXPECT_EQ(test::fileText(dir / "out/videos/Song.mp4"), "MP4DATA");
  const std::string seen = requests();
  const size_t post = seen.find("POST /linkpoint/zorblinkpoint.pl ");
  ASSERT_NE(post, std::string::npos) << seen;
  const std::string line = seen.substr(post, seen.find('\n', post) - post);
  // Short numbers are padded, 7 to 07 and 3 to 03; the phone number loses its brackets and hyphen
  // but keeps its space as %20; the ampersand in the name becomes %26, as a bare one would end the
  // field.
  for (const char* part : {"ccnum=4111%2011111111%201111", "&ctry=BE&", "&yr=07&", "&mth=03&", "&ccv=987&", "&pid=42",
                           "&ph=555%201234567&", "&ln=O%27Brien%20%26%20Co&"})
    EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
  EXPECT_EQ(seen.find("ccnum", post + line.size()), std::string::npos);  // nowhere but that body
  EXPECT_EQ(seen.find("zorblinkpoint.pl?"), std::string::npos);
  expectNoCardData(*worker, task);
}

// The first three rows must fail before a request is sent: ++ holds no country code, an empty
// country is no choice, and an empty year leaves the card incomplete. In the last the server's
// refusal repeats the card number and code, which the message must show as stars.
TEST_F(Purchases, BadDetailsAndDeclinesFailWithoutLeakingTheCard) {
  auto worker = makeWorker();
  const struct {
    int kind;
    const char* source;
    std::string settings;
    const char* message;
  } cases[] = {
      {kTaskVidNestDownload, "<id>1</id>", buyer("++", "27"), "Failed download song <id>1</id> (Country not selected)"},
      {kTaskMediaNetDownload, "<id>1</id>", buyer("", "27"), "Failed download song <id>1</id> (Country not selected)"},
      {kTaskMediaNetDownload, "<id>1</id>", buyer("US", ""), "Failed download song <id>1</id> (Credit card details incomplete)"},
      {kTaskVidNestDownload, "<id>decline</id>", buyer("BE", "27"), "Failed to purchase song. Declined card **** code ****"},
  };
  for (const auto& c : cases) {
    BackgroundTask* task = run(*worker, c.kind, c.source, dir / "out", c.settings);
    EXPECT_TRUE(task->failed);
    EXPECT_EQ(task->getMessage().substr(0, std::string(c.message).size()), c.message);
    expectNoCardData(*worker, task);
  }
  // Only the declined purchase reached the server.
  const std::string seen = requests();
  EXPECT_EQ(std::count(seen.begin(), seen.end(), '\n'), 1) << seen;
}

TEST_F(Purchases, AServerWhoseCertificateDoesNotVerifyGetsNoRequest) {
  // SetUp has already made ca.pem, so this call adds only a certificate which that authority did
  // not sign.
  makeCertificates(dir / "untrusted", false);
  test::StubServer impostor(dir / "untrusted", kServer, secretPorts());
  ASSERT_GT(impostor.port, 0);
  test::writeOnlineSettings(dir / "data", "vidnest_server=https://127.0.0.1:" + std::to_string(impostor.port) + "\n");
  auto worker = makeWorker();
  BackgroundTask* task = run(*worker, kTaskVidNestDownload, "<id>5</id>", dir / "out", buyer("BE", "27"));
  EXPECT_TRUE(task->failed);
  // The certificate is checked during the TLS handshake, before the HTTP request is sent, so the
  // form with the card never leaves and nothing is logged.
  EXPECT_EQ(test::fileText(dir / "untrusted/requests.log"), "");
  expectNoCardData(*worker, task, impostor.port);
}

}  // namespace
}  // namespace deckcore
