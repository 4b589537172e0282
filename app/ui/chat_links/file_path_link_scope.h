#pragma once

#include <gtkmm/box.h>

#include "core/providers/listenable.h"
#include "state/timeline/file_path_link_scope.h"

namespace vessa::ui {

// Hands the openers of chat text to every view below it. Views look the
// scope up when the user acts, so a link placed before the scope still
// opens through it.
// A plain box around the child, shown from the start: no window of its own,
// so lists below it scroll, draw and read as they would without it.
class FilePathLinkScope : public Gtk::Box, public Listenable {
 public:
  // `child` is managed.
  FilePathLinkScope(Gtk::Widget& child, FilePathLinkCallbacks callbacks);

  const FilePathLinkCallbacks& callbacks() const { return callbacks_; }
  // New openers; dependants hear of it unless the owner bound the same ones
  // again (same identity).
  void setCallbacks(FilePathLinkCallbacks callbacks);

  // The nearest scope holding `widget`, or none outside any.
  static FilePathLinkScope* maybeOf(const Gtk::Widget& widget);

 private:
  FilePathLinkCallbacks callbacks_;
};

}  // namespace vessa::ui
