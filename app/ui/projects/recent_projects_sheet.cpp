/*
 * Offers recently used projects in a dialog and returns, once it closes, which paths to import, a
 * wish to choose a folder, or neither. Each tap changes the model held by the list widget, which
 * then rebuilds its rows and updates the import button from it. The button that closes the dialog
 * names the outcome, while the chosen paths travel in a shared vector that outlives the list.
 */
#include "ui/projects/recent_projects_sheet.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/async/event_loop.h"
#include "core/memory/weak_ref.h"
#include "l10n/gen/app_localizations.h"
#include "ui/kit/action_button.h"
#include "ui/kit/overlays/unified_overlay.h"

namespace vessa::ui {

namespace {

constexpr const char* kImport = "import";
constexpr const char* kChooseFolder = "choose";

// Ellipsizing lets a long name or path shorten instead of widening the dialog.
Gtk::Label* smallLabel(const std::string& text, const char* styleClass = nullptr) {
  auto* label = Gtk::make_managed<Gtk::Label>(text);
  label->set_xalign(0);
  label->set_ellipsize(Pango::ELLIPSIZE_END);
  if (styleClass != nullptr) label->get_style_context()->add_class(styleClass);
  return label;
}

// One candidate: the selection mark, name and age, path, then the sources
// and the number of sessions.
Gtk::Button* candidateRow(const RecentProjectRowModel& row, std::function<AppTheme()> theme, std::function<void()> onTap) {
  auto* button = Gtk::make_managed<Gtk::Button>();
  button->set_relief(Gtk::RELIEF_NONE);
  button->set_name("recent-project-row");
  button->set_tooltip_text(row.path);
  auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  auto* mark = Gtk::make_managed<AppActionButton>(
      row.name, ActionStyle::normal, std::move(theme),
      row.selected ? KitIcon::checkCircle : KitIcon::radioButtonUnchecked, true);
  // The mark only shows the selection; without focus of its own it leaves one keyboard stop per
  // row, the outer button that carries onTap.
  mark->set_can_focus(false);
  mark->set_sensitive(false);
  mark->setActive(row.selected);
  line->pack_start(*mark, Gtk::PACK_SHRINK);
  auto* text = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  auto* first = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  auto* name = smallLabel(row.name, "heading");
  first->pack_start(*name, Gtk::PACK_EXPAND_WIDGET);
  first->pack_end(*smallLabel(row.age, "dim-label"), Gtk::PACK_SHRINK);
  text->pack_start(*first, Gtk::PACK_SHRINK);
  text->pack_start(*smallLabel(row.path, "dim-label"), Gtk::PACK_SHRINK);
  auto* chips = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  for (const auto& source : row.sourceLabels) chips->pack_start(*smallLabel(source, "recent-project-source"), Gtk::PACK_SHRINK);
  chips->pack_start(*smallLabel(row.sessions, "dim-label"), Gtk::PACK_SHRINK);
  text->pack_start(*chips, Gtk::PACK_SHRINK);
  line->pack_start(*text, Gtk::PACK_EXPAND_WIDGET);
  button->add(*line);
  button->signal_clicked().connect(std::move(onTap));
  return button;
}

// The list and the primary action, redrawn from the model after each tap.
class RecentProjectsList : public Gtk::Box {
 public:
  // texts is kept by reference and must outlive the widget. now is fixed at opening, so every
  // rebuild measures ages from the same instant.
  RecentProjectsList(const AppLocalizations& texts, std::function<AppTheme()> theme, RecentProjectsSheetModel model,
                     Instant now, std::shared_ptr<std::vector<std::string>> imported)
      : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2),
        texts_(texts),
        theme_(std::move(theme)),
        model_(std::move(model)),
        now_(now),
        imported_(std::move(imported)) {
    // Made once and never packed here: it goes among the dialog's actions, so rebuild only changes
    // its label and sensitivity. It must exist before the first rebuild.
    importButton_ = Gtk::make_managed<AppActionButton>(model_.importLabel(texts_), ActionStyle::primary, theme_);
    importButton_->signal_clicked().connect([this] {
      *imported_ = model_.pathsToImport();
      // The paths are stored first because closing takes the list, and its model, away.
      UnifiedOverlay::closeRouteOf(*importButton_, std::string(kImport));
    });
    rebuild();
  }

