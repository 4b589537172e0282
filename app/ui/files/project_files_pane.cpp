/*
 * Shows one folder of a host, or the file opened from it, and keeps its widgets in step with the
 * controller's state. User actions go to the controller, whose change callback runs `changed()`;
 * that pushes the state into the list, settles the preview, then rebuilds the bar and places
 * everything. Later steps look at `preview_` and `page_`, so the order inside `changed()` matters.
 * Steps that may take away the clicked widget wait for an idle turn in `afterClick()`. Coroutines
 * work on a weak reference or copied values, because a prompt can outlast the pane.
 */
#include "ui/files/project_files_pane.h"

#include <gdkmm/frameclock.h>
#include <glibmm/main.h>
#include <gtkmm/clipboard.h>

#include <algorithm>
#include <cmath>

#include "domain/file_preview/preview_image_gallery.h"
#include "state/files/project_directory_provider.h"
#include "domain/kit/animation_curves.h"
#include "domain/kit/overlays/overlay_size_rules.h"
#include "l10n/gen/app_localizations.h"
#include "state/files/pin_scope_choice.h"
#include "state/files/pinned_paths_store.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/projects/projects_provider.h"
#include "state/settings/device_preferences.h"
#include "state/terminal/open_tabs.h"
#include "ui/files/adaptive_folder_bar.h"
#include "ui/files/breadcrumb.h"
#include "ui/files/create_entry_flows.h"
#include "ui/files/file_geometry_toggle_button.h"
#include "ui/files/file_preview_view.h"
#include "ui/files/file_transfer_bar.h"
#include "ui/files/file_transfer_flows.h"
#include "ui/files/level_list.h"
#include "ui/files/new_entry_button.h"
#include "ui/files/pin_scope_prompt.h"
#include "ui/files/preview_page_shell.h"
#include "ui/kit/copy_feedback_button.h"
#include "ui/kit/icon_button.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {
namespace {

// The same word in every language.
constexpr const char* kMoreTooltip = "More";
// The one sort value the pane compares with; any other value, or none, is shown as sorting by
// freshness.
constexpr const char* kSortByName = "a_to_z";

// The list holds pins of several projects, so a match needs both the project and the path: a pin
// of `/a/b` in one project does not count in another. The pointer leads into `pins` and is good
// only while that vector lives and stays unchanged; null means not pinned.
const PinnedPath* pinFor(const std::vector<PinnedPath>& pins, const std::string& projectId, const std::string& path) {
  for (const auto& pin : pins) {
    if (pin.projectId == projectId && pin.path == path) return &pin;
  }
  return nullptr;
}

}  // namespace

