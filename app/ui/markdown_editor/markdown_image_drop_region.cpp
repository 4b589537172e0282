/*
 * Wraps a widget in a drop target for files and hands an image from the drop to a callback. The
 * drop's URIs go to receiveUris, which keeps the local files and guesses their types by name. A
 * spawned task then reads the first image among them and calls onImage if the region still exists.
 */
#include "ui/markdown_editor/markdown_image_drop_region.h"

#include <gio/gio.h>
#include <glibmm/convert.h>

#include <utility>

#include "core/async/task.h"
#include "core/memory/gobject_ptr.h"

namespace vessa::ui {

namespace {

// The type the desktop gives the file by its name; reading the file to
// sniff it would block the loop on a slow mount.
std::optional<std::string> reportedTypeOf(const std::string& name) {
  gboolean uncertain = FALSE;
  const GlibString content(g_content_type_guess(name.c_str(), nullptr, 0, &uncertain));
  // An uncertain guess is reported as no type at all.
  if (content == nullptr || uncertain) return std::nullopt;
  const GlibString mime(g_content_type_get_mime_type(content.get()));
  if (mime == nullptr) return std::nullopt;
  return std::string(mime.get());
}

// Owns its copy of the callback, and drops the image if the region was destroyed during the read.
Task<void> deliver(WeakRef<MarkdownImageDropRegion> region, std::vector<DroppedFile> files,
                   std::function<void(MarkdownDroppedImage)> onImage) {
  auto image = co_await readFirstDroppedImage(std::move(files));
  if (!image || !region) co_return;
  onImage(std::move(*image));
}

}  // namespace

MarkdownImageDropRegion::MarkdownImageDropRegion(Gtk::Widget& child, std::function<void(MarkdownDroppedImage)> onImage)
    : onImage_(std::move(onImage)) {
  set_name("markdown-image-drop-region");
  set_visible_window(false);
  add(child);
  // With the default behaviours GTK accepts the drop, requests the data and finishes the drag, so
  // the handler below just reads the URIs.
  drag_dest_set({Gtk::TargetEntry("text/uri-list")}, Gtk::DEST_DEFAULT_ALL, Gdk::ACTION_COPY);
  signal_drag_data_received().connect(
      [this](const Glib::RefPtr<Gdk::DragContext>&, int, int, const Gtk::SelectionData& data, guint, guint) {
        std::vector<std::string> uris;
        for (const auto& uri : data.get_uris()) uris.push_back(uri.raw());
        receiveUris(uris);
      });
  show_all();
}

void MarkdownImageDropRegion::receiveUris(const std::vector<std::string>& uris) {
  std::vector<DroppedFile> files;
  for (const auto& uri : uris) {
    std::string path;
    try {
      path = Glib::filename_from_uri(uri);
    } catch (const Glib::ConvertError&) {
      continue;  // not a local file: nothing to read
    }
    const auto slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Has to come before name is moved into the list.
    auto reported = reportedTypeOf(name);
    files.push_back({std::move(path), std::move(name), std::move(reported)});
  }
  if (files.empty()) return;
  spawn(deliver(weak_.weakRef(), std::move(files), onImage_), "markdown image drop");
}

// The widget is managed, so the container it is added to takes ownership.
Gtk::Widget* buildMarkdownImageDropRegion(Gtk::Widget& child, std::function<void(MarkdownDroppedImage)> onImage) {
  return Gtk::make_managed<MarkdownImageDropRegion>(child, std::move(onImage));
}

}  // namespace vessa::ui
