#pragma once

#include <gtkmm/drawingarea.h>

#include <functional>
#include <memory>
#include <vector>

#include "domain/vessa_crdt/awareness.h"
#include "state/markdown_editor/remote_caret_model.h"
#include "theme/app_theme.h"

namespace Gtk {
class Overlay;
class TextView;
}  // namespace Gtk

namespace vessa::ui {

// The one mapped text view under `root` (`root` itself when it is one; a
// text view's own children are not searched), or none when there is none or
// more than one: with two there is no telling which one the carets are in.
Gtk::TextView* findSingleRenderEditable(Gtk::Widget& root);

// The other collaborators' carets and name tags, drawn over the editor's
// text field. It lies in a Gtk::Overlay above the field and takes no input:
// it has no window of its own and its overlay slot passes pointer events
// through. Positions come from the text view's own layout, so the marks
// follow scrolling, wrapping and font changes.
class RemoteCaretLayer : public Gtk::DrawingArea {
 public:
  explicit RemoteCaretLayer(std::function<AppTheme()> theme);
  ~RemoteCaretLayer() override;
  RemoteCaretLayer(const RemoteCaretLayer&) = delete;
  RemoteCaretLayer& operator=(const RemoteCaretLayer&) = delete;

  // Adds the layer to `overlay` as a child that pointer events pass through.
  void addTo(Gtk::Overlay& overlay);
  // The carets stand in the one text view under `editorRoot`, found again
  // whenever the editor lays itself out; `editorRoot` may go first.
  void attach(Gtk::Widget& editorRoot);
  void setPeers(std::vector<RemotePeer> peers);

  // What a draw now paints, in this widget's coordinates.
  std::vector<RemoteCaretMark> marks();

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& context) override;

 private:
  struct Tracked;

  std::vector<RemoteCaretMark> marksOn(cairo_t* cr);
  GtkTextView* currentTextView();
  void follow(GtkTextView* view);
  void followParts();
  void redraw();

  std::function<AppTheme()> theme_;
  std::vector<RemotePeer> peers_;
  std::unique_ptr<Tracked> tracked_;
};

}  // namespace vessa::ui