// The order of the steps counts: the list takes its first parameters from the controller,
// `barPlacement_` needs `bar_`, and the closing `changed()` uses all of them. The widgets made
// here stay for the pane's life; `changed()` later only refills, moves or hides them.
ProjectFilesPane::ProjectFilesPane(const Context& context, const FileDockPaneInputs& inputs,
                                   const FileDockPaneActions& actions)
    : context_(context),
      actions_(actions),
      controller_(std::make_unique<ProjectFilesPaneController>(context.container, inputs)),
      root_(Gtk::ORIENTATION_VERTICAL),
      folderView_(Gtk::ORIENTATION_VERTICAL),
      listPlace_(Gtk::ORIENTATION_VERTICAL),
      divider_(Gtk::ORIENTATION_HORIZONTAL),
      barPlace_(Gtk::ORIENTATION_VERTICAL) {
  root_.set_name("project-files-pane");
  const auto& state = controller_->state();
  LevelListParams params;
  params.hostId = inputs.hostId;
  params.path = state.currentPath();
  params.showHidden = state.showHidden();
  params.selectedPath = state.selectedPath();
  // The path is copied into the step, since the caller's reference need not last until the idle
  // turn.
  params.onEnter = [this](const std::string& path) {
    afterClick([path](ProjectFilesPane& self) { self.controller_->enterFolder(path); });
  };
  params.onSelect = [this](const std::string& path) {
    afterClick([path](ProjectFilesPane& self) { self.controller_->select(path); });
  };
  params.onOpenFile = [this](const ProjectFileEntry& entry) {
    afterClick([entry](ProjectFilesPane& self) { self.controller_->openFile(entry); });
  };
  // `actions_` is read when the call comes, so a callback replaced by `update()` is picked up
  // without setting the list up again.
  params.onDismiss = [this] {
    if (actions_.onDismiss) actions_.onDismiss();
  };
  params.appBundles = true;
  list_ = std::make_unique<LevelList>(context_.container, context_.l10n.l10n(), context_.theme, std::move(params));
  listPlace_.pack_start(*list_, Gtk::PACK_EXPAND_WIDGET);
  folderView_.pack_start(listPlace_, Gtk::PACK_EXPAND_WIDGET);
  folderView_.pack_start(divider_, Gtk::PACK_SHRINK);
  folderView_.pack_start(barPlace_, Gtk::PACK_SHRINK);
  root_.pack_start(folderView_, Gtk::PACK_EXPAND_WIDGET);
  // Shared with `barPlacement_`, which moves this one box between places. `buildBar()` replaces
  // only its children, so the placement survives a rebuild.
  bar_ = std::make_shared<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  bar_->set_name("project-files-bar");
  barPlacement_ = std::make_unique<BarPlacement>(bar_);
  // Read once up front so that the first bar already shows the right sort button; the listener
  // keeps the value current from then on.
  sortModeValue_ = *context_.container.read(projectFileSortModeProvider);
  sortMode_ = context_.container.listen(
      projectFileSortModeProvider,
      [this](const auto&, const auto& next) {
        sortModeValue_ = *next;
        buildBar();
      },
      false);
  // A change of pins rebuilds the bar and refreshes the preview's inputs. It waits for an idle
  // turn because the click on a pin button may be what caused it.
  pins_ = context_.container.listen(
      pinnedPathsStoreProvider, [this](const auto&, const auto&) { afterClick([](auto& self) { self.changed(); }); },
      false);
  transferBar_ = std::make_unique<FileTransferBar>(context_.container, context_.theme, context_.l10n);
  // Packed from the end, so it stays at the bottom although the page and the preview are packed
  // into `root_` later.
  root_.pack_end(*transferBar_, Gtk::PACK_SHRINK);
  transferNotices_ = std::make_unique<TransferNotices>(context_.container, context_.snackBars);
  controller_->setOnChanged([this] { changed(); });
  // Each new allocation checks the margins again. New margins cause another allocation; the early
  // return for an unchanged target in `applyMargins()` ends that circle.
  root_.signal_size_allocate().connect([this](Gtk::Allocation&) { applyMargins(); }, false);
  root_.show_all();
  changed();
}

// The weak references go first, so that waiting idle steps and coroutines find no pane. The tick
// and the two listeners capture `this` directly and are therefore removed by hand. The controller
// is reset after the preview, whose pin button callback reads it.
ProjectFilesPane::~ProjectFilesPane() {
  weak_.invalidate();
  if (marginTick_ != 0) root_.remove_tick_callback(marginTick_);
  sortMode_.close();
  pins_.close();
  preview_.reset();
  transferNotices_.reset();
  transferBar_.reset();
  barPlacement_.reset();
  controller_.reset();
}

// The context is copied into the factory, but its container, snack bar slot and overlay are
// references, so those must outlive the factory and each pane it makes.
FileDockContentFactory ProjectFilesPane::factory(Context context) {
  return [context](const FileDockInstance&, const FileDockPaneInputs& inputs,
                   const FileDockPaneActions& actions) -> std::unique_ptr<FileDockContent> {
    return std::make_unique<ProjectFilesPane>(context, inputs, actions);
  };
}

// The actions are stored first, so a rebuild set off by `setInputs()` already sees them. The
// closing `changed()` is still needed: which bar buttons appear depends on the actions, and the
// controller is not told of those.
void ProjectFilesPane::update(const FileDockPaneInputs& inputs, const FileDockPaneActions& actions) {
  actions_ = actions;
  controller_->setInputs(inputs);
  changed();
}

void ProjectFilesPane::takeFocus() {
  if (preview_) {
    preview_->child_focus(Gtk::DIR_TAB_FORWARD);
  } else {
    list_->focusRows();
  }
}

