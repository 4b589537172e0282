/*
 * Keeps a one-line row of small texts and tappable entries in step with a chat session's state.
 * New inputs are stored, listen() ties the row to the providers it reads, and rebuild() works out
 * the whole row again after each input or provider change. rebuild() turns the readings into a
 * list of wanted entries, reuses the widgets whose content is unchanged, and then lets
 * placeScreenPill() put the screen pill at the end. The shown widgets, their texts and their tap
 * actions are replaced in the same pass, so they describe the same row.
 */
#include "ui/chat_screen/usage_footer.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <map>
#include <utility>

#include "core/async/event_loop.h"
#include "core/text/text_trim.h"
#include "domain/agent_cli/agent_brand.h"
#include "domain/agent_cli/agent_cli_profile.h"
#include "domain/chat/model_probe/model_labels.h"
#include "domain/virtual_display/host_screen_access.h"
#include "state/agent_cli/agent_cli_profiles.h"
#include "state/agent_control/agent_permission_overrides.h"
#include "state/agent_control/agent_tui.h"
#include "state/agent_control/model_catalog.h"
#include "state/agent_control/pending_model_overrides.h"
#include "state/chat_screen/usage_footer_labels.h"
#include "state/model_switch/model_switch_sheet_model.h"
#include "state/observation/agent_live_status.h"
#include "state/session_cards/catalog_session_card_data.h"
#include "state/virtual_display/host_screen_access_status.h"
#include "state/virtual_display/host_screen_access_tokens.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/label_attributes.h"
#include "ui/virtual_display/screen_access_pill.h"

namespace vessa::ui {
namespace {

// Both listen() and rebuild() build their key here, so the session card that is watched is the one
// that is read.
AgentSessionKey footerKey(const ChatSessionData& data, const std::string& hostId) {
  return AgentSessionKey{data.agent, hostId, data.piFlavor, data.sessionId};
}

}  // namespace

UsageFooter::UsageFooter(ProviderContainer& container, std::function<AppTheme()> theme, L10nContext l10n,
                         Gtk::Widget* leading)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12),
      container_(container),
      theme_(std::move(theme)),
      l10n_(std::move(l10n)),
      leading_(leading) {
  set_name("usage-footer");
  // A width of -1 leaves the natural width, while the minimum height of 18 keeps the line's room
  // even when it has no entries.
  set_size_request(-1, 18);
  if (leading_) {
    leading_->set_valign(Gtk::ALIGN_CENTER);
    pack_start(*leading_, Gtk::PACK_SHRINK);
  }
  pack_start(entries_, Gtk::PACK_SHRINK);
}

// Defined here because the header only forward-declares ScreenAccessPill, and the unique_ptr needs
// the complete type to delete it.
UsageFooter::~UsageFooter() = default;

// rebuild() runs even when listen() finds the same session and returns early, since labels, flags
// and actions may have changed without the key changing.
void UsageFooter::setInputs(UsageFooterInputs inputs) {
  inputs_ = std::move(inputs);
  listen();
  rebuild();
}

std::vector<std::string> UsageFooter::entryTexts() const { return texts_; }

