/*
 * Carries a quote's project, target session and source path down the widget tree. Widgets find the
 * nearest scope by climbing their parents at each lookup, so they hold no copy that could go
 * stale; setValues swaps the whole set and then tells the listeners.
 */
#include "ui/composer/quote_scope.h"

namespace vessa::ui {

QuoteScope::QuoteScope(Gtk::Widget& child, ProviderContainer& container, std::function<AppTheme()> theme,
                       L10nContext l10n, QuoteScopeValues values)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      container_(container),
      theme_(std::move(theme)),
      l10n_(std::move(l10n)),
      values_(std::move(values)) {
  pack_start(child, Gtk::PACK_EXPAND_WIDGET);
  // Owners show their parts one by one; hidden, the scope would hide all
  // below it.
  show();
}

QuoteScope::~QuoteScope() = default;

void QuoteScope::setValues(QuoteScopeValues values) {
  if (values == values_) return;
  values_ = std::move(values);
  notifyListeners();
}

QuoteScope* QuoteScope::of(const Gtk::Widget& widget) {
  // Starts at the parent, so a scope passed in finds the one around it, not itself.
  for (auto* parent = const_cast<Gtk::Widget&>(widget).get_parent(); parent != nullptr; parent = parent->get_parent()) {
    if (auto* scope = dynamic_cast<QuoteScope*>(parent)) return scope;
  }
  return nullptr;
}

std::optional<AgentSessionKey> QuoteScope::maybeOf(const Gtk::Widget& widget) {
  auto* scope = of(widget);
  // The nearest scope decides: one without a target gives none, even inside an outer scope that
  // has one.
  return scope != nullptr ? scope->values_.target : std::nullopt;
}

std::optional<std::string> QuoteScope::projectIdOf(const Gtk::Widget& widget) {
  auto* scope = of(widget);
  return scope != nullptr ? scope->values_.projectId : std::nullopt;
}

std::optional<std::string> QuoteScope::sourcePathOf(const Gtk::Widget& widget) {
  auto* scope = of(widget);
  return scope != nullptr ? scope->values_.sourcePath : std::nullopt;
}

}  // namespace vessa::ui
