#pragma once

#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "core/providers/listenable.h"
#include "core/providers/provider_container.h"
#include "state/frame_bars/app_bar_model.h"
#include "ui/kit/frame_context.h"

namespace vessa {
class HostConnection;
struct OpenTab;
}  // namespace vessa

namespace vessa::ui {

class Flow3AppBar;

// Keeps the frame's app bar on the breadcrumb: the frame hands it the
// current tab and the account surface at every build, and it follows the
// tab's name, discovery and the project's connection (its route and phase)
// in between.
class AppBarPresenter {
 public:
  AppBarPresenter(FrameContext& context, Flow3AppBar& bar);
  ~AppBarPresenter();
  AppBarPresenter(const AppBarPresenter&) = delete;
  AppBarPresenter& operator=(const AppBarPresenter&) = delete;

  void refresh(std::shared_ptr<const OpenTab> tab, bool accountSurface);
  // In logical pixels.
  void setWindowHeight(double height);
  const AppBarModel& model() const { return model_; }

 private:
  void show();
  void follow(std::shared_ptr<HostConnection> connection);

  FrameContext& context_;
  Flow3AppBar& bar_;
  std::shared_ptr<const OpenTab> tab_;
  bool accountSurface_ = false;
  double windowHeight_ = std::numeric_limits<double>::quiet_NaN();
  AppBarCollapse collapse_;
  AppBarModel model_;
  std::vector<ProviderSubscription> watched_;
  ListenerRegistration connectionsChanged_;
  std::shared_ptr<HostConnection> followed_;
  ListenerRegistration phaseChanged_;
  ListenerRegistration channelChanged_;
};

}  // namespace vessa::ui
