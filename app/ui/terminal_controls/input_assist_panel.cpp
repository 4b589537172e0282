/*
 * Swaps one tool widget in and out under a divider as the model's content changes. The model's
 * callback leads to present(), which lets go of the old tool, makes the one the content names and
 * hides the whole panel if there is none. The tools are wired back to the model, so a key that
 * swaps tools comes round to present() again.
 */
#include "ui/terminal_controls/input_assist_panel.h"

#include "state/kit/kit_paint.h"
#include "ui/terminal/quick_keys_row.h"
#include "ui/terminal/semantic_actions_panel.h"

namespace vessa::ui {
namespace {

constexpr int kDividerIndent = 8;

}  // namespace

InputAssistPanel::InputAssistPanel(ProviderContainer& container, std::function<AppTheme()> theme, L10nContext l10n,
                                   KeyboardFactory keyboard)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      theme_(std::move(theme)),
      l10n_(std::move(l10n)),
      keyboard_(std::move(keyboard)),
      model_(container, [this] {
        // released_ is declared after model_ and does not exist yet when the model first calls;
        // built_, declared before it, already reads false.
        if (built_) present();
      }) {
  set_name("input-assist-panel");
  // Shown only with a tool, whatever shows the frame around it.
  set_no_show_all(true);
  divider_.set_size_request(-1, 1);
  divider_.set_margin_start(kDividerIndent);
  divider_.set_margin_end(kDividerIndent);
  divider_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& context) {
    setSourceArgb(context->cobj(), theme_().colorScheme.outlineVariant);
    context->paint();
    return true;
  });
  pack_start(divider_, Gtk::PACK_SHRINK);
  divider_.show();
  built_ = true;
  present();
}

InputAssistPanel::~InputAssistPanel() {
  // Destroyed with its window, GTK has already destroyed the children.
  if (tool_ == nullptr || gobj() == nullptr) return;
  for (auto* child : get_children()) {
    if (child == tool_) releaseChild(*this, *tool_);
  }
}

void InputAssistPanel::present() {
  const auto& content = model_.content();
  if (content == shown_) return;
  shown_ = content;
  // The old tool may be what asked for the change (its swap key).
  if (tool_ != nullptr) released_.release(*this, *tool_);
  tool_ = nullptr;
  switch (content.tool) {
    case InputAssistTool::none: break;
    case InputAssistTool::keys:
      tool_ = Gtk::make_managed<QuickKeysRow>(model_.quickKeysHandlers(), theme_, l10n_);
      break;
    case InputAssistTool::actions:
      tool_ = Gtk::make_managed<SemanticActionsPanel>(
          content.agent, [this] { (void)model_.swap(); },
          [this](const SemanticAction& action) { model_.sendAction(action); }, theme_, l10n_);
      break;
    case InputAssistTool::keyboard:
      // An empty factory or a null result leaves tool_ null, and the panel hides as it does for no
      // tool.
      if (keyboard_) tool_ = keyboard_(model_.keyboardHandlers());
      break;
  }
  if (tool_ == nullptr) {
    hide();
    return;
  }
  pack_start(*tool_, Gtk::PACK_SHRINK);
  // show_all reaches the tool's own children; the panel itself needs show(), as set_no_show_all
  // keeps it out of a show_all.
  tool_->show_all();
  show();
}

}  // namespace vessa::ui