// The controller decides what going back means here. It gets the minimize action itself, or an
// empty function, but of closing it learns only whether that is possible.
bool ProjectFilesPane::back() {
  std::function<void()> minimize;
  if (actions_.onMinimize) minimize = actions_.onMinimize;
  return controller_->back(std::move(minimize), static_cast<bool>(actions_.onClose));
}

// The step gets the pane as an argument and looks up state when it runs, not when the click came.
// If the pane is destroyed in between, the step is dropped.
void ProjectFilesPane::afterClick(std::function<void(ProjectFilesPane&)> step) {
  Glib::signal_idle().connect_once([weak = weak_.weakRef(), step = std::move(step)] {
    if (auto* self = weak.get()) step(*self);
  });
}

// Brings every widget in line with the controller's state and may be called at any time, also when
// nothing changed. The preview is dropped or made first because the placing steps and the margins
// depend on whether one exists; `placeFolderView()` comes before `placeBar()` because it creates
// the page's bar box.
void ProjectFilesPane::changed() {
  const auto& state = controller_->state();
  // Starts from the list's present parameters, so the callbacks set in the constructor are kept.
  LevelListParams params = list_->params();
  params.hostId = controller_->inputs().hostId;
  params.path = state.currentPath();
  params.showHidden = state.showHidden();
  params.selectedPath = state.selectedPath();
  list_->setParams(std::move(params));
  // A file of another path is a new preview.
  if (preview_ && (!state.openEntry() || preview_->inputs().entry.path != state.openEntry()->path)) {
    // The preview is taken out of its parent before it is deleted. For an unchanged path it stays,
    // and `showFile()` gives it new inputs instead.
    preview_->get_parent()->remove(*preview_);
    preview_.reset();
  }
  showFile();
  buildBar();
  placeFolderView();
  placeBar();
  applyMargins();
}

// Returns null when the inputs name no project, since a pin belongs to one. The look is fixed when
// the button is built; the pins listener has it built anew after a change. The path is copied, so
// the button keeps acting on the folder or file it was made for.
Gtk::Widget* ProjectFilesPane::pinButton(const std::string& path, bool isDirectory) {
  const auto& inputs = controller_->inputs();
  if (inputs.pinContext.projectId.empty()) return nullptr;
  const auto pins = context_.container.read(pinnedPathsStoreProvider);
  const bool pinned = pinFor(*pins, inputs.pinContext.projectId, path) != nullptr;
  const auto texts = context_.l10n.l10n();
  auto* button = Gtk::make_managed<IconButton>(
      std::string(pinned ? texts->filesRemoveShortcut() : texts->filesCreateProjectSessionShortcut()),
      KitIcon::pushPin, context_.theme, [this, path, isDirectory] { togglePin(path, isDirectory); });
  button->setIconFill(pinned ? 1 : 0);
  button->setActive(pinned);
  button->set_name("files-pin-button");
  return button;
}

// Removes the pin if there is one, else asks for a scope and adds it. The state is looked up when
// the coroutine runs, not taken from the button's look.
void ProjectFilesPane::togglePin(std::string path, bool isDirectory) {
  // The lambda captures nothing: a coroutine's parameters are copied into its frame, while
  // captures would stay in the lambda object, which is gone once `togglePin()` returns.
  auto run = [](WeakRef<ProjectFilesPane> weak, std::string path, bool isDirectory) -> Task<void> {
    auto* self = weak.get();
    if (self == nullptr) co_return;
    auto& container = self->context_.container;
    // A copy, so the pin goes to the host, project and session of the click even if `update()`
    // brings other inputs while the prompt is open.
    const auto inputs = self->controller_->inputs();
    auto store = container.read(pinnedPathsStoreProvider.notifier());
    const auto pins = container.read(pinnedPathsStoreProvider);
    if (const auto* pin = pinFor(*pins, inputs.pinContext.projectId, path)) {
      co_await store->unpin(pin->id);
      co_return;
    }
    const auto projects = container.read(projectsProvider);
    const auto tab = container.read(currentTabProvider);
    // Null when either level of the provider's value is empty; the options are then worked out
    // without a tab.
    const OpenTab* currentTab = (tab && *tab) ? (*tab)->get() : nullptr;
    const auto tabName = container.read(currentTabDisplayNameProvider);
    const std::vector<ProjectConfig> noProjects;
    // While the projects have no value, an empty list stands in for them, so the prompt can still
    // open.
    auto options = pinScopeOptions(inputs.pinContext, inputs.rootPath,
                                   projects.valueOrNull() != nullptr ? *projects.valueOrNull() : noProjects, currentTab, *tabName);
    const auto texts = self->context_.l10n.l10n();
    auto asked = askPinScope(self->context_.overlay, *texts, self->context_.theme, std::move(options), path,
                             isDirectory);
    const auto scope = co_await std::move(asked);
    // No scope means nothing was chosen. The pane may also have gone during the prompt, so nothing
    // below uses `self`, only the locals held in the frame.
    if (!scope || !weak) co_return;
    PinnedPathTarget target;
    target.hostId = inputs.hostId;
    target.projectId = inputs.pinContext.projectId;
    target.path = path;
    target.scope = *scope;
    target.sessionKind = inputs.pinContext.sessionKind;
    target.sessionId = inputs.pinContext.sessionId;
    target.isDir = isDirectory;
    co_await store->pin(std::move(target));
  };
  spawn(run(weak_.weakRef(), std::move(path), isDirectory), "pin a path");
}

