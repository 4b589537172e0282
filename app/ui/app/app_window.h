#pragma once

#include <functional>
#include <memory>

#include "core/providers/provider_container.h"

extern "C" {
struct _GtkWindow;
struct _GtkContainer;
}

namespace vessa {
class AppLifecycle;
class PerformanceDiagnostics;
}  // namespace vessa

namespace vessa::ui {

// The executable's window as the application uses it: it feeds `lifecycle`
// and `diagnostics` from the start, and holds the root view once the provider
// container exists (which is given the same two).
class AppWindow {
 public:
  AppWindow(struct _GtkWindow* window, struct _GtkContainer* view, std::shared_ptr<AppLifecycle> lifecycle,
            std::shared_ptr<PerformanceDiagnostics> diagnostics);
  ~AppWindow();
  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;

  // Puts the root view (VessaLinkApp under DesktopWindowTickerMode) into the
  // view; `firstFrame` runs once, after it first drew.
  void mountRoot(ProviderContainer& container, std::function<void()> firstFrame);
  // Takes the root view down and marks the lifecycle detached; the container
  // may go after this.
  void shutDown();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vessa::ui
