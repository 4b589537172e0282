/*
 * Puts the add-project flow's dialogs on the frame's overlay, each as a coroutine that ends with
 * the user's answer. In the main dialog, a host choice updates the model, the chips, the
 * recent-projects button and the watched home together. "Select" does not end the dialog by
 * itself: it runs the pick handler and closes the route only once a folder has come back. The
 * recent and general buttons carry marker strings as their values in place of a path.
 */
#include "ui/frame/add_project_dialog.h"

#include <gtkmm/box.h>

#include <utility>
#include <vector>

#include "core/providers/provider_container.h"
#include "core/memory/weak_ref.h"
#include "domain/files/project_folder_choice.h"
#include "l10n/gen/app_localizations.h"
#include "state/host_setup/host_home.h"
#include "ui/diagnostics/need_host_dialog.h"
#include "ui/files/project_folder_picker.h"
#include "ui/frame_bars/project_host_chips.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/projects/recent_projects_sheet.h"
#include "core/async/event_loop.h"

namespace vessa::ui {

namespace {

// The dialog's host row. While the user decides, it keeps the selected
// host's home being fetched, so the picker opens without waiting for it.
class AddProjectDialogContent : public Gtk::Box {
 public:
  AddProjectDialogContent(FrameContext& context, AddProjectDialogModel model, AddProjectDialogHandlers handlers)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
        context_(context),
        model_(std::move(model)),
        handlers_(std::move(handlers)) {
    const auto texts = context_.l10n.l10n();
    chips_ = Gtk::make_managed<ProjectHostChips>(*texts, model_.hosts, model_.selectedHostId, context_.theme,
                                                 [this](const std::string& hostId) { choose(hostId); });
    pack_start(*Gtk::make_managed<ProjectInlineRow>(std::string(texts->shellHost()), *chips_, context_.theme),
               Gtk::PACK_SHRINK);
    watchHome();
  }

  void setRecentAction(Gtk::Widget* recent) {
    recent_ = recent;
    // The button's visibility depends on the host, and a show_all() on the dialog would otherwise
    // bring it back for a host that offers no recent projects.
    recent_->set_no_show_all(true);
    recent_->set_visible(model_.offersRecentProjects());
  }
  void pick() {
    // A second press while the first pick is still running does nothing, so there is one pick at a
    // time.
    if (picking_) return;
    picking_ = true;
    // The handler and the host id go in as copies and the content as a weak reference, so the
    // coroutine can still finish after the dialog is gone.
    spawn(pickAndClose(weak_.weakRef(), handlers_.pick, model_.selectedHostId), "pick a project folder");
  }

 private:
  static Task<void> pickAndClose(WeakRef<AddProjectDialogContent> self,
                                 std::function<Task<std::optional<std::string>>(std::string)> pick,
                                 std::string hostId) {
    auto result = co_await pick(std::move(hostId));
    // The dialog may have been closed during the pick; its members must not be touched then.
    if (!self) co_return;
    // Cleared whatever the result was: after a dismissed picker the dialog stays open and "Select"
    // has to work again.
    self->picking_ = false;
    if (result && !result->empty()) UnifiedOverlay::closeRouteOf(*self.get(), std::move(result));
  }
  void choose(const std::string& hostId) {
    // With a handler set, its answer replaces the whole model; otherwise the model works out the
    // new choice itself.
    model_ = handlers_.choose ? handlers_.choose(hostId) : model_.choose(hostId);
    chips_->setSelectedHostId(model_.selectedHostId);
    if (recent_ != nullptr) recent_->set_visible(model_.offersRecentProjects());
    watchHome();
  }
  void watchHome() {
    // The callback is empty because being listened to is the whole point. The new subscription is
    // made before the old one is replaced, so choosing the same host again does not leave its home
    // unwatched in between.
    home_ = context_.container.listen(hostHomeProvider(model_.selectedHostId), [](const auto&, const auto&) {});
  }

