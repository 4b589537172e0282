#include "services/virtual_display/mac_apps_service.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/sshd_session.h"

namespace vessa {
namespace {

class MacAppsServiceTest : public test::SshdSessionTest {};

TEST_F(MacAppsServiceTest, a_path_that_is_no_bundle_fails_without_reaching_the_host) {
  for (const char* path : {"Safari.app", "/Applications/Safari", ""}) {
    try {
      run(MacAppsService::openApp(handle_, path));
      ADD_FAILURE() << path << " opened";
    } catch (const MacAppsException& error) {
      EXPECT_EQ(error.message(), "Invalid Mac application path") << path;
    }
    EXPECT_EQ(run(MacAppsService::bundleIdForPath(handle_, path)), std::nullopt) << path;
  }
}

TEST_F(MacAppsServiceTest, on_a_host_without_macos_tools_opening_reports_the_hosts_error) {
  // A folder named like a bundle exists on any host; only macOS can open it.
  const auto bundle = sshd_->home() / "Tools.app";
  std::filesystem::create_directories(bundle);
  try {
    run(MacAppsService::openApp(handle_, bundle.string()));
    ADD_FAILURE() << "a Linux host opened a bundle";
  } catch (const MacAppsException& error) {
    EXPECT_TRUE(error.message().starts_with("Could not open the Mac application (###ERR:open:")) << error.message();
  }
  EXPECT_EQ(run(MacAppsService::bundleIdForPath(handle_, bundle.string())), std::nullopt);
}

}  // namespace
}  // namespace vessa
