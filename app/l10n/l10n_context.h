#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "l10n/gen/app_localizations.h"

namespace vessa {

// What a view knows of the localization scope it is built in: the catalogue
// the scope holds, or nothing for a view built outside the root's scope.
// Views read their texts through `l10n()` while they build.
class L10nContext {
 public:
  L10nContext() = default;
  explicit L10nContext(std::shared_ptr<const AppLocalizations> inScope) : inScope_(std::move(inScope)) {}

  // The catalogue in scope, or a new English one outside any. Never fails.
  std::shared_ptr<const AppLocalizations> l10n() const;
  // Null outside any scope.
  const std::shared_ptr<const AppLocalizations>& inScope() const { return inScope_; }

 private:
  std::shared_ptr<const AppLocalizations> inScope_;
};

// The root's scope: the catalogue of the resolved locale, loaded through
// the delegate when the locale changes and kept while it does not.
class LocalizationScope {
 public:
  // Loads the catalogue for `locale` unless it is the one in scope; true
  // when the catalogue changed and the views below must be built again.
  bool resolve(const AppLocale& locale);
  L10nContext context() const { return L10nContext(catalogue_); }

 private:
  std::optional<AppLocale> locale_;
  std::shared_ptr<const AppLocalizations> catalogue_;
};

}  // namespace vessa
