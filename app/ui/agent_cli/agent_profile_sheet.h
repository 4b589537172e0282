#pragma once

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/entry.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "state/agent_cli/agent_profile_sheet_model.h"
#include "theme/app_theme.h"

namespace vessa::ui {

struct FrameContext;
class AppActionButton;
class AppSegmentedControl;
struct AppSegmentedSegment;

// Lets the user pick the profile new sessions of `kind` start with on the
// host, or add one. `onChosen` hears the picked id (empty: the CLI's own
// configuration). Completes with the added profile, if one was; then, while
// `callerMounted` holds, a bar says how to sign in with it.
Task<std::optional<AgentCliProfile>> showAgentCliProfileSheet(FrameContext& context, AgentCliKind kind,
                                                              std::string hostId,
                                                              std::function<void(const std::string&)> onChosen,
                                                              std::string currentProfileId,
                                                              std::function<bool()> callerMounted = {});

// The sheet's content: the segments and the line under them.
class AgentProfileSheetBody : public Gtk::Box {
 public:
  // `added` receives the profile the body closed its route for.
  AgentProfileSheetBody(std::shared_ptr<AgentProfileSheetModel> model, std::string currentProfileId,
                        std::function<void(const std::string&)> onChosen, std::function<AppTheme()> theme,
                        std::function<void(AgentCliProfile)> added);
  ~AgentProfileSheetBody() override;

  AppSegmentedControl& segments() { return *segments_; }
  Gtk::Entry& field() { return field_; }
  AppActionButton& confirm() { return *confirm_; }
  Gtk::Label& errorLine() { return error_; }

 private:
  void rebuildSegments();
  std::vector<AppSegmentedSegment> segmentsOf(const std::vector<AgentProfileSegmentItem>& items);
  void refresh();
  void choose(const std::string& value);
  void submit();
  Gtk::Widget* fieldSegment();

  std::shared_ptr<AgentProfileSheetModel> model_;
  std::string currentProfileId_;
  std::function<void(const std::string&)> onChosen_;
  std::function<AppTheme()> theme_;
  std::function<void(AgentCliProfile)> added_;
  std::vector<AgentProfileSegmentItem> shownSegments_;
  Gtk::ScrolledWindow scroller_;
  AppSegmentedControl* segments_ = nullptr;
  Gtk::Box fieldRow_{Gtk::ORIENTATION_HORIZONTAL, 2};
  Gtk::Entry field_;
  AppActionButton* confirm_ = nullptr;
  Gtk::Label error_;
  WeakRefFactory<AgentProfileSheetBody> weak_{this};
};

// The drop-down arrow after a launcher chip's name.
class AgentProfileCaret : public Gtk::EventBox {
 public:
  AgentProfileCaret(Argb color, std::function<void()> onTap, std::string key = "new-session-profile-caret");

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  Argb color_;
};

// A non-default profile's label on a session card or the usage footer.
class AgentProfileTag : public Gtk::DrawingArea {
 public:
  AgentProfileTag(std::string label, std::function<AppTheme()> theme);

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  std::string label_;
  std::function<AppTheme()> theme_;
};

}  // namespace vessa::ui