void UsageFooter::listen() {
  if (!inputs_.data) {
    subscriptions_.clear();
    // With the key cleared, the same session coming back later is subscribed to again instead of
    // being taken as already listened to.
    listenedKey_.clear();
    return;
  }
  // The brand is part of the key because the model catalog is looked up by brand: another model in
  // the same session can mean another catalog to follow.
  const auto brand = agentBrandOf(inputs_.data->agent, inputs_.data->model, inputs_.data->piFlavor);
  const std::string key = inputs_.hostId + "|" + inputs_.data->sessionId + "|" + std::string(enumName(brand));
  if (key == listenedKey_) return;
  listenedKey_ = key;
  subscriptions_.clear();
  // The values handed to the listener are ignored; rebuild() reads every provider afresh, so one
  // callback serves them all.
  auto again = [this](const auto&, const auto&) { rebuild(); };
  subscriptions_.push_back(container_.listen(pendingModelOverridesProvider, again));
  subscriptions_.push_back(container_.listen(agentLiveStatusProvider, again));
  subscriptions_.push_back(container_.listen(agentContextPressureProvider, again));
  subscriptions_.push_back(container_.listen(agentPermissionOverridesProvider, again));
  subscriptions_.push_back(container_.listen(availableModelsProvider(ModelCatalogKey{brand, inputs_.hostId}), again));
  subscriptions_.push_back(container_.listen(hostScreenAccessStatusProvider(inputs_.hostId), again));
  subscriptions_.push_back(container_.listen(catalogSessionCardDataProvider(footerKey(*inputs_.data, inputs_.hostId)), again));
  subscriptions_.push_back(container_.listen(agentCliProfilesProvider(inputs_.hostId), again));
}

// Makes the widget for an entry that has no reusable one and records its text. The result is
// managed and has no parent yet; the caller has to pack it.
Gtk::Widget* UsageFooter::entry(const Entry& wanted) {
  texts_.push_back(wanted.text);
  const auto look = theme_();
  const Argb muted = withOpacity(look.colorScheme.onSurface, 0.45);
  auto* label = Gtk::make_managed<Gtk::Label>(wanted.onTap ? wanted.text + " \u25BE" : wanted.text);
  label->set_single_line_mode(true);
  setLabelAttributes(*label, KitTextStyle{look.fontFamily, 11, 400, 0}, muted);
  Gtk::Widget* view = label;
  if (wanted.onTap) {
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->set_relief(Gtk::RELIEF_NONE);
    button->add(*label);
    // A kept entry calls what the latest inputs give for its name.
    button->signal_clicked().connect([this, name = wanted.name] {
      // The action is looked up at the moment of the click, so a name that no longer has one does
      // nothing.
      if (const auto found = taps_.find(name); found != taps_.end() && found->second) found->second();
    });
    view = button;
  }
  view->set_name(wanted.name);
  setAccessibleId(*view, wanted.name);
  if (wanted.tooltip) view->set_tooltip_text(*wanted.tooltip);
  return view;
}

