/*
 * Checks how the web link shell turns opened addresses into slots and tabs, and which landings,
 * route calls and pops it asks for. A harness builds the model with an environment of recorders
 * and starts it; tests then drive the model, let the loop run idle, and read the recorders and the
 * tab state held by the shared provider. Most tests supply no page and play the web view
 * themselves through finish reports and controller updates. The last test runs real pages over an
 * sshd fixture and watches tunnel ports open and close, which needs real time rather than an idle
 * loop.
 */
#include "state/browser/web_link_shell_model.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "l10n/gen/app_localizations_en.h"
#include "state/browser/browser_tabs.h"
#include "state/browser/web_preview_controller.h"
#include "state/browser/web_preview_page.h"
#include "support/real_time_run.h"
#include "support/sshd_fixture.h"

#include "../connection/connection_fixture.h"
#include "../connection/sshd_machine_connector.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// The account machine is added under this id, and the tunnel test passes the same id as local and
// home host, so its addresses resolve to the sshd fixture.
constexpr char kMachine[] = "machine-1";

// One remembered place, compared as a whole. Going home records both fields empty, while an
// ordinary page records a url and an empty hostId, so the url tells the two apart.
struct Landing {
  std::optional<std::string> url;
  std::optional<std::string> hostId;
  bool operator==(const Landing&) const = default;
};

// The shell with everything it reaches recorded; pages come from `makePage`
// (none: a page view that is not ours to start, as a web view's).
class ShellHarness {
 public:
  explicit ShellHarness(std::shared_ptr<BrowserTabs> tabs) : tabs_(std::move(tabs)) {}

  // Builds and starts a model whose effects land in the public fields below. The callbacks capture
  // this harness, so the harness must stay in place for as long as the model lives. The returned
  // reference dies with dispose() or with another open(), since emplace destroys the former model
  // first.
  WebLinkShellModel& open(WebLinkShellParams params,
                          std::function<std::shared_ptr<WebPreviewPage>(const ShellSlotHost&)> makePage = {}) {
    WebLinkShellEnvironment environment;
    environment.tabs = tabs_;
    // The lambda merely forwards to a member coroutine, so what the suspended task needs is the
    // harness itself and not the lambda's captures.
    environment.installationId = [this]() -> Task<std::string> { return installation(); };
    environment.selectedProjectHostId = [] { return std::optional<std::string>("box"); };
    environment.rememberLanding = [this](std::optional<std::string> url, std::optional<std::string> hostId) {
      return remember(std::move(url), std::move(hostId));
    };
    environment.makePage = std::move(makePage);
    environment.acquireRoute = [this](const std::string& hostId) { routeHosts.push_back(hostId); };
    environment.releaseRoute = [this] { ++routeReleases; };
    environment.pop = [this] { ++pops; };
    model_.emplace(std::move(params), std::move(environment));
    model_->start();
    return *model_;
  }
  WebLinkShellModel& model() { return *model_; }
  // Destroys the model while the recorders stay readable, so a test can look at what destruction
  // itself caused, such as the route release.
  void dispose() { model_.reset(); }

  std::vector<Landing> landings;
  std::vector<std::string> routeHosts;
  int routeReleases = 0;
  int pops = 0;

 private:
  Task<std::string> installation() { co_return "installation-1"; }
  // Takes its arguments by value because they must live in the coroutine's own frame, not in the
  // caller's. Tests settle before they read landings, as the model may start this from work on the
  // loop.
  Task<void> remember(std::optional<std::string> url, std::optional<std::string> hostId) {
    landings.push_back({std::move(url), std::move(hostId)});
    co_return;
  }

  std::shared_ptr<BrowserTabs> tabs_;
  // Declared last so that it is destroyed first: callbacks fired by the model's destructor still
  // find the recorders alive.
  std::optional<WebLinkShellModel> model_;
};

class WebLinkShellModelTest : public test::ConnectionFixture {
 protected:
  // The notifier comes from the fixture's container, so a test sees the same tab state the model
  // changes, and two harnesses in one test share it.
  std::shared_ptr<BrowserTabs> tabs() { return container_->read(browserTabsProvider.notifier()); }
  const BrowserTabsModel& tabModel() { return tabs()->state(); }
  // Runs the work queued on the loop. Spawned coroutines and controller listeners have not
  // necessarily finished before this returns, so assertions on their results come after it.
  void settle() { runUntilIdle(); }
};