  FrameContext& context_;
  AddProjectDialogModel model_;
  AddProjectDialogHandlers handlers_;
  ProjectHostChips* chips_ = nullptr;
  Gtk::Widget* recent_ = nullptr;
  ProviderSubscription home_;
  bool picking_ = false;
  WeakRefFactory<AddProjectDialogContent> weak_{this};
};

}  // namespace

FrameAddProjectSurface::FrameAddProjectSurface(FrameContext& context, std::function<bool()> mounted)
    : context_(context), mounted_(std::move(mounted)) {}

bool FrameAddProjectSurface::mounted() const { return !mounted_ || mounted_(); }

Task<void> FrameAddProjectSurface::showNeedHost(std::function<void()> showMeHow) {
  // Held in the coroutine's frame until the dialog is done, which keeps the reference passed on
  // below valid across the wait.
  const auto texts = context_.l10n.l10n();
  co_await showNeedHostDialog(context_.overlay, *texts, context_.theme, std::move(showMeHow));
}

Task<std::optional<std::string>> FrameAddProjectSurface::showDialog(AddProjectDialogModel model,
                                                                    AddProjectDialogHandlers handlers) {
  const auto texts = context_.l10n.l10n();
  auto* content = Gtk::make_managed<AddProjectDialogContent>(context_, std::move(model), std::move(handlers));
  OverlayOptions options;
  options.asDialog = true;
  options.title = std::string(texts->shellAddNewProject());
  options.description = std::string(texts->shellSelectHostComputerProject());
  options.content = content;
  OverlayAction recent;
  recent.label = std::string(texts->filesFindRecentProjects());
  recent.style = ActionStyle::normal;
  recent.value = std::string(kFindRecentProjectsMarker);
  OverlayAction general;
  general.label = std::string(texts->shellUseGeneral());
  general.style = ActionStyle::normal;
  general.value = std::string(kUseGeneralProjectMarker);
  OverlayAction select;
  select.label = std::string(texts->shellSelectProject2());
  select.style = ActionStyle::primary;
  // Holds a bare pointer, which relies on the content living as long as the button in the same
  // dialog.
  select.onPressed = [content] { content->pick(); };
  // Built apart from the other actions because the content needs the widget itself, to show or
  // hide it as the host changes.
  auto* recentView = UnifiedOverlay::actionView(std::move(recent), context_.theme);
  content->setRecentAction(recentView);
  std::vector<Gtk::Widget*> actions;
  actions.push_back(UnifiedOverlay::cancelAction(*texts, context_.theme));
  actions.push_back(recentView);
  actions.push_back(UnifiedOverlay::actionView(std::move(general), context_.theme));
  actions.push_back(UnifiedOverlay::actionView(std::move(select), context_.theme));
  options.actions = std::move(actions);
  options.actionsAlignment = ActionsAlignment::end;
  co_return co_await context_.overlay.show(std::move(options));
}

Task<std::optional<std::string>> FrameAddProjectSurface::pickFolder(std::string hostId, std::string startPath) {
  co_return co_await showProjectFolderPicker(context_, std::move(hostId), std::move(startPath));
}

Task<RecentProjectsSheetResult> FrameAddProjectSurface::showRecentProjectsSheet(RecentProjectsSheetModel model) {
  const auto texts = context_.l10n.l10n();
  // Without the ui:: the name would find this method and not the free function that shows the
  // sheet.
  co_return co_await ui::showRecentProjectsSheet(context_.overlay, *texts, context_.theme, std::move(model),
                                                 EventLoop::current().clock().now());
}

std::shared_ptr<AddProjectFlow> makeFrameAddProjectFlow(FrameContext& context, std::function<bool()> mounted) {
  // The surface keeps a reference to the context, so the context has to outlive the flow and
  // whoever shares it.
  return std::make_shared<AddProjectFlow>(context.container, context.l10n.l10n(),
                                          std::make_shared<FrameAddProjectSurface>(context, std::move(mounted)));
}

}  // namespace vessa::ui
