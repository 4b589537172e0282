#pragma once

// The tiles of the "Apps & Displays" sheet (applications, Dock items,
// windows and the Dock switch), the grid that places them and the Dock
// strip. Names from the host are drawn as plain text, never as markup.

#include <gdkmm/pixbuf.h>
#include <gtkmm/box.h>
#include <gtkmm/container.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/gesturelongpress.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "domain/virtual_display/mac_app_icons.h"
#include "theme/app_theme.h"

namespace vessa::ui {

class HorizontalPointerScroll;

// Decoded icons by application path, so a redraw of the sheet decodes only
// icons whose bytes changed.
class MacAppIconPictures {
 public:
  // None for bytes that are no PNG or larger than 512 pixels on a side: the
  // host sends at most 128, so anything bigger is not drawn.
  static Glib::RefPtr<Gdk::Pixbuf> decode(const MacAppIconBytes& bytes);

  // The decoded picture when these bytes were decoded before.
  const Glib::RefPtr<Gdk::Pixbuf>* find(const std::string& path, const MacAppIconBytes& bytes) const;
  Glib::RefPtr<Gdk::Pixbuf> decodeAndKeep(const std::string& path, const MacAppIconBytes& bytes);

 private:
  struct Kept {
    std::size_t size = 0;
    std::size_t hash = 0;
    Glib::RefPtr<Gdk::Pixbuf> picture;
  };
  std::map<std::string, Kept> kept_;
};

// The icon square of a tile: side A = the available width, at most 80.
class TileIcon : public Gtk::DrawingArea {
 public:
  enum class Face { application, dockShown, dockHidden };

  TileIcon(std::function<AppTheme()> theme, Face face = Face::application, bool statusDot = false);
  ~TileIcon() override;

  // Draws the icon of `path` from `bytes`; without bytes the generic glyph.
  // A picture not decoded yet is decoded when the loop is idle, the old one
  // shown until then.
  void setIcon(std::shared_ptr<MacAppIconPictures> pictures, const std::string& path, const MacAppIconBytes* bytes);
  // None while the placeholder shows.
  const Glib::RefPtr<Gdk::Pixbuf>& picture() const { return picture_; }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  std::function<AppTheme()> theme_;
  Face face_;
  bool statusDot_;
  Glib::RefPtr<Gdk::Pixbuf> picture_;
  sigc::connection decoding_;
};

// A tile's label: centred, at most two lines ending in an ellipsis, at size
// 11, or 10 when 11 would need more than two lines.
class TileLabel : public Gtk::DrawingArea {
 public:
  TileLabel(std::function<AppTheme()> theme, std::string text);

  const std::string& text() const { return text_; }
  // The size the text is drawn at in `width`.
  double sizeAt(double width) const;

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  std::function<AppTheme()> theme_;
  std::string text_;
};

// An icon above its label, with a rounded highlight under the pointer and
// while pressed, its label as its accessible name.
class MacAppsTileView : public Gtk::EventBox {
 public:
  MacAppsTileView(std::function<AppTheme()> theme, TileIcon* icon, const std::string& label,
                  const std::string& tooltip);
  ~MacAppsTileView() override;

  void setOnTap(std::function<void()> onTap) { onTap_ = std::move(onTap); }
  void setOnLongPress(std::function<void()> onLongPress);
  // At 45 % and deaf to taps while its application starts.
  void setLaunching(bool launching);
  bool launching() const { return launching_; }
  TileIcon& icon() { return *icon_; }
  TileLabel& label() { return *label_; }
  void tap();

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_enter_notify_event(GdkEventCrossing* event) override;
  bool on_leave_notify_event(GdkEventCrossing* event) override;
  bool on_key_press_event(GdkEventKey* event) override;
  void on_unmap() override;

 private:
  std::function<AppTheme()> theme_;
  TileIcon* icon_;
  TileLabel* label_;
  std::function<void()> onTap_;
  std::function<void()> onLongPress_;
  Glib::RefPtr<Gtk::GestureLongPress> longPress_;
  bool longPressed_ = false;
  bool hovered_ = false;
  bool pressed_ = false;
  bool launching_ = false;
};

// What a tile of an application, a Dock item or a window shows.
struct MacAppsTileIcon {
  std::shared_ptr<MacAppIconPictures> pictures;
  std::string path;                          // the key of the icon
  const MacAppIconBytes* bytes = nullptr;    // none: the generic glyph
};

// An application or a Dock item: its name as label and tooltip.
MacAppsTileView* makeMacAppTile(std::function<AppTheme()> theme, const std::string& name,
                                const MacAppsTileIcon& icon, bool launching, std::function<void()> onTap);
// A window, with a status dot on its icon; a long press asks to close it.
MacAppsTileView* makeMacWindowTile(std::function<AppTheme()> theme, const std::string& label,
                                   const std::string& tooltip, const MacAppsTileIcon& icon,
                                   std::function<void()> onTap, std::function<void()> onLongPress);
// The Dock switch: a Dock square filled in the primary colour while the
// strip shows, muted while it is hidden.
MacAppsTileView* makeDockToggleTile(std::function<AppTheme()> theme, const std::string& label,
                                    const std::string& tooltip, bool shown, std::function<void()> onTap);

// Tiles in cells at most 84 across and 114 high, 16 apart across and 24
// down, the first row padded at its start so the last one is full; exactly
// as tall as its rows.
class MacAppsTileGrid : public Gtk::Container {
 public:
  // `tiles` are managed.
  explicit MacAppsTileGrid(const std::vector<Gtk::Widget*>& tiles);
  ~MacAppsTileGrid() override;

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  void forall_vfunc(gboolean includeInternals, GtkCallback callback, gpointer data) override;
  void on_remove(Gtk::Widget* child) override;
  GType child_type_vfunc() const override { return G_TYPE_NONE; }

 private:
  std::vector<Gtk::Widget*> tiles_;
  // The width last given; a scrolled sheet asks for a height without one.
  int width_ = 0;
  sigc::connection resizing_;
};

// The Dock items in a rounded panel that scrolls sideways; each tile is as
// wide as a grid tile at the strip's width (T) and T + 34 high, 12 apart.
class MacAppsDockStrip : public Gtk::Box {
 public:
  // `tiles` are managed.
  MacAppsDockStrip(std::function<AppTheme()> theme, const std::vector<Gtk::Widget*>& tiles);
  ~MacAppsDockStrip() override;

  int tileWidth() const { return tileWidth_; }

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  void sizeTiles(int width);

  std::function<AppTheme()> theme_;
  Gtk::Box* row_ = nullptr;
  std::vector<Gtk::Widget*> tiles_;
  int tileWidth_ = 0;
  sigc::connection resizing_;
};

}  // namespace vessa::ui
