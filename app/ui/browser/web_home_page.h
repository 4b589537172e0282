#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/stack.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/async/task.h"
#include "core/memory/weak_ref.h"
#include "core/providers/provider_container.h"
#include "database/tables/pinned_links.h"
#include "l10n/gen/app_localizations.h"
#include "theme/app_theme.h"

namespace vessa {
class SnackBarSlot;
}

namespace vessa::ui {

struct FrameContext;
class IconButton;
class QuickDial;
class QuickDialTile;
class UiScaleFollower;

struct WebHomePageParams {
  // Called with the chosen address once the page did its own steps.
  std::function<void(const std::string& uri)> open;
  // The selected project's host; empty without one.
  std::string hostId;
  bool showHeading = false;
  // Right of the address field.
  std::vector<Gtk::Widget*> trailingActions /* managed */;
  int bottomInset = 0;
  // Whether the page remembers each address it opens as the landing.
  bool remembersLanding = false;
};

// What the dial's action sheet offers for a link, in order.
enum class WebHomeDialAction { togglePin, syncToCloud, remove };
std::vector<WebHomeDialAction> webHomeDialActions(bool signedIn, const std::string& linkUserId);

// Where the browser starts: the quick dial of pinned links above an address
// field. A dial opens on a click and offers pinning, adopting into the
// account and removal on a long press, a right click or the Menu key.
class WebHomePage : public Gtk::Box {
 public:
  WebHomePage(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
              std::function<AppTheme()> theme, WebHomePageParams params);
  ~WebHomePage() override;

  // Opens what the field holds, or warns and keeps it.
  void openTyped();
  // Opens an address as the dial and the field do.
  void open(const std::string& uri);
  // Shows a tile's action sheet and carries out the chosen action.
  void showActions(QuickDialTile& tile);

  Gtk::Entry& addressField() { return field_; }
  Gtk::Button& openAddressButton();
  // "loading", "empty" or "dials".
  std::string shownDialArea() const;
  QuickDial& quickDial() { return *dial_; }
  Gtk::Label* heading() { return heading_; }
  WeakRef<WebHomePage> weakRef() const { return weak_.weakRef(); }

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  static Task<void> openWith(WeakRef<WebHomePage> self, std::string uri);
  static Task<void> runActions(WeakRef<WebHomePage> self, Future<std::optional<std::string>> chosen,
                               PinnedLink link);
  static Task<void> ensureIcons(ProviderContainer* container, std::vector<PinnedLink> links);
  void followLinks();
  void applyInsets(int width);
  SnackBarSlot& snackBars();
  bool signedIn();

  ProviderContainer& container_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::function<AppTheme()> theme_;
  WebHomePageParams params_;
  Gtk::Label* heading_ = nullptr;
  Gtk::Stack dialArea_;
  Gtk::Label empty_;
  QuickDial* dial_ = nullptr;
  Gtk::Entry field_;
  IconButton* openAddress_ = nullptr;
  int insetWidth_ = -1;
  ProviderSubscription links_;
  std::unique_ptr<UiScaleFollower> scale_;
  WeakRefFactory<WebHomePage> weak_{this};
};

// The home page in a bottom sheet that fills the height, titled "Browse and
// Dials", with the address-sync button beside the field; remembers each
// landing and closes before `open` runs. Completes when the sheet closes.
Future<void> showWebHomeDialog(FrameContext& context, std::string hostId,
                               std::function<void(const std::string& uri)> open);

// The switch of web address sync: a sync icon while on, a crossed-out one
// while off, disabled (with the stored setting's icon) while signed out.
class WebAddressSyncButton : public Gtk::Button {
 public:
  WebAddressSyncButton(ProviderContainer& container, const AppLocalizations& texts, std::function<AppTheme()> theme);
  ~WebAddressSyncButton() override;

  const std::string& tooltip() const { return tooltip_; }
  bool syncShownOn() const { return on_; }

 protected:
  void on_clicked() override;

 private:
  void refresh();

  ProviderContainer& container_;
  std::function<AppTheme()> theme_;
  std::string onText_, offText_, signedOutText_;
  std::string tooltip_;
  bool on_ = true;
  Gtk::Label glyph_;
  std::vector<ProviderSubscription> watches_;
};

// The device card's place for web push; this platform has none to offer.
class WebPushSettings : public Gtk::Box {
 public:
  WebPushSettings() = default;
};

}  // namespace vessa::ui