  AppActionButton* importButton() const { return importButton_; }

 private:
  void rebuild() {
    // Removing the managed rows destroys them, including the one just tapped, which is why taps go
    // through later.
    for (auto* child : get_children()) remove(*child);
    for (const auto& row : model_.strongRows(texts_, now_)) add(row);
    // With no label, neither the expander nor any further rows are added.
    if (auto more = model_.moreFoundLabel(texts_)) {
      auto* expander = Gtk::make_managed<AppActionButton>(*more, ActionStyle::transparent, theme_,
                                                          model_.expanded() ? KitIcon::expandLess : KitIcon::expandMore);
      // The gap of 8 sets the expander off from the strong rows; with none above, it is 0.
      expander->set_margin_top(model_.strong().empty() ? 0 : 8);
      expander->set_halign(Gtk::ALIGN_START);
      expander->signal_clicked().connect([this] { later([this] { model_.toggleExpanded(); }); });
      pack_start(*expander, Gtk::PACK_SHRINK);
      for (const auto& row : model_.furtherRows(texts_, now_)) add(row);
    }
    importButton_->setLabel(model_.importLabel(texts_));
    importButton_->set_sensitive(model_.canImport());
    show_all_children();
  }

  void add(const RecentProjectRowModel& row) {
    // path is copied because row is gone by the time of a tap.
    pack_start(*candidateRow(row, theme_, [this, path = row.path] { later([this, path] { model_.toggle(path); }); }),
               Gtk::PACK_SHRINK);
  }

  // The tapped widget is removed by the rebuild, so it waits until the
  // click has returned.
  void later(std::function<void()> change) {
    // change holds the bare this, so the weak reference is checked before it runs: the dialog may
    // close between the tap and this microtask. The rebuild comes after change, since it reads the
    // changed model.
    EventLoop::current().postMicrotask([weak = weak_.weakRef(), change = std::move(change)] {
      auto* self = weak.get();
      if (self == nullptr) return;
      change();
      self->rebuild();
    });
  }

  const AppLocalizations& texts_;
  std::function<AppTheme()> theme_;
  RecentProjectsSheetModel model_;
  Instant now_;
  AppActionButton* importButton_ = nullptr;
  std::shared_ptr<std::vector<std::string>> imported_;
  // Declared last, so it is destroyed before the other members.
  WeakRefFactory<RecentProjectsList> weak_{this};
};

}  // namespace

// overlay and texts are references used while the dialog is open, so both must live until it has
// closed.
Task<RecentProjectsSheetResult> showRecentProjectsSheet(UnifiedOverlay& overlay, const AppLocalizations& texts,
                                                        std::function<AppTheme()> theme, RecentProjectsSheetModel model,
                                                        Instant now) {
  // The list goes with the route; it leaves its answer here before it closes.
  auto paths = std::make_shared<std::vector<std::string>>();
  auto* list = Gtk::make_managed<RecentProjectsList>(texts, theme, std::move(model), now, paths);

  OverlayOptions options;
  options.asDialog = true;
  options.title = std::string(texts.setupAddRecentProjects());
  options.description = std::string(texts.shellRecentProjectsBody());
  options.content = list;
  options.expandContent = true;
  auto* choose = Gtk::make_managed<AppActionButton>(std::string(texts.shellRecentProjectsChooseFolder()),
                                                    ActionStyle::normal, theme, KitIcon::folder);
  choose->signal_clicked().connect([choose] { UnifiedOverlay::closeRouteOf(*choose, std::string(kChooseFolder)); });
  options.actions = {UnifiedOverlay::cancelAction(texts, theme, std::string(texts.commonLater())), choose,
                     list->importButton()};
  options.actionsAlignment = ActionsAlignment::end;

  // From here on list may be gone; only paths is read.
  const auto closed = co_await overlay.show(std::move(options));
  RecentProjectsSheetResult result;
  // An empty optional equals neither constant, so closing without an answer, like any other
  // answer, keeps the default outcome and leaves result.paths unfilled.
  if (closed == std::optional<std::string>(kChooseFolder)) {
    result.outcome = RecentProjectsSheetOutcome::chooseFolder;
  } else if (closed == std::optional<std::string>(kImport)) {
    result.outcome = RecentProjectsSheetOutcome::import;
    result.paths = *paths;
  }
  co_return result;
}

}  // namespace vessa::ui
