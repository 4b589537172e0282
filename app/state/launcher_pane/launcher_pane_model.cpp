/*
 * Keeps the launcher pane's state for one project and derives from it the layout, the hint and
 * whether a launch is allowed. Construction spawns the loading of the defaults and the host
 * probes, then subscribes to providers; their results lead to rebuild, which renews subscriptions,
 * recomputes readiness and asks for a redraw. Corrections to the saved choices wait until after
 * the frame. Coroutines hold a weak reference and test it after waiting, while listeners hold this
 * and depend on the destructor to drop them. Until defaultsLoaded_ is set the layout stays on
 * loading.
 */
#include "state/launcher_pane/launcher_pane_model.h"

#include <utility>
#include <variant>

#include "core/async/event_loop.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/text/text_trim.h"
#include "core/text/uuid.h"
#include "data/preferences/config_store.h"
#include "domain/agent_cli/agent_bootstrap_state.h"
#include "domain/chat/model_probe/model_selection.h"
#include "domain/composer/composer_draft.h"
#include "domain/composer/composer_text.h"
#include "l10n/gen/app_localizations.h"
#include "platform/assets.h"
#include "services/connection/host_connection.h"
#include "services/launcher/provider_env_files.h"
#include "state/agent_cli/agent_bootstrap.h"
#include "state/agent_cli/agent_bootstrap_card_model.h"
#include "state/agent_control/model_catalog.h"
#include "state/agent_sessions/session_hints.h"
#include "state/app_core/core_providers.h"
#include "state/composer/composer_draft_store.h"
#include "state/connection/connection_manager.h"
#include "state/launcher/new_session_defaults_store.h"
#include "state/launcher/new_session_return.h"
#include "state/navigation/nav_context.h"
#include "state/projects/ideas_store.h"
#include "state/settings/device_preferences.h"

