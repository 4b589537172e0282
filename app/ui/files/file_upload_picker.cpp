/*
 * Opens the native file chooser and turns the chosen paths into picked files. The public functions
 * differ in the ChooserShape they fill in, while pickLocalFiles does the shared work and waits on
 * a Completer that the chooser's response signal fulfils. Cancelling is no error: it comes out as
 * an empty list, or as nullopt for the single pick.
 */
#include "ui/files/file_upload_picker.h"

#include <gtkmm/filechoosernative.h>
#include <gtkmm/filefilter.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>

#include "core/base/errors.h"
#include "core/async/future.h"

namespace vessa::ui {
namespace {

struct ChooserShape {
  bool several = true;
  Glib::RefPtr<Gtk::FileFilter> filter;
};

Task<std::vector<PickedFile>> pickLocalFiles(Gtk::Widget& from, std::string title, ChooserShape shape) {
  auto* toplevel = dynamic_cast<Gtk::Window*>(from.get_toplevel());
  // GTK returns the topmost ancestor even for a widget that sits in no window, so both the cast
  // and the toplevel check are needed.
  if (toplevel == nullptr || !toplevel->get_is_toplevel()) {
    throw PlatformError("no_window", "The file chooser needs a window");
  }
  auto chooser = Gtk::FileChooserNative::create(title, *toplevel, Gtk::FILE_CHOOSER_ACTION_OPEN);
  chooser->set_select_multiple(shape.several);
  chooser->set_local_only(true);
  if (shape.filter) chooser->add_filter(shape.filter);
  Completer<std::vector<std::string>> chosen;
  // Captures the raw pointer: a RefPtr held by the chooser's own signal handler would keep the
  // chooser alive for good.
  chooser->signal_response().connect([chooser = chooser.get(), chosen](int response) {
    std::vector<std::string> paths;
    if (response == GTK_RESPONSE_ACCEPT) {
      for (const auto& file : chooser->get_files()) {
        // A file without a local path gives an empty string and is left out.
        if (auto path = file->get_path(); !path.empty()) paths.push_back(std::move(path));
      }
    }
    chosen.tryComplete(std::move(paths));
  });
  chooser->show();
  // Held until it answers: the chooser closes when its last reference goes.
  auto paths = co_await chosen.future();
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(chooser->gobj()));
  co_return co_await pickedLocalFiles(std::move(paths));
}

}  // namespace

Task<std::vector<PickedFile>> pickFilesForUpload(Gtk::Widget& from, std::string title) {
  ChooserShape shape;
  co_return co_await pickLocalFiles(from, std::move(title), std::move(shape));
}

Task<std::optional<PickedFile>> pickFileForUpload(Gtk::Widget& from, std::string title) {
  ChooserShape shape;
  shape.several = false;
  auto files = co_await pickLocalFiles(from, std::move(title), std::move(shape));
  if (files.empty()) co_return std::nullopt;
  co_return std::move(files.front());
}

Task<std::vector<PickedFile>> pickTerminalFontFiles(Gtk::Widget& from, std::string title, std::string filterName) {
  ChooserShape shape;
  shape.filter = Gtk::FileFilter::create();
  shape.filter->set_name(filterName);
  // A filter accepts a file that matches any one of its rules, so a font with an unrecognised MIME
  // type still shows by its extension.
  for (const char* type : {"font/ttf", "font/otf", "font/sfnt", "application/x-font-ttf"}) {
    shape.filter->add_mime_type(type);
  }
  shape.filter->add_pattern("*.ttf");
  shape.filter->add_pattern("*.otf");
  co_return co_await pickLocalFiles(from, std::move(title), std::move(shape));
}

}  // namespace vessa::ui
