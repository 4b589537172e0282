/*
 * Builds a switch row that shows the model's value, not the user's click. A click reaches
 * requested(), which defers to change() through the main loop's idle queue. There the switch is
 * put back to the model's value, and the model's own change is spawned with two callbacks, one to
 * ask for confirmation and one to report failure. The model is handed refresh() at construction as
 * its way to move the switch.
 */
#include "ui/settings/enhanced_input_detection_toggle.h"

#include <glibmm/main.h>

#include <optional>
#include <utility>

#include "l10n/gen/app_localizations.h"
#include "state/kit/overlays/overlay_actions.h"
#include "state/kit/overlays/snack_bars.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/settings/settings_rows.h"

namespace vessa::ui {

EnhancedInputDetectionToggle::EnhancedInputDetectionToggle(FrameContext& context, std::string hostId,
                                                           std::string hostLabel)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), context_(context) {
  set_name("enhanced-input-detection");
  setAccessibleId(*this, "enhanced-input-detection");
  model_ = std::make_unique<EnhancedInputDetectionToggleModel>(context_.container, context_.l10n.l10n(),
                                                               std::move(hostId), std::move(hostLabel),
                                                               [this] { refresh(); });
  // Only the title and subtitle are used from this first reading; value and enabled state are set
  // by refresh() at the end.
  const auto shown = model_->row();
  row_ = Gtk::make_managed<SettingsSwitchRow>(context_.theme(), shown.title, shown.subtitle,
                                              SettingsSwitchRow::Layout{.dense = true, .padded = false},
                                              [this](bool on) { requested(on); });
  row_->toggle().set_name("enhanced-input-detection-switch");
  setAccessibleId(row_->toggle(), "enhanced-input-detection-switch");
  pack_start(*row_, Gtk::PACK_SHRINK);
  show_all_children();
  refresh();
}

EnhancedInputDetectionToggle::~EnhancedInputDetectionToggle() {
  // Cutting the weak references first makes a callback still queued for idle find no view and do
  // nothing.
  weak_.invalidate();
  model_.reset();
}

void EnhancedInputDetectionToggle::refresh() {
  // The model receives this callback before row_ exists, so a call during construction has nothing
  // to paint and returns.
  if (row_ == nullptr || !model_) return;
  const auto shown = model_->row();
  row_->setState(shown.value, shown.enabled);
}

void EnhancedInputDetectionToggle::requested(bool on) {
  // Acted on once the switch has finished its own change: a switch moved
  // back from inside that change reports the move again. Until the set holds
  // the new value the switch keeps showing the old one.
  Glib::signal_idle().connect_once([alive = weak_.weakRef(), on] {
    if (auto* view = alive.get()) view->change(on);
  });
}

void EnhancedInputDetectionToggle::change(bool on) {
  // With off stored and a click to on, the switch returns to off here and shows on only after a
  // later refresh reads on.
  refresh();
  auto texts = context_.l10n.l10n();
  EnhancedInputDetectionToggleModel::Answers answers;
  answers.confirm = [overlay = context_.overlay.weakRef(), texts,
                     theme = context_.theme](EnhancedInputDetectionConfirmation asked) -> Task<bool> {
    auto* shownOn = overlay.get();
    // With the overlay gone nobody can be asked, which counts as a refusal.
    if (shownOn == nullptr) co_return false;
    OverlayOptions options;
    options.asDialog = true;
    options.title = std::move(asked.title);
    options.description = std::move(asked.description);
    options.actions = UnifiedOverlay::confirmActions(*texts, theme, std::move(asked.confirmLabel));
    options.actionsAlignment = ActionsAlignment::end;
    const auto answer = co_await shownOn->show(std::move(options));
    // Only the confirming action gives true; an answer without a value, or with another one,
    // compares unequal and means no.
    co_return answer == std::optional<std::string>(overlayConfirmed);
  };
  answers.failed = [&container = context_.container](std::string text) {
    AppSnackBars::showError(*container.read(snackBarSlotProvider), std::move(text));
  };
  spawn(model_->change(on, std::move(answers)), "enhanced input detection switch");
}

}  // namespace vessa::ui