// The local host id equals the installation id here, so the slot is served by "local" instead of
// going out to a machine.
TEST_F(WebLinkShellModelTest, this_installations_id_is_served_as_this_computer) {
  ShellHarness shell(tabs());
  shell.open({.initialUrl = "http://localhost:3000/", .localHostId = "installation-1", .homeHostId = "installation-1"});
  settle();
  ASSERT_EQ(shell.model().slots().size(), 1u);
  EXPECT_EQ(shell.model().slots().front()->hostId, "local");
  // The route is still asked for under the id that was passed in; the change to "local" concerns
  // the slot.
  EXPECT_EQ(shell.routeHosts, std::vector<std::string>{"installation-1"});
  EXPECT_FALSE(shell.model().atHome());

  // Another host keeps its id; an ordinary page has none.
  spawn(shell.model().openUrl("http://127.0.0.1:8000/", "box"));
  spawn(shell.model().openUrl("https://example.org/", ""));
  settle();
  ASSERT_EQ(shell.model().slots().size(), 3u);
  // Keyed by url so that the check does not depend on the order in which the model keeps its
  // slots.
  std::map<std::string, std::string> hosts;
  for (const auto& host : shell.model().slots()) hosts[host->url] = host->hostId;
  EXPECT_EQ(hosts, (std::map<std::string, std::string>{{"http://localhost:3000/", "local"},
                                                       {"http://127.0.0.1:8000/", "box"},
                                                       {"https://example.org/", ""}}));
  shell.dispose();
  // Acquired once at opening and released once by destruction; a second release would unbalance
  // whatever counts the routes.
  EXPECT_EQ(shell.routeReleases, 1);
}

// Two shells in turn: the first leaves through home and then closes, the second is dropped as a
// system back gesture would drop it. Both are opened with remembering on, so an empty list of
// landings comes from the way of leaving and not from the setting.
TEST_F(WebLinkShellModelTest, only_leaving_by_home_or_a_tab_remembers_and_a_direct_pop_remembers_nothing) {
  {
    ShellHarness shell(tabs());
    shell.open({.initialUrl = "http://localhost:3000/", .localHostId = "box", .remember = true, .homeHostId = "box"});
    settle();
    shell.model().goHome();
    settle();
    EXPECT_EQ(shell.landings, (std::vector<Landing>{{std::nullopt, std::nullopt}})) << "home is the empty landing";
    EXPECT_TRUE(shell.model().atHome());

    // No host is given with this address. The expected "box" comes from homeHostId, which was set
    // when the shell opened.
    shell.model().openFromHome("http://localhost:4000/");
    settle();
    EXPECT_FALSE(shell.model().atHome());
    EXPECT_EQ(shell.model().activeSlot()->hostId, "box") << "a host-local address from home goes through the home host";
    shell.model().close();
    settle();
    // The count stays at the one landing from goHome(): no finished page was reported for port
    // 4000, so there is no tab to remember when the shell closes.
    EXPECT_EQ(shell.landings.size(), 1u) << "a page without a tab is no landing";
    EXPECT_EQ(shell.pops, 1);
    EXPECT_TRUE(tabModel().slots.empty()) << "closing ends every slot";
  }
  {
    // The tabs are shared with the first block, which ended with no slots, so this shell starts
    // from an empty set.
    ShellHarness shell(tabs());
    shell.open({.initialUrl = "http://localhost:3000/", .localHostId = "box", .remember = true});
    settle();
    EXPECT_TRUE(shell.model().popsDirectly()) << "a page that cannot go back leaves by the gesture";
    // Nothing calls close() or back() here. The model is just destroyed, and that must neither
    // remember a landing nor ask for a pop, as the route is already leaving.
    shell.dispose();
    settle();
    EXPECT_TRUE(shell.landings.empty());
    EXPECT_EQ(shell.pops, 0);
  }
}

