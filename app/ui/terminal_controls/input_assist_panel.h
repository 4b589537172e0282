#pragma once

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>

#include <functional>
#include <memory>

#include "core/providers/provider_container.h"
#include "l10n/l10n_context.h"
#include "state/terminal_controls/input_assist_panel_model.h"
#include "theme/app_theme.h"
#include "ui/kit/child_release.h"

namespace vessa::ui {

// The strip under the terminal of the current tab: a thin divider over the
// quick-key row, the semantic actions or the on-screen keyboard, by the
// device's input assist mode. It follows the current tab, its detail view
// and the mode by itself, and takes no space while it shows nothing.
class InputAssistPanel : public Gtk::Box {
 public:
  // Makes the on-screen keyboard over the handlers, as a managed widget the
  // panel takes.
  using KeyboardFactory = std::function<Gtk::Widget*(const InputAssistPanelModel::KeyboardHandlers& handlers)>;

  InputAssistPanel(ProviderContainer& container, std::function<AppTheme()> theme, L10nContext l10n,
                   KeyboardFactory keyboard);
  ~InputAssistPanel() override;

  // The panel's input: false while another pane covers the terminal.
  void setVisible(bool visible) { model_.setVisible(visible); }
  InputAssistPanelModel& model() { return model_; }
  // The tool shown, none while the panel is empty.
  Gtk::Widget* tool() { return tool_; }

 private:
  void present();

  std::function<AppTheme()> theme_;
  L10nContext l10n_;
  KeyboardFactory keyboard_;
  Gtk::DrawingArea divider_;
  // Managed by the panel.
  Gtk::Widget* tool_ = nullptr;
  InputAssistContent shown_;
  // The model tells its first state while the panel is still being made.
  bool built_ = false;
  InputAssistPanelModel model_;
  // Declared after the model: tools let go of are freed before it goes.
  DeferredChildRelease released_;
};

}  // namespace vessa::ui
