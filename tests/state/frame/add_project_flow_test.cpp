/*
 * Tests adding a project from start to finish: the flow reads the host list, asks for a host when
 * there is more than one, opens the folder picker at that host's home, and stores what was picked.
 * A scripted surface takes the place of the screen, recording what it is shown and answering from
 * queued folders or a dialog function. Tests therefore set the script first, wait for the host
 * list with hostsAre, run the flow, and then look at the surface, the projects, the selection and
 * the snack bar. The pure path and dialog-model functions are tested first, without the fixture.
 */
#include "state/frame/add_project_flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "domain/files/project_folder_choice.h"
#include "domain/projects/general_project.h"
#include "l10n/l10n_context.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/navigation/shell_nav.h"
#include "state/projects/projects_provider.h"
#include "state/settings/device_preferences.h"
#include "state/auth/auth_providers.h"
#include "support/local_agent_home.h"
#include "../agent_cli/sshd_hosts_fixture.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

TEST(AddProjectBasePath, the_picker_opens_in_the_home_or_at_the_root) {
  struct Case {
    std::optional<std::string> home;
    std::string base;
    std::string expected;
  };
  // An empty base and a lone ~ both mean the home, and blanks around the base are dropped.
  // "~/code/" becomes the home plus code without the last slash. With a home that is unknown or
  // empty, anything relative to it falls back to "/", while an absolute base such as /srv needs no
  // home.
  const Case cases[] = {
      {"/home/u", "", "/home/u"},
      {"/home/u", "  ~  ", "/home/u"},
      {"/home/u", "~/code/", "/home/u/code"},
      {"/home/u", "/srv/", "/srv"},
      {"/home/u", "/", "/"},
      {std::nullopt, "", "/"},
      {"", "~/code", "/"},
      {std::nullopt, "/srv", "/srv"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolveProjectBasePath(c.home, c.base), c.expected) << c.home.value_or("(none)") << " + " << c.base;
  }
  // An empty base is normalised to "~", which is how it comes to mean the home in the cases above.
  EXPECT_EQ(normalizeProjectBasePath(""), "~");
  EXPECT_EQ(normalizeProjectBasePath("/srv//"), "/srv/") << "only one trailing slash goes";
}

TEST(AddProjectDialogModel, find_recent_projects_follows_the_selected_host) {
  HostConfig local;
  local.id = "local";
  HostConfig box;
  box.id = "box";
  const AddProjectDialogModel model{{local, box}, "local"};
  EXPECT_TRUE(model.offersRecentProjects());
  // choose leaves the model it is called on unchanged and returns another with the new selection,
  // so the result has to be kept.
  const auto chosen = model.choose("box");
  EXPECT_EQ(chosen.selectedHostId, "box");
  EXPECT_FALSE(chosen.offersRecentProjects());
  EXPECT_EQ(chosen.choose("gone").selectedHostId, "box") << "a choice of no listed host keeps the selection";
}

// Stands in for the user at the frame's screen: records what the flow
// showed and answers as the test scripted.
class ScriptedSurface final : public AddProjectSurface {
 public:
  struct Picked {
    std::string hostId;
    std::string startPath;
  };

  // Tells the flow whether its frame still exists; a test sets mounted_ to false to play a frame
  // that has gone.
  bool mounted() const override { return mounted_; }
  Task<void> showNeedHost(std::function<void()> showMeHow) override {
    ++needHostShown;
    // Presses the button while the dialog is still showing, so the callback runs before the task
    // completes.
    if (pressShowMeHow) showMeHow();
    co_return;
  }
  Task<std::optional<std::string>> showDialog(AddProjectDialogModel model, AddProjectDialogHandlers handlers) override {
    // Recorded before the answer is looked at, so a cancelled dialog counts as shown too.
    dialogs.push_back(model);
    if (!dialogAnswer) co_return std::nullopt;
    co_return co_await dialogAnswer(std::move(model), std::move(handlers));
  }
  Task<RecentProjectsSheetResult> showRecentProjectsSheet(RecentProjectsSheetModel model) override {
    sheets.push_back(std::move(model));
    // Closes with a default result, as if nothing had been chosen in the sheet.
    co_return RecentProjectsSheetResult{};
  }
  Task<std::optional<std::string>> pickFolder(std::string hostId, std::string startPath) override {
    // The request is noted even when no folder is left to give, so a test can check where the
    // picker opened whether or not the user chose something.
    picked.push_back({hostId, startPath});
    if (folders.empty()) co_return std::nullopt;
    auto next = folders.front();
    folders.pop_front();
    co_return next;
  }