// Host and folder are copied at the start, so moving to another folder during the prompt does not
// change where the new one is made. The flow needs nothing from the pane afterwards, hence no weak
// reference.
void ProjectFilesPane::newFolder() {
  auto run = [](FrameContext frame, std::string hostId, std::string folder) -> Task<void> {
    co_await createFolderFlow(std::move(frame), std::move(hostId), std::move(folder));
  };
  FrameContext frame{context_.container, context_.l10n, context_.theme, context_.overlay, [] { return true; }};
  spawn(run(std::move(frame), controller_->inputs().hostId, controller_->state().currentPath()), "new folder");
}

// Like `newFolder()`, but a created file is opened in the preview, so this one does need the pane
// again.
void ProjectFilesPane::newFile() {
  auto run = [](WeakRef<ProjectFilesPane> weak, FrameContext frame, std::string hostId,
                std::string folder) -> Task<void> {
    auto created = createFileFlow(std::move(frame), std::move(hostId), std::move(folder));
    const auto path = co_await std::move(created);
    // Looked up only after the wait. If the pane is gone by then, the new file simply is not
    // opened.
    auto* self = weak.get();
    if (!path || self == nullptr) co_return;
    // Only the path is known at this point, so an entry is made up from it instead of being taken
    // from a listing.
    self->controller_->openFile(ProjectFilesPaneState::syntheticEntry(*path));
  };
  FrameContext frame{context_.container, context_.l10n, context_.theme, context_.overlay, [] { return true; }};
  spawn(run(weak_.weakRef(), std::move(frame), controller_->inputs().hostId, controller_->state().currentPath()),
        "new file");
}

void ProjectFilesPane::uploadHere() {
  const TransferFlowContext transfers{context_.container, context_.l10n, &context_.overlay};
  startUploadInto(transfers, root_, controller_->inputs().hostId, controller_->state().currentPath());
}

