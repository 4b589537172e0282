#pragma once

#include <gtk/gtk.h>
#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/async/task.h"
#include "core/memory/gobject_ptr.h"
#include "core/memory/weak_ref.h"
#include "core/providers/provider_container.h"
#include "domain/agent_control/agent_inject_outcome.h"
#include "state/terminal/open_tabs.h"
#include "state/terminal_links/link_aware_terminal_controller.h"
#include "state/terminal_links/terminal_link_opening.h"
#include "state/terminal_links/terminal_view_geometry.h"
#include "theme/app_theme.h"
#include "ui/terminal/terminal_glyphs.h"
#include "ui/terminal/vte_terminal_model.h"

namespace vessa::ui {

// Where a tapped link goes. The screen's own send web addresses to the
// browser through the tab's host, paths to the project's file dock and
// commands into the agent's input line.
struct TerminalLinkOpeners {
  std::function<void(const OpenTerminalWebLink& link)> openWebLink;
  std::function<void(const OpenTerminalPath& path)> openPath;
  // Typed without Enter; resolves to the agent's answer.
  std::function<Task<AgentInjectOutcome>(const OpenTab& tab, std::string text)> pasteCommand;
};

// The view of one terminal tab: the emulator of the tab's session, sized by
// this view (so the host's pane follows the window), in the terminal face
// and the colours of the surface it sits on. The links in the text on
// screen are drawn in the link colour, hovered with the pointing hand and
// opened by a tap; a press on a link never reaches the program. A ghost
// text may be painted at the shell's cursor. A tab whose model draws nothing
// (a detached one) leaves the view empty.
class TerminalScreen : public Gtk::Box {
 public:
  TerminalScreen(ProviderContainer& container, std::function<AppTheme()> theme);
  ~TerminalScreen() override;

  // The tab to show; none empties the view. The model's view moves here
  // from any other screen that showed it.
  void showTab(std::shared_ptr<const OpenTab> tab);
  // Holds the keyboard focus while active.
  void setActive(bool active);
  // Painted faintly at the shell's cursor as a preview, never typed; none or
  // empty paints nothing.
  void setGhostText(std::optional<std::string> text);
  void setLinkOpeners(TerminalLinkOpeners openers) { openers_ = std::move(openers); }

  VteTerminalModel* model() const { return model_; }
  const LinkAwareTerminalController& links() const { return controller_; }
  // The colour links are drawn in, from the theme.
  std::uint32_t linkColor() const;

 private:
  void style();
  void takeView();
  void releaseView();
  void markLinksDirty();
  void rebuildLinks();
  void paintOver(cairo_t* cr);
  std::optional<TerminalCellPosition> cellAtRoot(double rootX, double rootY) const;
  TerminalPointerEvent pointerEventOf(const GdkEventButton& event) const;
  bool onPress(GdkEventButton* event);
  bool onRelease(GdkEventButton* event);
  bool onMotion(GdkEventMotion* event);
  bool onLeave(GdkEventCrossing* event);
  bool onGrabBroken(GdkEventGrabBroken* event);
  void showPointerShape();
  void openLink(const TerminalLink& link);
  Task<void> chooseSlashAction(TerminalLink link, std::string tabId);
  Task<void> pasteCommand(std::shared_ptr<const OpenTab> tab, std::string text);

  ProviderContainer& container_;
  std::function<AppTheme()> theme_;
  std::shared_ptr<const OpenTab> tab_;
  VteTerminalModel* model_ = nullptr;
  bool active_ = false;
  ProviderSubscription prefs_;
  TerminalLinkOpeners openers_;

  LinkAwareTerminalController controller_;
  bool linksDirty_ = true;
  guint linkRebuild_ = 0;
  // The rows the links were found in, which their glyphs are drawn from.
  VteTerminalModel::PaintedRows linkRows_;
  std::optional<std::string> ghostText_;
  TerminalGlyphs glyphs_;
  std::set<int> buttonsDown_;
  bool pasting_ = false;
  GObjectPtr<GdkCursor> handCursor_;
  GObjectPtr<GdkCursor> textCursor_;

  ListenerRegistration modelChanged_;
  std::vector<sigc::connection> viewSignals_;
  gulong scrolled_ = 0;
  GObjectPtr<GtkAdjustment> adjustment_;
  WeakRefFactory<TerminalScreen> weak_{this};
};

}  // namespace vessa::ui
