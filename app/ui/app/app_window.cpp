#include "ui/app/app_window.h"

#include <gtkmm/container.h>
#include <gtkmm/main.h>
#include <gtkmm/window.h>

#include "ui/app/frame_timings.h"
#include "ui/app/vessa_link_app.h"
#include "ui/app/window_lifecycle.h"

namespace vessa::ui {

struct AppWindow::State {
  explicit State(std::shared_ptr<AppLifecycle> appLifecycle) : lifecycle(std::move(appLifecycle)) {}
  Gtk::Window* window = nullptr;
  Gtk::Container* view = nullptr;
  WindowLifecycle lifecycle;
  std::unique_ptr<FrameTimingReporter> frameTimings;
  std::unique_ptr<VessaLinkApp> root;
  std::unique_ptr<DesktopWindowTickerMode> tickerMode;
};

AppWindow::AppWindow(struct _GtkWindow* window, struct _GtkContainer* view, std::shared_ptr<AppLifecycle> lifecycle,
                     std::shared_ptr<PerformanceDiagnostics> diagnostics)
    : state_(std::make_unique<State>(std::move(lifecycle))) {
  // gtkmm wraps the executable's GTK objects; its type table must exist first.
  Gtk::Main::init_gtkmm_internals();
  state_->window = Glib::wrap(window);
  state_->view = Glib::wrap(view);
  state_->lifecycle.follow(*state_->window);
  state_->frameTimings = std::make_unique<FrameTimingReporter>(*state_->window, std::move(diagnostics));
}

AppWindow::~AppWindow() { shutDown(); }

void AppWindow::mountRoot(ProviderContainer& container, std::function<void()> firstFrame) {
  auto& state = *state_;
  state.root = std::make_unique<VessaLinkApp>(container, *state.window);
  state.root->onFirstFrame(std::move(firstFrame));
  state.tickerMode = std::make_unique<DesktopWindowTickerMode>(*state.root);
  // The executable's view is a box, which would give the root only its
  // natural height and leave the rest of the window unpainted.
  state.tickerMode->set_hexpand(true);
  state.tickerMode->set_vexpand(true);
  state.view->add(*state.tickerMode);
  // The view takes the keys until the root exists; left focusable, a
  // container keeps Tab to itself and never hands focus to its children.
  state.view->set_can_focus(false);
  state.view->show_all();
}

void AppWindow::shutDown() {
  auto& state = *state_;
  state.lifecycle.shutDown();
  if (state.tickerMode) state.view->remove(*state.tickerMode);
  state.tickerMode.reset();
  state.root.reset();
  state.frameTimings.reset();
}

}  // namespace vessa::ui
