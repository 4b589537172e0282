#pragma once

#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/fixed.h>
#include <gtkmm/gesturelongpress.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/providers/provider_container.h"
#include "domain/hosts/host_availability.h"
#include "domain/projects/project_config.h"
#include "domain/projects/project_nav_order.h"
#include "state/projects/project_nav_painter.h"
#include "theme/app_theme.h"

namespace vessa {
class AppLocalizations;
}

namespace vessa::ui {

// What the frame does with the rail's answers.
struct ProjectNavCallbacks {
  std::function<void(const ProjectConfig&)> select;
  std::function<void(const ProjectConfig&)> togglePin;
  std::function<void(const ProjectConfig&)> toggleGeneralSlot;
  std::function<void(const ProjectConfig&)> remove;
  std::function<void()> addProject;
  // Opens or closes the profile pane.
  std::function<void()> profile;
};

// What the frame tells the rail.
struct ProjectNavInputs {
  ProjectNavOrder order;
  std::optional<std::string> selectedId;
  // Host id to label ("Build box (a1b2)").
  std::map<std::string, std::string> hostLabels;
  bool profileSelected = false;
  bool signedOut = false;

  bool operator==(const ProjectNavInputs&) const = default;
};

// What every item of one rail shares; owned by the rail, which outlives its
// items.
struct ProjectNavContext {
  ProviderContainer& container;
  std::shared_ptr<const AppLocalizations> texts;
  std::function<AppTheme()> theme;
  ProjectNavCallbacks callbacks;
  ProjectNavInputs inputs;
  std::function<void(const ProjectConfig&)> openActions;

  std::optional<std::string> hostLabelOf(const std::string& hostId) const;
};

// An item that draws from the rail's inputs and is told when they change.
class ProjectNavItemView {
 public:
  virtual ~ProjectNavItemView() = default;
  virtual void refresh() = 0;
};

// Stands where the painter draws a mark or a line of text, so that assistive
// technology reads it; it draws nothing itself.
class AccessibleStandIn : public Gtk::Widget {
 public:
  AccessibleStandIn();

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>&) override { return false; }
};

// One project of the rail, following its project through the per-tile
// providers. Takes the focus; Enter or a tap selects; the context-menu key,
// Shift+F10, a secondary click or a long press opens the project's actions.
// Its accessible name is the title, its description the host's availability.
class ProjectNavTileView : public Gtk::EventBox, public ProjectNavItemView {
 public:
  ProjectNavTileView(ProjectNavContext& context, std::string projectId);
  ~ProjectNavTileView() override;

  void refresh() override;
  const std::string& projectId() const { return projectId_; }
  const ProjectNavTile& tile() const { return tile_; }
  // None while the project is unknown (the tile is then empty).
  const std::optional<ProjectConfig>& project() const { return project_; }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_key_press_event(GdkEventKey* event) override;
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_enter_notify_event(GdkEventCrossing* event) override;
  bool on_leave_notify_event(GdkEventCrossing* event) override;
  bool on_focus_in_event(GdkEventFocus* event) override;
  bool on_focus_out_event(GdkEventFocus* event) override;

 private:
  void follow();
  void followHost(const std::string& hostId);
  void select();
  void openActions();
  void placeStandIns();
  int heightFor(int width) const;

  ProjectNavContext& context_;
  std::string projectId_;
  std::optional<ProjectConfig> project_;
  ProjectNavTile tile_;
  std::string followedHost_;
  ProviderSubscription entry_, selected_, nameShared_, availability_;
  bool hovered_ = false;
  bool pressed_ = false;
  bool longPressed_ = false;
  Glib::RefPtr<Gtk::GestureLongPress> longPress_;
  Gtk::Fixed standIns_;
  AccessibleStandIn pinMark_;
  AccessibleStandIn hostLine_;
};

// A painted button of the rail: the sign-in tile, add project, profile.
class ProjectNavButtonView : public Gtk::Button, public ProjectNavItemView {
 public:
  ProjectNavButtonView(ProjectNavContext& context, ProjectNavItemKind kind);

  void refresh() override;
  ProjectNavItemKind kind() const { return kind_; }
  // The profile button's form, for the others their own.
  const ProjectNavButton& button() const { return button_; }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_clicked() override;

 private:
  int heightFor(int width) const;
  ProjectNavPaintState paintState() const;

  ProjectNavContext& context_;
  ProjectNavItemKind kind_;
  ProjectNavButton button_;
  ProjectNavSignInTile signIn_;
};

class ProjectNavDividerView : public Gtk::DrawingArea {
 public:
  explicit ProjectNavDividerView(ProjectNavContext& context);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  ProjectNavContext& context_;
};

}  // namespace vessa::ui
