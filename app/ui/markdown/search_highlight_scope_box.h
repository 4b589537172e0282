#pragma once

#include <gtkmm/box.h>

#include <functional>
#include <optional>
#include <string>

#include "core/providers/listenable.h"

namespace vessa {
class SearchHighlightScope;
}

namespace vessa::ui {

// Places a chat's search query above the views it holds, which find it as
// the nearest one above them. A plain box around the child, shown from the
// start, so lists below it scroll and draw as they would without it.
class SearchHighlightScopeBox : public Gtk::Box {
 public:
  // `child` is managed; `scope` outlives the box.
  SearchHighlightScopeBox(Gtk::Widget& child, SearchHighlightScope& scope);

  SearchHighlightScope& scope() { return scope_; }

  // The scope of the nearest box holding `widget`, or none outside any.
  static SearchHighlightScope* maybeOf(const Gtk::Widget& widget);

 private:
  SearchHighlightScope& scope_;
};

// What a view reads of the nearest scope: looked up again each time the
// view is placed in a window, and told to `changed` whenever the query text
// differs from the one it last told. Outside any scope the query is none.
class SearchHighlightWatch {
 public:
  explicit SearchHighlightWatch(std::function<void(const std::optional<std::string>& query)> changed);

  // From the view's hierarchy change. A view taken out of its window (a
  // list keeping a row aside) keeps its query until it is placed again.
  void placed(const Gtk::Widget& view);
  const std::optional<std::string>& query() const { return query_; }

 private:
  void tell(std::optional<std::string> query);

  std::function<void(const std::optional<std::string>&)> changed_;
  ListenerRegistration listening_;
  std::optional<std::string> query_;
};

}  // namespace vessa::ui
