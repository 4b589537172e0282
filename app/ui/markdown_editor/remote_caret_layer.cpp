/*
 * Draws collaborators' carets and name tags over whichever single text view is mapped under the
 * attached editor. Each draw searches the widget tree again through currentTextView, which moves
 * the signal handlers when the view has changed, so a rebuilt editor needs no new attach. Handlers
 * on the root, the view, its buffer and its adjustments only queue draws or mark the cached text
 * stale. marksOn then refreshes that text, and remoteCaretMarks turns peers into bars and tags by
 * asking the view where an index lies. marks() and on_draw share this path.
 */
#include "ui/markdown_editor/remote_caret_layer.h"

#include <gtk/gtk.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/overlay.h>
#include <gtkmm/textview.h>

#include <optional>
#include <string>
#include <utility>

#include "core/memory/gobject_ptr.h"
#include "core/text/utf16.h"
#include "state/kit/kit_paint.h"

namespace vessa::ui {
namespace {

// Small label text on the primary colour, tight lines so the tag stays low.
KitTextStyle tagStyle(const AppTheme& theme) { return KitTextStyle{theme.fontFamily, 10, 500, 1.1}; }

// Declared ahead because it and collectChild call each other.
void collectTextViews(GtkWidget* widget, std::vector<GtkTextView*>& found);

// gtk_container_forall takes a plain C callback, so the result vector travels as its user data.
void collectChild(GtkWidget* child, gpointer found) {
  collectTextViews(child, *static_cast<std::vector<GtkTextView*>*>(found));
}

// Depth first; a text view's own children (embedded widgets) are not text
// fields of the editor.
void collectTextViews(GtkWidget* widget, std::vector<GtkTextView*>& found) {
  // Two views already mean there is no single one, so the rest of the tree is not walked.
  if (found.size() >= 2) return;
  if (GTK_IS_TEXT_VIEW(widget)) {
    // An unmapped view, such as one on a hidden page, is not counted, and its children are not
    // searched either.
    if (gtk_widget_get_mapped(widget)) found.push_back(GTK_TEXT_VIEW(widget));
    return;
  }
  // Internal children too: a composite editor keeps its field there.
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), &collectChild, &found);
}

GtkTextView* singleTextViewUnder(GtkWidget* root) {
  // A root whose destruction has begun counts as having no text view, so no handlers are put on
  // widgets about to go.
  if (root == nullptr || gtk_widget_in_destruction(root)) return nullptr;
  std::vector<GtkTextView*> found;
  collectTextViews(root, found);
  return found.size() == 1 ? found.front() : nullptr;
}

// A pointer that goes null when its object is finalized.
template <class T>
class WeakObject {
 public:
  WeakObject() = default;
  // GObject keeps the address of object_ in order to clear it, so a copied or moved holder would
  // leave that registration pointing at the wrong place.
  WeakObject(const WeakObject&) = delete;
  WeakObject& operator=(const WeakObject&) = delete;
  ~WeakObject() { reset(nullptr); }

  T* get() const { return object_; }
  void reset(T* object) {
    // The old registration must go before object_ changes; otherwise the end of the old object
    // would null the pointer to the new one.
    if (object_ != nullptr) g_object_remove_weak_pointer(G_OBJECT(object_), reinterpret_cast<gpointer*>(&object_));
    object_ = object;
    if (object_ != nullptr) g_object_add_weak_pointer(G_OBJECT(object_), reinterpret_cast<gpointer*>(&object_));
  }

 private:
  T* object_ = nullptr;
};

void disconnectAll(std::vector<sigc::connection>& connections) {
  for (auto& connection : connections) connection.disconnect();
  connections.clear();
}

}  // namespace

Gtk::TextView* findSingleRenderEditable(Gtk::Widget& root) {
  GtkTextView* found = singleTextViewUnder(root.gobj());
  return found != nullptr ? Glib::wrap(found) : nullptr;
}

// The editor and the text view the marks follow, and the handlers that
// redraw the layer when either changes.
struct RemoteCaretLayer::Tracked {
  // The layer holds no reference to the editor or its view, so both can be destroyed first; the
  // pointers then read null and the next draw finds nothing to mark.
  WeakObject<GtkWidget> root;
  WeakObject<GtkTextView> view;
  std::vector<sigc::connection> rootHooks;
  std::vector<sigc::connection> viewHooks;
  // On the view's buffer and adjustments, which it may replace.
  std::vector<sigc::connection> partHooks;
  // The buffer's text, for turning UTF-16 indexes into the buffer's
  // character offsets; read again after each change.
  std::u16string text;
  // Starts true so that the first draw with peers reads the buffer.
  bool textStale = true;

