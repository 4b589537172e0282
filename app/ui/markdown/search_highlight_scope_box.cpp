#include "ui/markdown/search_highlight_scope_box.h"

#include "state/markdown/search_highlight.h"

namespace vessa::ui {

SearchHighlightScopeBox::SearchHighlightScopeBox(Gtk::Widget& child, SearchHighlightScope& scope)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), scope_(scope) {
  pack_start(child, Gtk::PACK_EXPAND_WIDGET);
  // Owners show their parts one by one; a hidden wrapper would hide all
  // below it.
  show();
}

SearchHighlightScope* SearchHighlightScopeBox::maybeOf(const Gtk::Widget& widget) {
  for (auto* parent = const_cast<Gtk::Widget&>(widget).get_parent(); parent != nullptr; parent = parent->get_parent()) {
    if (auto* box = dynamic_cast<SearchHighlightScopeBox*>(parent)) return &box->scope();
  }
  return nullptr;
}

SearchHighlightWatch::SearchHighlightWatch(std::function<void(const std::optional<std::string>&)> changed)
    : changed_(std::move(changed)) {}

void SearchHighlightWatch::placed(const Gtk::Widget& view) {
  auto* top = const_cast<Gtk::Widget&>(view).get_toplevel();
  if (top == nullptr || !top->get_is_toplevel()) return;
  // Listened to anew each time: the scope of an earlier placement may be
  // gone.
  listening_ = {};
  auto* scope = SearchHighlightScopeBox::maybeOf(view);
  if (scope) listening_ = scope->addListener([this, scope] { tell(scope->query()); });
  tell(scope ? scope->query() : std::nullopt);
}

void SearchHighlightWatch::tell(std::optional<std::string> query) {
  if (query == query_) return;
  query_ = std::move(query);
  if (changed_) changed_(query_);
}

}  // namespace vessa::ui
