#pragma once

#include <gtkmm/box.h>

#include "core/listenable.h"
#include "state/timeline/file_path_link_scope.h"

namespace vessa::ui {

// Hands the openers of chat text to every view below it. Views look the
// scope up when the user acts, so a link placed before the scope still
// opens through it.
// A plain box around the child: no window of its own, so lists below it
// scroll and draw as they would without it.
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
  // Makes `holder` stand for `scope` to the views below it, for a holder
  // that cannot take a wrapper between it and its child; `scope` outlives it.
  static void holdAt(Gtk::Widget& holder, FilePathLinkScope& scope);

 private:
  FilePathLinkCallbacks callbacks_;
};

}  // namespace vessa::ui
