#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/providers/listenable.h"
#include "core/providers/provider_container.h"
#include "core/memory/weak_ref.h"
#include "l10n/l10n_context.h"
#include "state/composer/quote_sheet_model.h"
#include "theme/app_theme.h"

namespace vessa::ui {

// Tells the selection menus below it where quotes go, and gives the quote
// sheet the container, texts and theme to open with. A plain box around the
// child, shown from the start, so lists below it behave as without it.
class QuoteScope : public Gtk::Box, public Listenable {
 public:
  // `child` is managed.
  QuoteScope(Gtk::Widget& child, ProviderContainer& container, std::function<AppTheme()> theme, L10nContext l10n,
             QuoteScopeValues values = {});
  ~QuoteScope() override;

  const QuoteScopeValues& values() const { return values_; }
  // Listeners hear of it only when a value differs.
  void setValues(QuoteScopeValues values);

  ProviderContainer& container() const { return container_; }
  const std::function<AppTheme()>& theme() const { return theme_; }
  const L10nContext& l10n() const { return l10n_; }
  // Reads null once the scope is gone.
  WeakRef<QuoteScope> weakRef() const { return weak_.weakRef(); }

  // The nearest scope holding `widget`, or none outside any.
  static QuoteScope* of(const Gtk::Widget& widget);
  static std::optional<AgentSessionKey> maybeOf(const Gtk::Widget& widget);
  static std::optional<std::string> projectIdOf(const Gtk::Widget& widget);
  static std::optional<std::string> sourcePathOf(const Gtk::Widget& widget);

 private:
  ProviderContainer& container_;
  std::function<AppTheme()> theme_;
  L10nContext l10n_;
  QuoteScopeValues values_;
  WeakRefFactory<QuoteScope> weak_{this};
};

}  // namespace vessa::ui
