/*
 * Keeps a column of section cards in step with the navigation, sign-in, device and retirement
 * state. A change leads to `refresh`, which gathers the inputs, derives the card models and
 * touches the widgets only if the models differ from those last shown. A tap goes the other way:
 * it writes to the navigation state, and the highlight follows when that state's listener
 * refreshes the pane.
 */
#include "ui/settings/profile_pane.h"

#include "core/async/task.h"
#include "state/auth/auth_providers.h"
#include "state/devices/device_logout.h"
#include "state/host_setup/host_edit.h"
#include "state/hosts/account_hosts_provider.h"
#include "state/navigation/shell_nav.h"
#include "ui/kit/accessible_id.h"
#include "ui/settings/section_card.h"

namespace vessa::ui {

ProfilePaneInputs profilePaneInputs(ProviderContainer& container, const RetiredHostsSource& retired) {
  ProfilePaneInputs inputs;
  const auto* user = container.read(authUserProvider).valueOrNull();
  inputs.signedIn = user != nullptr && user->has_value();
  inputs.section = container.read(shellNavProvider)->profileSection;
  const auto devices = container.read(accountHostsProvider);
  // Without a list to read, `devices` keeps its default and the cards are derived from that.
  if (const auto* list = devices.valueOrNull()) inputs.devices = *list;
  inputs.loggedOutIds = container.read(deviceLogoutProvider)->loggedOutInstallationIds;
  inputs.retiredIds = retired.ids();
  return inputs;
}

ProfilePane::ProfilePane(ProviderContainer& container, const L10nContext& l10n, std::function<AppTheme()> theme,
                         RetiredHostsSource retired, std::function<void(const std::string&)> onSectionSelected)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      container_(container),
      texts_(l10n.l10n()),
      theme_(std::move(theme)),
      retired_(std::move(retired)),
      onSectionSelected_(std::move(onSectionSelected)) {
  set_name("profile-pane");
  setAccessibleId(*this, "profile-pane");
  // With no sideways scrolling the cards have to fit the pane's width; only their height can
  // overflow.
  scroller_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  column_.set_margin_start(12);
  column_.set_margin_end(12);
  column_.set_margin_top(8);
  column_.set_margin_bottom(8);
  column_.set_spacing(4);
  // The cards gather at the bottom, near the operation bar, as a list built
  // from the bottom up does.
  column_.set_valign(Gtk::ALIGN_END);
  scroller_.add(column_);
  pack_start(scroller_, Gtk::PACK_EXPAND_WIDGET);
  show_all();
  auto refreshed = [this](const auto&, const auto&) { refresh(); };
  watches_.push_back(container_.listen(shellNavProvider, refreshed));
  watches_.push_back(container_.listen(authUserProvider, refreshed));
  watches_.push_back(container_.listen(accountHostsProvider, refreshed));
  watches_.push_back(container_.listen(deviceLogoutProvider, refreshed));
  // The watch is optional. Without it the retired ids are still read, but only when one of the
  // other sources causes a refresh.
  if (retired_.watch) watches_.push_back(retired_.watch([this] { refresh(); }));
  refresh();
}

ProfilePane::~ProfilePane() {
  // Ends the callbacks into this pane before the cards are taken from the column, which does not
  // own them.
  watches_.clear();
  for (auto& card : cards_) column_.remove(*card);
}

std::vector<SectionCard*> ProfilePane::cards() const {
  std::vector<SectionCard*> cards;
  for (const auto& card : cards_) cards.push_back(card.get());
  return cards;
}

// Searches by the models the cards hold now; null when no card has the id.
SectionCard* ProfilePane::card(const std::string& sectionId) const {
  for (const auto& card : cards_) {
    if (card->model().section.id == sectionId) return card.get();
  }
  return nullptr;
}

void ProfilePane::refresh() {
  auto next = profilePaneCards(*texts_, profilePaneInputs(container_, retired_));
  // Skips the widget work for a change that does not alter the cards.
  if (next == shown_) return;
  shown_ = std::move(next);
  // Cards of the same sections are kept, so the keyboard focus on one stays.
  while (cards_.size() > shown_.size()) {
    column_.remove(*cards_.back());
    cards_.pop_back();
  }
  while (cards_.size() < shown_.size()) {
    // The card passes the id of its current model at the time of the tap, so a card reused for
    // another section reports the right one.
    auto card = std::make_unique<SectionCard>(theme_, [this](const std::string& id) { tap(id); });
    column_.pack_start(*card, Gtk::PACK_SHRINK);
    card->show();
    cards_.push_back(std::move(card));
  }
  // Cards are matched by position, not by id. Going from three models to five appends two cards,
  // going from five to three drops the last two, and then each remaining card gets the model at
  // its index.
  for (std::size_t index = 0; index < shown_.size(); ++index) cards_[index]->setModel(shown_[index]);
}

void ProfilePane::tap(const std::string& sectionId) {
  if (sectionTapEndsHostEdit(sectionId)) container_.read(hostEditProvider.notifier())->clear();
  // The selection is not awaited, so the callback below does not wait for it to finish.
  spawn(container_.read(shellNavProvider.notifier())->selectProfileSection(sectionId), "select a settings section");
  if (onSectionSelected_) onSectionSelected_(sectionId);
}

}  // namespace vessa::ui
