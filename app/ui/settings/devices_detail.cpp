/*
 * Keeps the devices section in step with the providers it watches. Each watched change and a
 * periodic tick lead to refresh, which gathers the inputs, works out a whole new model and shows
 * either the host form or the list, never both. The list is virtual: placeRows describes the rows
 * and marks the changed ones, and buildRow makes a row's widgets when the list asks for them.
 * Clicks don't alter the views directly; they change a provider or open a sheet, and a provider
 * change returns through refresh. The model and the row table must agree whenever the list can
 * call back.
 */
#include "ui/settings/devices_detail.h"

#include <utility>

#include "core/async/event_loop.h"
#include "l10n/gen/app_localizations.h"
#include "state/auth/auth_providers.h"
#include "state/connection/account_relay_hops.h"
#include "state/connection/connection_manager.h"
#include "state/devices/device_logout.h"
#include "state/host_setup/host_edit.h"
#include "state/hosts/account_hosts_provider.h"
#include "state/hosts/expanded_account_device.h"
#include "state/hosts/hosts_provider.h"
#include "state/projects/projects_provider.h"
#include "state/reachable/direct_reachability_recheck.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/action_button.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/reachable/direct_connection_help_sheet.h"
#include "ui/reachable/reachable_endpoints_sheet.h"
#include "ui/settings/device_card.h"
#include "ui/settings/host_cards.h"
#include "ui/settings/host_form.h"
#include "ui/settings/settings_text.h"

