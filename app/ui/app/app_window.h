#pragma once

#include <functional>
#include <memory>

#include "core/provider_container.h"

extern "C" {
struct _GtkWindow;
struct _GtkContainer;
}

namespace vessa::ui {

// The executable's window as the application uses it: it follows the
// window's lifecycle and frame timings from the start, and holds the root
// view once the provider container exists.
class AppWindow {
 public:
  AppWindow(struct _GtkWindow* window, struct _GtkContainer* view);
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
