/*
 * Answers assistive technologies' questions about a markdown body through ATK's text and hypertext
 * interfaces. The text functions keep no copy: at each call they go from the AtkText to its widget
 * and layout, and convert between ATK's character offsets and the layout's unit-and-offset
 * positions. Links are handed out as objects, so linksOf builds them once and keeps them until the
 * text changes. The functions at the end serve the view: one sets the accessible type on the
 * widget class, the others send change signals, so the view must update its own state before
 * calling them.
 */
#include "ui/markdown_body/markdown_body_accessible.h"

#include <gtkmm/container.h>

#include <gtk/gtk-a11y.h>

#include <algorithm>
#include <memory>
#include <new>
#include <string>

#include "core/memory/c_handle.h"
#include "ui/markdown_body/markdown_body_view.h"

namespace {

using LinkArrayPtr = std::unique_ptr<GPtrArray, vessa::ReleaseWith<g_ptr_array_unref>>;

// One link of the body: its target and the characters it covers in the
// body's text. GObject only zero-fills an instance, so the target is made in
// the instance init and ended in finalize.
struct VessaMarkdownLink {
  // The parent instance has to stay the first field, since GObject and asLink treat a pointer to
  // the link and a pointer to its AtkHyperlink as one address.
  AtkHyperlink parent;
  std::string uri;
  gint start;
  gint end;
  AtkObject* text;  // not owned: the body's accessible owns its links
};
struct VessaMarkdownLinkClass {
  AtkHyperlinkClass parentClass;
};

// The macro expects the init and class_init functions below under exactly these names, and makes
// the get_type function and the parent_class pointer that the rest of the code uses.
G_DEFINE_TYPE(VessaMarkdownLink, vessa_markdown_link, ATK_TYPE_HYPERLINK)

VessaMarkdownLink* asLink(AtkHyperlink* link) { return reinterpret_cast<VessaMarkdownLink*>(link); }

// The caller frees the returned string, so the uri is duplicated. An anchor other than 0 gives
// null, in step with linkAnchors, which reports one anchor.
gchar* linkUri(AtkHyperlink* link, gint anchor) { return anchor == 0 ? g_strdup(asLink(link)->uri.c_str()) : nullptr; }
AtkObject* linkObject(AtkHyperlink* link, gint anchor) { return anchor == 0 ? asLink(link)->text : nullptr; }
gint linkStart(AtkHyperlink* link) { return asLink(link)->start; }
gint linkEnd(AtkHyperlink* link) { return asLink(link)->end; }
gboolean linkValid(AtkHyperlink*) { return TRUE; }
gint linkAnchors(AtkHyperlink*) { return 1; }

// The string is ended by hand because GObject releases the instance as raw memory and runs no C++
// destructor. The parent's finalize comes last, when nothing here needs the instance any more.
void linkFinalize(GObject* object) {
  std::destroy_at(&asLink(ATK_HYPERLINK(object))->uri);
  G_OBJECT_CLASS(vessa_markdown_link_parent_class)->finalize(object);
}

void vessa_markdown_link_class_init(VessaMarkdownLinkClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = linkFinalize;
  auto* link = ATK_HYPERLINK_CLASS(klass);
  link->get_uri = linkUri;
  link->get_object = linkObject;
  link->get_start_index = linkStart;
  link->get_end_index = linkEnd;
  link->is_valid = linkValid;
  link->get_n_anchors = linkAnchors;
}

// Turns the zero-filled bytes into a real std::string before linksOf assigns to it; linkFinalize
// is the counterpart.
void vessa_markdown_link_init(VessaMarkdownLink* link) { new (&link->uri) std::string(); }

struct VessaMarkdownBodyAccessible {
  GtkWidgetAccessible parent;
  // Made at the first question about links, dropped when the text changes;
  // the owner itself lives from the instance init to finalize.
  LinkArrayPtr links;
};
struct VessaMarkdownBodyAccessibleClass {
  GtkWidgetAccessibleClass parentClass;
};

void textInterfaceInit(AtkTextIface* iface);
void hypertextInterfaceInit(AtkHypertextIface* iface);

// The interface tables are filled by functions defined further down, hence the two declarations
// above. In GObject an interface pointer is the instance pointer itself, which is why asBody also
// works on an AtkText or AtkHypertext.
G_DEFINE_TYPE_WITH_CODE(VessaMarkdownBodyAccessible, vessa_markdown_body_accessible, GTK_TYPE_WIDGET_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, textInterfaceInit)
                            G_IMPLEMENT_INTERFACE(ATK_TYPE_HYPERTEXT, hypertextInterfaceInit))

