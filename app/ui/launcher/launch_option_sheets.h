#pragma once

// The sheets the launcher's pills and carets open: a one-choice option
// picker, the Codex sheet of sandbox, approvals and search, and the choice
// between the two Pi CLIs.

#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "domain/agent_cli/agent_kind.h"
#include "state/launcher/launcher_context_pills.h"
#include "theme/app_theme.h"

namespace vessa::ui {

struct FrameContext;
class AppSegmentedControl;
class PickerSection;

// The picked value, or none when the sheet was dismissed.
Task<std::optional<std::string>> pickLaunchOption(FrameContext& context, std::string description,
                                                  std::vector<LaunchOption> options, std::string current,
                                                  std::string title);

// Completes when the sheet closes; `onPicked` hears a flavour other than
// `current`.
Task<void> showPiFlavorSheet(FrameContext& context, std::function<void(PiFlavor)> onPicked, PiFlavor current);

// The Codex sheet under its title and description; each pick reaches its
// callback at once. Completes when the sheet closes.
struct CodexSheetCallbacks {
  std::function<void(const std::string&)> sandbox;
  std::function<void(const std::string&)> approval;
  std::function<void(bool)> search;
};
Task<void> showCodexAdvancedSheet(FrameContext& context, CodexSheetOpening opening, CodexSheetCallbacks callbacks);

// Sandbox, approvals and search, 20 px apart; stays open on a pick.
class CodexAdvancedSheet : public Gtk::Box {
 public:
  CodexAdvancedSheet(const AppLocalizations& texts, CodexSheetOpening opening, CodexSheetCallbacks callbacks,
                     std::function<AppTheme()> theme);
  ~CodexAdvancedSheet() override;

  PickerSection& sandboxSection() { return *sandbox_; }
  PickerSection& approvalsSection() { return *approvals_; }
  PickerSection& searchSection() { return *search_; }

 private:
  void rebuild();
  void picked(int section, const std::string& value);

  CodexAdvancedSheetModel model_;
  CodexSheetCallbacks callbacks_;
  std::function<AppTheme()> theme_;
  PickerSection* sandbox_ = nullptr;
  PickerSection* approvals_ = nullptr;
  PickerSection* search_ = nullptr;
};

// Pi or OMP as a segmented choice; choosing the other one reports it and
// closes the sheet.
class PiFlavorSheetBody : public Gtk::Box {
 public:
  PiFlavorSheetBody(const AppLocalizations& texts, PiFlavor current, std::function<void(PiFlavor)> onPicked,
                    std::function<AppTheme()> theme);
  AppSegmentedControl& segments() { return *segments_; }

 private:
  std::function<void(PiFlavor)> onPicked_;
  Gtk::ScrolledWindow scroller_;
  AppSegmentedControl* segments_ = nullptr;
};

}  // namespace vessa::ui