  // The handlers sit on widgets that can outlive the layer, and they capture its address, so they
  // must be cut before it goes.
  ~Tracked() {
    disconnectAll(rootHooks);
    disconnectAll(viewHooks);
    disconnectAll(partHooks);
  }
};

// tracked_ is created here once and never replaced, so the other methods use it without a null
// check.
RemoteCaretLayer::RemoteCaretLayer(std::function<AppTheme()> theme)
    : theme_(std::move(theme)), tracked_(std::make_unique<Tracked>()) {
  set_name("remote-caret-layer");
  // Without a window of its own it draws on its overlay slot's window,
  // which passes pointer events through to the text below.
  set_has_window(false);
  set_can_focus(false);
}

// Defined here because deleting Tracked through unique_ptr needs the complete type, which the
// header only declares.
RemoteCaretLayer::~RemoteCaretLayer() = default;

void RemoteCaretLayer::addTo(Gtk::Overlay& overlay) {
  // Pass-through is a property of the overlay's child slot, so the layer has to be added before it
  // can be set.
  overlay.add_overlay(*this);
  overlay.set_overlay_pass_through(*this, true);
}

void RemoteCaretLayer::attach(Gtk::Widget& editorRoot) {
  disconnectAll(tracked_->rootHooks);
  // Drops the previous editor's view and its handlers at once. The next draw with peers searches
  // the new root and follows what it finds.
  follow(nullptr);
  tracked_->root.reset(editorRoot.gobj());
  // A rebuilt or newly loaded editor lays itself out again.
  tracked_->rootHooks.push_back(editorRoot.signal_size_allocate().connect([this](Gtk::Allocation&) { redraw(); }));
  redraw();
}

void RemoteCaretLayer::setPeers(std::vector<RemotePeer> peers) {
  // An unchanged list costs no draw.
  if (peers == peers_) return;
  const bool hadPeers = !peers_.empty();
  peers_ = std::move(peers);
  // Calls queue_draw and not redraw(): when the last peer leaves, the list is empty, and redraw()
  // would skip the draw that wipes the old marks.
  if (hadPeers || !peers_.empty()) queue_draw();
}

void RemoteCaretLayer::redraw() {
  // With no peers there is nothing to move, so typing and scrolling queue no extra draws of the
  // layer.
  if (!peers_.empty()) queue_draw();
}

GtkTextView* RemoteCaretLayer::currentTextView() {
  GtkTextView* view = singleTextViewUnder(tracked_->root.get());
  // This can run inside a draw. follow() then queues one more draw, which finds the same view and
  // so does not follow again.
  if (view != tracked_->view.get()) follow(view);
  return view;
}

void RemoteCaretLayer::follow(GtkTextView* view) {
  disconnectAll(tracked_->viewHooks);
  disconnectAll(tracked_->partHooks);
  tracked_->view.reset(view);
  tracked_->textStale = true;
  if (view == nullptr) return;
  Gtk::TextView* wrapped = Glib::wrap(view);
  auto& hooks = tracked_->viewHooks;
  hooks.push_back(wrapped->signal_size_allocate().connect([this](Gtk::Allocation&) { redraw(); }));
  // A replaced buffer or adjustment brings new objects, so only partHooks are rebuilt; viewHooks,
  // whose handler may be running at that moment, stay as they are.
  hooks.push_back(wrapped->property_buffer().signal_changed().connect([this] { followParts(); }));
  hooks.push_back(wrapped->property_hadjustment().signal_changed().connect([this] { followParts(); }));
  hooks.push_back(wrapped->property_vadjustment().signal_changed().connect([this] { followParts(); }));
  followParts();
}

void RemoteCaretLayer::followParts() {
  disconnectAll(tracked_->partHooks);
  // The text belongs to the buffer, which may just have been exchanged for another.
  tracked_->textStale = true;
  GtkTextView* view = tracked_->view.get();
  if (view == nullptr) return;
  Gtk::TextView* wrapped = Glib::wrap(view);
  auto& hooks = tracked_->partHooks;
  if (auto buffer = wrapped->get_buffer()) {
    hooks.push_back(buffer->signal_changed().connect([this] {
      // Only a flag is set here, so several edits between two draws lead to a single read of the
      // text.
      tracked_->textStale = true;
      redraw();
    }));
  }
  for (auto adjustment : {wrapped->get_hadjustment(), wrapped->get_vadjustment()}) {
    if (!adjustment) continue;
    hooks.push_back(adjustment->signal_value_changed().connect([this] { redraw(); }));
    // Its range moves when the text is laid out anew (wrapping, fonts).
    hooks.push_back(adjustment->signal_changed().connect([this] { redraw(); }));
  }
  redraw();
}