VessaMarkdownBodyAccessible* asBody(gpointer object) { return static_cast<VessaMarkdownBodyAccessible*>(object); }

// Gives up the array's references. A link that a reader has referenced itself lives on, while the
// next call to linksOf builds a new array.
void dropLinks(VessaMarkdownBodyAccessible* body) {
  body->links.reset();
}

// The parent's initialize runs first, so the role set afterwards is the one that stays.
void vessaAccessibleInitialize(AtkObject* object, gpointer data) {
  ATK_OBJECT_CLASS(vessa_markdown_body_accessible_parent_class)->initialize(object, data);
  atk_object_set_role(object, ATK_ROLE_TEXT);
}

void vessaAccessibleFinalize(GObject* object) {
  std::destroy_at(&asBody(object)->links);
  G_OBJECT_CLASS(vessa_markdown_body_accessible_parent_class)->finalize(object);
}

void vessa_markdown_body_accessible_class_init(VessaMarkdownBodyAccessibleClass* klass) {
  ATK_OBJECT_CLASS(klass)->initialize = vessaAccessibleInitialize;
  G_OBJECT_CLASS(klass)->finalize = vessaAccessibleFinalize;
}

void vessa_markdown_body_accessible_init(VessaMarkdownBodyAccessible* body) { new (&body->links) LinkArrayPtr(); }

// The accessible can outlive its widget when a reader still holds it; the widget is then null, and
// callers must be ready for a null view.
vessa::ui::MarkdownBodyView* viewOf(AtkText* text) {
  GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(text));
  if (widget == nullptr) return nullptr;
  return dynamic_cast<vessa::ui::MarkdownBodyView*>(Glib::wrap(widget));
}

// Null also stands for a view that has been given no document yet. Callers answer such a text as
// empty.
const vessa::MarkdownBodyLayout* layoutOf(AtkText* text) {
  auto* view = viewOf(text);
  return view != nullptr ? view->bodyLayout() : nullptr;
}

// ATK counts characters while the string counts bytes: "né" has 3 bytes but 2 characters.
glong characterCountOf(const std::string& text) { return g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size())); }

// Characters [start, end) of the body; an end of -1 means its end.
gchar* substring(const std::string& text, gint start, gint end) {
  // Clamping keeps the range inside the text and in order, as g_utf8_substring needs. With 10
  // characters, (3, -1) gives characters 3 to 9, (12, 15) becomes (10, 10) and (5, 2) becomes (5,
  // 5), both empty strings.
  const glong count = characterCountOf(text);
  const glong from = std::clamp<glong>(start, 0, count);
  const glong to = end < 0 ? count : std::clamp<glong>(end, from, count);
  return g_utf8_substring(text.c_str(), from, to);
}

gchar* getText(AtkText* text, gint start, gint end) {
  const auto* layout = layoutOf(text);
  return substring(layout != nullptr ? layout->accessibleText() : std::string(), start, end);
}

gint getCharacterCount(AtkText* text) {
  const auto* layout = layoutOf(text);
  return layout != nullptr ? static_cast<gint>(characterCountOf(layout->accessibleText())) : 0;
}