  bool mounted_ = true;
  // The script and the record share this object: pressShowMeHow, folders and dialogAnswer are set
  // by the test, while the counter and the other lists are filled by the calls above.
  bool pressShowMeHow = false;
  int needHostShown = 0;
  std::vector<AddProjectDialogModel> dialogs;
  std::vector<Picked> picked;
  std::vector<RecentProjectsSheetModel> sheets;
  // What the picker closes with, one per opening; none once used up.
  std::deque<std::optional<std::string>> folders;
  // What the user does in the dialog; none closes it as cancelled.
  std::function<Task<std::optional<std::string>>(AddProjectDialogModel, AddProjectDialogHandlers)> dialogAnswer;
};

// Chooses `hostId` in the dialog, then presses "Select project".
Task<std::optional<std::string>> selectProjectOn(std::string hostId, AddProjectDialogHandlers handlers) {
  // The choice is reported before the pick, as in the real dialog, so the flow knows the host when
  // the picker is asked for. What the pick returns becomes the dialog's own answer.
  handlers.choose(hostId);
  co_return co_await handlers.pick(hostId);
}

// The flow over the real providers, a real database, this computer through
// its own shell in a home of the test's own, and private sshd hosts.
class AddProjectFlowTest : public test::SshdHostsFixture {
 protected:
  void SetUp() override {
    // The home and the override are in place before the base SetUp, so what it builds can already
    // use them.
    fs::create_directories(directory_ / "local-home");
    home_.emplace(directory_ / "local-home");
    // Signing out then empties the host list, as a confirmed sign-out does.
    runOverrides_.push_back(
        authRestoreSucceededProvider.overrideWith([](Ref) { return Stream<bool>::fromValues({true}); }));
    SshdHostsFixture::SetUp();
    // A skip inside the base SetUp returns only from that function, so it is checked here before
    // real_ is used.
    if (IsSkipped()) return;
    // The subscriptions are held for the whole test, so the projects, the navigation and the hosts
    // stay listened to between reads.
    keep_.push_back(real_->listen(projectsProvider, [](const auto&, const auto&) {}));
    keep_.push_back(real_->listen(shellNavProvider, [](const auto&, const auto&) {}));
    keep_.push_back(real_->listen(hostsProvider, [](const auto&, const auto&) {}));
  }
  void TearDown() override {
    // The subscriptions go before the base fixture they belong to, and the home goes last, once
    // nothing is left that could run in it.
    keep_.clear();
    SshdHostsFixture::TearDown();
    home_.reset();
  }

  std::shared_ptr<AddProjectFlow> flow() {
    // A new flow on each call, all sharing one surface. A second call thus plays a new frame with
    // the same user and the same stored data.
    return std::make_shared<AddProjectFlow>(*real_, L10nContext{}.l10n(), surface_);
  }
  // Waits until the host list has these hosts, in order.
  void hostsAre(std::vector<std::string> ids) {
    ASSERT_TRUE(runUntil([&] {
      // A null value means the list has not loaded yet, which is not the same as an empty list;
      // hostsAre({}) waits for a loaded list with no hosts.
      const auto* hosts = real_->read(hostsProvider).valueOrNull();
      if (hosts == nullptr) return false;
      std::vector<std::string> listed;
      for (const auto& host : *hosts) listed.push_back(host.id);
      return listed == ids;
    }));
  }
  std::vector<ProjectConfig> projects() {
    EXPECT_TRUE(runUntil([&] { return real_->read(projectsProvider).hasValue(); }));
    // Returns a copy, so a list taken before an add stays as it was for the comparison afterwards.
    return *real_->read(projectsProvider).valueOrNull();
  }
  std::string bar() {
    const auto current = real_->read(snackBarSlotProvider)->current();
    // An empty string stands for no snack bar, so tests can expect "" where nothing should be
    // announced.
    return current ? current->message : std::string();
  }
  // The limit is well above the wait for a host's home, so a host that does not answer can run
  // into that bound and not into this one.
  void addProject() { run(flow()->addProject(), minutes(2)); }

