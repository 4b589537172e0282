/*
 * Lets the user walk through the folders of a host, make a new one, and end with a result handed
 * back through the overlay. `picker_` holds the host, the path and the hidden flag; each move
 * changes it first, then gives the list new parameters and rebuilds the bar from it, so the two
 * agree. Final actions close the overlay's route with the picker's result. Making a folder runs as
 * a coroutine with a weak reference, since the pane can be closed meanwhile.
 */
#include "ui/files/project_folder_picker.h"

#include <utility>

#include "l10n/gen/app_localizations.h"
#include "state/kit/kit_paint.h"
#include "ui/files/adaptive_folder_bar.h"
#include "ui/files/breadcrumb.h"
#include "ui/files/create_entry_flows.h"
#include "ui/kit/action_button.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {

namespace {

// Used for both the breadcrumb and its width estimate, which must agree. The trail starts here
// whatever folder the picker opened in.
constexpr const char* kRoot = "/";

// Only the hidden toggle's icon depends on its state. The two actions that `makeButton()` shows as
// text need no icon and just fall through to the folder.
KitIcon iconOf(const ProjectFolderPickerButton& button) {
  switch (button.action) {
    case ProjectFolderPickerAction::parentFolder: return KitIcon::arrowUpward;
    case ProjectFolderPickerAction::createFolder: return KitIcon::createNewFolder;
    case ProjectFolderPickerAction::hiddenEntries:
      return button.selected ? KitIcon::visibility : KitIcon::visibilityOff;
    case ProjectFolderPickerAction::findRecentProjects:
    case ProjectFolderPickerAction::select: break;
  }
  return KitIcon::folder;
}

// Two actions get a text button; the rest leave the switch and become icon buttons. The widget is
// managed, so the caller has to put it into a container.
AppActionButton* makeButton(const ProjectFolderPickerButton& button, const std::function<AppTheme()>& theme) {
  switch (button.action) {
    case ProjectFolderPickerAction::findRecentProjects:
      return Gtk::make_managed<AppActionButton>(button.text, ActionStyle::normal, theme);
    case ProjectFolderPickerAction::select:
      return Gtk::make_managed<AppActionButton>(button.text, ActionStyle::primary, theme);
    case ProjectFolderPickerAction::parentFolder:
    case ProjectFolderPickerAction::createFolder:
    case ProjectFolderPickerAction::hiddenEntries: break;
  }
  // Icon only: the tooltip is also what a screen reader says.
  auto* icon = Gtk::make_managed<AppActionButton>(button.text, ActionStyle::bare, theme, iconOf(button), true);
  icon->setActive(button.selected);
  return icon;
}

}  // namespace

// `listParams()` reads `picker_` while the members are still being set up. Members are initialised
// in the order the class declares them, so `picker_` has to stay declared before `list_`.
ProjectFolderPickerPane::ProjectFolderPickerPane(const FrameContext& context, std::string hostId,
                                                 std::string initialFolder)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      context_(context),
      picker_(std::move(hostId), std::move(initialFolder)),
      list_(context_.container, context_.l10n.l10n(), context_.theme, listParams()),
      barHolder_(Gtk::ORIENTATION_VERTICAL) {
  set_name("project-folder-picker");
  pack_start(list_, Gtk::PACK_EXPAND_WIDGET);
  divider_.set_size_request(-1, 1);
  // Reads the theme on each draw, so a new colour needs only a redraw. Returning true keeps the
  // default drawing from running on top.
  divider_.signal_draw().connect([this](const Cairo::RefPtr<Cairo::Context>& cr) {
    setSourceArgb(cr->cobj(), context_.theme().colorScheme.outlineVariant);
    cr->paint();
    return true;
  });
  pack_start(divider_, Gtk::PACK_SHRINK);
  barHolder_.set_margin_start(16);
  barHolder_.set_margin_top(8);
  barHolder_.set_margin_end(6);
  barHolder_.set_margin_bottom(0);
  pack_start(barHolder_, Gtk::PACK_SHRINK);
  buildBar();
}

ProjectFolderPickerPane::~ProjectFolderPickerPane() = default;

// Builds the full set from `picker_` each time, for the constructor and for later changes alike.
LevelListParams ProjectFolderPickerPane::listParams() {
  LevelListParams params;
  params.hostId = picker_.hostId();
  params.path = picker_.path();
  params.showHidden = picker_.showHidden();
  // The list is this pane's own, so it never calls a pane that is gone.
  params.onEnter = [this](const std::string& path) { goTo(path); };
  params.appBundles = false;
  params.directoriesOnly = true;
  return params;
}