void UsageFooter::rebuild() {
  std::vector<Entry> wanted;
  // Only the entries that changed are made again: a new widget would take
  // the keyboard focus from a pill, and a screen reader would be left
  // holding the one that went.
  const auto show = [this](std::vector<Entry> next) {
    // The new row is gathered here while the old one stays in shown_, so both can be compared
    // before any widget is moved.
    std::vector<std::pair<std::string, Gtk::Widget*>> kept;
    std::map<std::string, Gtk::Widget*> previous(shown_.begin(), shown_.end());
    std::map<std::string, std::function<void()>> taps;
    texts_.clear();
    for (const auto& e : next) {
      // The signature holds what is visible about an entry and whether it can be tapped, but not
      // the action itself. New inputs with the same text and a different callback therefore keep
      // the widget and only replace the action in taps_.
      const std::string sig = e.name + "\x1f" + e.text + "\x1f" + e.tooltip.value_or("") + (e.onTap ? "+" : "-");
      if (e.onTap) taps[e.name] = e.onTap;
      Gtk::Widget* view = nullptr;
      if (const auto found = previous.find(sig); found != previous.end()) {
        view = found->second;
        // Taking a match out leaves in `previous` just the widgets that no wanted entry claimed;
        // those are removed below.
        previous.erase(found);
        texts_.push_back(e.text);
      } else {
        view = entry(e);
      }
      kept.emplace_back(sig, view);
    }
    taps_ = std::move(taps);
    for (const auto& [sig, view] : previous) entries_.remove(*view);
    for (std::size_t i = 0; i < kept.size(); ++i) {
      // A kept widget still has its parent and is only moved; a new one is packed first. The
      // screen pill may sit in the same box, and placeScreenPill() moves it back to the end
      // afterwards.
      if (kept[i].second->get_parent() == nullptr) entries_.pack_start(*kept[i].second, Gtk::PACK_SHRINK);
      entries_.reorder_child(*kept[i].second, static_cast<int>(i));
    }
    shown_ = std::move(kept);
    entries_.show_all();
  };
  if (!inputs_.data) {
    show({});
    return placeScreenPill(std::nullopt);
  }
  const auto texts = l10n_.l10n();
  const auto& data = *inputs_.data;
  const auto key = footerKey(data, inputs_.hostId);
  const auto now = EventLoop::current().clock().now();

  const auto pendings = container_.read(pendingModelOverridesProvider);
  const auto pending = pendings->find(key);
  std::optional<AgentLiveStatusObservation> observation;
  std::optional<ContextPressure> pressure;
  // Live readings are stored per terminal session, so without that id the observation and the
  // pressure stay unset and the labels rest on the session data.
  if (inputs_.terminalSessionId) {
    const AgentLiveKey liveKey{key, *inputs_.terminalSessionId};
    const auto statuses = container_.read(agentLiveStatusProvider);
    if (auto found = statuses->find(liveKey); found != statuses->end()) {
      observation = found->second;
      // Freshness counts from the last read of the pane.
      if (auto read = container_.read(agentLiveStatusProvider.notifier())->lastObservedAt(liveKey)) {
        observation->at = *read;
      }
    }
    const auto pressures = container_.read(agentContextPressureProvider);
    if (auto found = pressures->find(liveKey); found != pressures->end()) pressure = found->second;
  }
  const auto live = liveStatusFor(data, observation ? &*observation : nullptr, now);
  auto shown = chatUsageModelSelection(data, live, pending != pendings->end() ? &pending->second : nullptr);

  std::vector<ModelOption> catalog;
  if (shown.data.model && !trimWhiteSpace(*shown.data.model).empty()) {
    const auto brand = agentBrandOf(shown.data.agent, shown.data.model, shown.data.piFlavor);
    const auto snapshot = shownModelCatalog(container_, ModelCatalogKey{brand, inputs_.hostId});
    // A baseline catalog is left out, so model names are not resolved against it.
    if (snapshot.source != ModelCatalogSource::baseline) catalog = snapshot.models;
  }
  if (shown.labelOverride) {
    // An override found in the catalog becomes the model itself and is dropped as a label, so it
    // is worded like any other model. An unknown one stays and is passed on as the label override.
    if (auto option = resolveModelOption(*shown.labelOverride, catalog)) {
      shown.data.model = option->value;
      shown.labelOverride.reset();
    }
  }
  const auto modelLabel = chatUsageModelLabel(shown.data, *texts, catalog, shown.labelOverride);
  const auto overrides = container_.read(agentPermissionOverridesProvider);
  // Points into the map that `overrides` holds, so it may be used only while that is in scope.
  const AgentPermissionOverride* active = nullptr;
  if (auto found = overrides->find(key); found != overrides->end() && agentPermissionOverrideIsActive(found->second)) {
    active = &found->second;
  }
  const auto permissionLabel = chatUsagePermissionLabel(data, *texts, live, active);
  std::string tasksLabel;
  if (inputs_.showLiveTasks) {
    // No counts differ from counts of zero: without live tools both stay unset and the label is
    // made without them.
    std::optional<std::int64_t> subagents, background;
    if (inputs_.liveTools) {
      subagents = static_cast<std::int64_t>(inputs_.liveTools->agentTools.size());
      background = static_cast<std::int64_t>(inputs_.liveTools->backgroundTools.size());
    }
    tasksLabel = chatLiveTasksLabel(data, *texts, subagents, background);
  }
  UsageTailInputs tail{pressure, live ? live->contextUsedTokens : std::nullopt, live ? live->cwd : std::nullopt,
                       inputs_.projectPath};
  const auto tailLabel = chatUsageTailLabel(data, *texts, tail);
  std::optional<std::string> profileLabel;
  if (const auto card = container_.read(catalogSessionCardDataProvider(key)); card && *card) {
    // Profiles still loading count as none.
    const auto profiles = container_.read(agentCliProfilesProvider(inputs_.hostId));
    if (const auto* list = profiles.valueOrNull()) {
      profileLabel = nonDefaultProfileLabel(*list, data.agent, (*card)->ref.filePath);
    }
  }
  // A leading widget keeps the row alive: with it, the screen pill is still considered although
  // every label is empty.
  if (modelLabel.empty() && permissionLabel.empty() && tasksLabel.empty() && tailLabel.empty() && !profileLabel &&
      !leading_) {
    show({});
    return placeScreenPill(std::nullopt);
  }

  // The order of these blocks is the order on screen: tasks, profile, model, permission, tail.
  if (!tasksLabel.empty()) {
    wanted.push_back({"usage-footer-tasks", tasksLabel, texts->chatSelectViewSubagentsRunning(tasksLabel),
                      inputs_.onLiveTasks});
  }
  if (profileLabel) wanted.push_back({"usage-footer-profile", *profileLabel, std::nullopt, nullptr});
  if (!modelLabel.empty()) wanted.push_back({"usage-footer-model", modelLabel, std::nullopt, inputs_.onModel});
  if (!permissionLabel.empty()) {
    wanted.push_back({"usage-footer-permission", permissionLabel, std::nullopt, inputs_.onPermission});
  }
  if (!tailLabel.empty()) wanted.push_back({"usage-footer-tail", tailLabel, std::nullopt, nullptr});
  std::optional<HostScreenAccessState> screenState;
  if (inputs_.terminalSessionId) {
    const auto probe = publishedProbe(container_.read(hostScreenAccessStatusProvider(inputs_.hostId)));
    auto token = container_.read(hostScreenAccessTokenRegistryProvider)->tokenFor(inputs_.hostId, data.sessionId);
    // A token under the session id wins; the terminal session id is tried only when there is none.
    if (!token) token = container_.read(hostScreenAccessTokenRegistryProvider)->tokenFor(inputs_.hostId, *inputs_.terminalSessionId);
    screenState = hostScreenAccessStateOf(probe, token, inputs_.sessionName);
  }
  // show() has to come first: it clears texts_ and reorders the entries, and the pill then adds
  // its text and place after them.
  show(std::move(wanted));
  placeScreenPill(screenState);
}

void UsageFooter::placeScreenPill(std::optional<HostScreenAccessState> state) {
  // No state and an unavailable one are treated alike. The pill is only taken out of the row then;
  // its unique_ptr keeps it for the next time.
  const bool shown = state && *state != HostScreenAccessState::unavailable;
  if (!shown) {
    if (screenPill_ && screenPill_->get_parent()) entries_.remove(*screenPill_);
    return;
  }
  if (!screenPill_) {
    screenPill_ = std::make_unique<ScreenAccessPill>(theme_, l10n_.l10n(), nullptr);
    screenPill_->set_name("usage-footer-screen");
    setAccessibleId(*screenPill_, "usage-footer-screen");
  }
  // The pill is kept between rebuilds, so it keeps the keyboard focus; its
  // tap is what the latest inputs give.
  screenPill_->setOnTap(inputs_.onScreen);
  screenPill_->setState(*state);
  if (!screenPill_->get_parent()) entries_.pack_start(*screenPill_, Gtk::PACK_SHRINK);
  // Position -1 means the end, whatever was packed since the last rebuild.
  entries_.reorder_child(*screenPill_, -1);
  screenPill_->show_all();
  texts_.push_back(screenPill_->look()->label);
}

}  // namespace vessa::ui
