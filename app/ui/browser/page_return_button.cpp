/*
 * Paints a square button that leads back to the open page, showing the page's favicon or, without
 * one, a return arrow. setAddress() reduces the address to an icon origin and listens for that
 * origin's favicon; each result is decoded into favicon_ and triggers a redraw. Drawing reads only
 * that field, the theme, the scale and the button's state, so loading, failed and undecodable
 * icons all look the same.
 */
#include "ui/browser/page_return_button.h"

#include <gdk/gdk.h>
#include <gdkmm/general.h>
#include <gdkmm/pixbufloader.h>

#include <algorithm>
#include <utility>

#include "core/base/log.h"
#include "l10n/gen/app_localizations.h"
#include "state/browser/link_bar_model.h"
#include "state/browser/page_favicon.h"
#include "state/kit/action_button_painter.h"
#include "state/kit/kit_icon.h"
#include "state/kit/kit_paint.h"
#include "ui/ui_scale/ui_scale_scope.h"

namespace vessa::ui {
namespace {

// The box of the kit's bare icon buttons beside it.
constexpr double kBox = 36;
constexpr double kFaviconSize = 20;
constexpr double kFaviconRadius = 4;
constexpr double kFallbackSize = 21;

Glib::RefPtr<Gdk::Pixbuf> decode(const Blob& bytes) {
  try {
    auto loader = Gdk::PixbufLoader::create();
    loader->write(bytes.data(), bytes.size());
    // Closing ends the data and throws if the image is incomplete, so a truncated icon is caught
    // here too.
    loader->close();
    return loader->get_pixbuf();
  } catch (const Glib::Error& error) {
    // An icon the decoder refuses shows the fallback, like one never fetched.
    logFailure("PageReturnButton", "favicon not decodable", error.what().raw());
    return {};
  }
}

}  // namespace

PageReturnButton::PageReturnButton(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                                   std::function<AppTheme()> theme, std::function<void()> onPress)
    : SquarePaintedButton(kBox, std::move(onPress)), container_(container), theme_(std::move(theme)) {
  set_name("browser-page-return");
  const std::string tooltip(texts->previewReturnPage());
  set_tooltip_text(tooltip);
  // The button is painted and has no label, so assistive tools need the name set explicitly.
  get_accessible()->set_name(tooltip);
}

PageReturnButton::~PageReturnButton() { watching_.close(); }

void PageReturnButton::setAddress(std::optional<std::string> address) {
  const std::string origin = pageReturnIconOrigin(address);
  // Addresses with the same icon origin keep the icon and its subscription, which avoids a flicker
  // between them. A closed subscription is opened again.
  if (origin == origin_ && (origin.empty() || watching_.isOpen())) return;
  origin_ = origin;
  // Closing first keeps a late result for the old origin from landing on the new one, and clearing
  // the icon shows the arrow meanwhile.
  watching_.close();
  favicon_.reset();
  if (!origin_.empty()) {
    watching_ = container_.listen(
        pageFaviconProvider(origin_),
        [this](const auto&, const AsyncValue<std::optional<Blob>>& icon) {
          const auto* bytes = icon.valueOrNull();
          showBytes(bytes != nullptr ? *bytes : std::nullopt);
        },
        true);
  }
  queue_draw();
}

void PageReturnButton::showBytes(const std::optional<Blob>& bytes) {
  favicon_ = bytes && !bytes->empty() ? decode(*bytes) : Glib::RefPtr<Gdk::Pixbuf>();
  queue_draw();
}

bool PageReturnButton::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const auto theme = theme_();
  const double scale = UiScaleScope::factorOf(*this);
  cr->save();
  // Centres the scaled box: 50 pixels at scale 1.25 leave (50 - 45) / 2 = 2.5 on each side. After
  // the scaling below, coordinates run from 0 to 36.
  cr->translate((get_allocated_width() - kBox * scale) / 2, (get_allocated_height() - kBox * scale) / 2);
  cr->scale(scale, scale);
  if (auto surface = bareSurfaceColor(std::nullopt, withOpacity(theme.colorScheme.primary, 0.08), hovered(),
                                      is_sensitive())) {
    paintBareSurface(cr->cobj(), kBox, kBox, *surface);
  }
  if (favicon_) {
    const double origin = (kBox - kFaviconSize) / 2;
    roundedRectangle(cr->cobj(), {origin, origin, kFaviconSize, kFaviconSize}, kFaviconRadius);
    cr->clip();
    // Covers its box: the shorter side fills it, the longer one is cut.
    const double cover = std::max(kFaviconSize / favicon_->get_width(), kFaviconSize / favicon_->get_height());
    // A 32 by 16 icon gets a cover of 1.25 and becomes 40 by 20; it starts at 8 + (20 - 40) / 2 =
    // -2, so the clip shows its middle half.
    const double width = favicon_->get_width() * cover, height = favicon_->get_height() * cover;
    cr->translate(origin + (kFaviconSize - width) / 2, origin + (kFaviconSize - height) / 2);
    cr->scale(cover, cover);
    Gdk::Cairo::set_source_pixbuf(cr, favicon_, 0, 0);
    cr->paint();
  } else {
    const bool rightToLeft = get_direction() == Gtk::TEXT_DIR_RTL;
    auto glyph = KitText::icon(cr->cobj(), KitIcon::keyboardReturn, kFallbackSize);
    const double x = (kBox - glyph.width()) / 2, y = (kBox - glyph.height()) / 2;
    if (rightToLeft) {
      // The arrow points the way the text reads.
      cr->translate(kBox, 0);
      // With the shift before it, x lands at 36 - x, so the centred glyph is mirrored in place.
      cr->scale(-1, 1);
    }
    glyph.paint(cr->cobj(), x, y, theme.colorScheme.onSurface);
  }
  // Also lifts the favicon's clip and the mirroring.
  cr->restore();
  return true;
}

}  // namespace vessa::ui