// The path of a platform whose web view reports finished pages.
TEST_F(WebLinkShellModelTest, finished_pages_make_tabs_but_not_from_a_slot_reused_meanwhile) {
  // Without makePage no page runs, so the calls to pageFinished below stand for the web view's
  // reports.
  ShellHarness shell(tabs());
  shell.open({.initialUrl = "https://one.example/", .remember = true});
  settle();
  // Both are copied before the slot is recycled. The slot id stays with the slot across reuse,
  // while the key belongs to the page in it, so the pair can tell a late report from a current
  // one.
  const std::string first = shell.model().slots().front()->key;
  const int firstSlot = shell.model().slots().front()->slotId;
  // With the first page these make six addresses for five slots. The sixth, six.example, therefore
  // takes over the slot that held one.example.
  for (const char* next : {"https://two.example/", "https://three.example/", "https://four.example/",
                           "https://five.example/", "https://six.example/"}) {
    spawn(shell.model().openUrl(next, ""));
    settle();
  }
  EXPECT_EQ(shell.model().slots().size(), 5u);
  EXPECT_EQ(shell.model().slotHost(firstSlot)->generation, 1) << "the oldest slot was recycled";

  // The old page of the recycled slot reports late.
  shell.model().pageFinished(firstSlot, first, "https://one.example/", "One");
  // The slot id matched but the key did not, and one.example must not become a tab through a slot
  // that now shows six.example.
  EXPECT_TRUE(tabModel().tabs.empty());

  // Read after the reuse, so this report carries the key of the page now in the slot and is
  // accepted.
  const std::string reused = shell.model().slotHost(firstSlot)->key;
  shell.model().pageFinished(firstSlot, reused, "https://six.example/page", "Six");
  ASSERT_EQ(tabModel().tabs.size(), 1u);
  EXPECT_EQ(tabModel().tabs.front().siteKey, "six.example");
  EXPECT_EQ(tabModel().activeSiteKey, "six.example");
  EXPECT_EQ(shell.model().returnSiteKey(), "six.example");
  settle();
  // The landing is the reported address with its path, not the address first opened, and an
  // ordinary web page has no host. The settle before this lets the recording coroutine finish.
  EXPECT_EQ(shell.landings.back(), (Landing{"https://six.example/page", std::nullopt}));
}

// Covers both meanings of back at home: with a return tab it reopens that tab, without one it pops
// the shell.
TEST_F(WebLinkShellModelTest, home_returns_to_its_tab_and_without_one_back_leaves) {
  ShellHarness shell(tabs());
  shell.open({.initialUrl = "https://one.example/"});
  settle();
  // A plain pointer into the model's slot list, usable just while that slot exists. Here it is
  // used before anything closes the slot.
  auto* host = shell.model().slots().front().get();
  // Opening alone makes no tab; this report does, and goHome() needs a tab to have something to
  // return to.
  shell.model().pageFinished(host->slotId, host->key, "https://one.example/", "One");
  shell.model().goHome();
  ASSERT_TRUE(shell.model().hasReturnTab());
  shell.model().back();
  EXPECT_FALSE(shell.model().atHome()) << "back at home activates the return tab";
  EXPECT_EQ(tabModel().activeSiteKey, "one.example");

  shell.model().closeTab("one.example");
  EXPECT_TRUE(shell.model().atHome()) << "closing the only tab shows the home page";
  // With no tab left to return to, the gesture may leave without asking the model, and the
  // explicit back() below counts one pop.
  EXPECT_TRUE(shell.model().popsDirectly());
  shell.model().back();
  EXPECT_EQ(shell.pops, 1);
}

TEST_F(WebLinkShellModelTest, a_crashed_slot_reports_once_and_its_late_reports_reach_no_other_slot) {
  ShellHarness shell(tabs());
  shell.open({.initialUrl = "https://one.example/"});
  settle();
  auto* host = shell.model().slots().front().get();
  // Keeps the controller alive after its slot is released, so the test can send a report from the
  // dead page later. The plain host pointer is not used again once the crash is handled.
  auto crashed = host->controller;
  shell.model().pageFinished(host->slotId, host->key, "https://one.example/", "One");
  // Copying the current status changes the crash flag alone. Listeners hear of it on a later turn
  // of the loop, hence the settle.
  crashed->update(crashed->value().copyWith({.crashed = true}));
  settle();
  ASSERT_EQ(tabModel().tabs.size(), 1u);
  EXPECT_TRUE(tabModel().tabs.front().crashed);
  EXPECT_TRUE(shell.model().slots().empty()) << "the dead web view's slot is released";

  // Activated again, the tab reloads in a new slot; the dead page's second
  // report finds nothing of it.
  shell.model().activateTab("one.example");
  // Activation makes the new slot at once, without a turn of the loop, and clears the crash mark
  // on the tab.
  ASSERT_EQ(shell.model().slots().size(), 1u);
  EXPECT_FALSE(tabModel().tabs.front().crashed);
  crashed->update(crashed->value().copyWith({.loading = true}));
  settle();
  EXPECT_FALSE(tabModel().tabs.front().crashed);
  EXPECT_EQ(tabModel().slots.size(), 1u);
}

