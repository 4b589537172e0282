/*
 * Carries the desktop keyboard to the host through an invisible focused widget. Key presses are
 * first offered to GTK's input method, whose commit and preedit signals go to the model; presses
 * it leaves alone, and shortcuts, go to the model as named keys. The model answers through the
 * callbacks bound in the constructor, which send text or keys, move GTK focus and reset the input
 * method. When the host's text focus changes, the model is updated first and the input method's
 * purpose and hints are then derived from it.
 */
#include "ui/virtual_display/remote_system_ime_view.h"

#include <gtk/gtk.h>
#include <gtkmm/window.h>

#include <cmath>
#include <limits>

#include "core/memory/gobject_ptr.h"
#include "ui/kit_input/key_capture.h"

namespace vessa::ui {
namespace {

// Masks the state down to the accelerator modifiers, so Caps Lock, Num Lock and held mouse buttons
// do not count. Ctrl+C with Num Lock on gives `control` true, `keyName` "c" and `character` 'c'. A
// key without a character, such as an arrow, gives `character` 0, which on_key_press_event relies
// on.
DesktopKeyPress keyPressOf(const GdkEventKey& event) {
  const guint modifiers = event.state & gtk_accelerator_get_default_mod_mask();
  DesktopKeyPress press;
  // GDK has no name for some key values and returns null; `keyName` then keeps its default.
  if (const char* name = gdk_keyval_name(event.keyval)) press.keyName = name;
  press.character = gdk_keyval_to_unicode(event.keyval);
  press.shift = (modifiers & GDK_SHIFT_MASK) != 0;
  press.control = (modifiers & GDK_CONTROL_MASK) != 0;
  press.alt = (modifiers & GDK_MOD1_MASK) != 0;
  press.super = (modifiers & (GDK_SUPER_MASK | GDK_META_MASK)) != 0;
  return press;
}

}  // namespace

// The input method the field types through, with its signals bound to the model.
struct RemoteSystemImeView::InputContext {
  // `this` is the handlers' user data, which lets the destructor disconnect them by it. The
  // handlers read `view.model_` when a signal fires, so the model must exist for as long as this
  // context is connected.
  explicit InputContext(RemoteSystemImeView& view) : view(view), context(gtk_im_multicontext_new()) {
    g_signal_connect(context.get(), "commit", G_CALLBACK(+[](GtkIMContext*, const char* text, gpointer self) {
                       static_cast<InputContext*>(self)->view.model_->committed(text != nullptr ? text : "");
                     }),
                     this);
    g_signal_connect(context.get(), "preedit-changed", G_CALLBACK(+[](GtkIMContext* context, gpointer self) {
                       // The caller owns the string GTK hands out, so it goes straight into an
                       // owner before the model is called.
                       gchar* preedit = nullptr;
                       gtk_im_context_get_preedit_string(context, &preedit, nullptr, nullptr);
                       const GlibString owned(preedit);
                       static_cast<InputContext*>(self)->view.model_->preeditChanged(owned ? owned.get() : "");
                     }),
                     this);
    // The field holds nothing, so the input method has nothing around the caret to read or delete.
    g_signal_connect(context.get(), "retrieve-surrounding", G_CALLBACK(+[](GtkIMContext* context, gpointer) {
                       gtk_im_context_set_surrounding(context, "", 0, 0);
                       return gboolean(TRUE);
                     }),
                     nullptr);
    g_signal_connect(context.get(), "delete-surrounding",
                     G_CALLBACK(+[](GtkIMContext*, int, int, gpointer) { return gboolean(TRUE); }), nullptr);
  }
  // Another reference could keep the GTK context alive past this struct, and its signals would
  // then reach freed memory. The two surrounding-text handlers carry null data and touch nothing
  // of this struct, so they may stay.
  ~InputContext() { g_signal_handlers_disconnect_by_data(context.get(), this); }

