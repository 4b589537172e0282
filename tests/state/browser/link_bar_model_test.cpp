/*
 * Checks what the link bar and its buttons show, and how the ad-block setting is stored and how
 * support for it is asked. The first tests feed plain inputs to functions that return a face, and
 * compare it with a table of expected texts, flags and actions in English. The fixture tests
 * further down run real providers in a container over a temporary database, with an engine whose
 * platform side the test can play. There the order matters: open() builds the container and waits
 * for the stored row, and subscriptions are dropped before the container is reset or opened again.
 */
#include "state/browser/link_bar_model.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/async_value.h"
#include "engine/messenger.h"
#include "engine/method_channel.h"
#include "l10n/gen/app_localizations.h"
#include "state/browser/ad_block.h"
#include "state/desktop_presence/desktop_presence.h"
#include "state/settings/device_preferences.h"
#include "support/loop_test.h"
#include "support/temp_dir.h"
#include "support/temp_paths.h"

namespace vessa {
namespace {

using Action = LinkBarAction;

// The static keeps one set of texts for the whole run, so the returned reference stays valid for
// each caller.
const AppLocalizations& english() {
  static const auto texts = lookupAppLocalizations(AppLocale{"en"});
  return *texts;
}

HostConfig host(std::string id, std::string name) {
  HostConfig config;
  config.id = std::move(id);
  config.name = std::move(name);
  return config;
}

// The rows separate three conditions. Copy is listed even without an address but is then disabled;
// star needs both an address and an attached page; back depends on canGoBack alone, so it stays on
// a page that is no longer attached.
TEST(LinkBarFace, shows_the_best_known_address_and_only_the_actions_the_page_allows) {
  struct Case {
    const char* what;
    std::optional<std::string> committed;
    std::optional<std::string> statusAddress;
    bool canGoBack;
    bool pageAttached;
    std::string title;
    bool copyEnabled;
    std::vector<Action> actions;
  };
  const std::vector<Case> cases{
      {"nothing known yet", std::nullopt, std::nullopt, false, false, "Loading…", false,
       {Action::copy, Action::home, Action::strip, Action::network, Action::fullscreen, Action::close}},
      {"the status's address before a tab exists", std::nullopt, "http://localhost:3000/", false, true,
       "http://localhost:3000/", true,
       {Action::copy, Action::star, Action::home, Action::strip, Action::network, Action::fullscreen, Action::close}},
      {"the tab's address wins over the status's", "http://127.0.0.1:8000/docs", "http://127.0.0.1:41234/docs", true,
       true, "http://127.0.0.1:8000/docs", true,
       {Action::copy, Action::star, Action::home, Action::strip, Action::network, Action::fullscreen, Action::back,
        Action::close}},
      {"a crashed page keeps its address without back or star", "http://localhost:5173/", std::nullopt, false, false,
       "http://localhost:5173/", true,
       {Action::copy, Action::home, Action::strip, Action::network, Action::fullscreen, Action::close}},
      {"history without a page attached", "http://localhost:5173/a", std::nullopt, true, false,
       "http://localhost:5173/a", true,
       {Action::copy, Action::home, Action::strip, Action::network, Action::fullscreen, Action::back, Action::close}},
  };
  for (const auto& c : cases) {
    LinkBarInputs inputs;
    inputs.committedAddress = c.committed;
    inputs.status.address = c.statusAddress;
    inputs.status.canGoBack = c.canGoBack;
    inputs.pageAttached = c.pageAttached;
    const auto face = linkBarFace(inputs, english());
    EXPECT_EQ(face.title, c.title) << c.what;
    EXPECT_EQ(face.copyEnabled, c.copyEnabled) << c.what;
    EXPECT_EQ(face.actions, c.actions) << c.what;
    // None of these inputs has a host label, so the title stays on one line, makes up the full
    // text and leaves no trailer span.
    EXPECT_TRUE(face.singleLineTitle) << c.what;
    EXPECT_EQ(face.fullText(), c.title) << c.what;
    EXPECT_EQ(face.trailerSpan(), std::nullopt) << c.what;
  }
}

TEST(LinkBarFace, a_host_label_follows_the_title_as_its_own_span_and_lets_the_title_wrap) {
  LinkBarInputs inputs;
  inputs.committedAddress = "http://localhost:3000/é";
  inputs.hostLabel = "Studio <b>";
  const auto face = linkBarFace(inputs, english());
  EXPECT_FALSE(face.singleLineTitle);
  EXPECT_EQ(face.trailer, "via Studio <b>");
  EXPECT_EQ(face.fullText(), "http://localhost:3000/é  via Studio <b>");
  // Byte offsets, as the text attributes count them.
  ASSERT_TRUE(face.trailerSpan());
  // With é as two UTF-8 bytes the title takes 24 bytes, two spaces follow, and the 14-byte trailer
  // covers 26 to 40. Counting characters would start the span one too early, and including the
  // spaces would fail the comparison. The angle brackets stay literal.
  EXPECT_EQ(face.fullText().substr(face.trailerSpan()->start, face.trailerSpan()->end - face.trailerSpan()->start),
            "via Studio <b>");
  EXPECT_EQ(face.trailerSpan()->end, face.fullText().size());
}

// A label needs both a loopback address and an id found in the list. An id that matches no host,
// an empty id, a public address or no address gives no label.
TEST(LinkBarHostLabel, names_the_configured_host_only_for_a_host_local_address) {
  const std::vector<HostConfig> hosts{host("h1", "Studio"), host("h2", "Lab")};
  struct Case {
    std::optional<std::string> address;
    std::string hostId;
    std::optional<std::string> label;
  };
  const std::vector<Case> cases{
      {"http://localhost:3000/", "h2", "Lab"},
      {"http://127.0.0.1:8000/", "h1", "Studio"},
      {"http://localhost:3000/", "gone", std::nullopt},
      {"http://localhost:3000/", "", std::nullopt},
      {"https://example.com/", "h1", std::nullopt},
      {std::nullopt, "h1", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(linkBarHostLabel(c.address, c.hostId, hosts), c.label) << c.address.value_or("none") << " " << c.hostId;
  }
}

TEST(HomeActionsList, the_page_return_button_leads_only_while_a_return_tab_exists) {
  using Home = HomeAction;
  const std::vector<Home> rest{Home::strip,       Home::adBlock,    Home::network, Home::addressSync,
                               Home::fullscreen, Home::close};
  EXPECT_EQ(homeActions({.canReturn = false}), rest);
  auto withReturn = rest;
  // Inserting into a copy of the same list shows that the return button goes in front and leaves
  // the order of the others unchanged.
  withReturn.insert(withReturn.begin(), Home::pageReturn);
  EXPECT_EQ(homeActions({.canReturn = true, .activeAddress = "http://localhost:3000/"}), withReturn);
}

// The flag in the face repeats the argument, while the text names the current form first and then
// what selecting does.
TEST(FullScreenButton, says_which_form_is_open_and_offers_the_other) {
  EXPECT_EQ(fullScreenButtonFace(false, english()),
            (FullScreenButtonFace{"Dialog view is open. Select to enter full screen.", false}));
  EXPECT_EQ(fullScreenButtonFace(true, english()),
            (FullScreenButtonFace{"Full-screen view is open. Select to return to the dialog.", true}));
}

TEST(StarButton, only_a_web_page_can_be_saved_and_its_full_address_is_the_key) {
  struct Case {
    std::optional<std::string> address;
    bool starred;
    std::string key;
    StarButtonFace face;
  };
  const std::vector<Case> cases{
      {std::nullopt, false, "", {"Saving isn't available yet.", false, false}},
      {"ftp://localhost/file.txt", false, "", {"This page can't be saved.", false, false}},
      {"about:blank", false, "", {"This page can't be saved.", false, false}},
      {"file:///home/me/index.html", true, "", {"This page can't be saved.", false, false}},
      {"not an address", false, "", {"This page can't be saved.", false, false}},
      {"http://localhost:3000/a?b=1#c", false, "http://localhost:3000/a?b=1#c", {"Save as a dial", true, false}},
      {"HTTPS://Example.com/", true, "HTTPS://Example.com/",
       {"Saved as a dial. Select to remove from dials.", true, true}},
  };
  for (const auto& c : cases) {
    const auto what = c.address.value_or("none");
    EXPECT_EQ(starAddressKey(c.address), c.key) << what;
    EXPECT_EQ(starButtonFace(c.address, c.starred, english()), c.face) << what;
  }
}

// The origin is normalized: the host is lowercased, a port is dropped when it is the scheme's
// default (443 for https, 80 for http) and kept otherwise, and an IPv6 host keeps its brackets. An
// empty string means there is no origin to ask, so the fallback icon is used.
TEST(PageReturnButton, takes_the_favicon_of_a_public_origin_and_the_fallback_for_everything_else) {
  struct Case {
    std::optional<std::string> address;
    std::string origin;
  };
  const std::vector<Case> cases{
      {"https://example.com/docs/page?x=1", "https://example.com"},
      {"http://example.com:8080/", "http://example.com:8080"},
      {"https://example.com:443/", "https://example.com"},
      {"http://Example.COM:80/a", "http://example.com"},
      {"https://[2001:db8::1]:8443/", "https://[2001:db8::1]:8443"},
      // Loopback pages come through a tunnel: their icon would be the tunnel's.
      {"http://127.0.0.1:41234/", ""},
      {"http://localhost:3000/", ""},
      {"http://[::1]:8000/", ""},
      {"ftp://example.com/", ""},
      {"http:///no-host", ""},
      {"not an address", ""},
      {std::nullopt, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(pageReturnIconOrigin(c.address), c.origin) << c.address.value_or("none");
}

TEST(HostNetworkButton, shows_the_route_and_lists_the_modes_with_a_recheck_only_for_via_host_sites) {
  const std::vector<HostConfig> hosts{host("h1", "Studio")};
  struct Case {
    const char* what;
    BrowserRouteMode mode;
    std::string hostId;
    int viaHostCount;
    std::string tooltip;
    HostNetworkIcon icon;
    bool filled;
    std::string header;
    std::optional<std::string> recheck;
  };
  // Icon, fill and re-check entry follow different rules. Automatic mode turns to the laptop once
  // a site goes through the computer, while viaHost shows it even at zero, but unfilled. Direct
  // mode keeps the crossed-out globe unfilled with 3 learned sites and still offers the re-check,
  // because that entry depends on the count and not on the mode. A host id missing from the list
  // is shown as it is, here h9.
  const std::vector<Case> cases{
      {"automatic, nothing learned", BrowserRouteMode::automatic, "h1", 0, "Browsing on this device's network",
       HostNetworkIcon::globe, false, "Browse through computer", std::nullopt},
      {"automatic with sites through the computer", BrowserRouteMode::automatic, "h1", 2,
       "Sites this device can't reach are loading through Studio", HostNetworkIcon::laptop, true,
       "Browse through computer", "2 sites are using your computer · Re-check all sites"},
      {"one site, an unknown host named by its id", BrowserRouteMode::automatic, "h9", 1,
       "Sites this device can't reach are loading through h9", HostNetworkIcon::laptop, true,
       "Browse through computer", "1 site is using your computer · Re-check all sites"},
      {"always the computer before anything went through it", BrowserRouteMode::viaHost, "h1", 0,
       "Browsing on this device's network", HostNetworkIcon::laptop, false, "Browse through computer", std::nullopt},
      {"device only keeps the crossed-out globe over learned sites", BrowserRouteMode::direct, "h1", 3,
       "Computer network is off for browsing", HostNetworkIcon::globeOff, false, "Browse through computer",
       "3 sites are using your computer · Re-check all sites"},
      {"no computer", BrowserRouteMode::automatic, "", 0, "Browsing on this device's network", HostNetworkIcon::globe,
       false, "No computer connected", std::nullopt},
  };
  for (const auto& c : cases) {
    BrowserRouteStatus status;
    status.supported = true;
    status.mode = c.mode;
    status.hostId = c.hostId;
    status.viaHostCount = c.viaHostCount;
    const auto face = hostNetworkButtonFace(status, hosts, english());
    // ASSERT leaves the whole test at the first hidden face, so the rows after it are not tried.
    ASSERT_TRUE(face.shown) << c.what;
    EXPECT_EQ(face.tooltip, c.tooltip) << c.what;
    EXPECT_EQ(face.icon, c.icon) << c.what;
    EXPECT_EQ(face.filled, c.filled) << c.what;

    // The expected menu is compared as a whole, so order, heights and check marks count too. It
    // has four entries without a re-check and six with one, since the divider comes only together
    // with it. Comparing the three modes with the same value checks exactly one of them.
    std::vector<HostNetworkMenuEntry> menu{
        {.kind = HostNetworkEntryKind::header, .label = c.header, .height = 32},
        {.kind = HostNetworkEntryKind::mode, .label = "Automatic", .mode = BrowserRouteMode::automatic,
         .checked = c.mode == BrowserRouteMode::automatic},
        {.kind = HostNetworkEntryKind::mode, .label = "Always use computer", .mode = BrowserRouteMode::viaHost,
         .checked = c.mode == BrowserRouteMode::viaHost},
        {.kind = HostNetworkEntryKind::mode, .label = "Device only", .mode = BrowserRouteMode::direct,
         .checked = c.mode == BrowserRouteMode::direct},
    };
    if (c.recheck) {
      menu.push_back({.kind = HostNetworkEntryKind::divider, .height = 16});
      menu.push_back({.kind = HostNetworkEntryKind::recheck, .label = *c.recheck});
    }
    EXPECT_EQ(face.menu, menu) << c.what;
  }
}

// A host and four learned sites are set on purpose, so that only the missing support can account
// for the empty face.
TEST(HostNetworkButton, shows_nothing_where_the_web_view_takes_no_proxy) {
  BrowserRouteStatus status;
  status.supported = false;
  status.hostId = "h1";
  status.viaHostCount = 4;
  EXPECT_EQ(hostNetworkButtonFace(status, {host("h1", "Studio")}, english()), HostNetworkButtonFace{});
  // An empty id means no host, even when a configured host has an empty id itself.
  EXPECT_EQ(hostNetworkLabel("", {host("", "nameless")}), "");
}

TEST(AdBlockButton, shows_only_once_the_platform_said_it_can_block) {
  // AsyncValue::error is given an exception_ptr, so a real exception is thrown and captured to get
  // one.
  std::exception_ptr failure;
  try {
    throw PlatformError("adblock", "broken");
  } catch (...) {
    failure = std::current_exception();
  }
  struct Case {
    const char* what;
    AsyncValue<bool> supported;
    bool enabled;
    AdBlockButtonFace face;
  };
  // The first three rows have blocking enabled, which shows that the preference alone doesn't
  // bring the button up. While loading, after an error and on a plain no, the face equals a
  // default one.
  const std::vector<Case> cases{
      {"still asking", AsyncValue<bool>::loading(), true, {}},
      {"the question failed", AsyncValue<bool>::error(failure), true, {}},
      {"not supported", AsyncValue<bool>::data(false), true, {}},
      {"blocking", AsyncValue<bool>::data(true), true,
       {true, "Ad and tracker blocking is on. Select to allow ads and trackers.", true}},
      {"allowing", AsyncValue<bool>::data(true), false,
       {true, "Ads and trackers are allowed. Select to block them.", false}},
  };
  for (const auto& c : cases) EXPECT_EQ(adBlockButtonFace(c.supported, c.enabled, english()), c.face) << c.what;
}

// The preference on a real database file, as a device keeps it.
class AdBlockPreferenceTest : public test::LoopTest {
 protected:
  // Subscriptions go before the container they came from. The loop then runs until it counts no
  // external work, while the engine and the temporary directory still exist, because members are
  // destroyed only after TearDown.
  void TearDown() override {
    watching_.clear();
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
  }
  // Callers clear watching_ and reset the container before opening again, or subscriptions to the
  // old container would remain in the list. Without the engine no messenger is overridden.
  void open(bool withEngine) {
    std::vector<ProviderOverride> overrides{test::pathsInsideOverride(directory_)};
    if (withEngine) overrides.push_back(appMessengerOverride(engine_.appMessenger()));
    container_.emplace(std::move(overrides));
    // The empty listeners keep both providers watched for as long as watching_ holds their
    // subscriptions.
    watching_.push_back(container_->listen(devicePreferencesProvider, [](const auto&, const auto&) {}));
    watching_.push_back(container_->listen(adBlockActiveProvider, [](const auto&, const auto&) {}));
    // Waiting for the row makes later reads see the stored preference instead of the state before
    // loading.
    ASSERT_TRUE(runUntil([&] { return container_->read(devicePreferencesRowProvider).hasValue(); }, seconds(30)));
  }
  bool enabled() { return *container_->read(adBlockEnabledProvider); }
  bool active() { return *container_->read(adBlockActiveProvider); }
  // Each call adds a subscription and waits until the answer is no longer loading. An error in the
  // provider fails the expectation and counts as false, so a platform failure has to arrive here
  // as a plain false.
  bool supported() {
    watching_.push_back(container_->listen(adBlockSupportedProvider, [](const auto&, const auto&) {}));
    runUntil([&] { return !container_->read(adBlockSupportedProvider).isLoading(); }, seconds(30));
    const auto answer = container_->read(adBlockSupportedProvider);
    EXPECT_TRUE(answer.hasValue());
    return answer.hasValue() && *answer.valueOrNull();
  }

  test::TempDir directory_;
  engine::Engine engine_;
  std::optional<ProviderContainer> container_;
  // Declared after the container, so that it is destroyed first even if TearDown did not empty it.
  std::vector<ProviderSubscription> watching_;
};

TEST_F(AdBlockPreferenceTest, a_fresh_device_blocks_and_switching_it_off_reaches_every_watcher_and_the_file) {
  open(true);
  EXPECT_TRUE(enabled());
  EXPECT_TRUE(active());
  std::vector<bool> heard;
  // The callback refers to the local vector, so this subscription has to be gone before the test
  // returns; the clear below sees to that.
  watching_.push_back(
      container_->listen(adBlockActiveProvider, [&](const auto&, const auto& next) { heard.push_back(*next); }));

  auto operations = container_->read(browserBarOperationsProvider);
  run(operations->setAdBlockEnabled(false));
  ASSERT_TRUE(runUntil([&] { return !active(); }, seconds(30)));
  EXPECT_FALSE(enabled());
  // Exactly one entry: listening did not report the value already there, and the switch was
  // announced once.
  EXPECT_EQ(heard, std::vector<bool>{false});

  // A new container over the same file reads what was stored.
  watching_.clear();
  container_.reset();
  open(true);
  EXPECT_FALSE(enabled());
  EXPECT_FALSE(active());
}

// Support is tried without an engine, then with an engine whose channel has no handler, and then
// with a handler giving each kind of answer. Each try gets a fresh container, since an answer is
// kept for the container's lifetime.
TEST_F(AdBlockPreferenceTest, support_needs_a_platform_that_answers_yes_and_a_failing_one_is_logged) {
  open(false);
  EXPECT_FALSE(supported()) << "no engine";
  watching_.clear();
  container_.reset();

  open(true);
  EXPECT_FALSE(supported()) << "no handler, as on Linux";
  watching_.clear();
  container_.reset();

  using Answer = std::function<void(engine::MethodResult&)>;
  struct Case {
    const char* what;
    Answer answer;
    bool supported;
    bool logs;
  };
  // Only an explicit true counts as support. False, an empty success and "not implemented" are
  // ordinary negative answers and stay out of the log; only the platform error is logged.
  const std::vector<Case> cases{
      {"yes", [](engine::MethodResult& result) { result.success(true); }, true, false},
      {"no", [](engine::MethodResult& result) { result.success(false); }, false, false},
      {"none", [](engine::MethodResult& result) { result.success(); }, false, false},
      {"not implemented", [](engine::MethodResult& result) { result.notImplemented(); }, false, false},
      {"a platform error",
       [](engine::MethodResult& result) { result.error("adblock_failed", "content rules did not compile"); }, false,
       true},
  };
  // This is the platform's end of the engine, opposite the app messenger handed to the container.
  // One channel serves all the rows, and each row installs its own handler.
  engine::MethodChannel platform(engine_.platformMessenger(), "vessa.webview/adblock");
  for (const auto& c : cases) {
    std::vector<std::string> calls;
    platform.setMethodCallHandler([&](const engine::MethodCall& call, engine::MethodResult result) {
      calls.push_back(call.method);
      c.answer(result);
    });
    std::vector<std::string> logged;
    // Lines from other sources are dropped, so unrelated logging can't upset the count. The former
    // sink is kept and put back before the results are checked.
    auto previous = setLogSink([&](const std::string& line) {
      if (line.find("AdBlockChannel") != std::string::npos) logged.push_back(line);
    });
    open(true);
    EXPECT_EQ(supported(), c.supported) << c.what;
    // The second question has to be answered from the container, since the handler's call list is
    // expected to hold a single entry.
    EXPECT_EQ(supported(), c.supported) << c.what << ", asked again";
    setLogSink(previous);
    EXPECT_EQ(calls, std::vector<std::string>{"isSupported"}) << c.what << ": asked once per container";
    if (c.logs) {
      ASSERT_EQ(logged.size(), 1u) << c.what;
      // Searching backwards from position 0 can match only at the start, so this tests for a
      // prefix.
      EXPECT_EQ(logged.front().rfind("AdBlockChannel.isSupported: ", 0), 0u) << logged.front();
      EXPECT_NE(logged.front().find("content rules did not compile"), std::string::npos) << logged.front();
    } else {
      EXPECT_TRUE(logged.empty()) << c.what;
    }
    watching_.clear();
    container_.reset();
  }
}

}  // namespace
}  // namespace vessa