// The offset is checked against the character count first, because g_utf8_offset_to_pointer checks
// no bounds. An offset equal to the count has no character and gives 0.
gunichar getCharacterAtOffset(AtkText* text, gint offset) {
  const auto* layout = layoutOf(text);
  if (layout == nullptr || offset < 0 || offset >= getCharacterCount(text)) return 0;
  return g_utf8_get_char(g_utf8_offset_to_pointer(layout->accessibleText().c_str(), offset));
}

// Where the view's origin is in the coordinates a reader asks for.
bool originOf(vessa::ui::MarkdownBodyView& view, AtkCoordType coords, int& x, int& y) {
  // The view's corner is first found within its toplevel, and for screen coordinates the window's
  // own place is added: a view at (12, 80) in a window at (300, 200) gives (312, 280). Any other
  // coordinate type is answered relative to the toplevel.
  x = y = 0;
  auto* toplevel = view.get_toplevel();
  if (toplevel == nullptr || !view.translate_coordinates(*toplevel, 0, 0, x, y)) return false;
  if (coords == ATK_XY_SCREEN) {
    auto window = toplevel->get_window();
    if (!window) return false;
    int left = 0, top = 0;
    window->get_origin(left, top);
    x += left;
    y += top;
  }
  return true;
}

// Measures a character as the gap between two caret places, its own and the next one's. With
// carets at x 40 and 48.6 on one line the width is 8. All four results stay -1 when there is no
// layout, no such character or no origin.
void getCharacterExtents(AtkText* text, gint offset, gint* x, gint* y, gint* width, gint* height,
                         AtkCoordType coords) {
  *x = *y = *width = *height = -1;
  auto* view = viewOf(text);
  if (view == nullptr || view->bodyLayout() == nullptr || offset < 0 || offset >= getCharacterCount(text)) return;
  const auto* layout = view->bodyLayout();
  const auto at = layout->caretRect(layout->positionOfCharacter(static_cast<std::size_t>(offset)));
  // For the last character this asks for the position at the character count, that is, the end of
  // the text.
  const auto next = layout->caretRect(layout->positionOfCharacter(static_cast<std::size_t>(offset) + 1));
  int left = 0, top = 0;
  if (!originOf(*view, coords, left, top)) return;
  *x = left + static_cast<gint>(at.x);
  *y = top + static_cast<gint>(at.y);
  // A character at a line's end has no next place on its line.
  *width = next.y == at.y && next.x > at.x ? static_cast<gint>(next.x - at.x) : 1;
  *height = static_cast<gint>(at.height);
}

// The inverse of getCharacterExtents: the origin is taken off before the layout is asked, so x 330
// with the view at 312 is looked up at 18. A point where the layout finds no position gives -1.
gint getOffsetAtPoint(AtkText* text, gint x, gint y, AtkCoordType coords) {
  auto* view = viewOf(text);
  if (view == nullptr || view->bodyLayout() == nullptr) return -1;
  int left = 0, top = 0;
  if (!originOf(*view, coords, left, top)) return -1;
  const auto position = view->bodyLayout()->positionAt(x - left, y - top);
  return position ? static_cast<gint>(view->bodyLayout()->characterOffsetOf(*position)) : -1;
}

gint getCaretOffset(AtkText* text) {
  auto* view = viewOf(text);
  if (view == nullptr || view->bodyLayout() == nullptr) return 0;
  // A focused link comes before the selection, so that the caret follows the Tab key from link to
  // link even while an older selection is still there.
  if (const auto focused = view->focusedLink()) {
    const auto& link = view->links()[*focused];
    return static_cast<gint>(view->bodyLayout()->characterOffsetOf({link.unit, link.start}));
  }
  if (!view->selection()) return 0;
  // The focus is the end of the selection that moves, so the caret follows a drag or a Shift-click
  // and not the anchor.
  return static_cast<gint>(view->bodyLayout()->characterOffsetOf(view->selection()->focus));
}