// Null when the bar does not show that action. The pointer is good only until the next
// `buildBar()`.
AppActionButton* ProjectFolderPickerPane::button(ProjectFolderPickerAction action) const {
  for (const auto& [shown, widget] : buttons_) {
    if (shown == action) return widget;
  }
  return nullptr;
}

// The picker moves first, because both the list parameters and the bar are read from it.
void ProjectFolderPickerPane::goTo(const std::string& path) {
  picker_.goTo(path);
  list_.setParams(listParams());
  buildBar();
}

void ProjectFolderPickerPane::choose(ProjectFolderPickerAction action) {
  switch (action) {
    case ProjectFolderPickerAction::parentFolder: goTo(picker_.parentPath()); return;
    case ProjectFolderPickerAction::createFolder:
      // Takes copies of the host and the present folder, so the new folder is made where the click
      // was, even if the user moves on meanwhile.
      spawn(createFolderAndEnter(weak_.weakRef(), context_, picker_.hostId(), picker_.path()),
            "create a folder in the folder picker");
      return;
    case ProjectFolderPickerAction::hiddenEntries:
      picker_.toggleHidden();
      list_.setParams(listParams());
      buildBar();
      return;
    case ProjectFolderPickerAction::findRecentProjects:
    // Both actions end the picker and differ only in the result the picker gives for them.
    case ProjectFolderPickerAction::select: UnifiedOverlay::closeRouteOf(*this, picker_.resultOf(action)); return;
  }
}

Task<void> ProjectFolderPickerPane::createFolderAndEnter(WeakRef<ProjectFolderPickerPane> self, FrameContext context,
                                                         std::string hostId, std::string folder) {
  // Named before it is awaited: g++ 12 destroys an aggregate copied into an
  // awaited call's arguments twice.
  auto flow = createFolderFlow(context, std::move(hostId), std::move(folder));
  auto created = co_await std::move(flow);
  if (!created) co_return;
  // The pane may have been closed during the flow; the folder then exists, but nobody enters it.
  // Without a created path the pane stays where it is.
  if (auto* pane = self.get()) pane->goTo(*created);
}

// Replaces the whole bar. The focused action is noted first, while the old widgets still exist,
// and `buttons_` is emptied because its pointers belong to the old bar.
void ProjectFolderPickerPane::buildBar() {
  std::optional<ProjectFolderPickerAction> focused;
  for (const auto& [action, widget] : buttons_) {
    if (widget->has_focus()) focused = action;
  }
  // A click on one of the old bar's own buttons may have led here, so the bar is handed to
  // `released_` while that click is still being handled.
  if (bar_ != nullptr) released_.release(barHolder_, *bar_);
  buttons_.clear();

  const auto texts = context_.l10n.l10n();
  const auto theme = context_.theme();
  auto* breadcrumb = Gtk::make_managed<Breadcrumb>(context_.theme, kRoot, picker_.path(),
                                                   [this](const std::string& path) { goTo(path); });
  const double breadcrumbWidth = Breadcrumb::estimateLineWidth(theme, kRoot, picker_.path());
  std::vector<Gtk::Widget*> widgets;
  for (const auto& each : picker_.buttons(*texts)) {
    // Gaps go only into the widgets, not into `buttons_`, so `button()` cannot return one.
    if (each.gapBefore > 0) widgets.push_back(folderBarGap(each.gapBefore));
    auto* widget = makeButton(each, context_.theme);
    widget->signal_clicked().connect([this, action = each.action] { choose(action); });
    buttons_.emplace_back(each.action, widget);
    widgets.push_back(widget);
  }
  bar_ = Gtk::make_managed<AdaptiveFolderBar>(*breadcrumb, breadcrumbWidth, std::move(widgets));
  barHolder_.pack_start(*bar_, Gtk::PACK_SHRINK);
  bar_->show();
  // A toggle or a step up keeps the keyboard where it was.
  if (focused) {
    // Looked up by action, since the widget itself is new. If the new bar lacks that action, the
    // focus is not restored.
    if (auto* again = button(*focused)) again->grab_focus();
  }
}

// The pane is managed, so it belongs to the overlay's container once shown. The future gets the
// value that `choose()` closes the route with.
Future<std::optional<std::string>> showProjectFolderPicker(const FrameContext& context, std::string hostId,
                                                           std::string initialFolder) {
  OverlayOptions options;
  options.content =
      Gtk::make_managed<ProjectFolderPickerPane>(context, std::move(hostId), std::move(initialFolder));
  options.expandContent = true;
  options.fillHeight = true;
  return context.overlay.show(std::move(options));
}

}  // namespace vessa::ui
