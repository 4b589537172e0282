/*
 * Runs the screen access sheet against files on a host reached through sshd. Turning the switch on
 * for a session writes a grant file, named by token or by session name, installs the skill and
 * stores the host's default; turning it off removes the grant, and the skill once no grant is
 * left. view() works out texts and switch state from a probe and a default passed in. The last
 * tests follow the stored default into newly launched sessions and the chat's pill.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "l10n/gen/app_localizations.h"
#include "services/virtual_display/host_screen_access_service.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/launcher/launch_steps.h"
#include "state/virtual_display/host_screen_access_defaults.h"
#include "state/virtual_display/host_screen_access_status.h"
#include "state/virtual_display/host_screen_access_tokens.h"
#include "state/virtual_display/screen_access_pill_model.h"
#include "support/file_helpers.h"
#include "support/sshd_session.h"
#include "support/temp_paths.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

std::shared_ptr<const AppLocalizations> english() { return lookupAppLocalizations(AppLocale{"en"}); }

constexpr const char* kToken = "0b6f9c1e-5d2a-4b7e-9a61-2f3c4d5e6f70";

// A broker that may record the screen but is not set to allow every session: enabled is false, so
// grants still count.
HostScreenAccessProbe allowedProbe() {
  HostScreenAccessProbe probe;
  probe.broker = HostScreenBrokerStatus{false, {{"screenRecording", true}}};
  return probe;
}

// A sheet over a host reached through sshd; the default it stores and the
// probes it asks for are recorded.
class ScreenAccessSheetTest : public test::SshdSessionTest {
 protected:
  ScreenAccessSheetModel sheet(ScreenAccessSheetInputs inputs) {
    // Copied to a local so the first lambda owns the handle; the other two use this fixture's
    // members. All three are coroutines that read their captures while running, so the model has
    // to live until run() returns.
    auto handle = handle_;
    return ScreenAccessSheetModel(
        english(), std::move(inputs), [handle]() -> Task<std::shared_ptr<SshHandle>> { co_return handle; },
        [this](bool value) -> Task<void> {
          defaults_.push_back(value);
          co_return;
        },
        [this]() -> Task<void> {
          probe_ = co_await HostScreenAccessService(handle_).probe();
        },
        bars_);
  }
  fs::path names() const { return sshd_->home() / ".vessalink/run/broker-grants-by-name"; }
  fs::path tokens() const { return sshd_->home() / ".vessalink/run/broker-grants"; }
  fs::path skill(int index) const {
    const char* dirs[] = {".claude", ".agents", ".grok"};
    return sshd_->home() / dirs[index] / "skills/vessalink-host/SKILL.md";
  }
  // Puts a shell script in the broker's place that prints one line of JSON,
  // {"enabled":false,"permissions":{"screenRecording":true}} for false, whatever its arguments. A
  // probe then reads real command output.
  void writeBroker(bool enabled) {
    fs::create_directories(sshd_->home() / ".vessalink/bin");
    const auto broker = sshd_->home() / ".vessalink/bin/vessalink-host";
    std::ofstream(broker) << "#!/bin/sh\nprintf '%s\\n' '{\"enabled\":" << (enabled ? "true" : "false")
                          << ",\"permissions\":{\"screenRecording\":true}}'\n";
    // A new file is not executable, and the host could not start it without this.
    fs::permissions(broker, fs::perms::owner_all);
  }

  SnackBarSlot bars_;
  std::vector<bool> defaults_;
  std::optional<HostScreenAccessProbe> probe_;
};

TEST_F(ScreenAccessSheetTest, a_name_grant_is_written_private_and_removed_with_the_skill) {
  writeBroker(false);
  // The inputs are host, session, token, session name and agent. With no token the grant goes
  // under the name.
  auto model = sheet({"h1", "s1", std::nullopt, "vessa-s1", "Claude"});
  run(model.toggle(true));
  ASSERT_TRUE(fs::exists(names() / "vessa-s1"));
  EXPECT_EQ(test::permissionBits(names()), 0700u);
  EXPECT_EQ(test::permissionBits(names() / "vessa-s1"), 0600u);
  EXPECT_NE(test::readWholeFile(names() / "vessa-s1").find(R"("sessionId":"s1","agent":"Claude")"), std::string::npos);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(test::permissionBits(skill(i)), 0600u) << i;
  ASSERT_TRUE(probe_);
  // The default passed in is false, so the switch can only be on because the probe found the
  // grant.
  const auto on = model.view(probe_, false, "Box");
  EXPECT_TRUE(on.switchOn);
  EXPECT_EQ(on.accessNote, "Screen recording is ready for Claude Code CLI, Codex CLI, and Grok Build.");
  EXPECT_EQ(on.permissionDetail, "You can now view the screen of this host (Box) in Vessa Link.");

  run(model.toggle(false));
  EXPECT_FALSE(fs::exists(names() / "vessa-s1"));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(fs::exists(skill(i))) << "no grant is left";
  EXPECT_EQ(defaults_, (std::vector<bool>{true, false})) << "a session's toggle stores the default too";
  EXPECT_FALSE(model.view(probe_, true, std::nullopt).switchOn) << "a session shows its grant, not the default";
}

TEST_F(ScreenAccessSheetTest, the_skill_stays_while_another_grant_is_left) {
  writeBroker(false);
  // This session's grant stays in the directory of names throughout, so removing the last token
  // grant must not take the skill away.
  auto other = sheet({"h1", "s2", std::nullopt, "vessa-s2", "Codex"});
  run(other.toggle(true));
  auto model = sheet({"h1", "s1", kToken, "vessa-s1", "Claude"});
  run(model.toggle(true));
  EXPECT_TRUE(fs::exists(tokens() / kToken)) << "a token grant";
  EXPECT_FALSE(fs::exists(names() / "vessa-s1")) << "with a token, the token grant only";
  run(model.toggle(false));
  EXPECT_FALSE(fs::exists(tokens() / kToken));
  EXPECT_TRUE(fs::exists(skill(0)));
}

TEST_F(ScreenAccessSheetTest, invalid_session_names_write_no_grant) {
  // The name becomes a file name on the host, where ".." would mean the parent directory. The
  // probe passed in has the permission, so the switch is disabled because of the name alone.
  for (const std::string& name : {std::string(".."), std::string(65, 'a')}) {
    auto model = sheet({"h1", "s1", std::nullopt, name, "Claude"});
    EXPECT_FALSE(model.canGrant());
    const auto view = model.view(allowedProbe(), false, std::nullopt);
    EXPECT_FALSE(view.switchEnabled) << name;
    EXPECT_EQ(view.accessDescription, "Restart this session to enable screen access.");
    EXPECT_FALSE(view.accessNote);
    run(model.toggle(true));
    EXPECT_FALSE(fs::exists(sshd_->home() / ".vessalink/run")) << name;
  }
}

TEST_F(ScreenAccessSheetTest, the_host_alone_shows_and_writes_its_default) {
  // With only a host there is no session to grant, so the switch follows the default handed to
  // view(), and a toggle stores that default without touching the grant directories.
  auto model = sheet({"h1", std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  const auto off = model.view(allowedProbe(), false, std::nullopt);
  EXPECT_FALSE(off.switchOn);
  EXPECT_TRUE(off.switchEnabled);
  EXPECT_EQ(off.accessNote,
            "Enabling this also installs the screen recording skill for Claude Code CLI, Codex CLI, and Grok Build.");
  EXPECT_TRUE(model.view(allowedProbe(), true, std::nullopt).switchOn);
  run(model.toggle(true));
  EXPECT_EQ(defaults_, std::vector<bool>{true});
  EXPECT_FALSE(fs::exists(sshd_->home() / ".vessalink/run"));

  // A broker with enabled set overrules the default: false is passed in, yet the switch is on and
  // cannot be moved.
  auto always = allowedProbe();
  always.broker->enabled = true;
  const auto fixed = model.view(always, false, std::nullopt);
  EXPECT_TRUE(fixed.switchOn);
  EXPECT_FALSE(fixed.switchEnabled);
  EXPECT_EQ(fixed.accessDescription, "Always allowed on this computer.");
  EXPECT_FALSE(fixed.accessNote);
  const auto missing = model.view(std::nullopt, false, std::nullopt);
  EXPECT_EQ(missing.permissionStatus, "Permission needed");
  EXPECT_EQ(missing.permissionDetail, "Vessa Link needs system permission. Open Vessa Link on this computer to grant it.");
}

TEST_F(ScreenAccessSheetTest, a_new_session_is_granted_screen_access_by_the_default_the_sheet_stored) {
  test::TempDir data;
  // Declared after data, so it is destroyed first, while its database directory still exists. The
  // directory is new, so no default is stored at the start.
  ProviderContainer container({test::pathsInsideOverride(data), test::databaseInsideOverride(data)});
  auto launch = [&](const char* sessionId, const char* token) {
    run(applyScreenAccessDefault(container, AgentKind::claude, handle_, "h1", std::nullopt, sessionId, token));
  };
  launch("s-off", kToken);
  EXPECT_FALSE(fs::exists(tokens() / kToken)) << "no default stored: no grant";

  run(container.read(hostScreenAccessDefaultsWriterProvider)->set("h1", true));
  constexpr const char* kSecond = "7c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f";
  launch("s-on", kSecond);
  EXPECT_TRUE(fs::exists(tokens() / kSecond)) << "the default the sheet stored grants the new session";
  EXPECT_TRUE(fs::exists(skill(0))) << "with the skill that uses it";
}

TEST_F(ScreenAccessSheetTest, a_launch_on_a_host_whose_default_is_on_writes_a_private_grant_and_the_pill_reads_granted) {
  writeBroker(false);
  test::TempDir data;
  ProviderContainer container({test::pathsInsideOverride(data), test::databaseInsideOverride(data)});
  const auto texts = english();
  // What the chat's pill shows for the session the launch recorded.
  auto pill = [&](const char* sessionId) {
    // Probes anew on each call, since grants change between launches, and then finds the token by
    // host and session in the registry.
    const auto probe = run(HostScreenAccessService(handle_).probe());
    const auto token = container.read(hostScreenAccessTokenRegistryProvider)->tokenFor("h1", sessionId);
    return screenAccessPillLook(hostScreenAccessStateOf(probe, token, std::nullopt), *texts);
  };
  auto launch = [&](const char* sessionId) {
    // A token is made whether or not a default is stored, so s-before gets one as well; what it
    // lacks is a grant.
    const auto token = newScreenAccessToken(container, "h1", sessionId);
    run(applyScreenAccessDefault(container, AgentKind::codex, handle_, "h1", std::nullopt, sessionId, token));
    return token;
  };

  launch("s-before");
  ASSERT_TRUE(pill("s-before"));
  EXPECT_FALSE(pill("s-before")->eyeOpen) << "no default: the session cannot see the screen";

  run(container.read(hostScreenAccessDefaultsWriterProvider)->set("h1", true));
  const auto token = launch("s-after");
  ASSERT_TRUE(fs::exists(tokens() / token));
  EXPECT_EQ(test::permissionBits(tokens()), 0700u);
  EXPECT_EQ(test::permissionBits(tokens() / token), 0600u);
  // The closing quote is left out after Codex, so a longer agent label that starts with it matches
  // too.
  EXPECT_NE(test::readWholeFile(tokens() / token).find(R"("sessionId":"s-after","agent":"Codex)"), std::string::npos);
  const auto look = pill("s-after");
  ASSERT_TRUE(look);
  EXPECT_TRUE(look->eyeOpen);
  EXPECT_EQ(look->tooltip, "This session can see the screen. Select to change");
  EXPECT_FALSE(pill("s-before")->eyeOpen) << "the earlier session keeps what it had";
}

}  // namespace
}  // namespace vessa
