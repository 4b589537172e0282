#pragma once

// The new-session launcher pane without its views: what the host lets a
// launch do (provider keys, Pi flavours, the agent CLI's readiness), the
// launch and its failure, the draft terminal, and the prompt with its
// cross-device draft and ideas. The pane's choices are not kept here: they
// are the launch defaults, read on demand and changed through their
// notifier. Main loop only; the view owns the model and destroys it when the
// pane goes away, so "still shown" is "still alive".

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "core/providers/listenable.h"
#include "core/providers/provider_container.h"
#include "domain/agent_cli/agent_brand.h"
#include "domain/agent_control/model_catalog_snapshot.h"
#include "domain/launcher/new_session_defaults.h"
#include "domain/launcher/provider_env_files.h"
#include "domain/projects/project_entry.h"
#include "state/agent_control/model_catalog.h"
#include "state/composer/attachments/composer_attachments.h"
#include "state/composer/chat_composer_controller.h"
#include "state/launcher/new_session_reaching.h"

namespace vessa {

class AppLocalizations;
class ComposerDraftStore;
class ConnectionManager;
class HostConnection;
class IdeasStore;
class NewSessionReturnNotifier;
class SshHandle;
class TerminalSessionController;
struct IdeaRow;
struct OpenTab;

// The catalogue of a brand on a host as the pane shows it, so the pane hears
// when it changes.
extern const ProviderFamily<Provider<const ModelCatalogSnapshot>, ModelCatalogKey> launcherCatalogProvider;

// What the view lends the model.
struct LauncherPaneHooks {
  // Runs a step once the current frame is drawn.
  std::function<void(std::function<void()>)> afterFrame;
  // Something the view draws changed.
  std::function<void()> changed;
  // Only the prompt changed, and with it what follows it: whether the pane
  // can launch and the idea link. `changed` when unset.
  std::function<void()> promptChanged;
  // Puts text on the system clipboard.
  std::function<void(const std::string&)> copyToClipboard;
};

enum class LauncherPaneLayout {
  // The device copy of the defaults is not read yet: a spinner only.
  loading,
  // A launch of this draft is under way: the in-progress view alone.
  reaching,
  terminalFirst,
  composerFirst,
};

// The idea link under the ideas strip.
enum class LauncherIdeaLink { none, saveAsIdea, doneEditing };

class NewSessionLauncherPaneModel {
 public:
  // `container` and `prompt` outlive the model; the view reports every
  // change of the prompt's text through onPromptChanged.
  NewSessionLauncherPaneModel(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                              ProjectEntry entry, ComposerTextField& prompt, LauncherPaneHooks hooks);
  // Flushes the draft, ends its lease and kills the draft terminal's session
  // unless it became a terminal tab.
  ~NewSessionLauncherPaneModel();
  NewSessionLauncherPaneModel(const NewSessionLauncherPaneModel&) = delete;
  NewSessionLauncherPaneModel& operator=(const NewSessionLauncherPaneModel&) = delete;

  // Another project id or host id releases the old draft and terminal and
  // restores the new project's draft; the probes' answers are kept.
  void setEntry(ProjectEntry entry);
  const ProjectEntry& entry() const { return entry_; }

