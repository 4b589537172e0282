#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "state/composer/composer_file_dock.h"
#include "state/connection/connection_manager.h"
#include "ui/gtk_test.h"
#include "../../state/projects/projects_fixture.h"

namespace vessa::test {

// Views of this computer's files under a window: the real providers over a
// real database, signed in (signed out, no host is listed, this computer's
// neither), with files the test writes under `files()`.
class LocalFilesTest : public ProjectsTest<GtkTest> {
 protected:
  std::vector<ProviderOverride> extraOverrides() override {
    // The session counts as restored and was never signed out of.
    return {composerFileDockOverride(),
            hostIntegrationHooksProvider.overrideWithValue(std::make_shared<const HostIntegrationHooks>()),
            authSignOutObservedProvider.overrideWith([](Ref) { return Stream<bool>::fromValues({false}); }),
            authRestoreFailedProvider.overrideWith([](Ref) { return Stream<bool>::fromValues({false}); })};
  }
  void SetUp() override {
    ProjectsTest::SetUp();
    if (IsSkipped()) return;
    users_.add(AuthUser{"user-1"});
    std::filesystem::create_directories(files());
  }
  void TearDown() override {
    window_.reset();
    container_->read(connectionManagerProvider)->disposeAll();
    runUntil([&] { return loop().externalWork() == 0; }, seconds(30));
    ProjectsTest::TearDown();
  }

  std::filesystem::path files() const { return directory_.path() / "work"; }
  std::string write(const std::string& relative, const std::string& bytes) {
    const auto path = files() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  // Host commands run as child processes over this computer's link: the
  // loop waits for them in real time and jumps its clock only when idle.
  bool settle(const std::function<bool()>& done) { return runUntil(done, seconds(60)) && pumpUntil(done); }
  // Fades and moves run on the loop's clock, paced by frames.
  bool afterAnimations(const std::function<bool()>& done) {
    return pumpUntil([&] {
      advance(milliseconds(40));
      return done();
    });
  }

  std::unique_ptr<Gtk::Window> window_;
};

}  // namespace vessa::test
