#pragma once

// The detail pane of a new session: the agent chips, the prompt and its
// pills, the provider keys and the agent CLI card, the project's ideas, or,
// for a terminal-first device, a live shell that becomes a terminal tab or
// starts the agent. Its decisions are NewSessionLauncherPaneModel's; this
// view holds the widgets and moves the shared ones (setup area, chips,
// composer) between the two layouts, so typing survives a switch.

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/revealer.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textbuffer.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/memory/weak_ref.h"
#include "core/providers/listenable.h"
#include "domain/agent_cli/agent_cli_profile.h"
#include "domain/projects/project_entry.h"
#include "state/launcher/launcher_context_pills.h"
#include "state/launcher/provider_key_cards.h"
#include "state/launcher/session_kind_chips_model.h"
#include "state/launcher_pane/launcher_pane_model.h"
#include "ui/composer/text_buffer_field.h"
#include "ui/kit/frame_context.h"
#include "ui/launcher/session_kind_chips.h"

namespace vessa::ui {

class AgentBootstrapCard;
class AgentComposer;
class ComposerDraftConflictHint;
class IdeasStrip;
class ProviderLaunchFields;
class ScreenAccessPill;
class SessionKindChips;
class TerminalScreen;
class UserBubble;

class NewSessionLauncherPane : public Gtk::Box {
 public:
  // `context` (its container and overlay) outlives the pane.
  NewSessionLauncherPane(FrameContext context, ProjectEntry entry);
  ~NewSessionLauncherPane() override;

  // The pane given another project keeps its state; the model moves the
  // draft and terminal over.
  void setEntry(ProjectEntry entry);

  NewSessionLauncherPaneModel& model() { return *model_; }
  // Told each time a launch from the pane is over, failed or not.
  void setOnLaunchEnded(std::function<void()> onEnded) { onLaunchEnded_ = std::move(onEnded); }
  LauncherPaneLayout shownLayout() const { return shown_; }
  const Glib::RefPtr<Gtk::TextBuffer>& prompt() const { return buffer_; }
  // Parts while they exist, for checks.
  SessionKindChips* chips() const { return chips_.get(); }
  AgentComposer* composer() const { return composer_.get(); }
  IdeasStrip* ideasStrip() const { return ideas_; }
  TerminalScreen* draftScreen() const { return screen_.get(); }
  Gtk::Widget* ideaLink() const { return ideaLink_; }
  const std::vector<Gtk::Widget*>& pills() const { return pillViews_; }
  ScreenAccessPill* screenAccessPill() const { return screenPill_; }

 protected:
  void on_map() override;
  void on_unmap() override;

 private:
  void refresh();
  // What follows the prompt alone: the composer's send and the idea link.
  void refreshPrompt();
  void place(LauncherPaneLayout layout);
  void buildComposerFirst();
  void buildTerminalFirst();
  void buildReaching();
  void refreshSetup();
  void refreshChips();
  void refreshComposer();
  void refreshPills();
  // The host's "Screen" pill at the end of the context row; its sheet
  // stores the host's default for new sessions.
  void refreshScreenPill();
  void refreshIdeaLink();
  void refreshTerminal();
  void bridgeKeyFields();
  void buildComposerColumn();
  Gtk::Widget* buildContextRow(Gtk::Widget* escButton);
  SessionKindChipsInputs chipInputs() const;
  SessionKindChipsTrailing chipTrailing();
  std::optional<std::string> profileLabel(AgentCliKind kind, const std::string& profileId) const;
  std::vector<LauncherContextPill> contextPills() const;
  void saveKey(ProviderKeyFields& fields);
  void launch();
  std::function<bool()> stillShown() const;
  void detach(Gtk::Widget& widget);

  FrameContext context_;
  std::shared_ptr<const AppLocalizations> texts_;
  Glib::RefPtr<Gtk::TextBuffer> buffer_;
  TextBufferField field_;
  ChangeCounter dismissRequests_;
  ChangeCounter stripFocus_;
  std::unique_ptr<NewSessionLauncherPaneModel> model_;
  ProviderKeyFields zaiKey_;
  ProviderKeyFields deepseekKey_;
  ListenerRegistration zaiKeyListener_;
  ListenerRegistration deepseekKeyListener_;
  ListenerRegistration quickStartListener_;
  ListenerRegistration previewListener_;
  ProviderSubscription profilesSubscription_;
  std::optional<std::string> profilesHost_;
  ProviderSubscription optionsSubscription_;
  std::optional<std::string> optionsHost_;
  LauncherPaneLayout shown_ = LauncherPaneLayout::loading;
  std::function<void()> onLaunchEnded_;
  bool wasLaunching_ = false;
  bool refreshing_ = false;
  bool refreshAgain_ = false;

  // One of these is the pane's child at a time.
  std::unique_ptr<Gtk::Box> loading_;
  std::unique_ptr<Gtk::Box> reaching_;
  std::optional<std::string> reachingPrompt_;
  std::unique_ptr<Gtk::Box> composerFirst_;
  std::unique_ptr<Gtk::Box> terminalFirst_;
  // Slots of the composer-first layout.
  IdeasStrip* ideas_ = nullptr;
  std::string ideasProject_;
  Gtk::Box* setupColumn_ = nullptr;
  Gtk::Box* ideaLinkSlot_ = nullptr;
  Gtk::Widget* ideaLink_ = nullptr;
  std::optional<LauncherIdeaLink> ideaLinkShown_;
  Gtk::Box* composerSlot_ = nullptr;
  // Slots of the terminal-first layout.
  Gtk::Box* terminalSlot_ = nullptr;
  Gtk::Widget* terminalSpinner_ = nullptr;
  Gtk::Revealer* quickStart_ = nullptr;
  Gtk::Box* quickStartColumn_ = nullptr;
  std::unique_ptr<TerminalScreen> screen_;
  std::shared_ptr<const OpenTab> screenTab_;

  // Shared between the layouts.
  std::unique_ptr<Gtk::Box> setup_;
  std::unique_ptr<AgentBootstrapCard> card_;
  std::unique_ptr<ProviderLaunchFields> zaiFields_;
  std::unique_ptr<ProviderLaunchFields> deepseekFields_;
  std::unique_ptr<SessionKindChips> chips_;
  std::unique_ptr<Gtk::Box> composerColumn_;
  std::unique_ptr<ComposerDraftConflictHint> conflictHint_;
  std::unique_ptr<AgentComposer> composer_;
  std::string composerDraftKey_;
  // What the composer was last given.
  struct ComposerInputs {
    bool busy = false;
    std::string hint;
    bool allowEmptySend = false;
    bool sends = false;
    bool operator==(const ComposerInputs&) const = default;
  };
  std::optional<ComposerInputs> composerInputs_;
  Gtk::Box* contextRow_ = nullptr;
  std::vector<LauncherContextPill> pillsShown_;
  std::vector<Gtk::Widget*> pillViews_;
  ScreenAccessPill* screenPill_ = nullptr;
  ProviderSubscription screenStatusSubscription_;
  ProviderSubscription screenDefaultsSubscription_;
  std::optional<std::string> screenHost_;
  Gtk::Widget* escButton_ = nullptr;
  sigc::connection textChanged_;
  WeakRefFactory<NewSessionLauncherPane> weak_{this};
};

}  // namespace vessa::ui
