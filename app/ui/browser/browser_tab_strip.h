#pragma once

// The browser's tab strip: one sideways-scrolling row of square tiles, one
// per tab, the active one revealed centred; a tile's actions sheet; and the
// button that shows or hides the strip. What a tile shows is decided by
// state/browser/browser_tab_tiles.

#include <gdkmm/pixbuf.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/gesturelongpress.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/clock.h"
#include "core/async/future.h"
#include "core/memory/weak_ref.h"
#include "core/providers/provider_container.h"
#include "state/browser/browser_tabs.h"
#include "theme/app_theme.h"
#include "ui/browser/square_painted_button.h"

namespace vessa {
class AppLocalizations;
}

namespace vessa::ui {

class HorizontalPointerScroll;

struct BrowserTabStripActions {
  std::function<void(const std::string& siteKey)> activate, close, closeOthers, saveToDials, copyLink;
};

// The tab's actions: close, close others, save to dials, copy link. None
// when dismissed, or when `context` sits under no overlay.
Future<std::optional<BrowserTabAction>> showBrowserTabActionsSheet(Gtk::Widget& context, const AppLocalizations& texts,
                                                                   std::function<AppTheme()> theme,
                                                                   const BrowserTabTileData& tile);

// One 44 × 48 tile: the glyph in a 36 icon well, the active bar under it,
// a badge for a crashed or loading page, a close button while hovered.
class BrowserTabTileView : public Gtk::EventBox {
 public:
  struct Actions {
    std::function<void()> activate;
    std::function<void()> close;
    std::function<void()> openActions;
  };

  BrowserTabTileView(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                     std::function<AppTheme()> theme, Actions actions);
  ~BrowserTabTileView() override;

  void setTile(const BrowserTabTileData& tile);
  const BrowserTabTileData& tile() const { return tile_; }

  // What the well shows now; an undecodable icon shows the letter.
  BrowserTabGlyph shownGlyph() const;
  bool showsActiveBar() const { return tile_.active; }
  bool showsCrashedBadge() const { return tile_.crashed; }
  bool showsLoadingDot() const { return tile_.loading && !tile_.crashed; }
  // The origin whose favicon is watched; empty when none is.
  const std::string& watchedOrigin() const { return watchedOrigin_; }
  // Scale of the grow-in, 0 to 1 (a little past 1 on its way).
  double growth() const { return growth_; }
  Gtk::Widget& closeButton() { return closeTarget_; }
  void setHovered(bool hovered);

 protected:
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_key_press_event(GdkEventKey* event) override;
  bool on_enter_notify_event(GdkEventCrossing* event) override;
  bool on_leave_notify_event(GdkEventCrossing* event) override;
  void on_map() override;

 private:
  void watchFavicon();
  void showFavicon(const std::optional<Blob>& bytes);
  bool drawFace(const Cairo::RefPtr<Cairo::Context>& cr);
  bool drawClose(const Cairo::RefPtr<Cairo::Context>& cr);
  void startGrowing();
  void applySizes();

  ProviderContainer& container_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::function<AppTheme()> theme_;
  Actions actions_;
  BrowserTabTileData tile_;
  std::string watchedOrigin_;
  ProviderSubscription watching_;
  std::optional<Blob> faviconBytes_;
  // Kept while a new icon loads; reset only by other bytes.
  Glib::RefPtr<Gdk::Pixbuf> favicon_;
  Gtk::Overlay layers_;
  Gtk::DrawingArea face_;
  // Without a window of its own: the tile's takes its presses.
  Gtk::Box closeTarget_;
  Glib::RefPtr<Gtk::GestureLongPress> longPress_;
  bool pressed_ = false;
  bool held_ = false;
  bool hovered_ = false;
  bool grown_ = false;
  double growth_ = 0;
  guint growTick_ = 0;
  WeakRefFactory<BrowserTabTileView> weak_{this};
};

class BrowserTabStrip : public Gtk::Box {
 public:
  BrowserTabStrip(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                  std::function<AppTheme()> theme, BrowserTabStripActions actions);
  ~BrowserTabStrip() override;

  void setTiles(std::vector<BrowserTabTileData> tiles);

  const std::vector<BrowserTabTileView*>& tileViews() const { return views_; }
  BrowserTabTileView* tileView(const std::string& siteKey) const;
  Glib::RefPtr<Gtk::Adjustment> adjustment();
  // How many times a tile was scrolled into view.
  int revealCount() const { return revealCount_; }
  // The actions sheet of a tile, as a long press opens it; the chosen
  // action's callback runs once it closes.
  void openActions(const std::string& siteKey);

 protected:
  void on_map() override;

 private:
  void scheduleReveal();
  void reveal(const std::string& siteKey);
  void stopReveal();
  void runAction(BrowserTabAction action, const std::string& siteKey);

  ProviderContainer& container_;
  std::shared_ptr<const AppLocalizations> texts_;
  std::function<AppTheme()> theme_;
  BrowserTabStripActions actions_;
  std::vector<BrowserTabTileData> tiles_;
  BrowserTabRevealTracker revealTracker_;
  std::optional<std::string> pendingReveal_;
  Gtk::Box row_;
  HorizontalPointerScroll* scroller_ = nullptr;
  std::vector<BrowserTabTileView*> views_;
  guint revealTick_ = 0;
  int revealCount_ = 0;
  WeakRefFactory<BrowserTabStrip> weak_{this};
};

// Shows or hides the tab strip: a tab drawn filled while the strip shows,
// outlined while it is hidden.
class BrowserTabsToggleButton : public SquarePaintedButton {
 public:
  BrowserTabsToggleButton(const AppLocalizations& texts, std::function<AppTheme()> theme, bool expanded,
                          std::function<void()> onPress);

  void setExpanded(bool expanded);
  bool expanded() const { return expanded_; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  std::string hideText_, showText_;
  std::function<AppTheme()> theme_;
  bool expanded_;
};

}  // namespace vessa::ui
