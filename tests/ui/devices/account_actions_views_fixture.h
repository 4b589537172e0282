#pragma once

#include <gtkmm/entry.h>

#include <memory>
#include <string>
#include <vector>

#include "config/backend_client/supabase_client.h"
#include "config/backend_client/supabase_http_client.h"
#include "config/backend_client/supabase_inner_client_io.h"
#include "config/backend_client/supabase_route.h"
#include "config/backend_client/supabase_runtime.h"
#include "state/backend_client/backend_client_provider.h"
#include "state/devices/biometric_gate.h"
#include "state/pairing/pairing_service.h"
#include "support/log_capture.h"
#include "support/pkexec_stand_in.h"
#include "support/signed_in_client.h"
#include "../frame/frame_overlay_fixture.h"

namespace vessa::test {

// The views of the account actions in a real window over the real
// providers; the backend is a loopback address where nothing listens, so
// every call that reaches it fails as an unreachable backend would, and no
// session exists.
class AccountActionsViewsTest : public FrameOverlayFixture {
 protected:
  std::vector<ProviderOverride> extraOverrides() override {
    const std::string url = unreachableLoopbackUrl();
    auto routes = std::make_shared<SupabaseRouteState>(url, url);
    auto client = std::make_shared<SupabaseClient>(
        SupabaseClientConfig{url, "publishable"},
        std::make_shared<SupabaseFallbackClient>(routes, createSupabaseInnerClient()), SupabaseAuthStorageOptions{});
    std::shared_ptr<SupabaseRuntime> runtime = SupabaseRuntime::startedWith(client);
    return {backendClientProvider.overrideWithValue(runtime),
            pairingEndpointProvider.overrideWithValue(
                std::make_shared<const PairingEndpoint>(PairingEndpoint{createSupabaseInnerClient(), url, "key"})),
            localAuthProgramProvider.overrideWithValue(std::make_shared<const std::string>(pkexec_.program()))};
  }
  template <class T>
  T* named(Gtk::Widget* root, const std::string& name) {
    for (auto* widget : descendants<T>(root)) {
      if (widget->get_name() == name) return widget;
    }
    return nullptr;
  }
  // Shows `view` as the window's content.
  void showInWindow(Gtk::Widget& view) {
    overlay_->remove();
    overlay_->add(view);
    view.show();
    pumpUntil([&] { return view.get_allocated_width() > 1; });
  }

  PkexecStandIn pkexec_{126};
  LogCapture quiet_;
};

}  // namespace vessa::test
