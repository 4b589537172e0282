#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/providers/provider_container.h"
#include "core/memory/weak_ref.h"
#include "domain/projects/project_nav_order.h"
#include "l10n/l10n_context.h"
#include "theme/app_theme.h"
#include "ui/kit/virtual_list.h"
#include "ui/projects/project_nav_items.h"

namespace vessa::ui {

class UnifiedOverlay;

// The project rail: the user's projects of every host as tiles in a
// reversed centred list, the add-project and profile buttons below them
// (fixed on a window at least 500 high, else scrolling with the tiles), or
// only the sign-in tile while signed out. It holds no state of its own:
// the frame gives the order and what it knows, each tile follows its own
// project, and the answers go back through the callbacks. A tile's actions
// open in the window's overlay.
class ProjectNavList : public Gtk::Box {
 public:
  ProjectNavList(ProviderContainer& container, const L10nContext& l10n, std::function<AppTheme()> theme,
                 UnifiedOverlay& overlay, ProjectNavCallbacks callbacks);
  ~ProjectNavList() override;

  void setInputs(ProjectNavInputs inputs);

  const ProjectNavLayout& layout() const { return layout_; }
  bool tall() const { return tall_; }
  VirtualList& list() { return list_; }
  // The item views built now, in the list or fixed below it.
  ProjectNavTileView* tileOf(const std::string& projectId);
  ProjectNavButtonView* buttonOf(ProjectNavItemKind kind);
  // Opens the project's actions as a long press would.
  void openActions(const ProjectConfig& project);

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  Gtk::Widget* build(const ProjectNavItem& item);
  void relayout();
  void refreshItems();
  template <class View>
  View* findView(const std::function<bool(View&)>& wanted);

  ProjectNavContext context_;
  UnifiedOverlay& overlay_;
  ProjectNavLayout layout_;
  bool tall_ = true;
  VirtualList list_;
  Gtk::Box fixed_{Gtk::ORIENTATION_VERTICAL};
  sigc::connection pendingLayout_;
  WeakRefFactory<ProjectNavList> weak_{this};
};

}  // namespace vessa::ui