// The caller frees the set with ATK's own function, so the entry and both strings come from GLib's
// allocator. Prepending makes a new list head, and the result must be stored back by the caller.
AtkAttributeSet* addAttribute(AtkAttributeSet* set, AtkTextAttribute attribute, std::string value) {
  auto* entry = static_cast<AtkAttribute*>(g_malloc(sizeof(AtkAttribute)));
  entry->name = g_strdup(atk_text_attribute_get_name(attribute));
  entry->value = g_strdup(value.c_str());
  return g_slist_prepend(set, entry);
}

// Weight, slant, underline and strike-through are reported even when the style leaves them open,
// with 400, normal, none and false. Family, size and colours appear just when the style sets them.
AtkAttributeSet* attributesOf(const vessa::MarkdownTextStyle& style) {
  AtkAttributeSet* set = nullptr;
  set = addAttribute(set, ATK_TEXT_ATTR_WEIGHT, std::to_string(style.weight.value_or(400)));
  set = addAttribute(set, ATK_TEXT_ATTR_STYLE, style.italic.value_or(false) ? "italic" : "normal");
  if (style.family) set = addAttribute(set, ATK_TEXT_ATTR_FAMILY_NAME, *style.family);
  if (style.size) set = addAttribute(set, ATK_TEXT_ATTR_SIZE, std::to_string(static_cast<int>(*style.size)));
  // ATK wants decimal red, green and blue parts, so the alpha byte is dropped: 0xFF336699 becomes
  // "51,102,153".
  const auto rgb = [](vessa::Argb c) {
    return std::to_string((c >> 16) & 0xFF) + "," + std::to_string((c >> 8) & 0xFF) + "," + std::to_string(c & 0xFF);
  };
  if (style.color) set = addAttribute(set, ATK_TEXT_ATTR_FG_COLOR, rgb(*style.color));
  // A search hit is told by its marking as well as by its weight.
  if (style.backgroundColor) set = addAttribute(set, ATK_TEXT_ATTR_BG_COLOR, rgb(*style.backgroundColor));
  // A style holds a single decoration, so underline and strike-through are not reported together.
  const auto decoration = style.decoration.value_or(vessa::MarkdownTextDecoration::none);
  set = addAttribute(set, ATK_TEXT_ATTR_UNDERLINE,
                     decoration == vessa::MarkdownTextDecoration::underline ? "single" : "none");
  set = addAttribute(set, ATK_TEXT_ATTR_STRIKETHROUGH,
                     decoration == vessa::MarkdownTextDecoration::lineThrough ? "true" : "false");
  return set;
}

// The run around a character: a styled run, or the stretch of base style
// between two runs, never crossing its block.
AtkAttributeSet* getRunAttributes(AtkText* text, gint offset, gint* start, gint* end) {
  *start = *end = 0;
  // Start and end are already 0 here, so each early return leaves an empty range with the null
  // set.
  const auto* layout = layoutOf(text);
  if (layout == nullptr || layout->unitCount() == 0 || offset < 0 || offset >= getCharacterCount(text)) return nullptr;
  const auto position = layout->positionOfCharacter(static_cast<std::size_t>(offset));
  const auto& rich = layout->unitText(position.unit);
  std::size_t from = 0, to = rich.text.size();
  const vessa::MarkdownTextStyle* style = &rich.base;
  // The loop relies on runs sorted by start. With runs [4, 9) and [12, 15) in a unit of 20, offset
  // 10 passes the first (from is 9), stops before the second (to is 12) and reports base style for
  // [9, 12). Offset 12 falls inside the second run and reports [12, 15) in its style.
  for (const auto& run : rich.runs) {
    if (run.end <= position.offset) {
      from = std::max(from, run.end);
    } else if (run.start > position.offset) {
      to = std::min(to, run.start);
      break;
    } else {
      from = run.start;
      to = run.end;
      style = &run.style;
      break;
    }
  }
  *start = static_cast<gint>(layout->characterOffsetOf({position.unit, from}));
  *end = static_cast<gint>(layout->characterOffsetOf({position.unit, to}));
  return attributesOf(*style);
}

