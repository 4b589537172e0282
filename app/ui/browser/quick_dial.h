#pragma once

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/gesturelongpress.h>

#include <cairo.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/memory/weak_ref.h"
#include "state/browser/quick_dial_layout.h"
#include "theme/app_theme.h"

namespace vessa::ui {

class VirtualList;

// Paints one cell of the quick dial at the origin: the rounded square with
// its icon or mark and badges, and the label under it at `labelPoints`, or
// at the size it needs when none is given (measured with the layout it then
// paints). `icon`, when given, is the decoded stored icon of `iconWidth` by
// `iconHeight`. Returns the label's size.
double paintQuickDialTile(cairo_t* cr, const QuickDialTileLook& look, double cellWidth, double tileSize,
                          std::optional<double> labelPoints, const AppTheme& theme, cairo_surface_t* icon = nullptr,
                          double iconWidth = 0, double iconHeight = 0);

class QuickDialTile;

// What the tiles of one dial share, so a row scrolled back into view neither
// measures its labels nor decodes its icons again.
struct QuickDialPaintCache {
  struct Icon {
    std::shared_ptr<cairo_surface_t> surface;
    double width = 0;
    double height = 0;
  };
  // By link id and stored bytes; none when they did not decode.
  std::unordered_map<std::string, std::optional<Icon>> icons;
};

struct QuickDialActions {
  std::function<void(const PinnedLink& link)> open;
  // A long press, a right click or the Menu key.
  std::function<void(QuickDialTile& tile)> showActions;
};

// One dial: opens its link on a click, Enter or Space; its accessible name
// is its label.
class QuickDialTile : public Gtk::DrawingArea {
 public:
  QuickDialTile(PinnedLink link, QuickDialGrid grid, double scale, std::function<AppTheme()> theme,
                std::shared_ptr<const QuickDialActions> actions,
                std::shared_ptr<QuickDialPaintCache> cache = std::make_shared<QuickDialPaintCache>());
  ~QuickDialTile() override;

  const PinnedLink& link() const { return link_; }
  // The look for the current theme.
  QuickDialTileLook look() const;
  // The label's size once drawn.
  std::optional<double> drawnLabelPoints() const { return labelPoints_; }
  // Whether a stored icon is drawn instead of the mark.
  bool showsIcon();
  void activate();
  void requestActions();
  WeakRef<QuickDialTile> weakRef() const { return weak_.weakRef(); }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_key_press_event(GdkEventKey* event) override;

 private:
  void decodeIcon();

  PinnedLink link_;
  QuickDialGrid grid_;
  double scale_ = 1;
  std::function<AppTheme()> theme_;
  std::shared_ptr<const QuickDialActions> actions_;
  std::shared_ptr<QuickDialPaintCache> cache_;
  Glib::RefPtr<Gtk::GestureLongPress> longPress_;
  bool pressed_ = false;
  bool longPressed_ = false;
  std::optional<double> labelPoints_;
  bool iconTried_ = false;
  std::optional<QuickDialPaintCache::Icon> icon_;
  WeakRefFactory<QuickDialTile> weak_{this};
};

// The dials in a grid that fills its width, anchored at the bottom: the
// first link is the bottom-right tile and the user scrolls up to older
// ones. Only the rows in view are built, so the number of dials is free.
class QuickDial : public Gtk::Box {
 public:
  QuickDial(std::function<AppTheme()> theme, QuickDialActions actions);
  ~QuickDial() override;

  void setLinks(std::vector<PinnedLink> links);
  const std::vector<PinnedLink>& links() const { return links_; }
  const QuickDialGrid& grid() const { return grid_; }
  VirtualList& list() { return *list_; }
  // The tiles built now, row by row from the bottom.
  std::vector<QuickDialTile*> builtTiles() const;

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  void relayout(int width, bool linksChanged);
  Gtk::Widget* buildRow(int row);

  std::function<AppTheme()> theme_;
  std::shared_ptr<const QuickDialActions> actions_;
  std::shared_ptr<QuickDialPaintCache> cache_ = std::make_shared<QuickDialPaintCache>();
  std::vector<PinnedLink> links_;
  QuickDialGrid grid_;
  double scale_ = 1;
  int width_ = 0;
  std::vector<std::string> rowKeys_;
  std::unordered_map<std::string, int> rowOfKey_;
  std::unique_ptr<VirtualList> list_;
};

}  // namespace vessa::ui