  RemoteSystemImeView& view;
  GObjectPtr<GtkIMContext> context;
};

RemoteSystemImeView::RemoteSystemImeView(RemoteSystemImeViewParams params) : params_(std::move(params)) {
  set_name("remote-system-ime");
  set_size_request(1, 1);
  set_can_focus(true);
  add_events(Gdk::KEY_PRESS_MASK | Gdk::KEY_RELEASE_MASK | Gdk::FOCUS_CHANGE_MASK);
  setCapturesKeys(*this, true);
  RemoteSystemImeOutputs outputs;
  outputs.onText = [this](const std::string& text) {
    if (params_.sendText) params_.sendText(text);
  };
  outputs.onKey = [this](const std::string& key, const std::vector<std::string>& mods) {
    if (params_.sendKey) params_.sendKey(key, mods);
  };
  outputs.onVisibilityChanged = [this](bool visible) {
    if (params_.onVisibilityChanged) params_.onVisibilityChanged(visible);
  };
  outputs.takeFocus = [this] {
    // An unmapped widget cannot hold the keyboard. A request that comes too early is dropped here
    // and made up for in on_map.
    if (get_mapped()) grab_focus();
  };
  outputs.releaseFocus = [this] {
    auto* window = dynamic_cast<Gtk::Window*>(get_toplevel());
    // Focus is cleared only while this field still has it; otherwise the widget the user has moved
    // to would lose it.
    if (window != nullptr && window->get_focus() == this) window->unset_focus();
  };
  // The field shows nothing: putting the rest value back drops whatever
  // the input method still holds, so no typed text outlives its commit.
  outputs.showValue = [this](const RemoteTextFieldValue&) {
    // `input_` is still null while the model is being built, and null again once the destructor
    // has dropped it.
    if (input_) gtk_im_context_reset(input_->context.get());
  };
  // The model comes before the input context, because the context's signal handlers call it
  // without a null check.
  model_ = std::make_unique<RemoteSystemIme>(std::move(outputs));
  input_ = std::make_unique<InputContext>(*this);
  model_->setEnabled(params_.enabled);
  if (params_.textFocus != nullptr) {
    model_->setTextFocus(params_.textFocus->value());
    focusListener_ = params_.textFocus->addListener([this] {
      model_->setTextFocus(params_.textFocus->value());
      applySettings();
    });
  }
  // Also covers a view without `textFocus`, which would otherwise keep the input method's own
  // purpose and hints.
  applySettings();
}

// The listener uses the model and the input context, so it goes first. The context follows while
// the model is still there for its handlers.
RemoteSystemImeView::~RemoteSystemImeView() {
  focusListener_.remove();
  input_.reset();
}

GtkIMContext* RemoteSystemImeView::inputContext() const { return input_->context.get(); }

// Translates the model's settings for the input method. An obscured field without suggestions gets
// the password purpose with spell checking and emoji turned off. The closing reset drops a
// composition begun under the previous settings.
void RemoteSystemImeView::applySettings() {
  const RemoteTextFieldSettings settings = model_->settings();
  int hints = GTK_INPUT_HINT_NONE;
  if (!settings.suggestions) hints |= GTK_INPUT_HINT_NO_SPELLCHECK | GTK_INPUT_HINT_NO_EMOJI;
  if (settings.suggestions) hints |= GTK_INPUT_HINT_SPELLCHECK | GTK_INPUT_HINT_WORD_COMPLETION;
  const GtkInputPurpose purpose = settings.obscured ? GTK_INPUT_PURPOSE_PASSWORD : GTK_INPUT_PURPOSE_FREE_FORM;
  g_object_set(input_->context.get(), "input-purpose", purpose, "input-hints", GtkInputHints(hints), nullptr);
  gtk_im_context_reset(input_->context.get());
}

void RemoteSystemImeView::setEnabled(bool enabled) {
  // Kept beside the model's copy because on_map reads it from here.
  params_.enabled = enabled;
  model_->setEnabled(enabled);
}

void RemoteSystemImeView::takeKeyboard() { model_->pictureClicked(); }

bool RemoteSystemImeView::holdsKeyboard() const { return model_->hasFocus(); }

// The base class creates the window, so the input method can be given it only afterwards.
void RemoteSystemImeView::on_realize() {
  Gtk::DrawingArea::on_realize();
  gtk_im_context_set_client_window(input_->context.get(), get_window()->gobj());
}

// The input method lets go of the window before the base class destroys it.
void RemoteSystemImeView::on_unrealize() {
  gtk_im_context_set_client_window(input_->context.get(), nullptr);
  Gtk::DrawingArea::on_unrealize();
}

void RemoteSystemImeView::on_map() {
  Gtk::DrawingArea::on_map();
  // A host field focused before the view was shown takes the keyboard now.
  if (params_.enabled && model_->textFocus().active) model_->syncFocus();
}

// Returning true ends the event here. Ctrl+C has a modifier and a character, so it skips the input
// method and goes to the model; Ctrl+Left has character 0 and is offered to the input method
// first. What neither takes gets GTK's default handling.
bool RemoteSystemImeView::on_key_press_event(GdkEventKey* event) {
  if (!model_->hasFocus()) return Gtk::DrawingArea::on_key_press_event(event);
  const DesktopKeyPress press = keyPressOf(*event);
  const bool shortcut = (press.control || press.alt || press.super) && press.character != 0;
  // A shortcut goes to the host as it is; anything else may be part of a composition.
  if (!shortcut && gtk_im_context_filter_keypress(input_->context.get(), event)) return true;
  if (model_->keyPressed(press)) return true;
  return Gtk::DrawingArea::on_key_press_event(event);
}

// The input method sees releases too, since some compositions depend on them. Its answer is
// ignored: while the field has the keyboard, no release travels on to another widget.
bool RemoteSystemImeView::on_key_release_event(GdkEventKey* event) {
  if (!model_->hasFocus()) return Gtk::DrawingArea::on_key_release_event(event);
  gtk_im_context_filter_keypress(input_->context.get(), event);
  return true;
}

bool RemoteSystemImeView::on_focus_in_event(GdkEventFocus* event) {
  gtk_im_context_focus_in(input_->context.get());
  model_->focusChanged(true);
  // No system keyboard slides in on a desktop: the keyboard counts as shown while the field has it.
  model_->metricsChanged(std::numeric_limits<double>::quiet_NaN());
  return Gtk::DrawingArea::on_focus_in_event(event);
}

bool RemoteSystemImeView::on_focus_out_event(GdkEventFocus* event) {
  gtk_im_context_focus_out(input_->context.get());
  // Unfinished composition is dropped before the model hears that focus is gone, so signals raised
  // by the reset reach it first.
  gtk_im_context_reset(input_->context.get());
  model_->focusChanged(false);
  return Gtk::DrawingArea::on_focus_out_event(event);
}

}  // namespace vessa::ui