std::vector<RemoteCaretMark> RemoteCaretLayer::marks() {
  // Gives the tags a cairo context to be measured with outside a draw.
  const ScratchContext scratch;
  return marksOn(scratch.cr);
}

std::vector<RemoteCaretMark> RemoteCaretLayer::marksOn(cairo_t* cr) {
  if (peers_.empty()) return {};
  GtkTextView* view = currentTextView();
  // The search runs before the realized check, so handlers are in place even when no marks can be
  // placed yet.
  if (view == nullptr || !get_realized()) return {};
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
  if (tracked_->textStale) {
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    // TRUE includes invisible text, which buffer offsets count as well.
    const GlibString text(gtk_text_buffer_get_text(buffer, &start, &end, TRUE));
    tracked_->text = toUtf16(text.get());
    tracked_->textStale = false;
  }
  const AppTheme theme = theme_();
  const KitTextStyle style = tagStyle(theme);
  RemoteCaretSurface surface;
  surface.textLength = static_cast<int>(tracked_->text.size());
  surface.width = get_allocated_width();
  surface.height = get_allocated_height();
  surface.fallbackColor = theme.colorScheme.primary;
  surface.caretAt = [this, view, buffer](int index) -> std::optional<RemoteCaretRect> {
    GtkTextIter at;
    // Peers' indexes count UTF-16 units, while GTK counts characters. With "a", one emoji made of
    // a surrogate pair, and "b", the b has index 3 but offset 2.
    gtk_text_buffer_get_iter_at_offset(
        buffer, &at, static_cast<int>(codePointsBeforeUnit(tracked_->text, static_cast<std::size_t>(index))));
    // Where the text view would draw its own caret there, bidirectional
    // text included.
    GdkRectangle strong;
    gtk_text_view_get_cursor_locations(view, &at, &strong, nullptr);
    int windowX = 0, windowY = 0, x = 0, y = 0;
    // The cursor rectangle is in buffer coordinates; this step takes the scroll position into
    // account, and the next one moves from the view to this layer.
    gtk_text_view_buffer_to_window_coords(view, GTK_TEXT_WINDOW_WIDGET, strong.x, strong.y, &windowX, &windowY);
    // Fails when the two widgets share no ancestor or one is not realized; that caret then has no
    // position.
    if (!gtk_widget_translate_coordinates(GTK_WIDGET(view), GTK_WIDGET(gobj()), windowX, windowY, &x, &y)) {
      return std::nullopt;
    }
    return RemoteCaretRect{static_cast<double>(x), static_cast<double>(y), static_cast<double>(strong.width),
                           static_cast<double>(strong.height)};
  };
  // Holds style by reference and the caller's cr, so surface must not be used after this method
  // returns.
  surface.measure = [cr, &style](std::string_view text) {
    const KitText laidOut(cr, text, style);
    return RemoteCaretTextSize{laidOut.width(), laidOut.height()};
  };
  return remoteCaretMarks(peers_, surface);
}

bool RemoteCaretLayer::on_draw(const Cairo::RefPtr<Cairo::Context>& context) {
  cairo_t* cr = context->cobj();
  const auto marks = marksOn(cr);
  if (marks.empty()) return false;
  const AppTheme theme = theme_();
  // Must be the same style that marksOn measured with, or the text would not fit its tag box.
  const KitTextStyle style = tagStyle(theme);
  for (const auto& mark : marks) {
    setSourceArgb(cr, mark.color);
    cairo_rectangle(cr, mark.bar.x, mark.bar.y, mark.bar.width, mark.bar.height);
    cairo_fill(cr);
    // A mark may be a bare bar without a name tag.
    if (!mark.tag) continue;
    const auto& box = mark.tag->box;
    roundedRectangle(cr, KitRect{box.x, box.y, box.width, box.height}, kRemoteCaretTagRadius);
    setSourceArgb(cr, mark.color);
    cairo_fill(cr);
    KitText(cr, mark.tag->text, style).paint(cr, mark.tag->textX, mark.tag->textY, theme.colorScheme.onPrimary);
  }
  // False lets other draw handlers run; the layer adds to the picture and does not replace it.
  return false;
}

}  // namespace vessa::ui