  std::optional<test::LocalAgentHome> home_;
  std::shared_ptr<ScriptedSurface> surface_ = std::make_shared<ScriptedSurface>();
  std::vector<ProviderSubscription> keep_;
};

TEST_F(AddProjectFlowTest, with_one_host_the_picker_opens_at_its_home_without_a_dialog) {
  hostsAre({"local"});
  // The project's name is not given anywhere; it comes from the last part of this path, app.
  surface_->folders.push_back((directory_ / "local-home/app").string());

  addProject();
  // With a single host there is nothing to choose, so the flow goes straight to the picker.
  EXPECT_TRUE(surface_->dialogs.empty());
  ASSERT_EQ(surface_->picked.size(), 1u);
  EXPECT_EQ(surface_->picked[0].hostId, "local");
  EXPECT_EQ(surface_->picked[0].startPath, (directory_ / "local-home").string());
  ASSERT_TRUE(runUntil([&] { return projects().size() == 1; }));
  EXPECT_EQ(projects()[0].name, "app");
  EXPECT_EQ(real_->read(shellNavProvider)->activeProjectId, std::nullopt) << "a new project is not selected";
}

TEST_F(AddProjectFlowTest, with_two_hosts_the_dialog_starts_on_the_first_and_picks_on_the_chosen_one) {
  auto& box = addHost("box");
  hostsAre({"local", "box"});
  surface_->folders.push_back("/srv/app");
  // The dialog opens on local and the script switches to box, so a flow that kept the first
  // selection would pick on the wrong host.
  surface_->dialogAnswer = [](AddProjectDialogModel, AddProjectDialogHandlers handlers) {
    return selectProjectOn("box", std::move(handlers));
  };

  addProject();
  ASSERT_EQ(surface_->dialogs.size(), 1u);
  EXPECT_EQ(surface_->dialogs[0].selectedHostId, "local");
  EXPECT_TRUE(surface_->dialogs[0].offersRecentProjects());
  ASSERT_EQ(surface_->picked.size(), 1u);
  EXPECT_EQ(surface_->picked[0].hostId, "box");
  // The start path is the box's own home, which shows that the home was asked of the chosen host
  // and not taken from this computer.
  EXPECT_EQ(surface_->picked[0].startPath, box.home().string());
  EXPECT_TRUE(real_->read(relayUsageActivationProvider)->contains("box")) << "the chosen host may use its relay";
  ASSERT_TRUE(runUntil([&] { return projects().size() == 1; }));
  EXPECT_EQ(projects()[0].hostId, "box") << "the project lands on the chosen host";
}

TEST_F(AddProjectFlowTest, folders_are_stored_normalised_once_per_host) {
  addHost("box");
  hostsAre({"local", "box"});
  struct Case {
    std::string hostId;
    std::string folder;
    // The project stored, as "host:path:name"; empty when none is.
    std::string stored;
    std::string bar;
  };
  const std::string duplicate = "This project is already added. Choose a different folder.";
  // The rows run in order on one database, so later ones depend on earlier ones. The first stores
  // /home/u/app; the next two reduce to the same path, by trimming blanks or a trailing backslash,
  // and are refused as duplicates. The same path on box is another project, because the host is
  // part of what must be unique. A bare root, a bare drive or blanks add nothing and announce
  // nothing.
  const Case cases[] = {
      {"local", "/home/u/app///", "local:/home/u/app:app", ""},
      {"local", " /home/u/app ", "", duplicate},
      {"local", "/home/u/app\\", "", duplicate},
      {"box", "/home/u/app/", "box:/home/u/app:app", ""},
      {"local", "C:\\work\\", "local:C:\\work:work", ""},
      {"local", "/", "", ""},
      {"local", "C:\\", "", ""},
      {"local", "   ", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hostId + " " + c.folder);
    // Clears the bar a previous row may have left, since most rows expect it to be empty.
    real_->read(snackBarSlotProvider)->dismiss();
    const auto before = projects();
    surface_->folders.push_back(c.folder);
    surface_->dialogAnswer = [hostId = c.hostId](AddProjectDialogModel, AddProjectDialogHandlers handlers) {
      return selectProjectOn(hostId, std::move(handlers));
    };
    addProject();
    if (c.stored.empty()) {
      // There is no change to wait for when nothing is stored, so the loop is run until idle to
      // give an unwanted add the time to show up.
      runUntilIdle();
      EXPECT_EQ(projects(), before);
    } else {
      // Waits for one more project than before, then finds it as the entry that was not in the
      // earlier list, so the check does not rest on the order of the list.
      ASSERT_TRUE(runUntil([&] { return projects().size() == before.size() + 1; }));
      for (const auto& added : projects()) {
        if (std::find(before.begin(), before.end(), added) != before.end()) continue;
        EXPECT_EQ(added.hostId + ":" + added.path + ":" + added.name, c.stored);
      }
    }
    EXPECT_EQ(bar(), c.bar);
  }
}

