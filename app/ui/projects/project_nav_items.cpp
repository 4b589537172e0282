#include "ui/projects/project_nav_items.h"

#include <glibmm/main.h>

#include <algorithm>

#include "domain/projects/project_nav_order.h"
#include "l10n/gen/app_localizations.h"
#include "state/session_list/project_nav_providers.h"
#include "ui/diagnostics/startup_paints.h"
#include "ui/kit_input/activation_keys.h"

namespace vessa::ui {

// An unknown host gives no label at all, which a caller can tell apart from a label that is empty.
std::optional<std::string> ProjectNavContext::hostLabelOf(const std::string& hostId) const {
  const auto found = inputs.hostLabels.find(hostId);
  if (found == inputs.hostLabels.end()) return std::nullopt;
  return found->second;
}

AccessibleStandIn::AccessibleStandIn() : Glib::ObjectBase("AccessibleStandIn") {
  set_has_window(false);
  get_accessible()->set_role(Atk::ROLE_LABEL);
}

ProjectNavTileView::ProjectNavTileView(ProjectNavContext& context, std::string projectId)
    : Glib::ObjectBase("ProjectNavTileView"), context_(context), projectId_(std::move(projectId)) {
  set_visible_window(false);
  set_can_focus(true);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::ENTER_NOTIFY_MASK | Gdk::LEAVE_NOTIFY_MASK |
             Gdk::KEY_PRESS_MASK);
  add(standIns_);
  pinMark_.get_accessible()->set_name(std::string(context_.texts->navPinned()));
  longPress_ = Gtk::GestureLongPress::create(*this);
  // Ahead of the tile's own press handler, which takes the press: else the
  // gesture never hears it and a held press opens nothing.
  longPress_->set_propagation_phase(Gtk::PHASE_CAPTURE);
  // Ends the press before the release arrives, so on_button_release_event() finds `pressed_` false
  // and a hold does not select the project as well.
  longPress_->signal_pressed().connect([this](double, double) {
    longPressed_ = true;
    pressed_ = false;
    openActions();
  });
  // The widget's key bindings raise it for the context-menu key and Shift+F10.
  signal_popup_menu().connect([this] {
    openActions();
    return true;
  });
  follow();
}

ProjectNavTileView::~ProjectNavTileView() = default;

// The listeners ignore the values they are handed and run a full refresh(), which reads everything
// again, so the order of the notices does not matter. Host availability is followed separately,
// because the host is known only once the entry has been read.
void ProjectNavTileView::follow() {
  auto& container = context_.container;
  entry_ = container.listen(projectNavEntryProvider(projectId_), [this](const auto&, const auto&) { refresh(); });
  selected_ = container.listen(projectNavSelectedProvider(projectId_), [this](const auto&, const auto&) { refresh(); });
  nameShared_ = container.listen(projectNavNameSharedAcrossHostsProvider(projectId_),
                                 [this](const auto&, const auto&) { refresh(); });
  refresh();
}

void ProjectNavTileView::followHost(const std::string& hostId) {
  // This runs on every refresh() that finds the project, so an open subscription to the same host
  // is left alone. The isOpen() test covers the first call, when there is none yet; for a new host
  // the assignment below replaces the old one.
  if (availability_.isOpen() && hostId == followedHost_) return;
  followedHost_ = hostId;
  availability_ = context_.container.listen(projectHostAvailabilityProvider(hostId),
                                            [this](const auto&, const auto&) { refresh(); });
}

void ProjectNavTileView::refresh() {
  auto& container = context_.container;
  const auto entry = container.read(projectNavEntryProvider(projectId_));
  const auto before = tile_;
  // The project may be gone while its tile still stands. With `project_` reset, heightFor()
  // answers 0, on_draw() paints nothing, and selecting or asking for actions has no effect.
  if (!*entry) {
    project_.reset();
    tile_ = ProjectNavTile{};
  } else {
    project_ = (*entry)->config;
    followHost(project_->hostId);
    tile_ = projectNavTile(*context_.texts, *project_, context_.hostLabelOf(project_->hostId),
                           *container.read(projectHostAvailabilityProvider(project_->hostId)),
                           *container.read(projectNavNameSharedAcrossHostsProvider(projectId_)),
                           *container.read(projectNavSelectedProvider(projectId_)), context_.inputs.profileSelected,
                           hostNameRepeats(context_.inputs.hostLabels, project_->hostId));
  }
  auto accessible = get_accessible();
  accessible->set_name(tile_.title);
  accessible->set_description(tile_.availabilityLabel);
  hostLine_.get_accessible()->set_name(tile_.hostLineLabel);
  placeStandIns();
  if (tile_ == before) return;
  queue_resize();
  queue_draw();
}

