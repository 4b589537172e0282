#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "database/app_database.h"
#include "domain/session_catalog/session_catalog_entry.h"
#include "state/hidden_sessions/hidden_sessions_reveal.h"
#include "state/navigation/shell_nav.h"
#include "state/session_list/session_actions_flow.h"
#include "state/starred_sessions/starred_sessions.h"
#include "ui/projects/project_nav_items.h"
#include "ui/session_list/agent_session_row.h"
#include "ui/session_list/session_cards.h"
#include "ui/session_list/session_list_view.h"
#include "ui/sign_in/sign_in_view.h"
#include "account_window_fixture.h"

namespace vessa {
namespace {

using test::AccountWindowTest;

class AccountMenuWindowTest : public AccountWindowTest {
 protected:
  // From the rail's profile button to the account section's menu, as the
  // user goes; the section list of the settings is what picks "account".
  void openAccountMenu() {
    auto* profile = findWidget<ui::ProjectNavButtonView>(
        *shell().panes().rail, [](ui::ProjectNavButtonView& button) { return button.kind() == ProjectNavItemKind::profile; });
    ASSERT_NE(profile, nullptr);
    ASSERT_TRUE(pumpRealTime([&] { return profile->get_allocated_width() > 1; }));
    tapWidget(*profile);
    ASSERT_TRUE(pumpRealTime([&] { return container_->read(shellNavProvider)->profileOpen(); }));
    run(container_->read(shellNavProvider.notifier())->selectProfileSection("account"));
    ASSERT_TRUE(tap("account-menu"));
    ASSERT_TRUE(pumpRealTime([&] { return shownNamed("account-menu-delete") != nullptr; }));
  }
};

TEST_F(AccountMenuWindowTest, deleting_the_account_by_its_mailed_code_removes_it_at_the_backend_and_signs_out) {
  const std::string email = "deleted@example.com";
  openSignedIn(email);
  ASSERT_EQ(backendUsersWith(email), 1);
  openAccountMenu();
  EXPECT_NE(findWidget<Gtk::Label>(*window_, [&](Gtk::Label& label) { return label.get_text() == email && label.get_is_drawable(); }),
            nullptr)
      << "the menu names the account it is about";
  ASSERT_TRUE(tap("account-menu-delete"));

  Gtk::Entry* code = nullptr;
  ASSERT_TRUE(pumpRealTime([&] {
    code = shownNamed<Gtk::Entry>("account-deletion-code");
    return code != nullptr && code->is_sensitive();
  })) << "the dialog opens once the code was mailed";
  const std::string mailed = backend_->lastCode(email);
  code->set_text("000000");
  ASSERT_TRUE(tap("confirm-account-deletion"));
  ASSERT_TRUE(pumpRealTime([&] {
    auto* error = shownNamed("account-deletion-error");
    return error != nullptr && findWidget<Gtk::Label>(*error, [](Gtk::Label& label) {
             return label.get_text() == "That code is invalid or expired.";
           }) != nullptr;
  })) << "a wrong code is refused with the backend's reason";
  EXPECT_EQ(backendUsersWith(email), 1);
  EXPECT_EQ(code->get_text(), "") << "the input is emptied";

  code->set_text(mailed);
  ASSERT_TRUE(tap("confirm-account-deletion"));
  ASSERT_TRUE(pumpRealTime([&] { return shell().signInView() != nullptr && shell().signInView()->get_is_drawable(); }))
      << "the window is back at the sign-in";
  EXPECT_TRUE(pumpRealTime([&] { return root_->overlay().routeCount() == 0; })) << "the dialog closed";
  EXPECT_EQ(backendUsersWith(email), 0);
  EXPECT_FALSE(userId().has_value());
  EXPECT_TRUE(run(container_->read(databaseProvider)->currentDevices()).empty());
}

TEST_F(AccountMenuWindowTest, a_pairing_code_shown_from_the_account_menu_signs_another_computer_in_to_the_account) {
  openSignedIn("paired@example.com");
  const std::string account = *userId();
  openAccountMenu();
  ASSERT_TRUE(tap("account-menu-pairing-code"));

  Gtk::Label* shown = nullptr;
  ASSERT_TRUE(pumpRealTime([&] {
    shown = shownNamed<Gtk::Label>("pairing-code");
    return shown != nullptr && !shown->get_text().empty();
  }));
  const std::string code = shown->get_text();
  EXPECT_TRUE(code.size() == 6 || code.size() == 9) << code;
  EXPECT_TRUE(std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) << code;
  auto* expiry = shownNamed<Gtk::Label>("pairing-code-expiry");
  ASSERT_NE(expiry, nullptr);
  EXPECT_TRUE(expiry->get_text().raw().starts_with("Expires in ")) << expiry->get_text();

  // The other computer types the code as it reads it, in two groups.
  auto& joining = startOtherDevice("", "joining");
  const std::string typed = code.substr(0, 3) + " " + code.substr(3);
  auto consumed = joining.container->read(pairingProvider)->consume(typed).start();
  ASSERT_TRUE(pumpRealTime([&] { return consumed.isCompleted(); }));
  ASSERT_FALSE(consumed.hasError());
  ASSERT_TRUE(pumpRealTime([&] { return joining.userId().has_value(); }));
  EXPECT_EQ(*joining.userId(), account) << "signed in to the account that showed the code";

  auto again = startOtherDevice("", "late").container->read(pairingProvider)->consume(code).start();
  ASSERT_TRUE(pumpRealTime([&] { return again.isCompleted(); }));
  EXPECT_TRUE(again.hasError()) << "a code signs in one computer";
}

// A project of the account with two sessions, one of them hidden, and the
// list of that project on screen.
class HiddenRevealWindowTest : public AccountWindowTest {
 protected:
  void showProjectWithHiddenSession(const std::string& profile) {
    auto& database = *container_->read(databaseProvider);
    project_ = run(database.upsertProject({"", "app", "box", "/w/app", std::nullopt, std::nullopt}, profile, false));
    const Instant now = clock().now();
    std::vector<SessionCatalogEntry> entries;
    for (const char* title : {"open work", "private work"}) {
      AgentSessionRef ref;
      ref.id = std::string(title) == "open work" ? "11111111-0000-4000-8000-000000000001"
                                                 : "22222222-0000-4000-8000-000000000002";
      ref.filePath = "/home/u/.claude/projects/app/" + ref.id + ".jsonl";
      ref.updatedAt = (now - minutes(5)).toUtc();
      ref.title = title;
      entries.push_back({.projectPath = "/w/app", .ref = ref, .mtimeMs = 1, .size = 10});
      if (ref.title == "private work") hidden_ = ref;
    }
    run(database.applyHostCatalogRefresh(std::move(entries), "box", {}));
    // As the session's actions hide it.
    run(container_->read(starredSessionsWriterProvider)
            ->setHidden(agentSessionRoleKey("box", project_.id, "/w/app", hidden_, *hidden_.title), true));
    run(container_->read(shellNavProvider.notifier())->selectProject(project_.id));
  }
  // The titles of the session rows the list shows, in no order; a hidden
  // session's row carries the mark that says so.
  std::set<std::string> shownTitles() {
    std::set<std::string> titles;
    if (auto* list = shell().sessionList()) {
      for (auto* row : findAllWidgets<ui::AgentSessionRow>(*list)) {
        if (!row->get_is_drawable()) continue;
        const auto& card = row->card().card();
        titles.insert(card.title + (card.marks.hidden ? " (hidden)" : ""));
      }
    }
    return titles;
  }