TEST_F(AddProjectFlowTest, without_hosts_only_the_need_host_dialog_shows_and_show_me_how_leaves_the_profile) {
  // Signs the user out, which empties the host list and leaves even this computer out of it.
  users_.add(std::nullopt);
  hostsAre({});
  run(real_->read(shellNavProvider.notifier())->openProfile());
  // The profile has to be open first, or its being closed at the end would prove nothing.
  ASSERT_TRUE(runUntil([&] { return real_->read(shellNavProvider)->profileOpen(); }));
  surface_->pressShowMeHow = true;

  addProject();
  EXPECT_EQ(surface_->needHostShown, 1);
  EXPECT_TRUE(surface_->dialogs.empty());
  EXPECT_TRUE(surface_->picked.empty());
  EXPECT_TRUE(runUntil([&] { return !real_->read(shellNavProvider)->profileOpen(); }));
}

TEST_F(AddProjectFlowTest, an_unreachable_host_opens_the_picker_at_the_root_after_eight_seconds) {
  // The server is stopped after the host was added, so it is still listed and can be chosen but
  // cannot answer.
  addHost("down").stop();
  hostsAre({"local", "down"});
  surface_->dialogAnswer = [](AddProjectDialogModel, AddProjectDialogHandlers handlers) {
    return selectProjectOn("down", std::move(handlers));
  };
  const auto started = now();

  addProject();
  ASSERT_EQ(surface_->picked.size(), 1u);
  EXPECT_EQ(surface_->picked[0].startPath, "/");
  // Both bounds matter: the flow gives the host the full wait before it settles for "/", and does
  // not go on waiting after that.
  EXPECT_GE(now() - started, kProjectPickerHomeWait);
  EXPECT_LT(now() - started, kProjectPickerHomeWait + seconds(2)) << "no longer than the bound";
}

TEST_F(AddProjectFlowTest, use_general_selects_the_hosts_general_project_or_says_why_it_cannot) {
  addHost("box");
  addHost("down").stop();
  hostsAre({"local", "box", "down"});
  const auto chooseGeneral = [](std::string hostId) {
    // A lambda that is a coroutine reads its captures from the lambda object, which must outlive
    // the task. Here dialogAnswer holds it, and it is replaced only after addProject has finished.
    return [hostId](AddProjectDialogModel, AddProjectDialogHandlers handlers) -> Task<std::optional<std::string>> {
      handlers.choose(hostId);
      // The dialog answers with a marker in place of a folder, which sends the flow to the General
      // project instead of storing a path.
      co_return std::string(kUseGeneralProjectMarker);
    };
  };

  surface_->dialogAnswer = chooseGeneral("box");
  addProject();
  ASSERT_TRUE(runUntil([&] { return real_->read(shellNavProvider)->activeProjectId == generalProjectId("box"); }));
  EXPECT_TRUE(surface_->picked.empty());

  // Runs after box's General project was selected, so the failure on the stopped host can be seen
  // to leave that selection alone.
  surface_->dialogAnswer = chooseGeneral("down");
  addProject();
  EXPECT_EQ(bar(), "Couldn't create General on Test sshd. Host not connected") << "named as the host list names it";
  EXPECT_EQ(real_->read(shellNavProvider)->activeProjectId, generalProjectId("box")) << "nothing else selected";
}

