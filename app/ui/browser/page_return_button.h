#pragma once

#include <gdkmm/pixbuf.h>
#include <gtkmm/button.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/providers/provider_container.h"
#include "database/sql/sql_value.h"
#include "theme/app_theme.h"
#include "ui/browser/square_painted_button.h"

namespace vessa {
class AppLocalizations;
}

namespace vessa::ui {

// Back from the home page to the page it came from, showing that page's
// favicon, or a return arrow for a page whose icon means nothing here (a
// loopback page's would be the tunnel's) or that has none.
class PageReturnButton : public SquarePaintedButton {
 public:
  PageReturnButton(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                   std::function<AppTheme()> theme, std::function<void()> onPress);
  ~PageReturnButton() override;

  void setAddress(std::optional<std::string> address);
  // The origin whose icon is watched; empty for the fallback.
  const std::string& iconOrigin() const { return origin_; }
  // A decoded favicon is drawn; false draws the fallback icon.
  bool showsFavicon() const { return static_cast<bool>(favicon_); }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  void showBytes(const std::optional<Blob>& bytes);

  ProviderContainer& container_;
  std::function<AppTheme()> theme_;
  std::string origin_;
  Glib::RefPtr<Gdk::Pixbuf> favicon_;
  ProviderSubscription watching_;
};

}  // namespace vessa::ui
