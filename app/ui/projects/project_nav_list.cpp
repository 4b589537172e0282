/*
 * Keeps a rail of project tiles and buttons in step with its inputs. New inputs, or a window
 * height that crosses the tall limit, lead to relayout, which computes the layout, rebuilds what
 * differs, refreshes the views and then sets the selection. The scrolling list asks back by index
 * and key through lambdas that read layout_, so layout_ must be assigned before the list is told
 * its item count.
 */
#include "ui/projects/project_nav_list.h"

#include <glibmm/main.h>

#include <algorithm>

#include "core/async/task.h"
#include "domain/kit/overlays/overlay_size_rules.h"
#include "state/projects/project_nav_tiles.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {
namespace {

// Passes null through, since dynamic_cast of a null pointer is null, so callers need not test a
// row first. A divider is no ProjectNavItemView and also gives null.
ProjectNavItemView* itemViewOf(Gtk::Widget* row) {
  if (auto* view = dynamic_cast<ProjectNavItemView*>(row)) return view;
  // Buttons stand in a row of their own, keeping their role.
  if (auto* wrapper = dynamic_cast<Gtk::Box*>(row)) {
    const auto children = wrapper->get_children();
    if (!children.empty()) return dynamic_cast<ProjectNavItemView*>(children.front());
  }
  return nullptr;
}

// Takes project and callbacks by value because it suspends until the overlay closes, when the
// caller's references may be gone. The rail may be gone too, and then no callback runs.
Task<void> answerActions(Future<std::optional<std::string>> closed, ProjectConfig project, ProjectNavCallbacks callbacks,
                         WeakRef<ProjectNavList> list) {
  const auto answer = co_await std::move(closed);
  if (!list || !answer) co_return;
  const std::function<void(const ProjectConfig&)>* chosen = nullptr;
  if (*answer == "toggle-pin") chosen = &callbacks.togglePin;
  if (*answer == "toggle-general-slot") chosen = &callbacks.toggleGeneralSlot;
  if (*answer == "delete") chosen = &callbacks.remove;
  // An unknown answer leaves chosen null, and calling an empty std::function would throw, so both
  // are tested.
  if (chosen != nullptr && *chosen) (*chosen)(project);
}

}  // namespace

// The row lambdas capture this and read layout_, which is declared before list_ and so already
// exists when list_ is built.
ProjectNavList::ProjectNavList(ProviderContainer& container, const L10nContext& l10n, std::function<AppTheme()> theme,
                               UnifiedOverlay& overlay, ProjectNavCallbacks callbacks)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      context_{container, l10n.l10n(), std::move(theme), std::move(callbacks), {}, {}},
      overlay_(overlay),
      list_(VirtualList::Rows{
                [this](int index) -> Gtk::Widget* {
                  if (index < 0 || index >= static_cast<int>(layout_.listItems.size())) return nullptr;
                  // Shown whole, as the fixed items are.
                  auto* view = build(layout_.listItems[index]);
                  view->show_all();
                  return view;
                },
                [this](int index) -> std::optional<std::string> {
                  if (index < 0 || index >= static_cast<int>(layout_.listItems.size())) return std::nullopt;
                  return layout_.listItems[index].key;
                },
                [this](const std::string& key) -> std::optional<int> {
                  const auto& items = layout_.listItems;
                  const auto found = std::find_if(items.begin(), items.end(),
                                                  [&](const ProjectNavItem& item) { return item.key == key; });
                  if (found == items.end()) return std::nullopt;
                  return static_cast<int>(found - items.begin());
                }},
            VirtualList::Options{.reversed = true, .center = true}) {
  context_.openActions = [this](const ProjectConfig& project) { openActions(project); };
  get_style_context()->add_class("project-nav-list");
  pack_start(list_, Gtk::PACK_EXPAND_WIDGET);
  pack_start(fixed_, Gtk::PACK_SHRINK);
  relayout();
}

ProjectNavList::~ProjectNavList() {
  // The idle handler captures this bare, so it must not fire after destruction.
  pendingLayout_.disconnect();
}

void ProjectNavList::setInputs(ProjectNavInputs inputs) {
  if (inputs == context_.inputs) return;
  context_.inputs = std::move(inputs);
  // Host labels are no part of the layout; when only they change, the items stay and relayout's
  // refresh still reaches the views.
  relayout();
}

void ProjectNavList::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::Box::on_size_allocate(allocation);
  // The window's height decides, as the frame's media size does.
  const auto* top = get_toplevel();
  // get_toplevel returns the topmost ancestor even outside a window, hence the get_is_toplevel
  // test; until then the rail's own height stands in.
  const int height = top != nullptr && top->get_is_toplevel() ? top->get_allocated_height() : allocation.get_height();
  const bool tall = height >= kTallRailHeight;
  if (tall == tall_) return;
  // Set at once, so later allocations on the same side of the limit return early. Crossing back
  // before the idle handler runs replaces that handler.
  tall_ = tall;
  // Items move between the list and the fixed row after this allocation.
  pendingLayout_.disconnect();
  // The priority lies between GTK's resize (high idle + 10) and its redraw (+ 20). Returning false
  // makes the handler run once.
  pendingLayout_ = Glib::signal_idle().connect(
      [this] {
        relayout();
        return false;
      },
      Glib::PRIORITY_HIGH_IDLE + 15);
}