  ProjectConfig project_;
  AgentSessionRef hidden_;
};

TEST_F(HiddenRevealWindowTest, another_devices_approval_brings_the_hidden_session_into_the_list) {
  const std::string email = "revealed@example.com";
  auto& tablet = startOtherDevice(email, "Tablet");
  windowPolkit_.remove();
  openSignedIn(email);
  showProjectWithHiddenSession(*userId());
  ASSERT_TRUE(pumpRealTime([&] { return shownTitles() == std::set<std::string>{"open work"}; }))
      << "the hidden session stays out of the list";

  // The window lists the tablet once its own report reached the account, and
  // both are on the account's presence channel.
  const std::string tabletId = await(tablet.container->read(databaseProvider)->installationId());
  auto peers = container_->listen(hiddenRevealPeersProvider, [](const auto&, const auto&) {});
  auto downlink = container_->read(downlinkSyncProvider);
  ASSERT_TRUE(pumpRealTime([&] {
    const auto* listed = container_->read(hiddenRevealPeersProvider).valueOrNull();
    if (listed == nullptr || std::none_of(listed->begin(), listed->end(),
                                          [&](const HiddenRevealPeer& peer) { return peer.installationId == tabletId; })) {
      if (!downlink->isRunning()) spawn(downlink->request(DownlinkReason::manual));
      return false;
    }
    return container_->read(deviceRoutesProvider)->isLive && tablet.container->read(deviceRoutesProvider)->isLive;
  }, std::chrono::seconds(60)));

  ASSERT_TRUE(tap("hidden-sessions-toggle"));
  ASSERT_TRUE(tap("hidden-reveal-other-device")) << "this computer cannot verify its user, so it asks another";
  ASSERT_TRUE(tap("hidden-reveal-peer"));
  ASSERT_TRUE(pumpRealTime([&] { return shownNamed("hidden-reveal-waiting") != nullptr; }));

  ASSERT_TRUE(pumpRealTime([&] { return tablet.container->read(hiddenRevealAuthProvider)->has_value(); }))
      << "the tablet hears the request";
  const auto request = **tablet.container->read(hiddenRevealAuthProvider);
  EXPECT_EQ(request.signal.from_device_name, "window");
  EXPECT_TRUE(shownTitles() == std::set<std::string>{"open work"}) << "nothing shows before the approval";
  auto approved = tablet.container->read(hiddenRevealAuthProvider.notifier())->approveIncoming(request.signal.request_id).start();

  ASSERT_TRUE(pumpRealTime([&] { return approved.isCompleted() && *container_->read(hiddenSessionsRevealProvider); }));
  EXPECT_TRUE(approved.value());
  EXPECT_EQ(tablet.pkexec.callsMade(), "/bin/true\n") << "the tablet verified its user before approving";
  ASSERT_TRUE(pumpRealTime([&] { return shownTitles() == std::set<std::string>{"open work", "private work (hidden)"}; }));
  EXPECT_TRUE(pumpRealTime([&] { return root_->overlay().routeCount() == 0; })) << "the sheet closed";

  ASSERT_TRUE(tap("hidden-sessions-toggle"));
  ASSERT_TRUE(pumpRealTime([&] { return shownTitles() == std::set<std::string>{"open work"}; }))
      << "the switch hides them again at once, without asking";
  EXPECT_FALSE(*container_->read(hiddenSessionsRevealProvider));
}

}  // namespace
}  // namespace vessa
