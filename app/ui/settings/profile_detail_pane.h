#pragma once

#include <gtkmm/stack.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/providers/provider_container.h"
#include "l10n/l10n_context.h"
#include "state/settings_pane/profile_pane_model.h"
#include "theme/app_theme.h"
#include "ui/kit/frame_context.h"
#include "ui/settings/devices_detail.h"
#include "ui/settings/retired_hosts_source.h"

namespace vessa::ui {

class AccountDetail;

// The detail side of the settings area: the view of the current section,
// chosen by the recorded section and whether anyone is signed in. Each view
// is made when first shown and kept while the pane lives, so a form keeps
// what was typed into it across a switch.
class ProfileDetailPane : public Gtk::Stack {
 public:
  ProfileDetailPane(FrameContext& context, RetiredHostsSource retired, DevicesDetailActions devicesActions = {});
  ~ProfileDetailPane() override;

  ProfileDetailView shown() const { return shown_; }
  AccountDetail* account() const { return account_.get(); }
  DevicesDetail* devices() const { return devices_.get(); }
  // The view of a section of this device's own, once made.
  Gtk::Widget* sectionView(ProfileDetailView view) const;

 private:
  void refresh();
  std::unique_ptr<Gtk::Widget> makeSectionView(ProfileDetailView view);

  FrameContext& context_;
  ProviderContainer& container_;
  RetiredHostsSource retired_;
  DevicesDetailActions devicesActions_;
  std::vector<ProviderSubscription> watches_;
  ProfileDetailView shown_ = ProfileDetailView::account;
  std::unique_ptr<AccountDetail> account_;
  std::unique_ptr<DevicesDetail> devices_;
  std::map<ProfileDetailView, std::unique_ptr<Gtk::Widget>> sections_;
};

}  // namespace vessa::ui
