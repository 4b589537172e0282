#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/gesturelongpress.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <functional>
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

  const ProjectFileEntry& entry() const { return entry_; }
  const FileRowLook& look() const { return look_; }
  const Gtk::Label& name() const { return name_; }
  // The size text, empty when none shows.
  std::string sizeText() const { return size_.get_visible() ? std::string(size_.get_text()) : std::string(); }
  bool showsLock() const { return lock_.get_visible(); }
  bool showsLink() const { return link_.get_visible(); }
  bool showsBundleImage() const { return image_.get_visible(); }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_clicked() override;

 private:
  std::function<AppTheme()> theme_;
  ProjectFileEntry entry_;
  FileRowLook look_;
  std::function<void()> onTap_;
  std::function<void()> onLongPress_;
  Gtk::Box content_;
  Gtk::Label glyph_;
  Gtk::Image image_;
  Gtk::Label name_;
  Gtk::Label link_;
  Gtk::Label lock_;
  Gtk::Label size_;
  Glib::RefPtr<Gtk::GestureLongPress> hold_;
  // A long press already acted: the release that ends it is no tap.
  bool heldThrough_ = false;
};

}  // namespace vessa::ui
