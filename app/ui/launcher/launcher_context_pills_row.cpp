/*
 * Builds the launcher's pill controls and runs what a tap on one starts: a spawned coroutine that
 * opens the sheet for the pill's kind of opening and writes the answer. The pills of a row share
 * one set of writes and one test of whether their pane is still shown. That test runs after the
 * user has answered, because the launcher can change while a sheet is open.
 */
#include "ui/launcher/launcher_context_pills_row.h"

#include <memory>

#include "core/async/task.h"
#include "state/model_switch/model_switch_sheet_model.h"
#include "ui/kit/frame_context.h"
#include "ui/launcher/launch_option_controls.h"
#include "ui/launcher/launch_option_sheets.h"
#include "ui/model_switch/model_switch_sheets.h"

namespace vessa::ui {
namespace {

// What a coroutine needs from the tap, held by value so that it does not depend on the pill view.
// Copies share one LauncherPillWrites; the context is a bare pointer and must outlive them.
struct PillTap {
  FrameContext* context;
  std::string hostId;
  std::shared_ptr<const LauncherPillWrites> writes;
  std::function<bool()> stillShown;

  // An unset stillShown counts as shown.
  bool shown() const { return !stillShown || stillShown(); }
};

// Parameters come by value, here and in the coroutines below, so the coroutine itself holds them
// while the sheet is open.
Task<void> editModel(PillTap tap, ModelSwitchOpening opening) {
  auto choice = co_await showModelSwitchOverlay(*tap.context, opening.brand, opening.effort, opening.model, tap.hostId,
                                                opening.description);
  // A dismissed sheet, a pane no longer shown or an unset applySelection ends it with nothing
  // written.
  if (!choice || !tap.shown() || !tap.writes->applySelection) co_return;
  tap.writes->applySelection(opening.brand, modelSheetSelection(opening, *choice));
}

Task<void> pickOption(PillTap tap, OptionPickerOpening opening) {
  auto picked = co_await pickLaunchOption(*tap.context, opening.description, opening.options, opening.current,
                                          opening.title);
  if (!picked || !tap.shown()) co_return;
  tap.writes->write(opening.field, *picked);
}

Task<void> editCodexSettings(PillTap tap, CodexSheetOpening opening) {
  CodexSheetCallbacks callbacks;
  // This sheet can send several picks, so the pane is tested for each one.
  const auto writeIfShown = [tap](LaunchField field, std::string value) {
    if (tap.shown()) tap.writes->write(field, std::move(value));
  };
  // The field is read into the closure now, as the opening is moved into the sheet below.
  callbacks.sandbox = [writeIfShown, field = opening.sandboxField()](const std::string& value) {
    writeIfShown(field, value);
  };
  callbacks.approval = [writeIfShown, field = opening.approvalField()](const std::string& value) {
    writeIfShown(field, value);
  };
  callbacks.search = [writeIfShown, field = opening.searchField()](bool on) { writeIfShown(field, on ? "on" : "off"); };
  co_await showCodexAdvancedSheet(*tap.context, std::move(opening), std::move(callbacks));
}

Task<void> openPill(PillTap tap, LauncherPillOpening opening) {
  if (auto* model = std::get_if<ModelSwitchOpening>(&opening)) {
    co_await editModel(std::move(tap), std::move(*model));
  } else if (auto* picker = std::get_if<OptionPickerOpening>(&opening)) {
    co_await pickOption(std::move(tap), std::move(*picker));
  } else if (auto* codex = std::get_if<CodexSheetOpening>(&opening)) {
    co_await editCodexSettings(std::move(tap), std::move(*codex));
  }
}

}  // namespace

std::vector<Gtk::Widget*> buildLauncherContextPills(FrameContext& context, std::string hostId,
                                                    const std::vector<LauncherContextPill>& pills,
                                                    LauncherPillWrites writes, std::function<bool()> stillShown) {
  const PillTap tap{&context, std::move(hostId), std::make_shared<const LauncherPillWrites>(std::move(writes)),
                    std::move(stillShown)};
  std::vector<Gtk::Widget*> views;
  for (const auto& pill : pills) {
    // The closure keeps its own opening and gives each tap a copy, since openPill() moves out of
    // what it gets; the pill can thus be tapped again.
    views.push_back(Gtk::make_managed<ContextControl>(
        pill.label, [tap, opening = pill.opens] { spawn(openPill(tap, opening), "launcher pill sheet"); },
        context.theme, pill.key));
  }
  return views;
}

}  // namespace vessa::ui
