#pragma once

#include <gtkmm/drawingarea.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/providers/listenable.h"
#include "state/virtual_display/remote_text_focus.h"
#include "state/virtual_display/virtual_display_session.h"

typedef struct _GtkIMContext GtkIMContext;

namespace vessa::ui {

struct RemoteSystemImeViewParams {
  ValueNotifier<VdTextFocus>* textFocus = nullptr;  // the session's
  bool enabled = true;                               // false while the on-screen keyboard is open
  std::function<void(const std::string&)> sendText;
  std::function<void(const std::string& key, const std::vector<std::string>& mods)> sendKey;
  std::function<void(bool)> onVisibilityChanged;  // the keyboard is taken / released
};

// The hidden 1x1 text field that carries the desktop keyboard to the host.
// It holds nothing: every commit is sent and the field is emptied again.
class RemoteSystemImeView : public Gtk::DrawingArea {
 public:
  explicit RemoteSystemImeView(RemoteSystemImeViewParams params);
  ~RemoteSystemImeView() override;

  void setEnabled(bool enabled);
  void takeKeyboard();  // called when the user presses the picture
  bool holdsKeyboard() const;

  // How the field is set up for the host's focused field.
  RemoteTextFieldSettings settings() const { return model_->settings(); }
  GtkIMContext* inputContext() const;

 protected:
  void on_realize() override;
  void on_unrealize() override;
  void on_map() override;
  bool on_key_press_event(GdkEventKey* event) override;
  bool on_key_release_event(GdkEventKey* event) override;
  bool on_focus_in_event(GdkEventFocus* event) override;
  bool on_focus_out_event(GdkEventFocus* event) override;

 private:
  struct InputContext;
  void applySettings();

  RemoteSystemImeViewParams params_;
  std::unique_ptr<RemoteSystemIme> model_;
  std::unique_ptr<InputContext> input_;
  ListenerRegistration focusListener_;
};

}  // namespace vessa::ui
