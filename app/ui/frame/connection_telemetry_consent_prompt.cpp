#include "ui/frame/connection_telemetry_consent_prompt.h"

#include <glibmm/main.h>

#include "state/frame/connection_telemetry_prompt.h"
#include "ui/diagnostics/connection_telemetry_consent_sheet.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {

ConnectionTelemetryConsentPrompt::ConnectionTelemetryConsentPrompt(FrameContext& context, Gtk::Widget& child)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(context), child_(child) {
  set_name("connection-telemetry-prompt");
  pack_start(child_, Gtk::PACK_SHRINK);
  controller_ = std::make_unique<ConnectionTelemetryPromptController>(
      context_.container, ConnectionTelemetryPromptHooks{
                              // Every page and sheet over the frame is a route of its overlay.
                              .topmost = [&overlay = context_.overlay] { return overlay.routeCount() == 0; },
                              .showSheet = [&context = context_] {
                                return showConnectionTelemetryConsentSheet(context);
                              },
                              .changed = [this] { followChild(); },
                          });
  followChild();
  // This box may never be drawn itself (its host takes no room), so the
  // first frame is the overlay's, which covers the whole window.
  firstFrame_ = context_.overlay.signal_draw().connect(
      [this](const Cairo::RefPtr<Cairo::Context>&) {
        firstFrame_.disconnect();
        Glib::signal_idle().connect_once([alive = weak_.weakRef()] {
          if (auto* prompt = alive.get()) prompt->controller_->start();
        });
        return false;
      },
      true);
}

ConnectionTelemetryConsentPrompt::~ConnectionTelemetryConsentPrompt() {
  weak_.invalidate();
  firstFrame_.disconnect();
  controller_.reset();
}

bool ConnectionTelemetryConsentPrompt::showsChild() const { return controller_->showsChild(); }

void ConnectionTelemetryConsentPrompt::followChild() {
  child_.set_child_visible(controller_ && controller_->showsChild());
}

}  // namespace vessa::ui