TEST_F(WebLinkShellModelTest, a_page_reported_at_the_tunnel_port_is_kept_under_the_hosts_own_address) {
  ShellHarness shell(tabs());
  shell.open({.initialUrl = "http://localhost:3000/app", .localHostId = "box", .remember = true, .homeHostId = "box"});
  settle();
  auto* host = shell.model().slots().front().get();
  shell.model().pageFinished(host->slotId, host->key, "http://127.0.0.1:45555/app?x=1", "App");
  ASSERT_EQ(tabModel().tabs.size(), 1u);
  const auto& tab = tabModel().tabs.front();
  EXPECT_EQ(tab.hostId, "box");
  // The host id is part of the key, so the same localhost port on two machines gives two sites.
  EXPECT_EQ(tab.siteKey, "box:localhost:3000");
  EXPECT_EQ(tab.lastCommittedUrl, "http://localhost:3000/app?x=1");
  EXPECT_EQ(tab.originalHostUrl, "http://localhost:3000/app?x=1");
  settle();
  EXPECT_EQ(shell.landings.back(), (Landing{"http://localhost:3000/app?x=1", "box"}));

  // Another port is not the tunnel's: it stays the page's own address.
  shell.model().pageFinished(host->slotId, shell.model().slotHost(host->slotId)->key, "http://127.0.0.1:9999/", "Other");
  EXPECT_EQ(tabModel().tabs.back().hostId, "");
}

// A server on 127.0.0.1 that answers every connection with one page.
class PageServer {
 public:
  // The port is left at zero, so the system picks a free one and getsockname reads it back.
  // Listening begins before the thread starts, so a client may connect as soon as the constructor
  // returns.
  PageServer() {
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
      // Connections are served one after another. The loop ends when accept fails, which the
      // destructor brings about.
      while ((peer = accept(listener_, nullptr, nullptr)) >= 0) {
        // A connection that never asks (a tunnel test's bare connect, which
        // sshd may still hold open) must not keep the server from stopping.
        pollfd asked{peer, POLLIN, 0};
        // Waits at most two seconds for a request. Timeout and error both give something other
        // than 1, and either way the peer is dropped unanswered.
        if (poll(&asked, 1, 2000) != 1) {
          close(peer);
          continue;
        }
        char request[4096];
        (void)read(peer, request, sizeof request);
        // The stated length 2 is that of "ok". The write below leaves out the array's terminating
        // null, which would otherwise be a third body byte.
        static constexpr char kAnswer[] = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
        (void)write(peer, kAnswer, sizeof kAnswer - 1);
        close(peer);
      }
    });
  }
  // Shutdown comes first because it wakes the thread blocked in accept; closing the descriptor
  // alone need not. The join must follow, as destroying a running std::thread ends the program.
  ~PageServer() {
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Tries one connection to the loopback port and drops it at once. A success sends no request, so
// through a live tunnel it is the bare connect that PageServer has to time out.
bool refusesConnections(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<std::uint16_t>(port));
  target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0;
  close(fd);
  return !connected;
}

