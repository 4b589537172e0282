/*
 * Runs the preview page against a real sshd that sees this computer's files, from the start
 * command through the tunnel to the address handed to the browser. The fixture replaces the
 * browser with a recorder, and several tests also replace the start command with a shell script
 * that prints a ready-made answer. A page is opened, the loop runs in real time until it stops
 * loading, and then the status, the opened addresses and the processes on the host are checked.
 * Servers and fetches block on their own threads, so the loop must keep running while a test waits
 * for them.
 */
#include "state/browser/web_preview_page.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/memory/gobject_ptr.h"
#include "l10n/gen/app_localizations_en.h"
#include "services/web_preview/preview_vendor_assets.h"
#include "state/browser/web_preview_controller.h"
#include "support/command_output.h"
#include "support/file_helpers.h"
#include "support/real_time_run.h"
#include "support/sshd_fixture.h"

#include "../connection/connection_fixture.h"
#include "../connection/sshd_machine_connector.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// The one machine with SSH details; file previews go to it, and the tests of unconfigured hosts
// use other ids.
constexpr char kMachine[] = "machine-1";
constexpr char kUser[] = "user-1";

// Makes one shell word of the text. Within single quotes just the quote itself is special, so each
// one closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A server on 127.0.0.1 that answers every connection with fixed bytes.
class FixedAnswerServer {
 public:
  // Binds to a port the system picks and listens before the thread starts, so port() is valid and
  // connectable once this returns.
  explicit FixedAnswerServer(std::string answer) : answer_(std::move(answer)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 16);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      int peer;
      while ((peer = accept(listener_, nullptr, nullptr)) >= 0) {
        // Counted on accept, before the request is read, so a probe that connects and gets an
        // answer it rejects still counts.
        ++served_;
        char request[4096];
        (void)read(peer, request, sizeof request);
        (void)write(peer, answer_.data(), answer_.size());
        close(peer);
      }
    });
  }
  // Shutdown wakes the blocked accept so that the loop ends, and the join keeps the thread from
  // using members that are about to be destroyed.
  ~FixedAnswerServer() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  int port() const { return port_; }
  int served() const { return served_; }

 private:
  std::string answer_;
  int listener_ = -1;
  int port_ = 0;
  // Atomic because the server thread counts while the test reads.
  std::atomic<int> served_{0};
  std::thread thread_;
};

// An HTTP/1.0 GET on its own thread; the answer is read up to its stated length.
struct LocalFetch {
  // Set last, after connected and answer have been written. Those two are plain fields, so the
  // test may read them once it has seen this become true.
  std::atomic<bool> done{false};
  bool connected = false;
  std::string answer;
  std::thread thread;