  // State.
  bool defaultsLoaded() const { return defaultsLoaded_; }
  std::optional<bool> zaiKeyPresent() const { return zaiKeyPresent_; }
  bool zaiKeySaving() const { return zaiKeySaving_; }
  std::optional<bool> deepseekKeyPresent() const { return deepseekKeyPresent_; }
  bool deepseekKeySaving() const { return deepseekKeySaving_; }
  // For the key cards, which write the key files.
  void setZaiKeySaving(bool saving);
  void setDeepseekKeySaving(bool saving);
  void setZaiKeyPresent(bool present);
  void setDeepseekKeyPresent(bool present);
  bool launching() const { return launching_; }
  bool bootstrapBlocking() const { return bootstrapBlocking_; }
  bool bootstrapPending() const { return bootstrapPending_; }
  const std::optional<PiFlavors>& installedPiFlavors() const { return installedPiFlavors_; }
  ComposerAttachments& attachments() { return attachments_; }
  // Raised to ask the composer to take the focus.
  ValueNotifier<std::int64_t>& focusRequests() { return focusRequests_; }
  // The session-name and custom-command texts of the defaults.
  const std::string& nameText() const { return nameText_; }
  const std::string& commandText() const { return commandText_; }
  void setNameText(std::string text) { nameText_ = std::move(text); }
  void setCommandText(std::string text) { commandText_ = std::move(text); }
  const std::string& newSessionId() const { return newSessionId_; }
  const std::string& piSessionId() const { return piSessionId_; }
  // The draft terminal; none until it has started.
  const std::shared_ptr<TerminalSessionController>& draftTerminal() const { return draftTerminal_; }
  const std::shared_ptr<const OpenTab>& draftTab() const { return draftTab_; }
  const std::optional<std::string>& draftSessionName() const { return draftSessionName_; }
  const std::string& draftInput() const { return draftInput_; }
  bool draftCommitted() const { return draftCommitted_; }
  bool draftStarting() const { return draftStarting_; }
  bool draftPromoted() const { return draftPromoted_; }
  // Whether the chips and composer show under the draft terminal.
  ValueNotifier<bool>& quickStartVisible() { return quickStartVisible_; }
  // The command Enter in the empty draft terminal would run, without the
  // session id: the terminal's ghost text.
  ValueNotifier<std::optional<std::string>>& launchPreview() { return launchPreview_; }
  const std::string& draftKey() const { return draftKey_; }
  const std::optional<std::string>& promptBeforeIdea() const { return promptBeforeIdea_; }

  // Derived values.
  LauncherPaneLayout layout() const;
  NewSessionDefaults defaults() const;
  NewSessionKind kind() const;
  AgentBrand activeBrand() const;
  PiFlavor piFlavor() const;
  const std::string& draftSessionId() const;
  bool terminalFirst() const;
  std::string composedPrompt() const;
  bool emptyStartAllowed() const;
  bool canLaunch() const;
  bool launchEnabled() const;
  std::string composerHint() const;
  bool showComposerContext() const;
  std::optional<AgentBrand> bootstrapBrand() const;
  std::string bootstrapProfileId(AgentBrand brand) const;
  // The saved model and effort of a brand.
  std::pair<std::string, std::string> selectionFor(AgentBrand brand) const;
  // The launch of the navigation's new-session draft in this project.
  std::optional<NewSessionReaching> reachingEntry() const;
  // The creating-session idea of the project, none when it has none.
  std::optional<std::string> pendingPromotionIdeaId() const;
  LauncherIdeaLink ideaLink() const;

  // Operations.
  void mutate(const std::function<NewSessionDefaults(NewSessionDefaults)>& change);
  void applySelection(AgentBrand brand, std::string model, std::string effort);
  // The defaults a launch and the preview use.
  NewSessionDefaults snapshot() const;
  // The host's link, none when it could not be had.
  static Task<std::shared_ptr<SshHandle>> hostHandle(ProviderContainer& container, std::string hostId);
  void publishComposerHasInput(bool hasInput);

  // The launch: does nothing unless launchEnabled. Its failure reaches the
  // future only when it was not shown (the model was gone, or there was no
  // command to offer).
  Future<void> launch();
  void refreshLaunchPreview();

  // The draft terminal. Scheduled by the terminal-first layout.
  void scheduleDraftTerminal();
  // The keys typed into the draft terminal by `controller`.
  void onDraftTerminalOutput(const std::shared_ptr<TerminalSessionController>& controller, const std::string& text);

  // The prompt.
  void onPromptChanged();
  void applyComposedPrompt(const std::string& text);
  // The composer's two editing flags.
  void updateEditingLease(bool composing, bool hasFocus);
  void useIdea(const IdeaRow& idea);
  void deselectIdea();
  Future<void> saveIdea();

 private:
  void rebuild();
  void listenToProviders();
  void listenToBootstrap();
  void listenToCatalog();
  void computeReadiness();
  void reconcileSelection();
  void reconcilePiFlavor();
  void handleQuoteFocus();
  void afterFrame(std::function<void()> step);
  void redraw();
  void redrawPrompt();
  void regenerateDraftSessionIds();
  void setPendingPromotionIdea(const std::optional<IdeaRow>& idea);
  void clearPendingPromotionIdea();
  void clearPromptSilently();
  void restorePromptDraft();
  void applyRestoredPrompt(const std::string& key, const std::string& text);
  void onRemoteDraftChanged(const std::string& storageKey);
  void scheduleDraft(const std::string& text);
  void startDraftTerminal();
  void promoteDraftTerminal();
  void releaseDraftTerminal(bool kill);
  std::optional<std::string> commandPreview(const std::string& prompt, const std::string& sessionId,
                                            bool includeSessionId) const;
  bool newSessionDraftInProgress() const;
  void showLaunchFailure(const std::string& command);