Gtk::Widget* ProjectNavList::build(const ProjectNavItem& item) {
  Gtk::Widget* view = nullptr;
  switch (item.kind) {
    case ProjectNavItemKind::project: {
      auto* tile = Gtk::make_managed<ProjectNavTileView>(context_, item.projectId);
      tile->set_margin_bottom(item.gapBelow);
      return tile;
    }
    case ProjectNavItemKind::divider: return Gtk::make_managed<ProjectNavDividerView>(context_);
    case ProjectNavItemKind::addProject:
    case ProjectNavItemKind::profile:
    case ProjectNavItemKind::signIn: view = Gtk::make_managed<ProjectNavButtonView>(context_, item.kind); break;
  }
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  row->pack_start(*view, Gtk::PACK_EXPAND_WIDGET);
  return row;
}

void ProjectNavList::relayout() {
  const auto before = layout_;
  layout_ = projectNavLayout(context_.inputs.order, context_.inputs.selectedId, context_.inputs.profileSelected,
                             context_.inputs.signedOut, tall_);
  if (layout_.fixedItems != before.fixedItems) {
    // get_children returns a copy, so removal does not disturb the loop.
    for (auto* child : fixed_.get_children()) fixed_.remove(*child);
    for (const auto& item : layout_.fixedItems) fixed_.pack_start(*build(item), Gtk::PACK_SHRINK);
    fixed_.show_all();
  }
  fixed_.set_visible(!layout_.fixedItems.empty());
  // Swapping two of three tiles leaves the count at 3, so the items are compared too, not the
  // count alone.
  if (layout_.listItems != before.listItems || list_.itemCount() != static_cast<int>(layout_.listItems.size())) {
    list_.setItemCount(static_cast<int>(layout_.listItems.size()));
  }
  // Widgets that were kept are told of the new inputs here. The selection follows last because its
  // index refers to the new items.
  refreshItems();
  list_.setSelection(layout_.centeredItem, layout_.selectionKey);
}

void ProjectNavList::refreshItems() {
  for (int index = 0; index < list_.itemCount(); ++index) {
    if (auto* view = itemViewOf(list_.builtRow(index))) view->refresh();
  }
  for (auto* child : fixed_.get_children()) {
    if (auto* view = itemViewOf(child)) view->refresh();
  }
}

// The type is tested before wanted is called, so a tile predicate never sees a button. List rows
// come first, then the fixed ones, and the first match wins.
template <class View>
View* ProjectNavList::findView(const std::function<bool(View&)>& wanted) {
  auto matches = [&](Gtk::Widget* row) -> View* {
    auto* view = dynamic_cast<View*>(itemViewOf(row));
    return view != nullptr && wanted(*view) ? view : nullptr;
  };
  for (int index = 0; index < list_.itemCount(); ++index) {
    if (auto* view = matches(list_.builtRow(index))) return view;
  }
  for (auto* child : fixed_.get_children()) {
    if (auto* view = matches(child)) return view;
  }
  return nullptr;
}

// Null when no tile for the project is built now. A later relayout can destroy the view, so the
// pointer is for immediate use.
ProjectNavTileView* ProjectNavList::tileOf(const std::string& projectId) {
  return findView<ProjectNavTileView>([&](ProjectNavTileView& tile) { return tile.projectId() == projectId; });
}

ProjectNavButtonView* ProjectNavList::buttonOf(ProjectNavItemKind kind) {
  return findView<ProjectNavButtonView>([&](ProjectNavButtonView& button) { return button.kind() == kind; });
}

void ProjectNavList::openActions(const ProjectConfig& project) {
  const auto sheet = projectNavActions(*context_.texts, project, context_.hostLabelOf(project.hostId));
  OverlayOptions options;
  options.title = sheet.title;
  options.description = sheet.description;
  // A dialog beside a wide layout's rail, a sheet under a narrow one.
  options.asDialog = overlay_.metrics().width >= wideLayoutWidth;
  // action.answer comes back as the overlay's result and is matched by its text in answerActions;
  // an answer not listed there runs no callback.
  for (const auto& action : sheet.actions) {
    options.actions.push_back(UnifiedOverlay::actionView(
        OverlayAction{action.label, action.destructive ? ActionStyle::destructive : ActionStyle::normal, action.answer},
        overlay_.theme()));
  }
  spawn(answerActions(overlay_.show(std::move(options)), project, context_.callbacks, weak_.weakRef()),
        "project rail actions");
}

}  // namespace vessa::ui
