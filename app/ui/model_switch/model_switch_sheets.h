#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/providers/provider_container.h"
#include "core/async/task.h"
#include "state/model_switch/model_switch_sheet_model.h"
#include "theme/app_theme.h"

namespace vessa::ui {

struct FrameContext;
class AppActionButton;

// "Model & thinking" for one agent; completes with the choice, or none for
// Cancel and dismissal. It only chooses. Without a `description` the sheet
// says what the agent's model and effort do.
Task<std::optional<ModelSwitchChoice>> showModelSwitchOverlay(FrameContext& context, AgentBrand brand,
                                                              std::optional<std::string> currentThinking,
                                                              std::optional<std::string> currentModel,
                                                              std::string hostId,
                                                              std::optional<std::string> description = std::nullopt);

// "Permissions" for one agent; completes with the choice or none.
Task<std::optional<PermissionSwitchChoice>> showPermissionSwitchOverlay(FrameContext& context, AgentBrand brand,
                                                                        PermissionSwitchSheetModel::Current current,
                                                                        std::string hostId);

// Captioned rows of chips and the Cancel and Apply buttons; `sections`
// answers what to show now, `choose` is told the section and value tapped.
class SwitchSheetBody : public Gtk::Box {
 public:
  SwitchSheetBody(std::string name, std::function<AppTheme()> theme, std::string cancelLabel, std::string applyLabel);
  ~SwitchSheetBody() override;

  std::function<std::vector<SheetSection>()> sections;
  std::function<void(std::size_t section, const std::string& value)> choose;
  std::function<bool()> applyEnabled;
  // Extra rows under the sections (Grok's fixed sandbox).
  std::function<Gtk::Widget*()> extra;

  void refresh();
  AppActionButton& apply() { return *apply_; }

 private:
  void chosen(std::size_t index, std::string value);

  std::function<AppTheme()> theme_;
  Gtk::Box rows_{Gtk::ORIENTATION_VERTICAL, 20};
  AppActionButton* apply_ = nullptr;
};

}  // namespace vessa::ui
