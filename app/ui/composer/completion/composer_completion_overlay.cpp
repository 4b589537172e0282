/*
 * Shows what the word under the caret can become, as a scrolling list of clickable rows or a
 * loading row. A new token or a change in the project's file listing leads to refresh(), which
 * asks planCompletionOverlay() for a plan and rebuilds the rows from it. follow() opens or closes
 * the file subscription to suit the token and has to run before refresh(), which reads the listing
 * only while that subscription is open. A clicked row passes its insert text to `onSelect`; the
 * overlay does not edit the field itself.
 */
#include "ui/composer/completion/composer_completion_overlay.h"

#include "l10n/gen/app_localizations.h"
#include "state/agent_control/project_files.h"
#include "state/kit/kit_paint.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/pulse/pulse_spinner.h"

namespace vessa::ui {
namespace {

constexpr double kText = 13;
constexpr double kRadius = 12;
// Includes the list's padding but not kAboveField, which is a margin outside the painted box.
constexpr int kMaxHeight = 180;
constexpr int kAboveField = 6;
constexpr int kListPadding = 4;

}  // namespace

CompletionRow::CompletionRow(const CompletionEntry& entry, std::function<void()> onTap,
                             std::function<AppTheme()> theme)
    : onTap_(std::move(onTap)), theme_(std::move(theme)), content_(Gtk::ORIENTATION_HORIZONTAL, 8) {
  const auto current = theme_();
  const auto& colors = current.colorScheme;
  primary_.set_text(entry.primary);
  primary_.set_single_line_mode(true);
  setLabelAttributes(primary_, {.family = current.fontFamily, .size = kText, .weight = 500}, colors.onSurface);
  content_.pack_start(primary_, Gtk::PACK_SHRINK);
  secondary_.set_text(entry.secondary.value_or(""));
  secondary_.set_single_line_mode(true);
  secondary_.set_ellipsize(Pango::ELLIPSIZE_END);
  secondary_.set_xalign(0);
  setLabelAttributes(secondary_, {.family = current.fontFamily, .size = kText}, colors.onSurfaceVariant);
  // An entry without a second text hides the label. Opting out of show_all keeps that choice
  // through the call at the end of this constructor and through later ones by a parent.
  secondary_.set_visible(entry.secondary.has_value());
  secondary_.set_no_show_all(true);
  content_.pack_start(secondary_, Gtk::PACK_EXPAND_WIDGET);
  content_.set_margin_start(12);
  content_.set_margin_end(12);
  content_.set_margin_top(6);
  content_.set_margin_bottom(6);
  add(content_);
  set_app_paintable(true);
  add_events(Gdk::BUTTON_RELEASE_MASK | Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK);
  get_accessible()->set_role(Atk::ROLE_PUSH_BUTTON);
  get_accessible()->set_name(entry.primary);
  show_all();
}

void CompletionRow::activate() {
  if (onTap_) onTap_();
}

bool CompletionRow::on_button_release_event(GdkEventButton* event) {
  // Other buttons return false, so their release goes on to the parent widgets.
  if (event->button != 1) return false;
  activate();
  return true;
}

bool CompletionRow::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // The tint is painted before the base class draws, which keeps it under the labels.
  if (hovered_) {
    cr->rectangle(0, 0, get_allocated_width(), get_allocated_height());
    setSourceArgb(cr->cobj(), theme_().colorScheme.onSurface, 0.06);
    cr->fill();
  }
  return Gtk::EventBox::on_draw(cr);
}

bool CompletionRow::on_enter_notify_event(GdkEventCrossing* event) {
  hovered_ = true;
  queue_draw();
  return Gtk::EventBox::on_enter_notify_event(event);
}

bool CompletionRow::on_leave_notify_event(GdkEventCrossing* event) {
  hovered_ = false;
  queue_draw();
  return Gtk::EventBox::on_leave_notify_event(event);
}

