#pragma once

#include <gtkmm/box.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/discovery/agent_session_ref.h"
#include "domain/session_catalog/session_catalog_entry.h"
#include "state/kit/kit_paint.h"
#include "state/terminal/open_tabs.h"
#include "theme/app_theme.h"
#include "ui/private_gdk_display.h"

namespace vessa::test {

// The host and project of the placeholders' agent tabs.
inline constexpr char kAttachHost[] = "box";
inline constexpr char kAttachPath[] = "/w/app";

inline AgentSessionRef claudeSession(std::string id, std::optional<std::string> title) {
  AgentSessionRef ref;
  ref.agent = AgentKind::claude;
  ref.id = std::move(id);
  ref.title = std::move(title);
  ref.filePath = "/home/u/.claude/projects/app/" + ref.id + ".jsonl";
  return ref;
}

// The tab of `session` in the project, its terminal held by `controller`,
// with the session that now holds its live terminal, if any.
inline std::shared_ptr<const OpenTab> agentTabOf(std::shared_ptr<TerminalSessionController> controller,
                                                 const AgentSessionRef& session,
                                                 std::optional<AgentSessionRef> owner = std::nullopt,
                                                 std::optional<std::string> ownerTmuxName = std::nullopt,
                                                 std::optional<std::string> path = std::string(kAttachPath)) {
  auto tab = std::make_shared<OpenTab>();
  tab->id = std::string(kAttachHost) + "/agent:claude:" + session.id;
  tab->hostId = kAttachHost;
  tab->title = session.title.value_or(session.id);
  tab->controller = std::move(controller);
  tab->projectId = "p1";
  tab->sessionKind = "agent";
  tab->sessionId = session.id;
  tab->path = std::move(path);
  tab->agentSession = session;
  tab->liveTerminalOwner = std::move(owner);
  tab->liveTerminalSessionName = std::move(ownerTmuxName);
  return tab;
}

// The host's session catalog listing `session` in the project, none of it in
// tmux: what a refresh stores when the agent does not run in a terminal.
inline std::vector<SessionCatalogEntry> catalogWithoutTmux(const AgentSessionRef& session) {
  return {{.projectPath = kAttachPath, .ref = session, .mtimeMs = 1, .size = 10}};
}

// The attach views on the theme's surface in a window of their own, a
// column as wide as the detail pane's narrowest, on the run's display or on
// a private one (for pictures).
class AttachViewWindow {
 public:
  static constexpr int kWidth = 360;

  explicit AttachViewWindow(AppTheme theme, const PrivateGdkDisplay* display = nullptr, int height = 260)
      : theme_(std::make_shared<AppTheme>(std::move(theme))), surface_(theme_) {
    if (display != nullptr) display->take(window_);
    window_.set_default_size(kWidth, height);
    window_.add(surface_);
    surface_.show();
  }
  ~AttachViewWindow() {
    for (auto* child : surface_.get_children()) surface_.remove(*child);
  }

  std::function<AppTheme()> theme() const {
    return [theme = theme_] { return *theme; };
  }
  Gtk::Window& window() { return window_; }
  // Lays `view` at the top of the column, where the detail pane puts the
  // banner; `fill` gives it the rest of the height, as the placeholder has.
  void show(Gtk::Widget& view, bool fill = false) {
    surface_.pack_start(view, fill ? Gtk::PACK_EXPAND_WIDGET : Gtk::PACK_SHRINK);
    if (!fill) surface_.pack_start(*Gtk::make_managed<Gtk::Box>(), Gtk::PACK_EXPAND_WIDGET);
    window_.show_all();
  }

 private:
  // What the frame lays the detail pane on.
  class Surface : public Gtk::Box {
   public:
    explicit Surface(std::shared_ptr<const AppTheme> theme)
        : Gtk::Box(Gtk::ORIENTATION_VERTICAL), theme_(std::move(theme)) {
      set_app_paintable(true);
    }

   protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
      setSourceArgb(cr->cobj(), theme_->colorScheme.surface);
      cr->paint();
      return Gtk::Box::on_draw(cr);
    }

   private:
    std::shared_ptr<const AppTheme> theme_;
  };

  std::shared_ptr<AppTheme> theme_;
  Gtk::Window window_;
  Surface surface_;
};

}  // namespace vessa::test
