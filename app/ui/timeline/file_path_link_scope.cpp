#include "ui/timeline/file_path_link_scope.h"

namespace vessa::ui {

FilePathLinkScope::FilePathLinkScope(Gtk::Widget& child, FilePathLinkCallbacks callbacks)
    : callbacks_(std::move(callbacks)) {
  set_visible_window(false);
  add(child);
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
