/*
 * Shows overlay requests as modal GTK dialogs and turns each dialog's response into the result of
 * a waiting coroutine. showOverlay builds the dialog, gives it to the list in the shared state and
 * waits on a future; the response handler completes that future, takes the dialog off the list and
 * frees it on a later loop event. The handler holds the state weakly, so it can still answer the
 * caller when the context is gone.
 */
#include "ui/kit/overlay_dialog.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/dialog.h>
#include <gtkmm/label.h>
#include <glibmm/markup.h>
#include <gtkmm/window.h>

#include <algorithm>
#include <vector>

#include "core/event_loop.h"
#include "core/future.h"

namespace vessa::ui {

struct DialogOverlayContext::State {
  Gtk::Window* parent = nullptr;
  bool mounted = true;
  std::vector<std::unique_ptr<Gtk::Dialog>> open;
};

DialogOverlayContext::DialogOverlayContext(Gtk::Window& parent) : state_(std::make_shared<State>()) {
  state_->parent = &parent;
}

DialogOverlayContext::~DialogOverlayContext() { unmount(); }

void DialogOverlayContext::unmount() {
  state_->mounted = false;
  // Closing answers each waiting caller with no value.
  auto open = std::move(state_->open);
  // The list was moved out first, so the handler finds no entry to erase and this loop's vector
  // does not change under it. The dialogs are freed when the local vector goes.
  for (auto& dialog : open) dialog->response(Gtk::RESPONSE_DELETE_EVENT);
}

bool DialogOverlayContext::mounted() const { return state_->mounted; }

Task<OverlayResult> DialogOverlayContext::showOverlay(OverlayRequest request) {
  if (!state_->mounted) co_return OverlayResult{};
  auto dialog = std::make_unique<Gtk::Dialog>(request.title, *state_->parent, true);
  dialog->set_resizable(false);
  dialog->set_border_width(12);
  auto* content = dialog->get_content_area();
  content->set_spacing(12);
  auto* title = Gtk::make_managed<Gtk::Label>();
  title->set_markup("<b>" + Glib::Markup::escape_text(request.title) + "</b>");
  title->set_xalign(0);
  content->pack_start(*title, Gtk::PACK_SHRINK);
  auto* description = Gtk::make_managed<Gtk::Label>(request.description);
  description->set_line_wrap(true);
  description->set_max_width_chars(48);
  description->set_xalign(0);
  content->pack_start(*description, Gtk::PACK_SHRINK);
  Gtk::CheckButton* checkbox = nullptr;
  if (request.checkboxLabel) {
    checkbox = Gtk::make_managed<Gtk::CheckButton>(*request.checkboxLabel);
    content->pack_start(*checkbox, Gtk::PACK_SHRINK);
  }
  // Responses 0..n-1 are the actions in order; GTK's own negative codes
  // (Escape, the window's close) carry no value.
  int index = 0;
  for (const auto& action : request.actions) {
    auto* button = dialog->add_button(action.label, index);
    auto style = button->get_style_context();
    style->add_class(action.style == ActionStyle::destructive ? "destructive-action" : "suggested-action");
    if (action.style == ActionStyle::primary) dialog->set_default_response(index);
    ++index;
  }
  dialog->get_action_area()->set_layout(request.actionsAlignment == ActionsAlignment::start ? Gtk::BUTTONBOX_START
                                                                                             : Gtk::BUTTONBOX_END);
  Completer<OverlayResult> answered;
  auto* shown = dialog.get();
  std::weak_ptr<State> weak = state_;
  // The handler has its own copy, so it does not depend on the coroutine frame that holds the
  // request.
  auto actions = request.actions;
  shown->signal_response().connect([answered, weak, shown, checkbox, actions](int response) {
    OverlayResult result;
    // With two actions, 0 and 1 pick a value; the delete event is -4, fails the first test and
    // leaves the default.
    if (response >= 0 && response < static_cast<int>(actions.size())) result.value = actions[response].value;
    result.checkboxTicked = checkbox != nullptr && checkbox->get_active();
    answered.tryComplete(result);
    if (auto state = weak.lock()) {
      auto found = std::find_if(state->open.begin(), state->open.end(),
                                [shown](const auto& dialog) { return dialog.get() == shown; });
      if (found != state->open.end()) {
        // Ownership moves out before the erase, which then destroys an empty pointer and not the
        // dialog that is still emitting.
        std::shared_ptr<Gtk::Dialog> closing(found->release());
        state->open.erase(found);
        closing->hide();
        // Freed as an event of its own, once GTK has finished emitting this
        // response.
        EventLoop::current().postFromAnyThread([closing] {});
      }
    }
  });
  shown->show_all();
  shown->present();
  state_->open.push_back(std::move(dialog));
  co_return co_await answered.future();
}

}  // namespace vessa::ui