TEST_F(AddProjectFlowTest, find_recent_projects_goes_on_to_adding_by_hand) {
  addHost("box");
  hostsAre({"local", "box"});
  int opened = 0;
  surface_->dialogAnswer = [&opened](AddProjectDialogModel, AddProjectDialogHandlers) -> Task<std::optional<std::string>> {
    // The first time the user asks for recent projects, then cancels.
    if (++opened == 1) co_return std::string(kFindRecentProjectsMarker);
    co_return std::nullopt;
  };

  addProject();
  // The second dialog may open after addProject has returned, so it is waited for. Two dialogs in
  // total show that the empty scan led back to adding by hand.
  ASSERT_TRUE(runUntil([&] { return surface_->dialogs.size() == 2; }));
  // The test's own HOME holds no agent history.
  EXPECT_EQ(bar(), "No recent project folders found.") << "asked for from the dialog, an empty scan is announced";
}

TEST_F(AddProjectFlowTest, a_flow_whose_frame_is_gone_stops_without_showing_more) {
  // There is a host to pick on, so the missing picker is due to the unmounted surface and not to
  // an empty list.
  hostsAre({"local"});
  surface_->mounted_ = false;
  addProject();
  EXPECT_TRUE(surface_->picked.empty());
}

TEST_F(AddProjectFlowTest, the_pending_flag_is_consumed_once_and_selects_the_first_general_project) {
  hostsAre({"local"});
  auto setPending = [&] {
    // Writes the flag straight to the table. The conflict clause makes it work a second time, when
    // row 1 already exists, and the last argument names the table that was written. The tests then
    // wait for the provider to show the new value.
    run(real_->read(databaseProvider)
            ->store()
            .customStatement("INSERT INTO device_preferences (id, pending_add_projects) VALUES (1, 1) "
                             "ON CONFLICT(id) DO UPDATE SET pending_add_projects = 1",
                             {}, {"device_preferences"}));
  };
  keep_.push_back(real_->listen(pendingAddProjectsProvider, [](const auto&, const auto&) {}));
  auto pending = [&] {
    // Not loaded and not set both read as false here, which is why the test waits for hasValue
    // before its first check.
    const auto* flag = real_->read(pendingAddProjectsProvider).valueOrNull();
    return flag != nullptr && *flag;
  };

  // Without a General project the flag is still cleared.
  auto first = flow();
  ASSERT_TRUE(runUntil([&] { return real_->read(pendingAddProjectsProvider).hasValue(); }));
  EXPECT_FALSE(first->maybeConsumePendingAddProjects()) << "not set";
  setPending();
  ASSERT_TRUE(runUntil(pending));
  // The call both answers and claims: true means this flow has taken the flag, and the clearing is
  // then done by consumePendingAddProjects.
  ASSERT_TRUE(first->maybeConsumePendingAddProjects());
  run(first->consumePendingAddProjects());
  ASSERT_TRUE(runUntil([&] { return !pending(); }));
  EXPECT_EQ(real_->read(shellNavProvider)->activeProjectId, std::nullopt);

  // Once consumed, this frame's life does not consume it again.
  setPending();
  ASSERT_TRUE(runUntil(pending));
  // The flag is set again, yet the same flow refuses it, so being consumed is remembered in the
  // flow and not read from the database.
  EXPECT_FALSE(first->maybeConsumePendingAddProjects());

  // The next frame selects the General project.
  run(real_->read(projectsNotifierProvider)->upsert({"", "app", "local", "/w/app", std::nullopt, std::nullopt}));
  // The id goes in empty, and the project that comes back carries the one the selection is
  // compared with below. An ordinary project was added before it, so selecting simply the first
  // project would fail.
  const auto general = run(real_->read(projectsNotifierProvider)
                               ->upsert({"", "General", "local", "/home/u/VessaLink/General", std::nullopt,
                                         std::nullopt}));
  ASSERT_TRUE(runUntil([&] { return projects().size() == 2; }));
  auto second = flow();
  // The flag set above is still pending because the first flow refused it; a new flow has not
  // consumed one yet and may take it.
  ASSERT_TRUE(second->maybeConsumePendingAddProjects());
  run(second->consumePendingAddProjects());
  EXPECT_TRUE(runUntil([&] { return !pending() && real_->read(shellNavProvider)->activeProjectId == general.id; }));
}

}  // namespace
}  // namespace vessa