// The marks the painter draws stand in the tree only while they show.
void ProjectNavTileView::placeStandIns() {
  const int width = std::max(1, get_allocated_width());
  const auto layout = layoutProjectNavTile(tile_, width, context_.theme().fontFamily);
  const std::pair<AccessibleStandIn*, const std::optional<KitRect>*> marks[] = {{&pinMark_, &layout.pin},
                                                                               {&hostLine_, &layout.hostLine}};
  for (const auto& [mark, rect] : marks) {
    const bool placed = mark->get_parent() != nullptr;
    if (!rect->has_value()) {
      if (placed) standIns_.remove(*mark);
      continue;
    }
    const auto& area = **rect;
    if (!placed) {
      // Only a child without a parent can be put; one already placed is moved instead. Coordinates
      // lose their fraction, so 12.7 becomes 12.
      standIns_.put(*mark, static_cast<int>(area.x), static_cast<int>(area.y));
      mark->show();
    } else {
      standIns_.move(*mark, static_cast<int>(area.x), static_cast<int>(area.y));
    }
    mark->set_size_request(static_cast<int>(area.width), static_cast<int>(area.height));
  }
}

int ProjectNavTileView::heightFor(int width) const {
  if (!project_) return 0;
  return static_cast<int>(layoutProjectNavTile(tile_, width, context_.theme().fontFamily).height);
}

Gtk::SizeRequestMode ProjectNavTileView::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

void ProjectNavTileView::get_preferred_width_vfunc(int& minimum, int& natural) const {
  // A minimum of 0 lets the parent make the tile narrower than its natural width.
  minimum = 0;
  natural = static_cast<int>(kProjectNavWideTile);
}

void ProjectNavTileView::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  minimum = natural = heightFor(width);
}

void ProjectNavTileView::get_preferred_height_vfunc(int& minimum, int& natural) const {
  // With no width to go by, the height is worked out for the natural width.
  minimum = natural = heightFor(static_cast<int>(kProjectNavWideTile));
}

void ProjectNavTileView::on_size_allocate(Gtk::Allocation& allocation) {
  // Compared before the base class runs, since after that the allocated width is already the new
  // one.
  const bool resized = allocation.get_width() != get_allocated_width();
  Gtk::EventBox::on_size_allocate(allocation);
  // Moved after this allocation: a stand-in moved inside it would queue
  // another.
  if (resized) {
    // track_obj ties the pending call to this view, so it is dropped if the tile is destroyed
    // before the loop is idle.
    Glib::signal_idle().connect_once(sigc::track_obj([this] { placeStandIns(); }, *this));
  }
}

bool ProjectNavTileView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (!project_) return true;
  // Noted only past the check above, so a tile without a project does not count as a paint of the
  // rail.
  noteStartupPaint(StartupScreen::rail);
  const ProjectNavPaintState state{hovered_, has_visible_focus(), pressed_};
  paintProjectNavTile(cr->cobj(), tile_, state, get_allocated_width(), context_.theme());
  return true;
}

// Does nothing without a project or a callback, so the key and pointer handlers need no check of
// their own; openActions() keeps the same rule.
void ProjectNavTileView::select() {
  if (project_ && context_.callbacks.select) context_.callbacks.select(*project_);
}

void ProjectNavTileView::openActions() {
  if (project_ && context_.openActions) context_.openActions(*project_);
}

bool ProjectNavTileView::on_key_press_event(GdkEventKey* event) {
  if (isActivationKey(event->keyval)) {
    select();
    return true;
  }
  // The widget's own bindings turn the context-menu key and Shift+F10 into
  // popup-menu.
  return Gtk::EventBox::on_key_press_event(event);
}

bool ProjectNavTileView::on_button_press_event(GdkEventButton* event) {
  // The extra event of a double click is taken without starting another press.
  if (event->type != GDK_BUTTON_PRESS) return true;
  if (event->button == GDK_BUTTON_SECONDARY) {
    openActions();
    return true;
  }
  if (event->button != GDK_BUTTON_PRIMARY) return false;
  grab_focus();
  pressed_ = true;
  longPressed_ = false;
  queue_draw();
  return true;
}

bool ProjectNavTileView::on_button_release_event(GdkEventButton* event) {
  if (event->button != GDK_BUTTON_PRIMARY || !pressed_) return false;
  pressed_ = false;
  queue_draw();
  // The release still arrives here when the pointer has left the tile during the press; only one
  // inside selects.
  const bool inside =
      event->x >= 0 && event->y >= 0 && event->x < get_allocated_width() && event->y < get_allocated_height();
  if (inside && !longPressed_) select();
  return true;
}

bool ProjectNavTileView::on_enter_notify_event(GdkEventCrossing* event) {
  hovered_ = true;
  queue_draw();
  return Gtk::EventBox::on_enter_notify_event(event);
}