// Makes a new managed widget on each call, or returns null when the button has nothing to offer.
// Labels, icons and active states are taken from the state at that moment; a later change shows
// only through another `buildBar()`.
Gtk::Widget* ProjectFilesPane::barButton(PaneBarButton button) {
  const auto texts = context_.l10n.l10n();
  const auto& inputs = controller_->inputs();
  const auto& state = controller_->state();
  const auto& theme = context_.theme;
  switch (button) {
    case PaneBarButton::newEntry:
      return Gtk::make_managed<NewEntryButton>(
          theme, *texts, [this] { afterClick([](ProjectFilesPane& self) { self.newFolder(); }); },
          [this] { afterClick([](ProjectFilesPane& self) { self.newFile(); }); });
    case PaneBarButton::pin:
      return pinButton(state.currentPath(), true);
    case PaneBarButton::copySelectedPath: {
      // The path is copied into the button, which therefore copies what was selected when the bar
      // was built; `changed()` renews it for a new selection.
      const std::string selected = state.selectedPath().value_or("");
      return Gtk::make_managed<CopyFeedbackIconButton>(
          std::string(texts->filesCopySelectedPath()), std::string(texts->commonCopied()),
          [this, selected] {
            Gtk::Clipboard::get()->set_text(selected);
            AppSnackBars::showInfo(context_.snackBars, std::string(context_.l10n.l10n()->filePreviewPathCopied()));
          },
          theme);
    }
    case PaneBarButton::geometryToggle:
      return Gtk::make_managed<FileGeometryToggleButton>(inputs.geometry, actions_.onToggleGeometry, theme,
                                                         context_.l10n);
    case PaneBarButton::fullscreenToggle:
      return Gtk::make_managed<IconButton>(
          std::string(inputs.fullscreen ? texts->filesFullScreenFileBrowser() : texts->filesFileBrowserDialogOpen()),
          inputs.fullscreen ? KitIcon::compress : KitIcon::openInFull, theme, [this] {
            afterClick([](ProjectFilesPane& self) {
              // Checked again inside the step, because `update()` may have replaced the actions
              // since the click. The seed is taken at the same moment, so it describes the state
              // the user is leaving.
              if (self.actions_.onToggleFullscreen) {
                self.actions_.onToggleFullscreen(self.controller_->state().currentSeed());
              }
            });
          });
    case PaneBarButton::more: {
      auto* more = Gtk::make_managed<IconButton>(kMoreTooltip, KitIcon::moreHoriz, theme, [this] {
        afterClick([](ProjectFilesPane& self) {
          // Only the choice of buttons depends on this flag, so rebuilding the bar is enough and
          // the list stays untouched.
          self.moreOpen_ = !self.moreOpen_;
          self.buildBar();
        });
      });
      more->setActive(moreOpen_);
      return more;
    }
    case PaneBarButton::sort: {
      const bool byName = sortModeValue_ == kSortByName;
      return Gtk::make_managed<IconButton>(
          std::string(byName ? texts->filesSortedZSelectSort() : texts->filesSortedByFreshnessSelect()),
          byName ? KitIcon::sortByAlpha : KitIcon::schedule, theme, [this, byName] {
            // Writes the preference and leaves `sortModeValue_` alone; the new value comes back
            // through the listener, which rebuilds the bar. Sorted by name, a click clears the
            // preference; otherwise it stores `a_to_z`.
            auto preferences = context_.container.read(devicePreferencesProvider.notifier());
            preferences->setProjectFileSortMode(byName ? std::nullopt : std::optional<std::string>(kSortByName));
          });
    }
    case PaneBarButton::hiddenToggle: {
      auto* hidden = Gtk::make_managed<IconButton>(
          std::string(state.showHidden() ? texts->filesHiddenFilesShownSelect() : texts->filesHiddenFilesHiddenSelect()),
          state.showHidden() ? KitIcon::visibility : KitIcon::visibilityOff, theme,
          [this] { afterClick([](ProjectFilesPane& self) { self.controller_->toggleHidden(); }); });
      hidden->setActive(state.showHidden());
      return hidden;
    }
    case PaneBarButton::upload:
      return Gtk::make_managed<IconButton>(
          std::string(texts->filesUploadFilesHere()), KitIcon::attachFile, theme,
          [this] { afterClick([](ProjectFilesPane& self) { self.uploadHere(); }); });
    // This kind can stand for several widgets, so `buildBar()` handles it before it would get
    // here.
    case PaneBarButton::extraActions:
      return nullptr;
    case PaneBarButton::close:
      return Gtk::make_managed<IconButton>(std::string(texts->filePreviewCloseFileBrowser()), KitIcon::close, theme,
                                           actions_.onClose);
    case PaneBarButton::minimize: {
      // Drawn as the primary action while the bar stands in the outer slot, and bare in the pane's
      // own bar.
      auto* minimize = Gtk::make_managed<IconButton>(std::string(texts->filesMinimizeFileBrowser()),
                                                     KitIcon::minimize, theme, actions_.onMinimize,
                                                     inputs.barSlot ? ActionStyle::primary : ActionStyle::bare);
      return minimize;
    }
    case PaneBarButton::parent:
      return Gtk::make_managed<IconButton>(
          std::string(texts->filesOpenParentFolder()), KitIcon::arrowUpward, theme,
          [this] { afterClick([](ProjectFilesPane& self) { self.controller_->up(); }); });
  }
  return nullptr;
}

