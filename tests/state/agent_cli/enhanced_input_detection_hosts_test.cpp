#include "state/agent_cli/enhanced_input_detection_hosts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "data/preferences/config_store.h"
#include "state/agent_cli/host_integration_installer.h"
#include "state/app_core/core_providers.h"
#include "support/file_helpers.h"
#include "support/host_script_harness.h"
#include "support/temp_dir.h"
#include "sshd_hosts_fixture.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

fs::path claudeSettings(const test::SshdFixture& sshd) { return sshd.home() / ".claude/settings.json"; }

bool settingsHold(const test::SshdFixture& sshd, std::string_view marker) {
  return fs::exists(claudeSettings(sshd)) &&
         test::readWholeFile(claudeSettings(sshd)).find(marker) != std::string::npos;
}

class EnhancedInputDetectionHostsTest : public test::SshdHostsFixture {
 protected:
  std::shared_ptr<EnhancedInputDetectionHosts> hosts() {
    return real_->read(enhancedInputDetectionHostsProvider.notifier());
  }
  std::set<std::string> enabled() { return await(real_->read(enhancedInputDetectionHostsProvider.future())); }
  std::set<std::string> storedHosts() {
    return run(real_->read(configStoreProvider)->loadEnhancedInputDetectionHosts());
  }
  std::int64_t storedVersion() {
    return run(real_->read(configStoreProvider)->loadEnhancedInputDetectionHookVersion());
  }
  void refresh(const std::string& hostId) { await(hosts()->refreshHostIfOutdated(hostId).start()); }
};

TEST_F(EnhancedInputDetectionHostsTest, the_hook_version_is_stored_once_every_enabled_host_is_up_to_date) {
  auto& first = addHost("first");
  auto& second = addHost("second");
  run(real_->read(configStoreProvider)->saveEnhancedInputDetectionHosts({"first", "second"}));

  refresh("first");
  EXPECT_TRUE(settingsHold(first, "prompt_capture.py"));
  EXPECT_EQ(storedVersion(), 0);
  fs::remove(claudeSettings(first));
  refresh("first");
  EXPECT_FALSE(fs::exists(claudeSettings(first))) << "a host brought up to date in this run was installed again";

  // A reinstall that cannot reach its host is dropped; the version waits.
  second.stop();
  refresh("second");
  EXPECT_EQ(storedVersion(), 0);
  second.restart();
  refresh("second");
  EXPECT_TRUE(settingsHold(second, "prompt_capture.py"));
  EXPECT_EQ(storedVersion(), ConfigStore::enhancedInputDetectionHookVersion);

  endRun();
  startRun();
  refresh("first");
  EXPECT_FALSE(fs::exists(claudeSettings(first))) << "the next run reinstalled at the stored version";
}

TEST_F(EnhancedInputDetectionHostsTest, a_failed_enable_leaves_the_switch_off) {
  auto& broken = addHost("broken");
  fs::create_directories(claudeSettings(broken).parent_path());
  { std::ofstream(claudeSettings(broken)) << "[1,2]"; }
  test::TempDir bareRoot;
  test::FakeAgentHost bare(bareRoot.path());
  addHost("bare", {.sessionHome = bare.home(), .path = bare.toolDir().string()});

  auto notObject = failureOf(hosts()->enable("broken").start());
  auto format = errorAs<FormatError>(notObject);
  ASSERT_NE(format, nullptr) << describeError(notObject);
  EXPECT_EQ(format->message(), "Claude settings must be a JSON object");
  auto noPython = failureOf(hosts()->enable("bare").start());
  auto install = errorAs<HookInstallError>(noPython);
  ASSERT_NE(install, nullptr) << describeError(noPython);
  EXPECT_EQ(install->message(), "python3 is not available on this host; the input-detection hook requires it");

  EXPECT_TRUE(enabled().empty());
  EXPECT_TRUE(storedHosts().empty());
  EXPECT_EQ(test::readWholeFile(claudeSettings(broken)), "[1,2]");
}

TEST_F(EnhancedInputDetectionHostsTest, disabling_an_unreachable_host_fails_and_keeps_it_enabled) {
  run(real_->read(configStoreProvider)->saveEnhancedInputDetectionHosts({"gone"}));
  auto failure = failureOf(hosts()->disable("gone").start());
  auto install = errorAs<HookInstallError>(failure);
  ASSERT_NE(install, nullptr) << describeError(failure);
  EXPECT_EQ(install->message(), "Could not reach this computer to install the hook.");
  EXPECT_EQ(enabled(), std::set<std::string>{"gone"});
  EXPECT_EQ(storedHosts(), std::set<std::string>{"gone"});
}

TEST_F(EnhancedInputDetectionHostsTest, disabling_strips_the_hooks_and_the_next_connection_binds_again) {
  auto& box = addHost("box");
  auto installer = real_->read(hostIntegrationInstallerProvider);
  await(installer->ensure("box", handleOf("box")).start());
  await(hosts()->enable("box").start());
  EXPECT_TRUE(settingsHold(box, "prompt_capture.py"));
  EXPECT_EQ(storedHosts(), std::set<std::string>{"box"});

  await(hosts()->disable("box").start());
  EXPECT_FALSE(settingsHold(box, ".vessalink/hooks/"));
  EXPECT_FALSE(fs::exists(box.home() / ".vessalink/hooks/prompt_capture.py"));
  EXPECT_TRUE(storedHosts().empty());

  // The uninstall took the session binding with it; it comes back.
  await(installer->ensure("box", handleOf("box")).start());
  EXPECT_TRUE(settingsHold(box, "session_bind.sh"));
}

}  // namespace
}  // namespace vessa
