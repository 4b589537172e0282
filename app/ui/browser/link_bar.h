#pragma once

// The browser's two rows of controls: the link bar over a shown page (its
// address, copy, dial star, home, tabs, network, full screen, back, close)
// and the home actions that the web home page shows beside its heading.

#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/async/task.h"
#include "core/providers/provider_container.h"
#include "state/browser/link_bar_model.h"
#include "theme/app_theme.h"

namespace vessa {
class AppLocalizations;
}

namespace vessa::ui {

using vessa::HomeActionsInputs;
using vessa::LinkBarInputs;

class AdaptiveBarRow;
class AdBlockToggleButton;
class BrowserTabsToggleButton;
class CopyFeedbackIconButton;
class HostNetworkButton;
class IconButton;
class PageReturnButton;
class StarToggleButton;
class WebAddressSyncButton;

struct LinkBarActions {
  std::function<void()> back, close, copy, home, fullscreen, strip;
};

class LinkBar : public Gtk::Box {
 public:
  LinkBar(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts, std::function<AppTheme()> theme,
          LinkBarActions actions);
  ~LinkBar() override;

  void setInputs(LinkBarInputs inputs);

  const LinkBarFace& face() const { return face_; }
  AdaptiveBarRow* row() const { return row_.get(); }
  // The buttons the row shows now, in order.
  std::vector<Gtk::Widget*> shownActions() const;
  StarToggleButton& star() { return *star_; }

 private:
  Gtk::Widget& widgetFor(LinkBarAction action) const;
  void rebuildRow();
  void detachActions();
  void refreshButtons();

  ProviderContainer& container_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::function<AppTheme()> theme_;
  LinkBarActions actions_;
  LinkBarInputs inputs_;
  LinkBarFace face_;
  // Kept across rows, so a copy's feedback and the watches survive a new
  // title; each row only borrows them.
  std::unique_ptr<CopyFeedbackIconButton> copy_;
  std::unique_ptr<StarToggleButton> star_;
  std::unique_ptr<IconButton> home_;
  std::unique_ptr<BrowserTabsToggleButton> strip_;
  std::unique_ptr<HostNetworkButton> network_;
  std::unique_ptr<IconButton> fullscreen_;
  std::unique_ptr<IconButton> back_;
  std::unique_ptr<IconButton> close_;
  std::unique_ptr<AdaptiveBarRow> row_;
  bool built_ = false;
};

struct HomeActionsCallbacks {
  std::function<void()> close, back, fullscreen, strip;
};

class HomeActions : public Gtk::Box {
 public:
  HomeActions(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
              std::function<AppTheme()> theme, HomeActionsCallbacks callbacks);
  ~HomeActions() override;

  void setInputs(HomeActionsInputs inputs);

  const std::vector<HomeAction>& shownKinds() const { return shown_; }
  PageReturnButton& pageReturn() { return *pageReturn_; }
  AdBlockToggleButton& adBlock() { return *adBlock_; }
  HostNetworkButton& network() { return *network_; }

 private:
  Gtk::Widget& widgetFor(HomeAction action) const;

  std::shared_ptr<const AppLocalizations> texts_;
  HomeActionsCallbacks callbacks_;
  HomeActionsInputs inputs_;
  std::vector<HomeAction> shown_;
  std::unique_ptr<PageReturnButton> pageReturn_;
  std::unique_ptr<BrowserTabsToggleButton> strip_;
  std::unique_ptr<AdBlockToggleButton> adBlock_;
  std::unique_ptr<HostNetworkButton> network_;
  std::unique_ptr<WebAddressSyncButton> addressSync_;
  std::unique_ptr<IconButton> fullscreen_;
  std::unique_ptr<IconButton> close_;
};

// Saves the address as a dial, or removes it, and says so in a snack bar.
// The title is asked only when saving; a failing source saves without one.
// Nothing is shown once `context` has left its window. The catalogue is the
// one a bar in or around `context` was built with, else English.
Future<void> toggleStarredAddress(Gtk::Widget& context, ProviderContainer& container, std::string address,
                                  std::function<Task<std::optional<std::string>>()> titleSource);
Future<void> toggleStarredAddress(Gtk::Widget& context, ProviderContainer& container,
                                  std::shared_ptr<const AppLocalizations> texts, std::string address,
                                  std::function<Task<std::optional<std::string>>()> titleSource);

}  // namespace vessa::ui
