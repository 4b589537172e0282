/*
 * Lets a view find the link openers that apply to it by walking up its parents. A scope is met
 * either as a real ancestor or as a pointer that holdAt() left on one, which maybeOf() reads back
 * under the same key.
 */
#include "ui/timeline/file_path_link_scope.h"

namespace vessa::ui {

FilePathLinkScope::FilePathLinkScope(Gtk::Widget& child, FilePathLinkCallbacks callbacks)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), callbacks_(std::move(callbacks)) {
  pack_start(child, Gtk::PACK_EXPAND_WIDGET);
}

void FilePathLinkScope::setCallbacks(FilePathLinkCallbacks callbacks) {
  const bool same = sameFilePathLinkCallbacks(callbacks_, callbacks);
  // The new ones are kept either way: equal bindings of one owner.
  callbacks_ = std::move(callbacks);
  if (!same) notifyListeners();
}

namespace {
constexpr const char* heldScopeKey = "vessa-file-path-link-scope";
}  // namespace

void FilePathLinkScope::holdAt(Gtk::Widget& holder, FilePathLinkScope& scope) {
  g_object_set_data(G_OBJECT(holder.gobj()), heldScopeKey, &scope);
}

FilePathLinkScope* FilePathLinkScope::maybeOf(const Gtk::Widget& widget) {
  // The walk starts at the parent, so a scope asked about itself finds an outer one or none.
  for (auto* parent = const_cast<Gtk::Widget&>(widget).get_parent(); parent != nullptr; parent = parent->get_parent()) {
    if (auto* scope = dynamic_cast<FilePathLinkScope*>(parent)) return scope;
    if (auto* held = g_object_get_data(G_OBJECT(parent->gobj()), heldScopeKey)) return static_cast<FilePathLinkScope*>(held);
  }
  return nullptr;
}

}  // namespace vessa::ui
