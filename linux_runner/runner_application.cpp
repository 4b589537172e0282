#include "runner_application.h"

#include <glib-unix.h>
#include <gtkmm/application.h>

#include <csignal>
#include <exception>

#include "core/log.h"
#include "main.h"
#include "main_window.h"

namespace vessa::runner {

RunnerApplication::RunnerApplication() : application_(Gtk::Application::create(applicationId)) {
  application_->signal_activate().connect([this] { onActivate(); });
  application_->signal_shutdown().connect([this] { onShutdown(); });
  termSource_ = g_unix_signal_add(SIGTERM, &RunnerApplication::onQuitSignal, this);
  interruptSource_ = g_unix_signal_add(SIGINT, &RunnerApplication::onQuitSignal, this);
}

RunnerApplication::~RunnerApplication() {
  g_source_remove(termSource_);
  g_source_remove(interruptSource_);
}

int RunnerApplication::run(int argc, char* argv[]) {
  int status = application_->run(argc, argv);
  return status != 0 ? status : exitCode_;
}

void RunnerApplication::onActivate() {
  // A second start of the program activates this instance again.
  if (window_) {
    window_->present();
    return;
  }
  window_ = std::make_unique<MainWindow>(lifecycle_);
  application_->add_window(*window_);
  window_->show();
  if (appMainCalled_) return;
  appMainCalled_ = true;
  try {
    vessa::appMain();
  } catch (...) {
    // glibmm would only print an escaping exception and keep an empty window open.
    logFailure("runner", "starting the application", std::current_exception());
    exitCode_ = 1;
    application_->quit();
  }
}

void RunnerApplication::onShutdown() { lifecycle_.shutDown(); }

int RunnerApplication::onQuitSignal(void* self) {
  // The session is ending: quit without asking anything of the window.
  static_cast<RunnerApplication*>(self)->application_->quit();
  return G_SOURCE_CONTINUE;
}

}  // namespace vessa::runner