  static Task<void> loadDefaults(WeakRef<NewSessionLauncherPaneModel> self, ProviderContainer& container);
  static Task<void> loadZaiKeyPresence(WeakRef<NewSessionLauncherPaneModel> self, ProviderContainer& container,
                                       std::string hostId);
  static Task<void> loadDeepseekKeyPresence(WeakRef<NewSessionLauncherPaneModel> self, ProviderContainer& container,
                                            std::string hostId);
  static Task<void> loadPiFlavors(WeakRef<NewSessionLauncherPaneModel> self, ProviderContainer& container,
                                  std::string hostId);
  static Task<void> runLaunch(WeakRef<NewSessionLauncherPaneModel> self, ProviderContainer& container);
  static Task<void> runStartDraftTerminal(WeakRef<NewSessionLauncherPaneModel> self, ProviderContainer& container,
                                          ProjectEntry entry, std::string draftName);
  static Task<void> runPromoteDraftTerminal(WeakRef<NewSessionLauncherPaneModel> self, ProviderContainer& container,
                                            std::shared_ptr<TerminalSessionController> controller,
                                            std::string draftName, ProjectEntry entry);
  static Task<void> killDraftSession(std::shared_ptr<ConnectionManager> manager, std::string hostId,
                                     std::string draftName);
  static Task<void> runSaveIdea(WeakRef<NewSessionLauncherPaneModel> self, ProviderContainer& container,
                                std::shared_ptr<const AppLocalizations> texts);

  ProviderContainer& container_;
  std::shared_ptr<const AppLocalizations> texts_;
  ProjectEntry entry_;
  ComposerTextField& prompt_;
  LauncherPaneHooks hooks_;

  bool defaultsLoaded_ = false;
  std::optional<bool> zaiKeyPresent_;
  bool zaiKeySaving_ = false;
  std::optional<bool> deepseekKeyPresent_;
  bool deepseekKeySaving_ = false;
  bool launching_ = false;
  bool bootstrapBlocking_ = false;
  bool bootstrapPending_ = false;
  std::map<AgentBrand, ModelCatalogSnapshot> reconciledCatalogs_;
  std::optional<PiFlavors> installedPiFlavors_;
  std::optional<PiFlavors> reconciledPiFlavors_;
  std::shared_ptr<NewSessionReturnNotifier> returnNotifier_;
  ValueNotifier<std::int64_t> focusRequests_{0};
  ComposerAttachments attachments_;
  std::string nameText_;
  std::string commandText_;
  std::shared_ptr<TerminalSessionController> draftTerminal_;
  std::shared_ptr<const OpenTab> draftTab_;
  std::optional<std::string> draftSessionName_;
  // The host the draft terminal was started on, for its kill.
  std::string draftHostId_;
  std::string draftInput_;
  bool draftCommitted_ = false;
  bool draftStarting_ = false;
  bool draftPromoted_ = false;
  std::string newSessionId_;
  std::string piSessionId_;
  ValueNotifier<bool> quickStartVisible_{true};
  ValueNotifier<std::optional<std::string>> launchPreview_{std::nullopt};
  std::shared_ptr<ComposerDraftStore> drafts_;
  std::shared_ptr<IdeasStore> ideas_;
  std::optional<std::string> promptBeforeIdea_;
  std::string draftKey_;
  std::string lastPromptText_;
  bool applyingText_ = false;

  StreamSubscription remoteDraftSubscription_;
  ListenerRegistration attachmentsListener_;
  std::vector<ProviderSubscription> subscriptions_;
  std::optional<AgentBrandProfileKey> bootstrapKey_;
  ProviderSubscription bootstrapSubscription_;
  std::optional<std::pair<AgentBrand, std::string>> catalogKey_;
  ProviderSubscription catalogSubscription_;
  ProviderSubscription ideaSubscription_;
  bool rebuilding_ = false;
  WeakRefFactory<NewSessionLauncherPaneModel> weak_{this};
};

}  // namespace vessa
