#pragma once

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/stack.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "theme/app_theme.h"

namespace vessa::ui {

class UiScaleFollower;

// The centred top bar: the product mark before the title, in the title-small
// style, at most two lines; a new title cross-fades in over 200 ms.
// Collapsed, it is only a strip 8 high. Both sit below the window's top safe
// padding, in the app bar colour.
class Flow3AppBar : public Gtk::EventBox {
 public:
  // Makes the (managed) mark before each title line; none draws the kit's
  // own.
  using LogoFactory = std::function<Gtk::Widget*()>;
  Flow3AppBar(std::string title, std::function<AppTheme()> theme, std::optional<int> fontWeight = std::nullopt,
              bool collapsed = false, LogoFactory logo = {});
  ~Flow3AppBar() override;

  void setTitle(const std::string& title);
  const std::string& title() const { return title_; }
  void setCollapsed(bool collapsed);
  bool collapsed() const { return collapsed_; }
  // None: the title-small style's own weight.
  void setFontWeight(std::optional<int> fontWeight);
  // In the interface scale's units.
  void setTopPadding(double topPadding);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  Gtk::Widget& titleLine(const std::string& title);
  void applyWeight(Gtk::Label& label) const;
  void applyHeight();
  void exposeTitle();

  std::function<AppTheme()> theme_;
  LogoFactory logo_;
  std::optional<int> fontWeight_;
  Gtk::Label* label_ = nullptr;
  std::string title_;
  bool collapsed_;
  double topPadding_ = 0;
  Gtk::Stack titles_;
  int page_ = 0;
  std::unique_ptr<UiScaleFollower> scale_;
};

}  // namespace vessa::ui