ComposerCompletionOverlay::ComposerCompletionOverlay(ProviderContainer& container, ActiveToken token, AgentKind agent,
                                                     std::string hostId, std::optional<std::string> projectPath,
                                                     std::function<void(const std::string&)> onSelect,
                                                     std::function<AppTheme()> theme, L10nContext l10n)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      container_(container),
      token_(std::move(token)),
      agent_(agent),
      hostId_(std::move(hostId)),
      projectPath_(std::move(projectPath)),
      onSelect_(std::move(onSelect)),
      theme_(std::move(theme)),
      l10n_(std::move(l10n)),
      list_(Gtk::ORIENTATION_VERTICAL),
      loading_(Gtk::ORIENTATION_HORIZONTAL, 8) {
  const auto current = theme_();
  set_name("composer-completion-overlay");
  set_app_paintable(true);
  set_margin_bottom(kAboveField);
  scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller_.set_propagate_natural_height(true);
  // The whole box, its padding included, stays within its most.
  scroller_.set_max_content_height(kMaxHeight - 2 * kListPadding);
  scroller_.add(list_);
  scroller_.set_margin_top(kListPadding);
  scroller_.set_margin_bottom(kListPadding);
  pack_start(scroller_, Gtk::PACK_SHRINK);

  auto* spinner = Gtk::make_managed<PulseSpinner>(nullptr, theme_, 14);
  loading_.pack_start(*spinner, Gtk::PACK_SHRINK);
  loadingLabel_.set_text(std::string(l10n_.l10n()->chatListingFiles()));
  setLabelAttributes(loadingLabel_, {.family = current.fontFamily, .size = kText},
                     current.colorScheme.onSurfaceVariant);
  loading_.pack_start(loadingLabel_, Gtk::PACK_SHRINK);
  loading_.set_margin_start(12);
  loading_.set_margin_top(10);
  loading_.set_margin_bottom(10);
  loading_.show_all();
  // Set after show_all(), which would otherwise skip this row and leave its spinner and label
  // hidden. From here on refresh() toggles the row as a whole; the scroller below is handled the
  // same way.
  loading_.set_no_show_all(true);
  pack_start(loading_, Gtk::PACK_SHRINK);
  scroller_.show_all();
  scroller_.set_no_show_all(true);
  // The composer calls show_all() on its widgets; opting out leaves it to refresh() to decide
  // whether the overlay appears.
  set_no_show_all(true);
  follow();
  refresh();
}

ComposerCompletionOverlay::~ComposerCompletionOverlay() = default;

// An equal token costs nothing. Otherwise the subscription is adjusted first, so that refresh()
// plans with a listing that matches the new token.
void ComposerCompletionOverlay::setToken(ActiveToken token) {
  if (token == token_) return;
  token_ = std::move(token);
  follow();
  refresh();
}

void ComposerCompletionOverlay::follow() {
  // A yes here has to imply a project path, because projectPath_ is dereferenced below and in
  // refresh() without another check.
  if (!completionListsFiles(token_, projectPath_)) {
    files_.close();
    return;
  }
  // Host and path do not change during the overlay's life, so an open subscription already has the
  // right key and survives further typing.
  if (files_.isOpen()) return;
  files_ = container_.listen(projectFilesProvider(ProjectFilesKey{hostId_, *projectPath_}),
                             [this](const auto&, const auto&) { refresh(); });
}

void ComposerCompletionOverlay::refresh() {
  const std::vector<std::string>* files = nullptr;
  // Holds its own copy of the listing, declared out here so that `files`, which points into it,
  // stays valid until the plan is made. `files` stays null when no listing is followed or it has
  // no value yet.
  std::optional<AsyncValue<std::vector<std::string>>> listing;
  if (files_.isOpen()) {
    listing.emplace(container_.read(projectFilesProvider(ProjectFilesKey{hostId_, *projectPath_})));
    files = listing->valueOrNull();
  }
  auto plan = planCompletionOverlay(token_, agent_, projectPath_, files, *l10n_.l10n());
  // An unchanged plan keeps the rows, and with them the hover and scroll position. Without rows
  // the code goes on even if the plan is equal: on the first call the plan may match the default
  // one, yet the visibility below has still to be set.
  if (plan == plan_ && !rows_.empty()) return;
  plan_ = std::move(plan);
  // A row's own click may be what refreshes the rows.
  for (auto* row : rows_) released_.release(list_, *row);
  // These are plain pointers to widgets that have just been handed over for release, so they are
  // dropped at once.
  rows_.clear();
  for (const auto& entry : plan_.entries) {
    // Copied into the callback because `entry` refers into plan_, which a later refresh() replaces
    // while the row's click may still be running.
    const std::string insert = entry.insert;
    auto* row = Gtk::make_managed<CompletionRow>(
        entry, [this, insert] { if (onSelect_) onSelect_(insert); }, theme_);
    list_.pack_start(*row, Gtk::PACK_SHRINK);
    rows_.push_back(row);
  }
  list_.show();
  loading_.set_visible(plan_.shows == CompletionOverlayShows::loading);
  scroller_.set_visible(plan_.shows == CompletionOverlayShows::entries);
  // Hiding the whole box also gives up its bottom margin, so nothing is left above the field.
  set_visible(plan_.shows != CompletionOverlayShows::nothing);
}

bool ComposerCompletionOverlay::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const auto& colors = theme_().colorScheme;
  // Inset by half a pixel so that the 1 px outline falls on whole pixels. A 200 px wide box gets
  // an outline path from 0.5 to 199.5, and the stroke covers 0 to 1 and 199 to 200.
  const KitRect area{0.5, 0.5, get_allocated_width() - 1.0, get_allocated_height() - 1.0};
  roundedRectangle(cr->cobj(), area, kRadius);
  setSourceArgb(cr->cobj(), colors.surfaceContainerHigh, 1.0);
  // Keeps the path, so the outline follows the same rounded shape as the fill.
  cr->fill_preserve();
  setSourceArgb(cr->cobj(), colors.outlineVariant, 0.6);
  cr->set_line_width(1);
  cr->stroke();
  return Gtk::Box::on_draw(cr);
}

}  // namespace vessa::ui