namespace vessa {
namespace {

constexpr const char* kPaneLogArea = "launcher";

std::string newPiSessionId() { return uuidV7(EventLoop::current().clock().now().millisecondsSinceEpoch()); }

std::shared_ptr<const ModelCatalogSnapshot> buildShownCatalog(Ref ref, const ModelCatalogKey& key) {
  return std::make_shared<const ModelCatalogSnapshot>(watchModelCatalog(ref, key));
}

// With start true the hint offers a start without a prompt, otherwise it asks for a message. Pi is
// the one kind whose text also depends on the flavor, and the default branch gives the Claude
// texts.
std::string_view hintFor(const AppLocalizations& texts, NewSessionKind kind, PiFlavor flavor, bool start) {
  switch (kind) {
    case NewSessionKind::codex: return start ? texts.sessionStartCodex() : texts.sessionMessageCodex();
    case NewSessionKind::grok: return start ? texts.sessionStartGrok() : texts.sessionMessageGrok();
    case NewSessionKind::zai: return start ? texts.sessionStartZAi() : texts.sessionMessageZAi();
    case NewSessionKind::deepseek: return start ? texts.sessionStartDeepseek() : texts.sessionMessageDeepseek();
    case NewSessionKind::pi:
      if (flavor == PiFlavor::omp) return start ? texts.sessionStartOmp() : texts.sessionMessageOmp();
      return start ? texts.sessionStartPi() : texts.sessionMessagePi();
    case NewSessionKind::antigravity:
      return start ? texts.sessionStartAntigravity() : texts.sessionMessageAntigravity();
    default: return start ? texts.sessionStartClaude() : texts.sessionMessageClaude();
  }
}

}  // namespace

const ProviderFamily<Provider<const ModelCatalogSnapshot>, ModelCatalogKey> launcherCatalogProvider(
    "launcherCatalog", buildShownCatalog);

NewSessionLauncherPaneModel::NewSessionLauncherPaneModel(ProviderContainer& container,
                                                         std::shared_ptr<const AppLocalizations> texts,
                                                         ProjectEntry entry, ComposerTextField& prompt,
                                                         LauncherPaneHooks hooks)
    : container_(container),
      texts_(std::move(texts)),
      entry_(std::move(entry)),
      prompt_(prompt),
      hooks_(std::move(hooks)),
      newSessionId_(uuidV4()),
      piSessionId_(newPiSessionId()) {
  returnNotifier_ = container_.read(newSessionReturnProvider.notifier());
  // Uploaded attachments are part of the composed prompt, so a change to them is handled like a
  // change to the text.
  attachmentsListener_ = attachments_.addListener([this] { onPromptChanged(); });
  drafts_ = container_.read(composerDraftStoreProvider);
  ideas_ = container_.read(ideasStoreProvider);
  draftKey_ = composerDraftKeyForNewSession(entry_.project.hostId, entry_.project.id);
  lastPromptText_ = composedPrompt();
  remoteDraftSubscription_ =
      drafts_->remoteChanges().listen([this](const std::string& key) { onRemoteDraftChanged(key); });
  const auto weak = weak_.weakRef();
  const auto& hostId = entry_.project.hostId;
  // The four loads finish in no fixed order. Each stores its own result and calls rebuild, so the
  // pane can be drawn before any host has answered.
  spawn(loadDefaults(weak, container_), "load the launch defaults");
  spawn(loadZaiKeyPresence(weak, container_, hostId), "probe the Z.ai key");
  spawn(loadDeepseekKeyPresence(weak, container_, hostId), "probe the DeepSeek key");
  spawn(loadPiFlavors(weak, container_, hostId), "probe the Pi flavours");
  restorePromptDraft();
  listenToProviders();
  rebuild();
}

NewSessionLauncherPaneModel::~NewSessionLauncherPaneModel() {
  // Callbacks set off below find the model gone.
  weak_.invalidate();
  // The return notifier is shared beyond this pane, so the flag is cleared here; otherwise it
  // would go on reporting input in a composer that is gone.
  publishComposerHasInput(false);
  spawn(drafts_->flush(), "flush the launcher draft");
  drafts_->updateEditingLease(draftKey_, false, false);
  spawn(ideas_->flushEdits(), "flush idea edits");
  // These callbacks capture a raw this. They are dropped before the draft terminal is released, so
  // no notification can reach a half-destroyed model.
  remoteDraftSubscription_ = {};
  attachmentsListener_.remove();
  subscriptions_.clear();
  // A draft the user has promoted is passed as false, unlike a launch or a change of project,
  // which pass true.
  releaseDraftTerminal(!draftPromoted_);
}

void NewSessionLauncherPaneModel::listenToProviders() {
  auto changed = [this](const auto&, const auto&) { rebuild(); };
  subscriptions_.push_back(container_.listen(newSessionDefaultsProvider, changed));
  subscriptions_.push_back(container_.listen(newSessionDefaultsLoadedProvider, changed));
  subscriptions_.push_back(container_.listen(navFinalProvider, changed));
  subscriptions_.push_back(container_.listen(newSessionReachingProvider, changed));
  subscriptions_.push_back(container_.listen(newSessionQuoteFocusProvider, changed));
  // The selector narrows the preferences to the view mode, so a change to another preference does
  // not rebuild the pane.
  subscriptions_.push_back(container_.listen(
      devicePreferencesProvider.select([](const auto& prefs) { return prefs->detailViewMode; }),
      std::function<void(const std::optional<DetailViewMode>&, const DetailViewMode&)>(
          [this](const auto&, const auto&) { rebuild(); })));
  // Held apart from subscriptions_ because it depends on the project id, and setEntry has to
  // replace it alone.
  ideaSubscription_ = container_.listen(creatingSessionIdeaProvider(entry_.project.id), changed);
}

// Follows the bootstrap state of the current brand, host and profile. Switching from Claude to
// Codex, say, gives another key and drops the old subscription; a brand without a bootstrap gives
// no key and leaves nothing subscribed.
void NewSessionLauncherPaneModel::listenToBootstrap() {
  std::optional<AgentBrandProfileKey> key;
  if (const auto brand = bootstrapBrand()) {
    key = AgentBrandProfileKey{*brand, entry_.project.hostId, bootstrapProfileId(*brand)};
  }
  // Called on each rebuild, so an unchanged key must return here, or the subscription would be
  // torn down and made again every time.
  if (key == bootstrapKey_) return;
  bootstrapKey_ = key;
  bootstrapSubscription_ = {};
  if (key) {
    bootstrapSubscription_ =
        container_.listen(agentBootstrapProvider(*key), [this](const auto&, const auto&) { rebuild(); });
  }
}

void NewSessionLauncherPaneModel::listenToCatalog() {
  const std::pair<AgentBrand, std::string> key{activeBrand(), entry_.project.hostId};
  if (catalogKey_ == key) return;
  catalogKey_ = key;
  // Assigning the new subscription replaces the one for the former brand or host, so only the
  // shown catalog triggers rebuilds.
  catalogSubscription_ = container_.listen(launcherCatalogProvider(ModelCatalogKey{key.first, key.second}),
                                           [this](const auto&, const auto&) { rebuild(); });
}

void NewSessionLauncherPaneModel::rebuild() {
  // Reconciliations write the defaults only after the frame, but a
  // listener may still fire while the pane is being brought up to date.
  if (rebuilding_) return;
  rebuilding_ = true;
  // The order matters: listenToBootstrap sets the key that computeReadiness reads, and
  // listenToCatalog subscribes to the catalog before reconcileSelection reads it.
  if (defaultsLoaded_) {
    listenToBootstrap();
    listenToCatalog();
    afterFrame([this] { refreshLaunchPreview(); });
    const bool inProgress = reachingEntry().has_value();
    // While a launch is in progress the saved model, effort and flavor are left alone, so they do
    // not shift under the session being started.
    if (!inProgress) reconcileSelection();
    computeReadiness();
    if (!inProgress) reconcilePiFlavor();
    handleQuoteFocus();
    if (layout() == LauncherPaneLayout::terminalFirst) scheduleDraftTerminal();
  }
  rebuilding_ = false;
  redraw();
}

// Both flags start false, so a launch in progress or a brand without a bootstrap never blocks. An
// unknown or probing state sets both, ready and unsupported set neither, and any other state
// blocks without counting as pending.
void NewSessionLauncherPaneModel::computeReadiness() {
  bootstrapBlocking_ = false;
  bootstrapPending_ = false;
  if (reachingEntry() || !bootstrapKey_) return;
  const auto state = container_.read(agentBootstrapProvider(*bootstrapKey_));
  bootstrapBlocking_ =
      !std::holds_alternative<BootstrapReady>(*state) && !std::holds_alternative<BootstrapUnsupported>(*state);
  bootstrapPending_ =
      std::holds_alternative<BootstrapUnknown>(*state) || std::holds_alternative<BootstrapProbing>(*state);
}

void NewSessionLauncherPaneModel::reconcileSelection() {
  const AgentBrand brand = activeBrand();
  const auto catalog = container_.read(launcherCatalogProvider(ModelCatalogKey{brand, entry_.project.hostId}));
  // Only a live catalog may correct the saved choice; a list from another source could lack a
  // model that the host does offer.
  if (catalog->source != ModelCatalogSource::live) return;
  // Each brand's last reconciled catalog is remembered. The same catalog is not applied twice, so
  // a choice made after the first pass stands until the list itself changes.
  if (const auto seen = reconciledCatalogs_.find(brand); seen != reconciledCatalogs_.end() && seen->second == *catalog) {
    return;
  }
  reconciledCatalogs_.insert_or_assign(brand, *catalog);
  const auto [model, effort] = selectionFor(brand);
  auto resolvedModel = resolveModelSelection(catalog->models, model);
  // The effort is resolved against the corrected model, not the saved one, because the levels on
  // offer can differ between models.
  auto resolvedEffort = resolveEffortSelection(catalog->models, resolvedModel, effort);
  if (resolvedModel == model && resolvedEffort == effort) return;
  // Writing the defaults notifies this pane's own listener, and a rebuild asked for while
  // rebuilding_ is set would be dropped. The values are captured by copy, along with the brand
  // they were resolved for.
  afterFrame([this, brand, resolvedModel, resolvedEffort] { applySelection(brand, resolvedModel, resolvedEffort); });
}

void NewSessionLauncherPaneModel::reconcilePiFlavor() {
  // Nothing happens before the probe has answered, and each answer is reconciled once, so a flavor
  // saved later is not overwritten on the next rebuild.
  if (!installedPiFlavors_ || installedPiFlavors_ == reconciledPiFlavors_) return;
  reconciledPiFlavors_ = installedPiFlavors_;
  const PiFlavor saved = defaults().piFlavor;
  const PiFlavor resolved = resolvePiFlavor(saved, installedPiFlavors_);
  if (resolved == saved) return;
  afterFrame([this, resolved] {
    // Only the flavor is changed, on the defaults as they are when the step runs, so other choices
    // saved in the meantime survive.
    mutate([resolved](NewSessionDefaults next) {
      next.piFlavor = resolved;
      return next;
    });
  });
}

void NewSessionLauncherPaneModel::afterFrame(std::function<void()> step) {
  // The weak reference lets a step that is still queued be dropped when the pane is destroyed
  // first.
  scheduleWhileAlive(hooks_.afterFrame, weak_.weakRef(), std::move(step));
}

void NewSessionLauncherPaneModel::redraw() {
  if (hooks_.changed) hooks_.changed();
}

void NewSessionLauncherPaneModel::redrawPrompt() {
  // A view without the narrower hook gets a full redraw, so a change to the prompt is not lost.
  if (!hooks_.promptChanged) return redraw();
  hooks_.promptChanged();
}

void NewSessionLauncherPaneModel::setEntry(ProjectEntry entry) {
  const bool another = entry.project.id != entry_.project.id || entry.project.hostId != entry_.project.hostId;
  // The same project on the same host, for example after a rename, only swaps the record; the
  // prompt, the session ids and the draft terminal stay.
  if (!another) {
    entry_ = std::move(entry);
    rebuild();
    return;
  }
  // These steps belong to the old project and must run before entry_ and draftKey_ change, or the
  // lease of the wrong draft would be given up.
  drafts_->updateEditingLease(draftKey_, false, false);
  releaseDraftTerminal(true);
  regenerateDraftSessionIds();
  spawn(drafts_->flush(), "flush the launcher draft");
  spawn(ideas_->flushEdits(), "flush idea edits");
  // The old project's text is taken out before the key changes, so it cannot be saved as the new
  // project's draft.
  clearPromptSilently();
  entry_ = std::move(entry);
  draftKey_ = composerDraftKeyForNewSession(entry_.project.hostId, entry_.project.id);
  ideaSubscription_ = container_.listen(creatingSessionIdeaProvider(entry_.project.id),
                                        [this](const auto&, const auto&) { rebuild(); });
  restorePromptDraft();
  rebuild();
}

void NewSessionLauncherPaneModel::regenerateDraftSessionIds() {
  newSessionId_ = uuidV4();
  piSessionId_ = newPiSessionId();
}

void NewSessionLauncherPaneModel::setZaiKeySaving(bool saving) {
  // This flag only affects drawing, so a redraw is enough; key presence also decides whether a
  // launch is allowed and goes through rebuild, which refreshes the preview.
  zaiKeySaving_ = saving;
  redraw();
}

void NewSessionLauncherPaneModel::setDeepseekKeySaving(bool saving) {
  deepseekKeySaving_ = saving;
  redraw();
}

void NewSessionLauncherPaneModel::setZaiKeyPresent(bool present) {
  zaiKeyPresent_ = present;
  rebuild();
}

void NewSessionLauncherPaneModel::setDeepseekKeyPresent(bool present) {
  deepseekKeyPresent_ = present;
  rebuild();
}

// Derived values.

LauncherPaneLayout NewSessionLauncherPaneModel::layout() const {
  if (!defaultsLoaded_) return LauncherPaneLayout::loading;
  // A launch in progress takes precedence over the view mode, in both the terminal and the
  // composer view.
  if (reachingEntry()) return LauncherPaneLayout::reaching;
  return terminalFirst() ? LauncherPaneLayout::terminalFirst : LauncherPaneLayout::composerFirst;
}

NewSessionDefaults NewSessionLauncherPaneModel::defaults() const { return *container_.read(newSessionDefaultsProvider); }

NewSessionKind NewSessionLauncherPaneModel::kind() const {
  const NewSessionKind stored = defaults().kind;
  // A stored kind of terminal or custom is shown and launched as Claude, because the pane offers
  // agents only. The stored value itself is not changed here.
  return stored == NewSessionKind::terminal || stored == NewSessionKind::custom ? NewSessionKind::claude : stored;
}

AgentBrand NewSessionLauncherPaneModel::activeBrand() const {
  switch (kind()) {
    case NewSessionKind::codex: return AgentBrand::codex;
    case NewSessionKind::grok: return AgentBrand::grok;
    case NewSessionKind::zai: return AgentBrand::zai;
    case NewSessionKind::deepseek: return AgentBrand::deepseek;
    case NewSessionKind::antigravity: return AgentBrand::antigravity;
    // Uses the resolved flavor rather than the saved one, so the brand agrees with what the probe
    // found on the host.
    case NewSessionKind::pi: return piFlavor() == PiFlavor::omp ? AgentBrand::omp : AgentBrand::pi;
    default: return AgentBrand::claude;
  }
}

PiFlavor NewSessionLauncherPaneModel::piFlavor() const {
  return resolvePiFlavor(defaults().piFlavor, installedPiFlavors_);
}

const std::string& NewSessionLauncherPaneModel::draftSessionId() const {
  // The result refers to a member that regenerateDraftSessionIds replaces, so a caller that keeps
  // the id across a launch must copy it.
  return kind() == NewSessionKind::pi ? piSessionId_ : newSessionId_;
}

bool NewSessionLauncherPaneModel::terminalFirst() const {
  return container_.read(devicePreferencesProvider)->detailViewMode == DetailViewMode::terminal;
}

std::string NewSessionLauncherPaneModel::composedPrompt() const {
  return composeOutgoingText(prompt_.text(), attachments_.uploadedPaths());
}

bool NewSessionLauncherPaneModel::emptyStartAllowed() const {
  const auto current = kind();
  // Comparing with true treats a probe that has not answered like a missing key, so neither kind
  // can start before its key is confirmed.
  if (current == NewSessionKind::zai && zaiKeyPresent_ != true) return false;
  if (current == NewSessionKind::deepseek && deepseekKeyPresent_ != true) return false;
  return terminalFirst() && !bootstrapBlocking_;
}

bool NewSessionLauncherPaneModel::canLaunch() const {
  const auto current = kind();
  if (current == NewSessionKind::zai && zaiKeyPresent_ != true) return false;
  if (current == NewSessionKind::deepseek && deepseekKeyPresent_ != true) return false;
  // An upload still pending blocks the launch, since composedPrompt holds only uploaded paths and
  // the message would go out without that file.
  return !launching_ && defaultsLoaded_ && !attachments_.hasPending() && !isBlank(composedPrompt()) &&
         !bootstrapBlocking_;
}

bool NewSessionLauncherPaneModel::launchEnabled() const {
  // With a blank prompt, Claude ready and the terminal view, canLaunch is false but the empty
  // start is allowed, so the result is true. In the composer view the same state gives false.
  return canLaunch() || (emptyStartAllowed() && !launching_ && defaultsLoaded_);
}

std::string NewSessionLauncherPaneModel::composerHint() const {
  return std::string(hintFor(*texts_, kind(), piFlavor(), emptyStartAllowed()));
}

bool NewSessionLauncherPaneModel::showComposerContext() const {
  if (!defaultsLoaded_) return false;
  switch (kind()) {
    case NewSessionKind::zai: return zaiKeyPresent_ == true;
    case NewSessionKind::deepseek: return !bootstrapBlocking_ && deepseekKeyPresent_ == true;
    default: return !bootstrapBlocking_;
  }
}

std::optional<AgentBrand> NewSessionLauncherPaneModel::bootstrapBrand() const {
  const AgentBrand brand = activeBrand();
  if (!agentBootstrapApplies(brand)) return std::nullopt;
  return brand;
}

std::string NewSessionLauncherPaneModel::bootstrapProfileId(AgentBrand brand) const {
  const auto saved = defaults();
  switch (brand) {
    case AgentBrand::claude: return saved.claudeProfileId;
    case AgentBrand::codex: return saved.codexProfileId;
    case AgentBrand::pi:
    // Both flavors share one saved profile, as they share one model and effort in selectionFor, so
    // switching between them keeps these choices.
    case AgentBrand::omp: return saved.piProfileId;
    default: return "";
  }
}

std::pair<std::string, std::string> NewSessionLauncherPaneModel::selectionFor(AgentBrand brand) const {
  const auto saved = defaults();
  switch (brand) {
    case AgentBrand::claude: return {saved.claudeModel, saved.claudeEffort};
    case AgentBrand::codex: return {saved.codexModel, saved.codexEffort};
    case AgentBrand::grok: return {saved.grokModel, saved.grokEffort};
    case AgentBrand::zai: return {saved.zaiModel, saved.zaiEffort};
    case AgentBrand::deepseek: return {saved.deepseekModel, saved.deepseekEffort};
    case AgentBrand::pi:
    case AgentBrand::omp: return {saved.piModel, saved.piEffort};
    // No effort is stored for this brand, so the second value is empty.
    case AgentBrand::antigravity: return {saved.antigravityModel, ""};
  }
  return {};
}

std::optional<NewSessionReaching> NewSessionLauncherPaneModel::reachingEntry() const {
  const auto navigation = container_.read(navFinalProvider);
  // Three things must agree: the selection is of kind "new", its id has an entry in the reaching
  // map, and that entry names this project. A launch for another project therefore does not lock
  // this pane.
  if (navigation->selectedSessionKind != "new" || !navigation->selectedSessionId) return std::nullopt;
  const auto launches = container_.read(newSessionReachingProvider);
  const auto found = launches->find(*navigation->selectedSessionId);
  if (found == launches->end() || found->second.projectId != entry_.project.id) return std::nullopt;
  return found->second;
}

std::optional<std::string> NewSessionLauncherPaneModel::pendingPromotionIdeaId() const {
  const auto value = container_.read(creatingSessionIdeaProvider(entry_.project.id));
  const auto* id = value.valueOrNull();
  // A provider without a value gives the same empty result as a value that holds no idea, so
  // callers need not tell them apart.
  return id ? *id : std::nullopt;
}

LauncherIdeaLink NewSessionLauncherPaneModel::ideaLink() const {
  if (launching_) return LauncherIdeaLink::none;
  // An idea being turned into a session comes before the text check, so its link stays even when
  // the prompt has been emptied.
  if (pendingPromotionIdeaId()) return LauncherIdeaLink::doneEditing;
  return isBlank(prompt_.text()) ? LauncherIdeaLink::none : LauncherIdeaLink::saveAsIdea;
}

// Operations.

void NewSessionLauncherPaneModel::mutate(const std::function<NewSessionDefaults(NewSessionDefaults)>& change) {
  // The change receives a copy of all the defaults and its result replaces them whole, so it must
  // return the fields it does not touch.
  container_.read(newSessionDefaultsProvider.notifier())->update(change(defaults()));
}

void NewSessionLauncherPaneModel::applySelection(AgentBrand brand, std::string model, std::string effort) {
  BrandSelection selection;
  selection.model = std::move(model);
  selection.effort = std::move(effort);
  // Set for automatic corrections as well, since reconcileSelection writes through this method
  // too.
  selection.explicitChoice = true;
  container_.read(newSessionDefaultsProvider.notifier())->applyBrandSelection(brand, selection);
}

NewSessionDefaults NewSessionLauncherPaneModel::snapshot() const {
  NewSessionDefaults copy = defaults();
  // The copy carries the kind and flavor the pane really uses: a stored terminal kind appears as
  // Claude. Name and command come from the pane's own trimmed texts, not from the provider.
  copy.kind = kind();
  copy.piFlavor = piFlavor();
  copy.terminalName = std::string(trimWhiteSpace(nameText_));
  copy.customCommand = std::string(trimWhiteSpace(commandText_));
  return copy;
}

Task<std::shared_ptr<SshHandle>> NewSessionLauncherPaneModel::hostHandle(ProviderContainer& container,
                                                                        std::string hostId) {
  // A missing connection and an AppError both end as a null handle, so the probes need one check.
  // Other exceptions pass through to the caller. The host id is taken by value to stay valid
  // across the waits.
  auto manager = container.read(connectionManagerProvider);
  try {
    auto connection = co_await manager->get(hostId);
    if (!connection) co_return nullptr;
    co_return co_await connection->readyHandle();
  } catch (const AppError& error) {
    logFailure(kPaneLogArea, "reaching " + hostId, error.what());
    co_return nullptr;
  }
}

void NewSessionLauncherPaneModel::publishComposerHasInput(bool hasInput) { returnNotifier_->setComposerHasInput(hasInput); }

// Probes run once, when the pane opens.

Task<void> NewSessionLauncherPaneModel::loadDefaults(WeakRef<NewSessionLauncherPaneModel> self,
                                                     ProviderContainer& container) {
  auto config = container.read(configStoreProvider);
  NewSessionDefaults loaded;
  try {
    loaded = co_await config->loadNewSessionDefaults();
  } catch (const AppError& error) {
    // The pane's choices come from the defaults notifier; only the two texts are lost.
    logFailure(kPaneLogArea, "reading the device copy of the launch defaults", error.what());
  }
  if (!self) co_return;
  // Set even when the read failed, since the pane would otherwise stay on its loading layout for
  // good.
  self->defaultsLoaded_ = true;
  // The custom name is used only when the terminal name is empty: an empty name with "build" as
  // the custom name gives "build".
  self->nameText_ = loaded.terminalName.empty() ? loaded.customName : loaded.terminalName;
  self->commandText_ = loaded.customCommand;
  self->rebuild();
}

Task<void> NewSessionLauncherPaneModel::loadZaiKeyPresence(WeakRef<NewSessionLauncherPaneModel> self,
                                                           ProviderContainer& container, std::string hostId) {
  bool present = false;
  try {
    if (auto handle = co_await hostHandle(container, hostId)) present = co_await probeZaiEnvFile(std::move(handle));
  } catch (const AppError& error) {
    logFailure(kPaneLogArea, "probing the Z.ai key on " + hostId, error.what());
  }
  if (!self) co_return;
  // A host that could not be reached is stored as false, the same as a host without the key, and
  // either one blocks a launch of this kind.
  self->zaiKeyPresent_ = present;
  self->rebuild();
}

Task<void> NewSessionLauncherPaneModel::loadDeepseekKeyPresence(WeakRef<NewSessionLauncherPaneModel> self,
                                                                ProviderContainer& container, std::string hostId) {
  bool present = false;
  try {
    if (auto handle = co_await hostHandle(container, hostId)) {
      const DeepseekEnvFiles files = co_await probeDeepseekEnvFiles(handle);
      // Stored before the model list is written, so a failed write does not make the key look
      // absent.
      present = files.env;
      // The list is written only beside an existing key file and only when it is missing, so one
      // already on the host is left as it is.
      if (files.env && !files.models) {
        try {
          auto catalogue = co_await loadAssetText("config/deepseek_models.json");
          co_await writeDeepseekModelsFile(handle, std::move(catalogue));
        } catch (const AppError& error) {
          // The launch writes it again when it is still missing.
          logFailure(kPaneLogArea, "writing the DeepSeek model list on " + hostId, error.what());
        }
      }
    }
  } catch (const AppError& error) {
    logFailure(kPaneLogArea, "probing the DeepSeek key on " + hostId, error.what());
  }
  if (!self) co_return;
  self->deepseekKeyPresent_ = present;
  self->rebuild();
}

Task<void> NewSessionLauncherPaneModel::loadPiFlavors(WeakRef<NewSessionLauncherPaneModel> self,
                                                      ProviderContainer& container, std::string hostId) {
  std::optional<PiFlavors> installed;
  try {
    if (auto handle = co_await hostHandle(container, hostId)) installed = co_await probePiFlavors(std::move(handle));
  } catch (const AppError& error) {
    logFailure(kPaneLogArea, "probing the Pi flavours on " + hostId, error.what());
  }
  // Unlike the key probes, a failed one stores nothing: the flavors stay unknown and
  // reconcilePiFlavor leaves the saved choice alone instead of correcting it on no evidence.
  if (!self || !installed) co_return;
  self->installedPiFlavors_ = std::move(installed);
  self->rebuild();
}

}  // namespace vessa
