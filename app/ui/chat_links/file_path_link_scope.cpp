#include "ui/chat_links/file_path_link_scope.h"

namespace vessa::ui {

FilePathLinkScope::FilePathLinkScope(Gtk::Widget& child, FilePathLinkCallbacks callbacks)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), callbacks_(std::move(callbacks)) {
  pack_start(child, Gtk::PACK_EXPAND_WIDGET);
  // Owners show their parts one by one, never with a show_all that would
  // reach a wrapper: hidden, it would hide its child and all below it.
  show();
}

void FilePathLinkScope::setCallbacks(FilePathLinkCallbacks callbacks) {
  const bool same = sameFilePathLinkCallbacks(callbacks_, callbacks);
  // The new ones are kept either way: equal bindings of one owner.
  callbacks_ = std::move(callbacks);
  if (!same) notifyListeners();
}

FilePathLinkScope* FilePathLinkScope::maybeOf(const Gtk::Widget& widget) {
  for (auto* parent = const_cast<Gtk::Widget&>(widget).get_parent(); parent != nullptr; parent = parent->get_parent()) {
    if (auto* scope = dynamic_cast<FilePathLinkScope*>(parent)) return scope;
  }
  return nullptr;
}

}  // namespace vessa::ui
