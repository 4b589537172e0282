/*
 * Keeps one icon button in step with two providers: whether blocking is supported and whether it
 * is on. A change of either runs present(), which derives a face and creates, updates or removes
 * the button. A click asks for the new setting without touching the face, which follows when the
 * provider reports the change.
 */
#include "ui/browser/ad_block_toggle_button.h"

#include <utility>

#include "core/async/task.h"
#include "l10n/gen/app_localizations.h"
#include "state/browser/ad_block.h"
#include "state/kit/kit_icon.h"
#include "ui/kit/icon_button.h"

namespace vessa::ui {
namespace {

// A barred circle stands for blocking.
constexpr KitIcon kShield = KitIcon::doDisturb;

}  // namespace

AdBlockToggleButton::AdBlockToggleButton(ProviderContainer& container, std::shared_ptr<const AppLocalizations> texts,
                                         std::function<AppTheme()> theme)
    : container_(container), texts_(std::move(texts)), theme_(std::move(theme)) {
  set_name("browser-ad-block");
  watching_.push_back(container_.listen(adBlockSupportedProvider, [this](const auto&, const auto&) { present(); }));
  watching_.push_back(container_.listen(adBlockEnabledProvider, [this](const auto&, const auto&) { present(); }));
  present();
}

AdBlockToggleButton::~AdBlockToggleButton() {
  for (auto& watch : watching_) watch.close();
}

void AdBlockToggleButton::present() {
  auto face = adBlockButtonFace(container_.read(adBlockSupportedProvider), *container_.read(adBlockEnabledProvider),
                                *texts_);
  // The second condition matters on the first call: the default face may equal the new one while
  // the button it calls for does not exist yet.
  if (face == face_ && (button_ != nullptr) == face.shown) return;
  face_ = std::move(face);
  if (!face_.shown) {
    if (button_) remove(*button_);
    button_.reset();
    return;
  }
  if (!button_) {
    button_ = std::make_unique<IconButton>(face_.tooltip, kShield, theme_, [this] { toggle(); });
    button_->set_name("browser-ad-block-button");
    pack_start(*button_, Gtk::PACK_SHRINK);
    button_->show();
  }
  button_->setFace(face_.tooltip, kShield);
  button_->setIconFill(face_.filled ? 1.0 : 0.0);
}

void AdBlockToggleButton::toggle() {
  auto operations = container_.read(browserBarOperationsProvider);
  // Asks for the opposite of what is shown: a filled icon sends false.
  spawn(operations->setAdBlockEnabled(!face_.filled), "switch ad blocking");
}

}  // namespace vessa::ui