// The base style of the first unit stands for the whole body; units with another base show it
// through getRunAttributes.
AtkAttributeSet* getDefaultAttributes(AtkText* text) {
  const auto* layout = layoutOf(text);
  if (layout == nullptr || layout->unitCount() == 0) return nullptr;
  return attributesOf(layout->unitText(0).base);
}

// A plain click leaves an empty selection as the anchor for a later drag; it counts as no
// selection here.
gint getNSelections(AtkText* text) {
  auto* view = viewOf(text);
  return view != nullptr && view->selection() && !view->selection()->empty() ? 1 : 0;
}

gchar* getSelection(AtkText* text, gint number, gint* start, gint* end) {
  *start = *end = 0;
  auto* view = viewOf(text);
  // A count of 1 also proves that the view and its selection exist, which the lines below depend
  // on.
  if (number != 0 || getNSelections(text) == 0) return nullptr;
  const auto* layout = view->bodyLayout();
  *start = static_cast<gint>(layout->characterOffsetOf(view->selection()->start()));
  *end = static_cast<gint>(layout->characterOffsetOf(view->selection()->end()));
  return substring(layout->accessibleText(), *start, *end);
}

// Offsets are clamped, and a negative end means the end of the text: with 10 characters, (3, -1)
// selects 3 to 10. The view's select then sends the change signal and redraws, as for a selection
// made with the pointer.
gboolean setSelection(AtkText* text, gint number, gint start, gint end) {
  auto* view = viewOf(text);
  if (view == nullptr || view->bodyLayout() == nullptr || number != 0) return FALSE;
  const auto* layout = view->bodyLayout();
  const auto count = static_cast<std::size_t>(getCharacterCount(text));
  const auto from = std::min(static_cast<std::size_t>(std::max(start, 0)), count);
  const auto to = end < 0 ? count : std::min(static_cast<std::size_t>(end), count);
  view->select(vessa::MarkdownBodySelection{layout->positionOfCharacter(from), layout->positionOfCharacter(to)});
  return TRUE;
}

// The body has room for one selection, so adding works just while there is none.
gboolean addSelection(AtkText* text, gint start, gint end) {
  return getNSelections(text) == 0 ? setSelection(text, 0, start, end) : FALSE;
}

gboolean removeSelection(AtkText* text, gint number) {
  auto* view = viewOf(text);
  if (view == nullptr || number != 0 || getNSelections(text) == 0) return FALSE;
  view->clearSelection();
  return TRUE;
}

void textInterfaceInit(AtkTextIface* iface) {
  iface->get_text = getText;
  iface->get_character_count = getCharacterCount;
  iface->get_character_at_offset = getCharacterAtOffset;
  iface->get_caret_offset = getCaretOffset;
  iface->get_character_extents = getCharacterExtents;
  iface->get_offset_at_point = getOffsetAtPoint;
  iface->get_run_attributes = getRunAttributes;
  iface->get_default_attributes = getDefaultAttributes;
  iface->get_n_selections = getNSelections;
  iface->get_selection = getSelection;
  iface->set_selection = setSelection;
  iface->add_selection = addSelection;
  iface->remove_selection = removeSelection;
}

