#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "state/connection/connection_manager.h"
#include "support/local_agent_home.h"
#include "support/temp_dir.h"
#include "../frame/frame_overlay_fixture.h"

namespace vessa::test {

// The frame's overlay over the real providers, signed in, with this
// computer's shell (the host "local") in a home of the test's own, whose
// ~/.vessalink/bin the file scripts find first on their PATH. Only what a
// test starts runs there: the host integration hooks stay off.
class LocalFilesFixture : public FrameOverlayFixture {
 protected:
  std::vector<ProviderOverride> extraOverrides() override {
    return {hostIntegrationHooksProvider.overrideWithValue(std::make_shared<const HostIntegrationHooks>())};
  }
  void SetUp() override {
    std::filesystem::create_directories(home());
    localHome_.emplace(home());
    FrameOverlayFixture::SetUp();
    if (IsSkipped()) return;
    signIn();
  }
  void TearDown() override {
    FrameOverlayFixture::TearDown();
    localHome_.reset();
  }
  std::filesystem::path home() const { return dir_.path() / "home"; }

  TempDir dir_;
  std::optional<LocalAgentHome> localHome_;
};

}  // namespace vessa::test