// Builds the whole bar anew inside `bar_`. The facts say what is possible now,
// `projectFilesBarButtons()` turns them into an ordered list of kinds, and `barButton()` makes
// each widget. Where the bar stands is left to `placeBar()`.
void ProjectFilesPane::buildBar() {
  for (auto* child : bar_->get_children()) bar_->remove(*child);
  // These plain pointers belong to the children just removed and must not be used after that.
  barButtons_.clear();
  const auto& inputs = controller_->inputs();
  const auto& state = controller_->state();
  PaneBarFacts facts;
  facts.pinContext = !inputs.pinContext.projectId.empty();
  facts.atRoot = state.atRoot();
  facts.selection = state.selectedPath().has_value();
  facts.geometryToggle = static_cast<bool>(actions_.onToggleGeometry);
  // Needs both the permission from the inputs and a callback to carry it out; either alone gives
  // no button.
  facts.fullscreenToggle = inputs.offersFullscreenToggle && static_cast<bool>(actions_.onToggleFullscreen);
  facts.moreOpen = moreOpen_;
  facts.upload = true;
  facts.extraActions = static_cast<bool>(actions_.barExtraActions);
  facts.close = static_cast<bool>(actions_.onClose);
  facts.minimize = static_cast<bool>(actions_.onMinimize);
  for (const auto kind : projectFilesBarButtons(facts)) {
    if (kind == PaneBarButton::extraActions) {
      // May add any number of widgets, all at the place this kind has in the order. The call
      // relies on the kind being listed only when `facts.extraActions` is set, that is, when the
      // callback exists.
      for (auto* extra : actions_.barExtraActions(FileBarTarget{state.currentPath(), true})) {
        barButtons_.push_back(extra);
      }
      continue;
    }
    // A null button leaves no gap; the next one moves up.
    if (auto* button = barButton(kind)) barButtons_.push_back(button);
  }
  const auto theme = context_.theme();
  auto* breadcrumb = Gtk::make_managed<Breadcrumb>(
      context_.theme, inputs.rootPath, state.currentPath(), [this](const std::string& path) {
        afterClick([path](ProjectFilesPane& self) { self.controller_->enterFolder(path); });
      });
  // Worked out from the theme and the paths, since the new breadcrumb has not been laid out and
  // has no width of its own yet.
  const double width = Breadcrumb::estimateLineWidth(theme, inputs.rootPath, state.currentPath());
  auto* bar = Gtk::make_managed<AdaptiveFolderBar>(*breadcrumb, width, barButtons_);
  bar->set_margin_start(16);
  bar->set_margin_end(6);
  bar->set_margin_top(8);
  bar_->pack_start(*bar, Gtk::PACK_EXPAND_WIDGET);
  bar_->show_all();
}

// Moves the list between the pane's own folder view and the full-screen page. The list has one
// parent at a time, so it is always removed before it is packed elsewhere; `list_` owns it, so
// removal does not delete it. With a bar slot given, full screen makes no page. Repeated calls
// with the same inputs move nothing.
void ProjectFilesPane::placeFolderView() {
  const bool fullscreen = controller_->inputs().fullscreen && !controller_->inputs().barSlot;
  const bool fileOpen = preview_ != nullptr;
  if (fullscreen && !page_) {
    listPlace_.remove(*list_);
    pageBody_ = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    pageBar_ = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    pageBody_->pack_start(*list_, Gtk::PACK_EXPAND_WIDGET);
    const auto surface = context_.theme().colorScheme.surface;
    page_ = std::make_unique<PreviewPageShell>(*pageBody_, *pageBar_, nullptr, surface, context_.theme, true);
    root_.pack_start(*page_, Gtk::PACK_EXPAND_WIDGET);
  } else if (!fullscreen && page_) {
    // List and bar must leave the page before it is reset: the shell owns both boxes and would
    // take their contents along. The box pointers are cleared because they die with the page.
    pageBody_->remove(*list_);
    barPlacement_->withdraw();
    root_.remove(*page_);
    page_.reset();
    pageBody_ = nullptr;
    pageBar_ = nullptr;
    listPlace_.pack_start(*list_, Gtk::PACK_EXPAND_WIDGET);
  }
  // Shown first, then hidden where a file replaces the folder: showing
  // everything afterwards would bring the folder back above the file.
  root_.show_all_children(false);
  list_->show();
  // With a file open, neither the folder view nor the page shows. With none open, the page shows
  // if there is one, else the folder view. A hidden page is kept, so closing the file brings it
  // back with the list still in it.
  folderView_.set_visible(!fileOpen && !page_);
  if (page_) page_->set_visible(!fileOpen);
  // With the bar in the outer slot nothing stands below the list in this view, so there is nothing
  // to divide.
  divider_.set_visible(!controller_->inputs().barSlot);
}