  // The thread does the blocking calls so that the test's own thread can go on running the loop
  // meanwhile.
  explicit LocalFetch(int port, std::string path) {
    thread = std::thread([this, port, path = std::move(path)] {
      const int fd = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in target{};
      target.sin_family = AF_INET;
      target.sin_port = htons(static_cast<std::uint16_t>(port));
      target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      connected = ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
      // A refused connection leaves connected false and the answer empty, and done is set all the
      // same, so a waiting test does not hang on it.
      if (connected) {
        const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        (void)write(fd, request.data(), request.size());
        char buffer[65536];
        // Reading stops when the stated length has arrived, or when the peer closes or fails. The
        // first case matters for a tunnel that keeps the connection open after the answer.
        ssize_t n;
        while (!complete() && (n = read(fd, buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<std::size_t>(n));
      }
      close(fd);
      done = true;
    });
  }
  // Blocks until the fetch has ended. Tests wait for done first, since the loop does not run
  // during this join.
  ~LocalFetch() { thread.join(); }

  // For "HTTP/1.0 200 OK", a length line of 5 and "hello", the blank line starts at 34 and the
  // answer has 43 bytes: 43 - 34 - 4 is 5, so it is complete. With no such header before the blank
  // line this stays false, and reading goes on until the peer closes.
  bool complete() const {
    const auto end = answer.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    const auto at = answer.find("Content-Length: ");
    if (at == std::string::npos || at > end) return false;
    // The header name with its colon and space takes 16 characters; stoul stops at the carriage
    // return after the digits.
    return answer.size() - end - 4 >= std::stoul(answer.substr(at + 16));
  }
  std::string body() const {
    const auto end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
  }
};

// Leaves out empty lines and accepts a last line without a newline: "12\n\n34" gives "12" and
// "34". Empty command output gives an empty list, so a loop over it checks nothing.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find('\n', start);
    const std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty()) lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Signal 0 tests for the process without disturbing it. Zero and negative numbers are ruled out
// first because kill takes them to mean process groups.
bool processAlive(int pid) { return pid > 0 && ::kill(pid, 0) == 0; }

// The preview page over a real account machine: the sshd fixture, whose
// sessions see this computer's files and run its programs.
class WebPreviewPageTest : public test::ConnectionFixture {
 protected:
  // The skip leaves sshd_ empty, and TearDown relies on that. The connector is made before the
  // base SetUp so that it exists by the time the overridden provider is asked for one.
  void SetUp() override {
    if (!test::SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
    fs::create_directories(hostHome());
    sshd_.emplace(test::SshdOptions{.sessionHome = hostHome()});
    connector_ = std::make_shared<test::SshdMachineConnector>(
        *sshd_, HostKeyFiles{directory_ / "ssh" / "known_hosts", directory_ / "trusted_hosts"});
    ConnectionFixture::SetUp();
    users_.add(AuthUser{kUser});
    // Laptop belongs to the account but has no SSH details and cannot host, which gives the tests
    // a machine with a known name and no way to reach it.
    machines_.add({AccountHost{.name = "Studio", .sshUsername = sshd_->user(), .sshPort = sshd_->port(),
                               .id = kMachine, .canHost = true, .presenceOnline = true},
                   AccountHost{.name = "Laptop", .id = "machine-2", .canHost = false}});
    site_ = directory_ / "site";
    fs::create_directories(site_);
    std::ofstream(site_ / "about.html") << kAbout;
  }
  void TearDown() override {
    if (!sshd_) return;
    page_.reset();
    manager()->disposeAll();
    test::runUntilRealTime(loop(), clock(), [&] { return loop().externalWork() == 0; }, std::chrono::seconds(20));
    for (int pid : standInPids()) {
      if (processAlive(pid)) ::kill(pid, SIGKILL);
    }
    ConnectionFixture::TearDown();
  }
  std::vector<ProviderOverride> extraOverrides() override {
    // The connector is looked up when the provider calls this, and the same one is given for
    // whatever machine is asked.
    return {accountMachineConnectorProvider.overrideWith(
        [this](Ref, const std::string&) { return std::shared_ptr<SshConnector>(connector_); })};
  }

  fs::path hostHome() const { return directory_ / "host-home"; }

  // Real services except for the browser. Tests change single callbacks of the returned copy, such
  // as startCommand, before they open a page with it.
  WebPreviewPageEnvironment environment() {
    auto environment = webPreviewPageEnvironment(*container_);
    auto opened = opened_;
    environment.openUrl = [opened](std::string address) { return record(opened, std::move(address)); };
    return environment;
  }
  static Task<bool> record(std::shared_ptr<std::vector<std::string>> opened, std::string address) {
    opened->push_back(std::move(address));
    co_return true;
  }

  // Replaces a page left from before and starts the new one. The reference is good until page_ is
  // reset or refilled. All pages of a test share controller_, so its status is that of the latest
  // page.
  WebPreviewPage& openPage(WebPreviewPageParams params, WebPreviewPageEnvironment environment) {
    page_.emplace(std::move(params), std::move(environment), controller_, texts_);
    page_->start();
    return *page_;
  }
  WebPreviewPageParams fileParams(const fs::path& file) const {
    return WebPreviewPageParams{.hostId = kMachine, .filePath = file.string()};
  }
  // True means that loading ended within 40 seconds, with success or failure alike; the caller has
  // to look at the body to know which.
  bool settles() {
    return test::runUntilRealTime(loop(), clock(), [&] { return !page_->shown().value().loading; },
                                  std::chrono::seconds(40));
  }
  bool waitReal(const std::function<bool()>& done) {
    return test::runUntilRealTime(loop(), clock(), done, std::chrono::seconds(30));
  }
  // The loop runs while the fetch thread waits, so that the tunnel can carry the request.
  std::string fetchBody(int port, const std::string& path) {
    LocalFetch fetch(port, path);
    EXPECT_TRUE(waitReal([&] { return fetch.done.load(); }));
    return fetch.body();
  }

  // A start answer the page takes for the script's: a server already
  // listening at `port`, with a stand-in process (a sleep marked with
  // `marker`) as its pid, after `delay` seconds.
  std::string standInStart(int port, int marker, int delay = 0) {
    const fs::path pidFile = directory_ / ("stand-in-" + std::to_string(marker) + ".pid");
    // Remembered before the command runs, so TearDown can find the process even when the test
    // stops early.
    pidFiles_.push_back(pidFile);
    // The answer is a row of fields, each ended by a null byte: for port 5000 and pid 1234 it
    // reads VCOK, 5000, 1234, static, / and an empty one. setsid and the redirections detach the
    // sleep, so the SSH command can end while it lives on. The marker is also the sleep's length
    // in seconds, long enough to outlast the test and unusual enough to search for.
    return "sleep " + std::to_string(delay) + "; setsid sleep " + std::to_string(marker) +
           " </dev/null >/dev/null 2>&1 & echo $! > " + quoted(pidFile.string()) +
           "; printf 'VCOK\\0%s\\0%s\\0static\\0/\\0\\0' " + std::to_string(port) + " $!";
  }
  // In the order of the standInStart calls, leaving out those with no pid written yet. So the size
  // tells how many have started, and back() is the latest of them.
  std::vector<int> standInPids() const {
    std::vector<int> pids;
    for (const auto& file : pidFiles_) {
      const std::string text = test::readWholeFile(file);
      if (!text.empty()) pids.push_back(std::stoi(text));
    }
    return pids;
  }
  // The bracket keeps the pattern from matching the shell that runs pgrep.
  static bool anyProcessMatches(const std::string& pattern) {
    // For "sleep 7311" the pattern becomes [s]leep 7311, which matches the sleep but not its own
    // text. pgrep exits with an error when nothing matches, and "|| true" turns that into plain
    // empty output.
    return !test::commandOutput("pgrep -f " + quoted("[" + pattern.substr(0, 1) + "]" + pattern.substr(1)) + " || true")
                .empty();
  }

  static constexpr const char* kAbout = "<html><body><h1>About this site</h1></body></html>\n";

  std::optional<test::SshdFixture> sshd_;
  std::shared_ptr<test::SshdMachineConnector> connector_;
  fs::path site_;
  std::vector<fs::path> pidFiles_;
  std::shared_ptr<std::vector<std::string>> opened_ = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<WebPreviewController> controller_ = std::make_shared<WebPreviewController>();
  std::shared_ptr<const AppLocalizations> texts_ = std::make_shared<AppLocalizationsEn>("en");
  // Declared last so that it is destroyed before the controller, texts and recorder it was built
  // with.
  std::optional<WebPreviewPage> page_;
};

// The whole path with nothing but the browser replaced: the real start command, a real server
// process and a fetch through the real tunnel.
TEST_F(WebPreviewPageTest, a_page_opens_in_the_browser_through_the_tunnel_and_leaving_ends_it_all) {
  auto& page = openPage(fileParams(site_ / "about.html"), environment());
  ASSERT_TRUE(settles());
  ASSERT_EQ(page.shown().value().body(), WebPreviewPageBody::openedInBrowser) << page.shown().value().message.value_or("");
  const int port = page.tunnelPort().value();
  ASSERT_EQ(*opened_, std::vector<std::string>{"http://127.0.0.1:" + std::to_string(port) + "/about.html"});
  EXPECT_EQ(fetchBody(port, "/about.html"), kAbout);
  const int pid = page.serverPid().value();
  ASSERT_TRUE(processAlive(pid));
  // Taken while the server lives. Once it is dead its children get another parent, and pgrep -P
  // could no longer find them.
  const std::string children = test::commandOutput("pgrep -P " + std::to_string(pid) + " || true");

  page.remove();

  EXPECT_TRUE(waitReal([&] { return !processAlive(pid); })) << "the server outlived its page";
  for (const auto& child : splitLines(children)) {
    EXPECT_FALSE(processAlive(std::stoi(child))) << "a process under the server outlived it: " << child;
  }
  // The same port that served the page a moment ago. A refused connection, not just an empty
  // answer, shows that the listener is gone.
  LocalFetch late(port, "/about.html");
  ASSERT_TRUE(waitReal([&] { return late.done.load(); }));
  EXPECT_FALSE(late.connected) << "the tunnel still listens";
}

// The server does listen in both cases, so a successful connection cannot be what decides; the
// bytes it answers with do.
TEST_F(WebPreviewPageTest, only_a_server_that_answers_text_is_ready) {
  struct Case {
    const char* name;
    std::string answer;
    WebPreviewPageBody shows;
  };
  // The binary answer is built with its length, 4 bytes and 7 characters making 11, because it
  // begins with a null byte that would otherwise end the string at once.
  const std::vector<Case> cases = {
      {"plain text", "ok, listening\n", WebPreviewPageBody::openedInBrowser},
      {"binary bytes", std::string("\x00\x01\xfe\xff binary", 11), WebPreviewPageBody::message},
  };
  // Each case gets its own marker and so its own pid file, which keeps one case's process from
  // being taken for another's.
  int marker = 7301;
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    FixedAnswerServer server(each.answer);
    auto environment = this->environment();
    const std::string start = standInStart(server.port(), marker++);
    environment.startCommand = [start](bool, std::string_view, int) { return start; };
    // The environment is passed as a copy, and the command captured its text by value, so the page
    // depends on no local of this loop body except the server.
    auto& page = openPage(fileParams(site_ / "about.html"), environment);
    ASSERT_TRUE(settles());
    EXPECT_EQ(page.shown().value().body(), each.shows);
    if (each.shows == WebPreviewPageBody::message) {
      EXPECT_EQ(page.shown().value().message, "The preview server didn't start in time. Try again.");
      EXPECT_GE(server.served(), 2) << "the probe did not try again";
      const int pid = standInPids().back();
      EXPECT_TRUE(waitReal([&] { return !processAlive(pid); })) << "a server that never got ready was left running";
    }
    // Ends the page while its server still listens; the server is destroyed right after, at the
    // end of the loop body.
    page_.reset();
  }
}

TEST_F(WebPreviewPageTest, a_restart_during_a_start_stops_the_old_server_and_only_the_new_one_opens) {
  FixedAnswerServer server("ready\n");
  auto environment = this->environment();
  // This start takes two seconds to answer, which leaves time to restart the page while the answer
  // is still on its way.
  const std::string slowStart = standInStart(server.port(), 7311, 2);
  const std::string quickStart = standInStart(server.port(), 7312);
  auto calls = std::make_shared<int>(0);
  // The counter is shared because the page owns its own copy of the callback. The first call gets
  // the slow command, later ones the quick one.
  environment.startCommand = [calls, slowStart, quickStart](bool, std::string_view, int) {
    return ++*calls == 1 ? slowStart : quickStart;
  };
  auto& page = openPage(fileParams(site_ / "about.html"), environment);
  // Restarting earlier would replace a start that had not been asked for yet, and no stale answer
  // would ever arrive.
  ASSERT_TRUE(waitReal([&] { return *calls == 1; }));

  page.restart();
  ASSERT_TRUE(settles());
  EXPECT_EQ(page.shown().value().body(), WebPreviewPageBody::openedInBrowser);

  // The first answer arrives late, for a page that has moved on.
  ASSERT_TRUE(waitReal([&] { return standInPids().size() == 2; }));
  // Searched by command line, as the stale process ends without the page ever showing its pid. The
  // second search makes sure that the cleanup did not take the new server as well.
  EXPECT_TRUE(waitReal([&] { return !anyProcessMatches("sleep 7311"); })) << "the stale start's server still runs";
  EXPECT_TRUE(anyProcessMatches("sleep 7312"));
  EXPECT_EQ(opened_->size(), 1u) << "the stale start opened the browser too";
}

// The first start names a missing library, the page uploads it, and the second start succeeds on
// another port.
TEST_F(WebPreviewPageTest, a_missing_vendor_library_is_uploaded_then_the_start_tries_a_new_port) {
  FixedAnswerServer server("HTTP/1.0 200 OK\r\n\r\n");
  const std::string library = "window.mermaid = {};\n";
  fs::create_directories(directory_ / "bundle");
  std::ofstream(directory_ / "bundle" / "mermaid.min.js") << library;
  // The checksum is computed from the bytes just written, since the bundle entry has to match its
  // file. The holder frees the string that GLib allocates.
  const GlibString digest(g_compute_checksum_for_data(G_CHECKSUM_SHA256,
                                                      reinterpret_cast<const guchar*>(library.data()), library.size()));
  const PreviewVendorBundle bundle{.folder = directory_ / "bundle",
                                   .assets = {{.kind = "mermaid", .fileName = "mermaid.min.js", .sha256 = digest.get()}}};

  auto environment = this->environment();
  auto vendorKinds = std::make_shared<std::vector<std::string>>();
  // Notes the kind and then runs the real upload with the test's bundle, so the file really
  // travels to the host.
  environment.ensureVendor = [bundle, vendorKinds](std::shared_ptr<SshHandle> handle, std::string kind) {
    vendorKinds->push_back(kind);
    return ensurePreviewVendorAssets(std::move(handle), std::move(kind), bundle);
  };
  auto ports = std::make_shared<std::vector<int>>();
  const std::string start = standInStart(server.port(), 7321);
  // The port is recorded before the size is compared, so size 1 means the first call. That call
  // reports vendor-mermaid, from which the page is expected to ask for the kind "mermaid"; the
  // next call succeeds.
  environment.startCommand = [ports, start](bool, std::string_view, int port) {
    ports->push_back(port);
    return ports->size() == 1 ? std::string("printf 'VCERR\\0vendor-mermaid\\0\\0'") : start;
  };
  auto& page = openPage(fileParams(directory_ / "graph.mmd"), environment);
  ASSERT_TRUE(settles());

  EXPECT_EQ(page.shown().value().body(), WebPreviewPageBody::openedInBrowser)
      << page.shown().value().message.value_or("");
  EXPECT_EQ(*vendorKinds, std::vector<std::string>{"mermaid"});
  // The folder is named after the checksum, so a library with other content would go elsewhere
  // instead of overwriting this one.
  EXPECT_EQ(test::readWholeFile(hostHome() / ".cache/vessalink/preview-vendor" / digest.get() / "mermaid.min.js"),
            library);
  // Exactly two starts: the upload leads to one retry. The ports must differ, and both lie from
  // 41000 to 60999.
  ASSERT_EQ(ports->size(), 2u);
  EXPECT_NE(ports->at(0), ports->at(1));
  for (int port : *ports) EXPECT_TRUE(port >= 41000 && port < 61000) << port;
}

// Two kinds of failure are told apart: a file that cannot be previewed, where the fallback stays
// and no message is shown, and a failed start, which explains itself and shows its log.
TEST_F(WebPreviewPageTest, a_file_not_for_the_web_keeps_its_fallback_and_a_failed_start_shows_its_log) {
  const fs::path log = directory_ / "server.log";
  std::ofstream(log) << "first line\nTraceback: no module named mkdocs\n";
  // An empty message or logText is an expectation too: the status must then carry none.
  struct Case {
    const char* name;
    std::string answer;
    WebPreviewPageBody shows;
    std::optional<std::string> message;
    std::optional<std::string> logText;
  };
  // The third answer carries the path of the log in its last field. The expected log text is the
  // file's content without its final newline.
  const std::vector<Case> cases = {
      {"not for the web", "printf 'VCERR\\0not-web\\0\\0'", WebPreviewPageBody::unavailable, std::nullopt,
       std::nullopt},
      {"a library this build does not ship", "printf 'VCERR\\0vendor-drawio\\0\\0'", WebPreviewPageBody::unavailable,
       std::nullopt, std::nullopt},
      {"no tool", "printf 'VCERR\\0tool\\0%s\\0' " + quoted(log.string()), WebPreviewPageBody::message,
       "No preview tool is available on this host. Install one, then try again.",
       "first line\nTraceback: no module named mkdocs"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    auto environment = this->environment();
    environment.startCommand = [answer = each.answer](bool, std::string_view, int) { return answer; };
    // A viewer listed without a copy in the bundle, as draw.io's is.
    const PreviewVendorBundle bundle{.folder = directory_ / "empty-bundle",
                                     .assets = {{.kind = "drawio", .fileName = "drawio-viewer-static.min.js"}}};
    environment.ensureVendor = [bundle](std::shared_ptr<SshHandle> handle, std::string kind) {
      return ensurePreviewVendorAssets(std::move(handle), std::move(kind), bundle);
    };
    auto params = fileParams(directory_ / "docs" / "mkdocs.yml");
    // Set for all three cases, so the third one shows that having a fallback does not hide a
    // failed start's message.
    params.hasFallback = true;
    auto& page = openPage(params, environment);
    ASSERT_TRUE(settles());
    EXPECT_EQ(page.shown().value().body(), each.shows);
    EXPECT_EQ(page.shown().value().message, each.message);
    EXPECT_EQ(page.shown().value().logText, each.logText);
    EXPECT_TRUE(opened_->empty());
    page_.reset();
  }
}

// Neither host can be reached, but the first is in the account and can be named as Laptop. The
// second is unknown, so its message stays general. Nothing may be opened, because localhost in
// this computer's browser would be a different machine.
TEST_F(WebPreviewPageTest, a_host_local_address_of_an_unconfigured_host_says_where_it_lives) {
  struct Case {
    const char* hostId;
    const char* message;
  };
  for (const Case& each : {Case{"machine-2",
                                "http://localhost:3000/ is a local address on Laptop. Select a project on that "
                                "computer to open it."},
                           Case{"machine-9", "http://localhost:3000/ is local to the host. Open it there."}}) {
    SCOPED_TRACE(each.hostId);
    auto& page = openPage(WebPreviewPageParams{.hostId = each.hostId, .address = "http://localhost:3000/"},
                          environment());
    ASSERT_TRUE(settles());
    EXPECT_EQ(page.shown().value().body(), WebPreviewPageBody::message);
    EXPECT_EQ(page.shown().value().message, each.message);
    EXPECT_TRUE(opened_->empty());
    page_.reset();
  }
}

// The browser gets the tunnel's port in place of the server's, with localhost, path and query
// kept.
TEST_F(WebPreviewPageTest, a_host_local_address_of_a_configured_host_opens_through_the_tunnel) {
  FixedAnswerServer server("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello");
  const std::string address = "http://localhost:" + std::to_string(server.port()) + "/app?x=1";
  auto& page = openPage(WebPreviewPageParams{.hostId = kMachine, .address = address}, environment());
  ASSERT_TRUE(settles());
  ASSERT_EQ(page.shown().value().body(), WebPreviewPageBody::openedInBrowser)
      << page.shown().value().message.value_or("");
  const int port = page.tunnelPort().value();
  EXPECT_EQ(*opened_, std::vector<std::string>{"http://localhost:" + std::to_string(port) + "/app?x=1"});
  EXPECT_EQ(fetchBody(port, "/app?x=1"), "hello");
  EXPECT_EQ(controller_->value().address, "http://127.0.0.1:" + std::to_string(server.port()) + "/app?x=1")
      << "the status names the host's own address";
}

}  // namespace
}  // namespace vessa