// The real page of this build over an account machine (the sshd fixture):
// each opened address tunnels to the system browser, here a recorder.
class WebLinkShellPagesTest : public WebLinkShellModelTest {
 protected:
  // A skip returns before sshd_ is set and before the base SetUp runs. TearDown still runs after a
  // skip and uses the empty sshd_ to know that there is nothing to undo.
  void SetUp() override {
    if (!test::SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
    fs::create_directories(directory_ / "host-home");
    sshd_.emplace(test::SshdOptions{.sessionHome = directory_ / "host-home"});
    connector_ = std::make_shared<test::SshdMachineConnector>(
        *sshd_, HostKeyFiles{directory_ / "ssh" / "known_hosts", directory_ / "trusted_hosts"});
    ConnectionFixture::SetUp();
    users_.add(AuthUser{"user-1"});
    machines_.add({AccountHost{.name = "Studio", .sshUsername = sshd_->user(), .sshPort = sshd_->port(),
                               .id = kMachine, .canHost = true, .presenceOnline = true}});
  }
  // The shell goes first, so its pages let go of their tunnels while the connections still exist.
  // Then the connections are disposed, and the loop runs in real time until its outside work is
  // done, for at most 20 seconds, before the base takes the rest apart.
  void TearDown() override {
    if (!sshd_) return;
    shell_.reset();
    manager()->disposeAll();
    test::runUntilRealTime(loop(), clock(), [&] { return loop().externalWork() == 0; }, std::chrono::seconds(20));
    ConnectionFixture::TearDown();
  }
  std::vector<ProviderOverride> extraOverrides() override {
    return {accountMachineConnectorProvider.overrideWith(
        [this](Ref, const std::string&) { return std::shared_ptr<SshConnector>(connector_); })};
  }
  // Uses the real page environment except for openUrl, which would start a browser. The page gets
  // the slot's own controller, so what it reports reaches the model.
  std::shared_ptr<WebPreviewPage> makePage(const ShellSlotHost& host) {
    auto environment = webPreviewPageEnvironment(*container_);
    auto opened = opened_;
    environment.openUrl = [opened](std::string address) { return record(opened, std::move(address)); };
    return std::make_shared<WebPreviewPage>(WebPreviewPageParams{.hostId = host.hostId, .address = host.url},
                                            std::move(environment), host.controller, texts_);
  }
  // The list is passed as a shared pointer by value, so a coroutine that outlives its page still
  // has somewhere to write.
  static Task<bool> record(std::shared_ptr<std::vector<std::string>> opened, std::string address) {
    opened->push_back(std::move(address));
    co_return true;
  }
  // False covers two cases: still loading after 40 seconds, or finished with something other than
  // an opened browser. The short circuit keeps the body from being judged while the page is
  // loading.
  bool opensInBrowser(const ShellSlotHost& host) {
    return test::runUntilRealTime(
        loop(), clock(), [&] { return !host.page->shown().value().loading; }, std::chrono::seconds(40)) &&
           host.page->shown().value().body() == WebPreviewPageBody::openedInBrowser;
  }

  std::optional<test::SshdFixture> sshd_;
  std::shared_ptr<test::SshdMachineConnector> connector_;
  std::shared_ptr<std::vector<std::string>> opened_ = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<const AppLocalizations> texts_ = std::make_shared<AppLocalizationsEn>("en");
  // A member rather than a local of the test, so it survives a failed ASSERT and TearDown can
  // destroy it before the connections.
  std::optional<ShellHarness> shell_;
};

// The server is a local and stops when the body ends, before TearDown closes the SSH connections
// that may still hold sockets to it.
TEST_F(WebLinkShellPagesTest, six_addresses_leave_five_pages_and_the_oldest_tunnel_closes) {
  PageServer server;
  const std::string base = "http://localhost:" + std::to_string(server.port()) + "/";
  shell_.emplace(tabs());
  auto& shell = shell_->open({.initialUrl = base + "1", .localHostId = kMachine, .homeHostId = kMachine},
                             [this](const ShellSlotHost& host) { return makePage(host); });
  settle();
  ASSERT_EQ(shell.slots().size(), 1u);
  // A shared pointer keeps the page object readable for the failure text and the port, whatever
  // the model does with the slot.
  auto oldest = shell.slots().front()->page;
  ASSERT_TRUE(opensInBrowser(*shell.slots().front())) << oldest->shown().value().message.value_or("");
  const int oldestPort = oldest->tunnelPort().value();
  EXPECT_FALSE(refusesConnections(oldestPort));

  // Five more addresses on the same machine. Each is awaited until it has opened, so its tunnel
  // exists before the next one asks for a slot, and the sixth recycles the slot of address 1.
  for (int n = 2; n <= 6; ++n) {
    spawn(shell.openUrl(base + std::to_string(n), kMachine));
    settle();
    ASSERT_TRUE(opensInBrowser(*shell.activeSlot())) << n;
  }
  EXPECT_EQ(shell.slots().size(), 5u);
  EXPECT_EQ(opened_->size(), 6u);
  // The tunnel closes through work on the loop, so the port is tried repeatedly instead of once.
  EXPECT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return refusesConnections(oldestPort); },
                                     std::chrono::seconds(20)))
      << "the recycled slot's tunnel still listens";

  // Taken before close(), which ends the slots and leaves no active one to ask.
  const int activePort = shell.activeSlot()->page->tunnelPort().value();
  shell.close();
  EXPECT_TRUE(test::runUntilRealTime(loop(), clock(), [&] { return refusesConnections(activePort); },
                                     std::chrono::seconds(20)))
      << "closing the shell left a tunnel open";
}

}  // namespace
}  // namespace vessa
