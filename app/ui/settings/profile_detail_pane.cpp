/*
 * Switches a stack between the settings views according to the navigation's section and the
 * sign-in state. Changes of either provider lead to `refresh`, which works out the view, builds it
 * if it is missing and makes it the visible child. The account and devices views sit in typed
 * members and the others in a map, but all are owned here rather than by the stack, which is why
 * the destructor takes them out itself.
 */
#include "ui/settings/profile_detail_pane.h"

#include "state/auth/auth_providers.h"
#include "state/navigation/shell_nav.h"
#include "ui/account_detail/account_detail.h"
#include "ui/kit/accessible_id.h"
#include "ui/settings/about_detail.h"
#include "ui/settings/appearance_detail.h"
#include "ui/settings/keyboard_detail.h"
#include "ui/settings/sessions_detail.h"

namespace vessa::ui {

namespace {

// These names tie a child to its view: `refresh` adds children under them and later selects by
// them. The account and devices views are added with literals there, which must match the ones
// here.
const char* childName(ProfileDetailView view) {
  switch (view) {
    case ProfileDetailView::account:
      return "account";
    case ProfileDetailView::devices:
      return "devices";
    case ProfileDetailView::appearance:
      return "appearance";
    case ProfileDetailView::keyboard:
      return "keyboard";
    case ProfileDetailView::sessions:
      return "sessions";
    case ProfileDetailView::about:
      return "about";
  }
  return "account";
}

}  // namespace

ProfileDetailPane::ProfileDetailPane(FrameContext& context, RetiredHostsSource retired,
                                     DevicesDetailActions devicesActions)
    : context_(context),
      container_(context.container),
      retired_(std::move(retired)),
      devicesActions_(std::move(devicesActions)) {
  set_name("profile-detail-pane");
  setAccessibleId(*this, "profile-detail-pane");
  // The stack takes the size of the visible view instead of that of the largest one made so far.
  set_hhomogeneous(false);
  set_vhomogeneous(false);
  auto refreshed = [this](const auto&, const auto&) { refresh(); };
  watches_.push_back(container_.listen(shellNavProvider, refreshed));
  watches_.push_back(container_.listen(authUserProvider, refreshed));
  refresh();
}

ProfileDetailPane::~ProfileDetailPane() {
  // The subscriptions go first, so no `refresh` runs during the teardown. The views then leave the
  // stack while it is still whole, before the members that own them are destroyed.
  watches_.clear();
  if (account_) remove(*account_);
  if (devices_) remove(*devices_);
  for (auto& [view, widget] : sections_) remove(*widget);
}

// Gives null for a section not shown yet, and also for account and devices, which are not kept in
// the map.
Gtk::Widget* ProfileDetailPane::sectionView(ProfileDetailView view) const {
  const auto found = sections_.find(view);
  return found == sections_.end() ? nullptr : found->second.get();
}

std::unique_ptr<Gtk::Widget> ProfileDetailPane::makeSectionView(ProfileDetailView view) {
  switch (view) {
    case ProfileDetailView::appearance:
      return std::make_unique<AppearanceDetail>(context_);
    case ProfileDetailView::keyboard:
      return std::make_unique<KeyboardDetail>(context_);
    case ProfileDetailView::sessions:
      return std::make_unique<SessionsDetail>(context_);
    case ProfileDetailView::about:
      return std::make_unique<AboutDetail>(context_);
    case ProfileDetailView::account:
    case ProfileDetailView::devices:
      break;
  }
  return nullptr;
}

void ProfileDetailPane::refresh() {
  const auto* user = container_.read(authUserProvider).valueOrNull();
  // A provider without a value and a value without a user both count as signed out.
  const bool signedIn = user != nullptr && user->has_value();
  shown_ = profileDetailView(signedIn, container_.read(shellNavProvider)->profileSection);
  switch (shown_) {
    case ProfileDetailView::account:
      if (!account_) {
        account_ = std::make_unique<AccountDetail>(container_, context_.l10n, context_.theme);
        add(*account_, "account");
        // A stack does not switch by name to a hidden child, so a view is shown before the
        // selection at the end.
        account_->show();
      }
      break;
    case ProfileDetailView::devices:
      if (!devices_) {
        devices_ = std::make_unique<DevicesDetail>(container_, context_.l10n, context_.theme, retired_, devicesActions_);
        add(*devices_, "devices");
        devices_->show();
      }
      break;
    case ProfileDetailView::appearance:
    case ProfileDetailView::keyboard:
    case ProfileDetailView::sessions:
    case ProfileDetailView::about:
      if (!sections_.contains(shown_)) {
        auto view = makeSectionView(shown_);
        add(*view, childName(shown_));
        view->show();
        // The key is the view itself, so coming back to the section finds this widget and skips
        // the building.
        sections_.emplace(shown_, std::move(view));
      }
      break;
  }
  set_visible_child(childName(shown_));
}

}  // namespace vessa::ui
