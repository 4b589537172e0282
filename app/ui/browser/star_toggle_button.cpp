/*
 * Keeps a star button in step with whether the current address is starred. A new address picks the
 * key to watch, the watch updates the state, and present() turns address and state into the
 * button's face. A press goes through that same watched key.
 */
#include "ui/browser/star_toggle_button.h"

#include <utility>

#include "l10n/gen/app_localizations.h"
#include "state/browser/pinned_links.h"
#include "state/kit/kit_icon.h"
#include "ui/browser/link_bar.h"

namespace vessa::ui {

StarToggleButton::StarToggleButton(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                                   std::function<AppTheme()> theme)
    : IconButton(std::string(texts->previewSavingIsnTAvailable()), KitIcon::starOutline, std::move(theme),
                 [this] { toggle(); }),
      container_(container),
      texts_(std::move(texts)) {
  present();
}

void StarToggleButton::setAddress(std::optional<std::string> address,
                                  std::function<Task<std::optional<std::string>>()> titleSource) {
  titleSource_ = std::move(titleSource);
  address_ = std::move(address);
  const std::string key = starAddressKey(address_);
  // The watch is replaced only for a new key, or when a needed one isn't open. Another address
  // with the same key keeps its star without a flicker.
  if (key != watchedKey_ || (!key.empty() && !watching_.isOpen())) {
    watchedKey_ = key;
    watching_.close();
    starred_ = false;
    if (!key.empty()) {
      watching_ = container_.listen(
          linkStarredProvider(key),
          [this](const auto&, const std::shared_ptr<const bool>& starred) {
            starred_ = *starred;
            present();
          },
          true);
    }
  }
  present();
}

void StarToggleButton::present() {
  const auto face = starButtonFace(address_, starred_, *texts_);
  // The sensitivity is compared too, because a face equal to the stored one may not have been
  // applied to the widget yet.
  if (face == face_ && get_sensitive() == face.enabled) return;
  face_ = face;
  setFace(face_.tooltip, face_.filled ? KitIcon::star : KitIcon::starOutline);
  set_sensitive(face_.enabled);
}

void StarToggleButton::toggle() {
  if (!face_.enabled || watchedKey_.empty()) return;
  (void)toggleStarredAddress(*this, container_, texts_, watchedKey_, titleSource_);
}

}  // namespace vessa::ui
