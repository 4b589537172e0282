#include "l10n/l10n_context.h"

#include "core/base/errors.h"
#include "l10n/app_localizations_delegate.h"
#include "l10n/gen/app_localizations_en.h"

namespace vessa {

std::shared_ptr<const AppLocalizations> L10nContext::l10n() const {
  if (inScope_) return inScope_;
  return std::make_shared<const AppLocalizationsEn>("en");
}

const AppLocalizations& AppLocalizations::of(const L10nContext& context) {
  if (!context.inScope()) throw StateError("No message catalogue in scope");
  return *context.inScope();
}

bool LocalizationScope::resolve(const AppLocale& locale) {
  if (catalogue_ && locale_ == locale) return false;
  auto loaded = AppLocalizations::delegate.load(locale).value();
  locale_ = locale;
  catalogue_ = std::move(loaded);
  return true;
}

}  // namespace vessa
