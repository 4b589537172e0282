#pragma once

// Window tests whose views read a real host: the fixture `Base` serves the
// host (sshd, a fake agent host), GTK draws the view.

#include <glib.h>

#include <chrono>
#include <functional>
#include <memory>

#include "core/providers/listenable.h"
#include "state/app_core/app_visibility.h"
#include "support/real_time_run.h"
#include "ui/gtk_test.h"

namespace vessa::test {

// The widget helpers of the window tests, for fixtures that are host tests.
struct HostWidgets : GtkTest {
  using GtkTest::findWidget;
  using GtkTest::sendWheel;
  using GtkTest::tapWidget;
};

// A window test over a host of the fixture `Base`.
template <class Base>
class HostWindowTest : public Base {
 protected:
  void SetUp() override {
    if (!GtkTest::displayReady()) GTEST_SKIP() << "no display";
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    // Views read their host while the application is in view.
    this->runOverrides_.push_back(appVisibleProvider.overrideWithValue(std::make_shared<ValueNotifier<bool>>(true)));
    Base::SetUp();
  }

  // GTK's events and the loop's work, the clock moving with real time while
  // the host answers.
  bool pumpReal(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    return runUntilRealTime(
        this->loop(), this->clock(),
        [&] {
          while (g_main_context_iteration(nullptr, FALSE)) {
          }
          return done();
        },
        limit);
  }
};

}  // namespace vessa::test