namespace vessa::ui {

namespace {

// The longest the model goes without being worked out again, so an age in it lags by about a
// minute at most.
constexpr auto kAgeTick = std::chrono::seconds(60);

// Returns a copy of the held value, or the fallback when there is none. The model therefore can't
// tell a list that has not arrived from one that is empty.
template <class T>
T valueOr(const AsyncValue<T>& value, T fallback) {
  const auto* held = value.valueOrNull();
  return held != nullptr ? *held : std::move(fallback);
}

// The view inside a row's holder.
Gtk::Widget* rowContent(Gtk::Widget* row) {
  // Undoes the wrapping done by buildRow, which puts at most one view in a holder. A null row
  // stays null through the cast, and an empty holder gives null too.
  auto* holder = dynamic_cast<Gtk::Box*>(row);
  if (holder == nullptr) return nullptr;
  const auto children = holder->get_children();
  return children.empty() ? nullptr : children.front();
}

}  // namespace

DevicesDetail::DevicesDetail(ProviderContainer& container, const L10nContext& l10n, std::function<AppTheme()> theme,
                             RetiredHostsSource retired, DevicesDetailActions actions)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      container_(container),
      l10n_(l10n),
      texts_(l10n.l10n()),
      theme_(std::move(theme)),
      retired_(std::move(retired)),
      actions_(std::move(actions)) {
  set_name("devices-detail");
  scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  column_.set_border_width(20);
  scroller_.add(column_);
  pack_start(scroller_, Gtk::PACK_EXPAND_WIDGET);
  show_all();
  // The form's scroller shows only with the form: a show_all above would
  // give it half the section beside the list.
  scroller_.set_no_show_all(true);
  // Ignores the values it is handed, since inputs() reads every provider again. The generic
  // parameters let one lambda serve providers of different types.
  auto refreshed = [this](const auto&, const auto&) { refresh(); };
  watches_.push_back(container_.listen(hostEditProvider, refreshed));
  watches_.push_back(container_.listen(installationIdProvider, refreshed));
  watches_.push_back(container_.listen(authUserProvider, refreshed));
  watches_.push_back(container_.listen(expandedAccountDeviceProvider, refreshed));
  watches_.push_back(container_.listen(deviceLogoutProvider, refreshed));
  watches_.push_back(container_.listen(accountHostsProvider, refreshed));
  watches_.push_back(container_.listen(accountRelayHopsProvider, refreshed));
  watches_.push_back(container_.listen(hostsProvider, refreshed));
  watches_.push_back(container_.listen(projectsProvider, refreshed));
  if (retired_.watch) watches_.push_back(retired_.watch([this] { refresh(); }));
  ageTick_ = Timer::periodic(kAgeTick, [this] { refresh(); });
  // The first pass comes after the watches and the tick are set, and is what puts the list or the
  // form on screen.
  refresh();
}

// The tick and the watches stop first, so no refresh can run on a section being taken apart. The
// list and the form are owned by unique_ptr rather than managed by their containers, so they are
// taken out of them before they are destroyed.
DevicesDetail::~DevicesDetail() {
  ageTick_.cancel();
  watches_.clear();
  if (list_) remove(*list_);
  if (form_) column_.remove(*form_);
}

// Covers only the rows the list has built, so with many devices the result can be shorter than the
// model's cards. The pointers are borrowed from the list and should not be kept across a refresh.
std::vector<DeviceCard*> DevicesDetail::deviceCards() const {
  std::vector<DeviceCard*> cards;
  if (!list_) return cards;
  for (int index = 0; index < list_->itemCount(); ++index) {
    if (auto* card = dynamic_cast<DeviceCard*>(rowContent(list_->builtRow(index)))) cards.push_back(card);
  }
  return cards;
}

// Like deviceCards, sees only built rows; the cast to HostCard skips every other kind of row.
std::vector<HostCard*> DevicesDetail::hostCards() const {
  std::vector<HostCard*> cards;
  if (!list_) return cards;
  for (int index = 0; index < list_->itemCount(); ++index) {
    if (auto* card = dynamic_cast<HostCard*>(rowContent(list_->builtRow(index)))) cards.push_back(card);
  }
  return cards;
}

DevicesDetailInputs DevicesDetail::inputs() const {
  DevicesDetailInputs inputs;
  inputs.draft = *container_.read(hostEditProvider);
  const auto* user = container_.read(authUserProvider).valueOrNull();
  // Two cases count as signed out: no user value held yet, where the pointer is null, and a held
  // value that contains no user. The email is read only past both tests.
  inputs.signedIn = user != nullptr && user->has_value();
  if (inputs.signedIn) inputs.email = (*user)->email;
  inputs.installationId = valueOr(container_.read(installationIdProvider), std::string());
  inputs.expandedId = *container_.read(expandedAccountDeviceProvider);
  inputs.loggedOutIds = container_.read(deviceLogoutProvider)->loggedOutInstallationIds;
  // Called on every refresh without a test, unlike the optional watch.
  inputs.retiredIds = retired_.ids();
  inputs.devices = valueOr(container_.read(accountHostsProvider), std::vector<AccountHost>());
  inputs.hosts = valueOr(container_.read(hostsProvider), std::vector<HostConfig>());
  inputs.projects = valueOr(container_.read(projectsProvider), std::vector<ProjectConfig>());
  inputs.now = EventLoop::current().clock().now();
  return inputs;
}

// model_ is replaced before either view is touched, because showList compares it with shownModel_
// and buildRow reads its cards and hosts.
void DevicesDetail::refresh() {
  model_ = devicesDetailModel(*texts_, inputs());
  if (model_.editing) {
    showForm(*model_.editing);
  } else {
    showList();
  }
}

// Replaces the list with the form. Dropping shownModel_ along with the list makes the next
// showList start from nothing. A refresh with the same draft id, such as one from the tick, keeps
// the existing form, so it doesn't disturb what is being typed; only another id builds a new one.
void DevicesDetail::showForm(const HostDraft& draft) {
  if (list_) {
    remove(*list_);
    list_.reset();
    shownModel_.reset();
  }
  scroller_.show();
  // Another host's draft makes a new form, with the advanced fields closed
  // and the secret masked.
  if (form_ && form_->creating().id == draft.id) return;
  // The old form leaves the column before the assignment below destroys it.
  if (form_) column_.remove(*form_);
  form_ = std::make_unique<HostForm>(container_, texts_, theme_, draft,
                                     HostFormSlots{.openHowConnectionsWork = actions_.openHowConnectionsWork,
                                                   .enhancedInputSwitch = actions_.enhancedInputSwitch});
  column_.pack_start(*form_, Gtk::PACK_SHRINK);
  form_->show();
}

// Replaces the form with the list, or brings the existing list up to date. When the model equals
// the shown one the list is left alone, so a tick that changes no text costs no rebuilding.
void DevicesDetail::showList() {
  if (form_) {
    column_.remove(*form_);
    form_.reset();
  }
  scroller_.hide();
  if (shownModel_ == model_ && list_) return;
  // Keeps the model shown until now for placeRows to compare with, and records the new one as
  // shown.
  auto before = std::exchange(shownModel_, model_);
  if (!list_) {
    // A new list has no built rows to bring up to date, so there is nothing to compare.
    before.reset();
    VirtualList::Rows rows;
    rows.build = [this](int index) { return buildRow(index); };
    // This and indexForKey are inverse lookups over the table placeRows fills. Both answer with
    // nothing for a row that doesn't exist.
    rows.keyForIndex = [this](int index) -> std::optional<std::string> {
      if (index < 0 || index >= static_cast<int>(rows_.size())) return std::nullopt;
      return rows_[index].key;
    };
    rows.indexForKey = [this](const std::string& key) -> std::optional<int> {
      auto found = rowIndex_.find(key);
      if (found == rowIndex_.end()) return std::nullopt;
      return found->second;
    };
    list_ = std::make_unique<VirtualList>(std::move(rows), VirtualList::Options{
                                                               .center = false,
                                                               .padding = 20,
                                                               .estimatedExtent = 68,
                                                           });
    list_->set_name("devices-list");
    pack_start(*list_, Gtk::PACK_EXPAND_WIDGET);
    list_->show();
  }
  placeRows(before);
}

// Lays out the row table in display order, then has the changed rows built again. With two
// devices, the add-computer card, no telemetry switch and one manual host, the rows are heading 0,
// intro 1, devices 2 and 3, add-computer 4, diagnostics 5, hosts heading 6, add-host 7 and the
// host 8, nine in all.
void DevicesDetail::placeRows(const std::optional<DevicesDetailModel>& before) {
  rows_.clear();
  rowIndex_.clear();
  auto add = [this](RowKind kind, std::string key, std::size_t item = 0) {
    // The size before the push is the new row's index. It is stored before the key is moved into
    // the row; a repeated key would point to the later row.
    rowIndex_[key] = static_cast<int>(rows_.size());
    rows_.push_back({kind, item, std::move(key)});
  };
  add(RowKind::heading, "heading");
  add(RowKind::intro, "intro");
  // The "device:" and "host:" prefixes keep the keys apart if a device and a manual host share an
  // id.
  for (std::size_t i = 0; i < model_.cards.size(); ++i) add(RowKind::device, "device:" + model_.cards[i].device.id, i);
  if (model_.addComputer) add(RowKind::addComputer, "add-computer");
  add(RowKind::diagnostics, "diagnostics");
  if (actions_.telemetrySharingSwitch) add(RowKind::telemetry, "telemetry");
  if (model_.manualHostsSection) {
    add(RowKind::hostsHeading, "hosts-heading");
    add(RowKind::addHost, "add-host");
    for (std::size_t i = 0; i < model_.manualHosts.size(); ++i) {
      add(RowKind::host, "host:" + model_.manualHosts[i].id, i);
    }
  }
  // The table is complete before the list hears the new count, as the list's callbacks read it.
  // The count also comes before rowChanged, so the indices passed there are valid.
  list_->setItemCount(static_cast<int>(rows_.size()));
  if (!before) return;
  // Kept rows whose content changed are built again; the rest stay.
  auto cardOf = [](const DevicesDetailModel& model, const std::string& id) -> const DeviceCardModel* {
    for (const auto& card : model.cards) {
      if (card.device.id == id) return &card;
    }
    return nullptr;
  };
  auto hostOf = [](const DevicesDetailModel& model, const std::string& id) -> const HostConfig* {
    for (const auto& host : model.manualHosts) {
      if (host.id == id) return &host;
    }
    return nullptr;
  };
  // Old and new content are matched by id, not by position. A device that moves from row 2 to row
  // 3 with an equal card is not marked, while a device missing from the earlier model is.
  for (int index = 0; index < static_cast<int>(rows_.size()); ++index) {
    const auto& row = rows_[index];
    bool changed = false;
    switch (row.kind) {
      case RowKind::device: {
        const auto& card = model_.cards[row.item];
        const auto* old = cardOf(*before, card.device.id);
        changed = old == nullptr || !(*old == card);
        break;
      }
      case RowKind::host: {
        const auto& host = model_.manualHosts[row.item];
        const auto* old = hostOf(*before, host.id);
        changed = old == nullptr || !(*old == host);
        break;
      }
      case RowKind::intro:
        changed = before->intro != model_.intro;
        break;
      // The remaining kinds take no content from the model, so a model change never makes them
      // stale. A new kind that does show model data needs a case of its own here.
      default:
        break;
    }
    if (changed) list_->rowChanged(index);
  }
}

// Makes the widgets of one row from model_ and rows_ as they are at the time of the call. An index
// out of range gives null; a row whose view could not be made gives an empty holder, which keeps
// the row count intact.
Gtk::Widget* DevicesDetail::buildRow(int index) {
  if (index < 0 || index >= static_cast<int>(rows_.size())) return nullptr;
  const auto& row = rows_[index];
  const auto theme = theme_();
  const auto& scheme = theme.colorScheme;
  const auto& texts = *texts_;
  Gtk::Widget* built = nullptr;
  switch (row.kind) {
    case RowKind::heading: {
      auto* heading = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
      auto* title = Gtk::make_managed<Gtk::Label>(std::string(texts.profileDevices()));
      title->set_xalign(0);
      styleLabel(*title, theme, SettingsText::heading, scheme.onSurface);
      auto* info = Gtk::make_managed<AppActionButton>(std::string(texts.profileLearnHowConnectionsWork()),
                                                      ActionStyle::transparent, theme_, KitIcon::info, true);
      info->set_name("devices-how-connections-work");
      info->signal_clicked().connect([this] {
        if (actions_.openHowConnectionsWork) actions_.openHowConnectionsWork();
      });
      heading->pack_start(*title, Gtk::PACK_SHRINK);
      heading->pack_start(*info, Gtk::PACK_SHRINK);
      built = heading;
      break;
    }
    case RowKind::intro: {
      auto* intro = Gtk::make_managed<Gtk::Label>(model_.intro);
      intro->set_name("devices-intro");
      intro->set_xalign(0);
      intro->set_line_wrap(true);
      styleLabel(*intro, theme, SettingsText::body, withOpacity(scheme.onSurface, 0.7));
      built = intro;
      break;
    }
    case RowKind::device: {
      const auto& card = model_.cards[row.item];
      DeviceCardSlots slots;
      // Captures the id by value, because card refers into model_, which the next refresh
      // replaces. The toggle changes the provider, whose watch calls refresh; the card's model
      // then differs and placeRows has the row built again in its other form.
      slots.toggle = [this, id = card.device.id] {
        container_.read(expandedAccountDeviceProvider.notifier())->toggle(id);
      };
      slots.showEndpoints = [this](const AccountHost& device) { showEndpoints(device); };
      slots.webPushSettings = actions_.webPushSettings;
      slots.enhancedInputSwitch = actions_.enhancedInputSwitch;
      slots.directConnectionStatus = [this]() -> Gtk::Widget* {
        // The section's own help sheet stands in only when the frame gave no handler.
        auto openHelp = actions_.openDirectConnectionHelp;
        if (!openHelp) openHelp = [this](const std::vector<ReachableGuaProbeStatus>& probes) { showDirectConnectionHelp(probes); };
        return Gtk::make_managed<DeviceDirectConnectionStatus>(container_, l10n_, std::move(openHelp));
      };
      // Reads the provider at each call rather than once, so the status line gets the name held at
      // that moment.
      slots.relayDeviceName = [this](const std::string& id) { return *container_.read(accountRelayHopNameProvider(id)); };
      built = Gtk::make_managed<DeviceCard>(texts_, theme_, card, container_.read(connectionManagerProvider),
                                            EventLoop::current().clock().now(), slots);
      break;
    }
    case RowKind::addComputer:
      built = Gtk::make_managed<AddComputerCard>(texts, theme_, actions_.openHowConnectionsWork);
      break;
    case RowKind::diagnostics: {
      auto* diagnostics = Gtk::make_managed<AppActionButton>(std::string(texts.connectionDiagnosticsTitle()),
                                                             ActionStyle::info, theme_, KitIcon::troubleshoot);
      diagnostics->set_name("connection-diagnostics");
      setAccessibleId(*diagnostics, "connection-diagnostics");
      diagnostics->setTooltip(std::string(texts.connectionDiagnosticsTitle()));
      diagnostics->set_halign(Gtk::ALIGN_START);
      diagnostics->signal_clicked().connect([this] {
        if (actions_.openConnectionDiagnostics) actions_.openConnectionDiagnostics();
      });
      built = diagnostics;
      break;
    }
    case RowKind::telemetry:
      built = actions_.telemetrySharingSwitch ? actions_.telemetrySharingSwitch() : nullptr;
      break;
    case RowKind::hostsHeading: {
      auto* hostsHeading = Gtk::make_managed<Gtk::Label>(std::string(texts.profileManualSshHosts()));
      hostsHeading->set_name("manual-ssh-hosts");
      hostsHeading->set_xalign(0);
      hostsHeading->set_margin_top(10);
      styleLabel(*hostsHeading, theme, SettingsText::title, scheme.onSurface);
      built = hostsHeading;
      break;
    }
    case RowKind::addHost: {
      auto* add = Gtk::make_managed<AppActionButton>(std::string(texts.profileAddSshHost()), ActionStyle::normal,
                                                     theme_, KitIcon::add);
      add->set_name("add-ssh-host");
      setAccessibleId(*add, "add-ssh-host");
      add->set_halign(Gtk::ALIGN_START);
      // Starts a draft in the provider only; the form appears when the watch on hostEditProvider
      // runs refresh.
      add->signal_clicked().connect([this] { container_.read(hostEditProvider.notifier())->startNew(); });
      built = add;
      break;
    }
    case RowKind::host: {
      // A copy, which the handler keeps: model_ may be replaced while this row is on screen. If
      // the host itself changes, placeRows marks the row and a new handler gets the new values.
      const auto host = model_.manualHosts[row.item];
      built = Gtk::make_managed<HostCard>(texts, theme, host, [this, host] {
        container_.read(hostEditProvider.notifier())->startEdit(host);
      });
      break;
    }
  }
  // The list places a row at its full width: a holder keeps the row 20
  // from the sides and 10 from the next, as the column did.
  auto* holder = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  // Only the sides and the bottom are set, so the top margin given to the hosts heading stays.
  if (built != nullptr) {
    built->set_margin_start(20);
    built->set_margin_end(20);
    built->set_margin_bottom(10);
    holder->pack_start(*built, Gtk::PACK_SHRINK);
  }
  holder->show_all();
  return holder;
}

void DevicesDetail::showEndpoints(const AccountHost& device) {
  auto* overlay = overlayAbove(*this);
  // Without an overlay above the section there is nowhere to show the sheet, so the click does
  // nothing.
  if (overlay == nullptr) return;
  // Only the manual endpoints are edited; the presence ones come and go by themselves.
  std::vector<ReachableEndpoint> manual;
  for (const auto& endpoint : device.reachableEndpoints) {
    if (endpoint.source == ReachableEndpointSource::manualDevice) manual.push_back(endpoint);
  }
  FrameContext context{container_, l10n_, theme_, *overlay, [] { return true; }};
  spawn(showReachableEndpointsSheet(context, std::move(manual), device.id), "show external addresses");
}

void DevicesDetail::showDirectConnectionHelp(const std::vector<ReachableGuaProbeStatus>& probes) {
  auto* overlay = overlayAbove(*this);
  if (overlay == nullptr) return;
  FrameContext context{container_, l10n_, theme_, *overlay, [] { return true; }};
  auto& container = container_;
  // Captures the container rather than this, so a recheck started from the sheet doesn't depend on
  // the section still existing. The container must outlive the sheet.
  auto recheck = [&container] { return recheckDirectReachability(container); };
  spawn(showDirectConnectionHelpSheet(context, probes, std::move(recheck)), "show direct connection help");
}

}  // namespace vessa::ui