bool ProjectNavTileView::on_leave_notify_event(GdkEventCrossing* event) {
  hovered_ = false;
  queue_draw();
  return Gtk::EventBox::on_leave_notify_event(event);
}

// The focus state is part of what on_draw() paints, so gaining or losing it needs a redraw.
bool ProjectNavTileView::on_focus_in_event(GdkEventFocus* event) {
  queue_draw();
  return Gtk::EventBox::on_focus_in_event(event);
}

bool ProjectNavTileView::on_focus_out_event(GdkEventFocus* event) {
  queue_draw();
  return Gtk::EventBox::on_focus_out_event(event);
}

ProjectNavButtonView::ProjectNavButtonView(ProjectNavContext& context, ProjectNavItemKind kind)
    : Glib::ObjectBase("ProjectNavButtonView"), context_(context), kind_(kind) {
  set_can_focus(true);
  set_relief(Gtk::RELIEF_NONE);
  // Must be set before refresh(), which takes the sign-in title from it.
  signIn_ = projectNavSignInTile(*context_.texts);
  refresh();
}

void ProjectNavButtonView::refresh() {
  const auto& texts = *context_.texts;
  const auto before = button_;
  switch (kind_) {
    case ProjectNavItemKind::addProject: button_ = projectNavAddProjectButton(texts); break;
    case ProjectNavItemKind::profile: button_ = projectNavProfileButton(texts, context_.inputs.profileSelected); break;
    // Serves the sign-in kind, which is painted from `signIn_`; here `button_` only carries the
    // title for the accessible name.
    default: button_ = ProjectNavButton{signIn_.title};
  }
  get_accessible()->set_name(button_.label);
  if (button_.tooltip) {
    set_tooltip_text(*button_.tooltip);
  } else {
    // Turns off a tooltip left from an earlier state, which would otherwise stay.
    set_has_tooltip(false);
  }
  if (!(button_ == before)) queue_draw();
}

int ProjectNavButtonView::heightFor(int width) const {
  const auto& font = context_.theme().fontFamily;
  // The kind picks the same description here as in on_draw(), so the height asked for belongs to
  // what is painted. A new special case has to go into both.
  if (kind_ == ProjectNavItemKind::signIn) return static_cast<int>(projectNavSignInTileHeight(signIn_, width, font));
  return static_cast<int>(projectNavButtonHeight(button_, width, font));
}

Gtk::SizeRequestMode ProjectNavButtonView::get_request_mode_vfunc() const {
  return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH;
}

void ProjectNavButtonView::get_preferred_width_vfunc(int& minimum, int& natural) const {
  minimum = 0;
  natural = 90;
}

void ProjectNavButtonView::get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const {
  minimum = natural = heightFor(width);
}

void ProjectNavButtonView::get_preferred_height_vfunc(int& minimum, int& natural) const {
  // The same 90 as the natural width, so the two requests describe one shape.
  minimum = natural = heightFor(90);
}

// Gtk::Button keeps these flags itself, so unlike the tile this view tracks no hover or press of
// its own.
ProjectNavPaintState ProjectNavButtonView::paintState() const {
  const auto flags = get_state_flags();
  return {(flags & Gtk::STATE_FLAG_PRELIGHT) != 0, has_visible_focus(), (flags & Gtk::STATE_FLAG_ACTIVE) != 0};
}

bool ProjectNavButtonView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const auto theme = context_.theme();
  if (kind_ == ProjectNavItemKind::signIn) {
    paintProjectNavSignInTile(cr->cobj(), signIn_, paintState(), get_allocated_width(), theme);
  } else {
    paintProjectNavButton(cr->cobj(), button_, paintState(), get_allocated_width(), theme);
  }
  // The base handler is not called, so the stock button's frame and label are not drawn.
  return true;
}

// Gtk::Button raises this for pointer and keyboard alike, so the view needs no key handler.
void ProjectNavButtonView::on_clicked() {
  const auto& callbacks = context_.callbacks;
  if (kind_ == ProjectNavItemKind::addProject) {
    if (callbacks.addProject) callbacks.addProject();
  } else if (callbacks.profile) {
    // The sign-in tile opens the profile too, where signing in starts.
    callbacks.profile();
  }
}

ProjectNavDividerView::ProjectNavDividerView(ProjectNavContext& context)
    : Glib::ObjectBase("ProjectNavDividerView"), context_(context) {
  // A width of -1 leaves the width to the parent; only the height is fixed.
  set_size_request(-1, static_cast<int>(kProjectNavDividerHeight));
  get_accessible()->set_role(Atk::ROLE_SEPARATOR);
}

bool ProjectNavDividerView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  paintProjectNavDivider(cr->cobj(), get_allocated_width(), context_.theme());
  return true;
}

}  // namespace vessa::ui