// The first match wins: an open file, then the outer slot, then the page, then the place under the
// list. It relies on `placeFolderView()` having run, since `pageBar_` is set exactly while `page_`
// exists.
void ProjectFilesPane::placeBar() {
  // While a file is open, its preview's bar stands where this one would.
  if (preview_) {
    barPlacement_->withdraw();
  } else if (controller_->inputs().barSlot) {
    barPlacement_->inSlot(root_, controller_->inputs().barSlot);
  } else if (page_) {
    barPlacement_->inBox(*pageBar_);
  } else {
    barPlacement_->inBox(barPlace_);
  }
}

// Works out the margin and moves there. It runs on each allocation as well as from `changed()`, so
// it has to be cheap and do nothing when the target stands. Full screen and an open file both want
// a margin of 0.
void ProjectFilesPane::applyMargins() {
  const auto& inputs = controller_->inputs();
  double margin = 0;
  if (!inputs.fullscreen && !preview_) {
    // Measured on the window, because the pane's own width shrinks with its margins and would feed
    // back into the result.
    auto* top = root_.get_toplevel();
    const double width = top != nullptr ? top->get_allocated_width() : root_.get_allocated_width();
    margin = overlayPaddingFor(width);
  }
  const bool bottom = !inputs.barSlot;
  // Before the first call `marginTarget_` is empty and equals no number, so that call always goes
  // on.
  if (margin == marginTarget_ && bottom == marginBottom_) return;
  // Set before any margin is written, since `setMargins()` reads it for the bottom edge.
  marginBottom_ = bottom;
  // The first margin is taken as it is; later ones move there in 200 ms.
  if (!marginTarget_ || !root_.get_mapped()) {
    marginTarget_ = margin;
    setMargins(margin);
    return;
  }
  // Starts from the margin in force now, so a new target halfway does not jump: on the way from 0
  // to 24 and now at 15, a new target of 0 runs from 15. If only the bottom flag changed, start
  // and target are normally equal and the tick just applies the flag.
  marginFrom_ = root_.get_margin_start();
  marginTarget_ = margin;
  marginStart_.reset();
  // A running tick reads the fields changed above and, with the start time cleared, begins a new
  // 200 ms; a second callback would compete with it.
  if (marginTick_ != 0) return;
  marginTick_ = root_.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
    const auto now = clock->get_frame_time();
    if (!marginStart_) marginStart_ = now;
    // Frame times are in microseconds, so 200,000 is 200 ms: 50 ms after the first frame `t` is
    // 0.25 before easing. The first frame sets the start time and so has `t` 0.
    const double t = std::clamp(double(now - *marginStart_) / 200'000.0, 0.0, 1.0);
    setMargins(marginFrom_ + (*marginTarget_ - marginFrom_) * easeOutCubic(t));
    if (t < 1) return true;
    // Returning false makes GTK drop the callback, so the id must be cleared too; a stale one
    // would block the next animation and be removed again by the destructor.
    marginTick_ = 0;
    return false;
  });
}

void ProjectFilesPane::setMargins(double margin) {
  // GTK margins are whole pixels, so 11.6 becomes 12. The bottom edge stays at 0 while the bar is
  // in the outer slot.
  const int pixels = static_cast<int>(std::lround(margin));
  root_.set_margin_start(pixels);
  root_.set_margin_end(pixels);
  root_.set_margin_top(pixels);
  root_.set_margin_bottom(marginBottom_ ? pixels : 0);
}

