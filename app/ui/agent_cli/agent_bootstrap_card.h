#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "core/providers/listenable.h"
#include "core/providers/provider_container.h"
#include "core/memory/weak_ref.h"
#include "domain/agent_cli/agent_brand.h"
#include "state/agent_cli/agent_bootstrap_card_model.h"
#include "ui/agent_cli/agent_bootstrap_card_view.h"

namespace vessa {
class AgentBootstrapNotifier;
class AppLocalizations;
}

namespace vessa::ui {

struct FrameContext;

// The launcher's card for one brand on a host (and CLI profile): whether the
// agent can start there, and the one step it needs (install, sign in, paste
// a code, try again). A ready host shows no card unless it became ready
// through this card. It probes once per key it is given and quietly again
// whenever the application comes back to the foreground. An install on a
// host whose user is root runs only after the user confirmed it in a dialog.
class AgentBootstrapCard : public Gtk::Box {
 public:
  // `openAddress` opens a sign-in address and says whether it could; the
  // desktop's handler by default.
  AgentBootstrapCard(FrameContext& context, std::string hostId, AgentBrand brand, std::string profileId,
                     std::function<bool(const std::string&)> openAddress = {});
  ~AgentBootstrapCard() override;

  // The launcher rebuilt the card for another host, brand or profile: it
  // starts over as a new card would for that key.
  void setKey(std::string hostId, AgentBrand brand, std::string profileId);
  const AgentBrandProfileKey& key() const { return key_; }
  AgentBootstrapCardView& view() { return view_; }

 private:
  std::shared_ptr<AgentBootstrapNotifier> notifier() const;
  void watchKey();
  void probeOnce();
  void refresh();
  void act(const BootstrapCardButton& button);
  void confirmInstall();
  void pickProvider();
  void copy(const std::string& text, std::string_view note);
  void openLoginAddress(const std::string& address);

  FrameContext& context_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::function<bool(const std::string&)> openAddress_;
  AgentBrandProfileKey key_;
  std::set<AgentBrandProfileKey> probed_;
  BootstrapCardVisibility visibility_;
  ProviderSubscription state_;
  std::shared_ptr<ValueNotifier<bool>> appVisible_;
  ListenerRegistration appVisibleListener_;
  bool wasVisible_ = true;
  AgentBootstrapCardView view_;
  WeakRefFactory<AgentBootstrapCard> weak_{this};
};

}  // namespace vessa::ui
