#pragma once

#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "state/files/folder_bar_layout.h"
#include "state/kit/kit_paint.h"
#include "theme/app_theme.h"

namespace vessa::ui {

// The path from the browser's root to the shown folder as one text that
// wraps: a folder glyph, the root crumb, then a chevron and a crumb per
// folder below it. Every crumb but the shown folder's is a link that enters
// its folder; the shown one is emphasised. At most three lines high, it
// scrolls beyond that.
class Breadcrumb : public Gtk::ScrolledWindow {
 public:
  Breadcrumb(std::function<AppTheme()> theme, std::string root, std::string currentPath,
             std::function<void(const std::string& path)> onTap);

  // The breadcrumb on one line in the body style, for the bar to decide its
  // shape before laying anything out.
  static double estimateLineWidth(const AppTheme& theme, std::string_view root, std::string_view currentPath);
  // One line of `text` in `style`.
  static double measureTextWidth(std::string_view text, const KitTextStyle& style);

  // Centred on its own row; at the line's start beside the buttons.
  void setCentred(bool centred);

  const std::vector<BreadcrumbCrumb>& crumbs() const { return crumbs_; }
  // The text; its links are named by the crumb's index (crumbLink).
  Gtk::Label& text() { return text_; }
  static std::string crumbLink(std::size_t index);

 private:
  bool follow(const Glib::ustring& link);

  std::vector<BreadcrumbCrumb> crumbs_;
  std::function<void(const std::string& path)> onTap_;
  Gtk::Label text_;
};

}  // namespace vessa::ui
