#pragma once

#include <gdkmm/pixbuf.h>
#include <gtkmm/button.h>
#include <gtkmm/gesturelongpress.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/files/project_directory.h"
#include "state/files/file_row_look.h"
#include "theme/app_theme.h"

namespace vessa::ui {

// One entry of a folder list: its icon, its name on one line, a link or
// lock glyph, its size, tinted while selected and dimmed while unreadable
// or busy. It draws the look fileRowLook decides; its owner acts on taps.
// One painted button with no children, its texts laid out once and its
// height fixed, so a list scrolling in new rows every frame stays cheap.
class FileRow : public Gtk::Button {
 public:
  struct Params {
    ProjectFileEntry entry;
    FileRowFacts facts;
    // PNG or other image bytes of a bundle's icon, when known.
    const std::vector<unsigned char>* bundleIcon = nullptr;
    // The catalogue's language tag, for the size's digits.
    std::string locale = "en";
    // The accessible hint of a bundle.
    std::string packageContentsHint;
    std::function<void()> onTap;
    std::function<void()> onLongPress;
  };

  static constexpr int kHeight = 40;

  FileRow(std::function<AppTheme()> theme, Params params);
  ~FileRow() override;

  // Shows another entry in this row, as a new row built with `params`
  // would.
  void rebind(Params params);

  const ProjectFileEntry& entry() const { return entry_; }
  const FileRowLook& look() const { return look_; }
  // The opacity the name is painted at: below 1 while dimmed.
  double nameOpacity() const;
  // The size text, empty when none shows.
  std::string sizeText() const { return look_.size.value_or(""); }
  bool showsLock() const { return look_.lockGlyph; }
  bool showsLink() const { return look_.linkGlyph; }
  bool showsBundleImage() const { return static_cast<bool>(picture_); }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_clicked() override;

 private:
  struct Layouts;

  Layouts& layouts();
  void bind(Params params);

  std::function<AppTheme()> theme_;
  ProjectFileEntry entry_;
  FileRowLook look_;
  std::function<void()> onTap_;
  std::function<void()> onLongPress_;
  Glib::RefPtr<Gdk::Pixbuf> picture_;
  // Made on the first draw: rows built around the view and never shown
  // lay out nothing.
  std::unique_ptr<Layouts> layouts_;
  Glib::RefPtr<Gtk::GestureLongPress> hold_;
  // A long press already acted: the release that ends it is no tap.
  bool heldThrough_ = false;
};

}  // namespace vessa::ui
