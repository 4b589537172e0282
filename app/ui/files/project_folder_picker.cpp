#include "ui/files/project_folder_picker.h"

#include <glibmm/main.h>

#include <utility>

#include "domain/files/project_folder_choice.h"
#include "l10n/gen/app_localizations.h"
#include "ui/kit/action_button.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {

ProjectFolderPickerPane::ProjectFolderPickerPane(ProviderContainer& container, const AppLocalizations& texts,
                                                 std::function<AppTheme()> theme, std::string hostId,
                                                 std::string startPath)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8),
      picker_(std::make_unique<ProjectFolderPicker>(container, std::move(hostId))),
      theme_(std::move(theme)),
      emptyText_(texts.filesEmptyFolder()),
      failedText_(texts.filesCouldnTLoadFolder()),
      header_(Gtk::ORIENTATION_HORIZONTAL, 8),
      folders_(Gtk::ORIENTATION_VERTICAL, 2),
      actions_(Gtk::ORIENTATION_HORIZONTAL, 8) {
  set_name("project-folder-picker");
  up_ = Gtk::make_managed<AppActionButton>(std::string(texts.filesOpenParentFolder()), ActionStyle::normal, theme_);
  up_->signal_clicked().connect([this] { spawn(picker_->up(), "open the parent folder"); });
  // Host folder names are plain text, never markup.
  path_.set_use_markup(false);
  path_.set_xalign(0);
  path_.set_ellipsize(Pango::ELLIPSIZE_START);
  path_.set_selectable(true);
  header_.pack_start(*up_, Gtk::PACK_SHRINK);
  header_.pack_start(path_, Gtk::PACK_EXPAND_WIDGET);
  pack_start(header_, Gtk::PACK_SHRINK);

  scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller_.set_min_content_height(240);
  scroller_.add(folders_);
  pack_start(scroller_, Gtk::PACK_EXPAND_WIDGET);
  status_.set_use_markup(false);
  status_.set_no_show_all(true);
  pack_start(status_, Gtk::PACK_SHRINK);

  actions_.set_halign(Gtk::ALIGN_END);
  if (picker_->offersRecentProjects()) {
    auto* recent = Gtk::make_managed<AppActionButton>(std::string(texts.filesFindRecentProjects()),
                                                     ActionStyle::normal, theme_);
    recent->signal_clicked().connect(
        [this] { UnifiedOverlay::closeRouteOf(*this, std::string(kFindRecentProjectsMarker)); });
    actions_.pack_start(*recent, Gtk::PACK_SHRINK);
  }
  auto* select = Gtk::make_managed<AppActionButton>(std::string(texts.filesSelect()), ActionStyle::primary, theme_);
  select->signal_clicked().connect([this] {
    // A folder still loading or unreadable is no choice yet.
    const auto& state = picker_->state();
    if (!state.loading && !state.failed) UnifiedOverlay::closeRouteOf(*this, picker_->selection());
  });
  actions_.pack_start(*select, Gtk::PACK_SHRINK);
  pack_start(actions_, Gtk::PACK_SHRINK);

  picker_->setOnChanged([this] { showState(); });
  spawn(picker_->open(std::move(startPath)), "open the project folder picker");
}

ProjectFolderPickerPane::~ProjectFolderPickerPane() { picker_->setOnChanged({}); }

void ProjectFolderPickerPane::enter(std::string name) { spawn(picker_->enter(std::move(name)), "open a folder in the picker"); }

void ProjectFolderPickerPane::showState() {
  const auto& state = picker_->state();
  path_.set_text(state.path);
  up_->set_sensitive(picker_->canGoUp());
  // The folder buttons are managed: taken out, they are gone.
  for (auto* child : folders_.get_children()) folders_.remove(*child);
  for (const auto& name : state.folders) {
    auto* folder = Gtk::make_managed<Gtk::Button>();
    auto* label = Gtk::make_managed<Gtk::Label>();
    label->set_use_markup(false);
    label->set_text(name);
    label->set_xalign(0);
    folder->add(*label);
    folder->set_relief(Gtk::RELIEF_NONE);
    folder->get_accessible()->set_name(name);
    // The list is rebuilt on entering, so the button is not taken away
    // inside its own click.
    folder->signal_clicked().connect([this, name] {
      Glib::signal_idle().connect_once(sigc::bind(sigc::mem_fun(*this, &ProjectFolderPickerPane::enter), name));
    });
    folders_.pack_start(*folder, Gtk::PACK_SHRINK);
  }
  folders_.show_all();
  const bool quiet = state.loading || (!state.failed && !state.folders.empty());
  status_.set_text(state.failed ? failedText_ : emptyText_);
  status_.set_visible(!quiet);
}

Future<std::optional<std::string>> showProjectFolderPicker(UnifiedOverlay& overlay, ProviderContainer& container,
                                                           const AppLocalizations& texts,
                                                           std::function<AppTheme()> theme, std::string hostId,
                                                           std::string startPath) {
  OverlayOptions options;
  options.content = Gtk::make_managed<ProjectFolderPickerPane>(container, texts, theme, std::move(hostId),
                                                              std::move(startPath));
  options.expandContent = true;
  options.fillHeight = true;
  return overlay.show(std::move(options));
}

}  // namespace vessa::ui
