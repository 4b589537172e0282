#pragma once

#include <gtkmm/window.h>

#include <memory>

#include "core/providers/provider_container.h"
#include "engine/messenger.h"
#include "state/desktop_presence/desktop_presence.h"
#include "support/private_keyring.h"
#include "support/temp_dir.h"
#include "ui/gtk_test.h"

namespace vessa::test {

// A window for the root view over a container of the test's own making,
// with HOME in a temporary folder; the container reaches the test's engine
// through engineOverride().
class RootViewTest : public GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    if (IsSkipped()) return;
    environment_.set("HOME", directory_.path().string());
  }
  void TearDown() override {
    window_.reset();
    // A closed overlay lets go of its panels on the loop, and they still
    // reach the container's snack bar slot.
    runUntilIdle();
    container_.reset();
    runUntil([&] { return loop().externalWork() == 0; });
  }

  ProviderOverride engineOverride() { return appMessengerOverride(engine_.appMessenger()); }

  TempDir directory_;
  ScopedEnvironment environment_;
  engine::Engine engine_;
  std::unique_ptr<ProviderContainer> container_;
  std::unique_ptr<Gtk::Window> window_;
};

}  // namespace vessa::test
