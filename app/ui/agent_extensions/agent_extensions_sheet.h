#pragma once

#include <gtkmm/box.h>
#include <gtkmm/gestureswipe.h>

#include <memory>
#include <string>

#include "core/providers/provider_container.h"
#include "core/async/task.h"
#include "state/agent_extensions/agent_extensions_panel_model.h"
#include "ui/kit/frame_context.h"

namespace vessa::ui {

class Flow3TabBar;

// The inventory of one host and project, a tab per kind, and the detail of
// the item the user opens.
class AgentExtensionsPanel : public Gtk::Box {
 public:
  AgentExtensionsPanel(FrameContext& context, std::string hostId, std::string projectPath);
  ~AgentExtensionsPanel() override;

  // Closes an open item; false when there is none, so the sheet may close.
  bool back();
  void selectTab(int index);
  void open(AgentExtensionItem item);
  const ExtensionsPanelState& state() const { return state_; }
  Flow3TabBar& tabBar() const { return *tabBar_; }

 private:
  void refresh();
  void refreshDetail();
  Gtk::Widget* kindList(AgentExtensionKind kind);
  Gtk::Widget* row(const AgentExtensionItem& item);
  Gtk::Widget* detailView(const AgentExtensionItem& item);
  Gtk::Widget* chipRow(const AgentExtensionItem& item);
  Gtk::Widget* notice(const ExtensionNotice& notice);
  Gtk::Widget* note(const std::string& text);

  FrameContext& context_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::string hostId_;
  std::string projectPath_;
  std::vector<ExtensionsTabSpec> tabs_;
  ExtensionsPanelState state_;
  Gtk::Box content_{Gtk::ORIENTATION_VERTICAL};
  Flow3TabBar* tabBar_ = nullptr;
  // The detail view's sections below its header, rebuilt as the read goes.
  Gtk::Box* detailSections_ = nullptr;
  Glib::RefPtr<Gtk::GestureSwipe> swipe_;
  ProviderSubscription inventory_;
  ProviderSubscription detail_;
};

// Shows the panel in a sheet that fills the height; completes when it closes.
Task<void> showAgentExtensionsSheet(FrameContext& context, std::string hostId, std::string projectPath);

}  // namespace vessa::ui