GPtrArray* linksOf(VessaMarkdownBodyAccessible* body) {
  if (body->links != nullptr) return body->links.get();
  // The array owns the reference that g_object_new returns for each link and gives it up through
  // this free function. It is stored before the view is checked, so a body without a view or
  // layout keeps an empty list.
  body->links.reset(g_ptr_array_new_with_free_func(g_object_unref));
  auto* view = viewOf(ATK_TEXT(body));
  if (view == nullptr || view->bodyLayout() == nullptr) return body->links.get();
  const auto* layout = view->bodyLayout();
  // Links go in the order of the view's list, so an index here matches the focused-link index sent
  // with link-selected.
  for (const auto& each : view->links()) {
    auto* link = static_cast<VessaMarkdownLink*>(g_object_new(vessa_markdown_link_get_type(), nullptr));
    link->uri = each.href;
    link->start = static_cast<gint>(layout->characterOffsetOf({each.unit, each.start}));
    link->end = static_cast<gint>(layout->characterOffsetOf({each.unit, each.end}));
    link->text = ATK_OBJECT(body);
    g_ptr_array_add(body->links.get(), link);
  }
  return body->links.get();
}

gint getNLinks(AtkHypertext* hypertext) { return static_cast<gint>(linksOf(asBody(hypertext))->len); }

AtkHyperlink* getLink(AtkHypertext* hypertext, gint index) {
  auto* links = linksOf(asBody(hypertext));
  // The negative test has to precede the cast, which would turn -1 into a huge unsigned number.
  // The returned link still belongs to the array.
  if (index < 0 || static_cast<guint>(index) >= links->len) return nullptr;
  return static_cast<AtkHyperlink*>(g_ptr_array_index(links, static_cast<guint>(index)));
}

gint getLinkIndex(AtkHypertext* hypertext, gint character) {
  auto* links = linksOf(asBody(hypertext));
  for (guint i = 0; i < links->len; ++i) {
    auto* link = asLink(static_cast<AtkHyperlink*>(g_ptr_array_index(links, i)));
    // The end is exclusive: a link over [5, 9) is found for character 8 but not for 9.
    if (character >= link->start && character < link->end) return static_cast<gint>(i);
  }
  return -1;
}

void hypertextInterfaceInit(AtkHypertextIface* iface) {
  iface->get_n_links = getNLinks;
  iface->get_link = getLink;
  iface->get_link_index = getLinkIndex;
}

}  // namespace

namespace vessa::ui {

// The type has to be set before a widget of the class is first asked for its accessible, so the
// view calls this at the start of its constructor. Later views set the same type again, which
// changes nothing.
void installMarkdownBodyAccessible(GtkWidgetClass* widgetClass) {
  gtk_widget_class_set_accessible_type(widgetClass, vessa_markdown_body_accessible_get_type());
}

void markdownBodyAccessibleTextChanged(MarkdownBodyView& view) {
  AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(view.gobj()));
  // GTK may return a different accessible when accessibility support is not available, so the type
  // is checked before the cast. The links go before the signal is sent, and a reader that asks at
  // once gets those of the new text.
  if (G_TYPE_CHECK_INSTANCE_TYPE(accessible, vessa_markdown_body_accessible_get_type())) dropLinks(asBody(accessible));
  g_signal_emit_by_name(accessible, "visible-data-changed");
}

// Leaving the links sends nothing. Otherwise the caret signal goes first, with the offset of the
// link's first character, followed by the link's index.
void markdownBodyAccessibleFocusedLinkChanged(MarkdownBodyView& view) {
  AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(view.gobj()));
  if (!G_TYPE_CHECK_INSTANCE_TYPE(accessible, vessa_markdown_body_accessible_get_type())) return;
  const auto focused = view.focusedLink();
  if (!focused) return;
  g_signal_emit_by_name(accessible, "text-caret-moved", getCaretOffset(ATK_TEXT(accessible)));
  g_signal_emit_by_name(accessible, "link-selected", static_cast<gint>(*focused));
}

// The signal carries no range; a reader asks back through getSelection and getCaretOffset, so the
// view's selection must be stored by now.
void markdownBodyAccessibleSelectionChanged(MarkdownBodyView& view) {
  g_signal_emit_by_name(gtk_widget_get_accessible(GTK_WIDGET(view.gobj())), "text-selection-changed");
}

}  // namespace vessa::ui