// The pictures to page through from an image: an explicit gallery (a link's
// or a reply's images), else the shown folder's images as the list orders
// them, once that listing is read.
std::vector<std::string> ProjectFilesPane::galleryFor(const std::string& path,
                                                     const ProjectFilesPaneState& state) const {
  std::optional<std::vector<std::string>> siblings;
  const std::size_t slash = path.rfind('/');
  // `/a/b.png` gives `/a`, `/b.png` gives `/` rather than an empty string, and a bare `b.png`
  // gives `.`.
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string& hostId = controller_->inputs().hostId;
  const ProjectDirectoryLimitScope scope{hostId, folder, state.showHidden()};
  // Host, limit, folder and the hidden flag together name one listing; a difference in any of them
  // would miss the one already read.
  const ProjectDirectoryKey key{hostId, context_.container.read(projectDirectoryLimitOf(scope)), folder,
                                state.showHidden()};
  const auto provider = projectDirectoryProvider(key);
  // Asks first whether the container has this listing, so that looking for pictures makes do with
  // what is there. Without it the siblings stay unset and count as an empty list below.
  if (context_.container.exists(provider)) {
    if (const auto* listing = context_.container.read(provider).valueOrNull()) {
      siblings = imageGalleryPathsInVisualOrder(listing->entries, sortModeValue_ == kSortByName);
    }
  }
  const std::vector<std::string> none;
  const auto& given = state.galleryPaths() ? *state.galleryPaths() : none;
  return resolvePreviewImageGallery(path, siblings ? *siblings : none, given);
}

// Gives the preview a full set of inputs, making it first if needed. With no open file it does
// nothing; removing an old preview is the job of `changed()`, which therefore runs that check
// before this call.
void ProjectFilesPane::showFile() {
  const auto& state = controller_->state();
  const auto& inputs = controller_->inputs();
  const auto& file = state.openEntry();
  if (!file) return;
  FilePreviewInputs preview;
  preview.hostId = inputs.hostId;
  preview.entry = *file;
  preview.onClose = [this] { afterClick([](ProjectFilesPane& self) { self.controller_->closePreview(); }); };
  preview.fullscreen = inputs.fullscreen;
  // Left empty when the toggle is not offered, so the preview can tell whether there is one.
  if (inputs.offersFullscreenToggle && actions_.onToggleFullscreen) {
    preview.onToggleFullscreen = [this] {
      afterClick([](ProjectFilesPane& self) {
        self.actions_.onToggleFullscreen(self.controller_->state().currentSeed());
      });
    };
  }
  preview.geometry = inputs.geometry;
  preview.onToggleGeometry = actions_.onToggleGeometry;
  preview.editInPlace = inputs.keepFullscreenOwned;
  preview.targetLine = state.fileLine();
  preview.diff = state.diff();
  preview.sourceOnly = state.fileSourceOnly();
  preview.gallery = galleryFor(file->path, state);
  preview.openPath = [this](std::string path, std::optional<std::int64_t> line) {
    afterClick([path = std::move(path), line](ProjectFilesPane& self) {
      self.controller_->navigateFromPreview(path, line);
    });
  };
  preview.barSlot = inputs.barSlot;
  preview.onCloseFileBrowser = actions_.onClose;
  preview.onMinimize = actions_.onMinimize;
  preview.minimizeHighlighted = inputs.barSlot != nullptr;
  preview.guardKey = inputs.guardKey;
  FilePreviewViews views;
  // The path is copied because `file` refers into the controller's state, which may have moved on
  // when the preview asks for the button.
  views.pinButton = [this, path = file->path] { return pinButton(path, false); };
  if (actions_.barExtraActions) {
    // Holds its own copy of the callback; the next `changed()` passes the current one through
    // `setInputs()`.
    views.extraActions = [extras = actions_.barExtraActions, path = file->path] {
      return extras(FileBarTarget{path, false});
    };
  }
  // A preview still here shows the same path, because `changed()` has dropped any other, so it is
  // updated in place.
  if (preview_) {
    preview_->setInputs(std::move(preview), std::move(views));
    return;
  }
  preview_ = std::make_unique<FilePreviewView>(context_.container, context_.theme, context_.l10n, context_.snackBars,
                                               std::move(preview), std::move(views));
  // The folder may still be visible at this point; `placeFolderView()`, next but one in
  // `changed()`, hides it.
  root_.pack_start(*preview_, Gtk::PACK_EXPAND_WIDGET);
  preview_->show();
}

}  // namespace vessa::ui
