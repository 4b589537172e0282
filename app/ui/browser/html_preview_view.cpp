/*
 * Shows a document's source text in a read-only text view inside a vertically scrolling, rounded
 * box. The style becomes one named tag, which setDocument() lays over the whole buffer each time
 * the text is replaced. The inset follows the window's width: each allocation compares it with the
 * current one and leaves any change to an idle callback.
 */
#include "ui/browser/html_preview_view.h"

#include <glibmm/main.h>
#include <gtkmm/window.h>

#include <cmath>
#include <memory>

#include "domain/kit/overlays/overlay_size_rules.h"
#include "state/kit/pango_owned.h"

namespace vessa::ui {

namespace {

constexpr double cornerRadius = 12;

// Only the fields the style sets go into the font description; the rest stay with the view's own
// font. A family "A" with fallbacks "B" and "C" becomes "A,B,C".
Glib::RefPtr<Gtk::TextTag> styleTag(const MarkdownTextStyle& style) {
  auto tag = Gtk::TextTag::create("document");
  const PangoFontDescriptionPtr font(pango_font_description_new());
  if (style.family) {
    std::string families = *style.family;
    for (const auto& fallback : style.familyFallback) families += "," + fallback;
    pango_font_description_set_family(font.get(), families.c_str());
  }
  // Pango counts in 1/1024 units, so a size of 14 is passed as 14336.
  if (style.size) pango_font_description_set_absolute_size(font.get(), *style.size * PANGO_SCALE);
  if (style.weight) pango_font_description_set_weight(font.get(), static_cast<PangoWeight>(*style.weight));
  if (style.italic) {
    pango_font_description_set_style(font.get(), *style.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  }
  g_object_set(tag->gobj(), "font-desc", font.get(), nullptr);
  if (style.color) {
    const Argb c = *style.color;
    Gdk::RGBA rgba;
    // The colour is packed as ARGB: 0x80FF0000 gives red 1.0 and alpha 128/255, about 0.5.
    rgba.set_rgba(((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0, ((c >> 24) & 0xFF) / 255.0);
    tag->property_foreground_rgba() = rgba;
  }
  return tag;
}

}  // namespace

HtmlPreviewView::HtmlPreviewView(std::string document, MarkdownTextStyle style)
    : OutlinedClipBox(cornerRadius), style_(std::move(style)) {
  text_.set_editable(false);
  text_.set_cursor_visible(false);
  // Minified scripts are one long line: wrapped, they scroll one way only.
  text_.set_wrap_mode(Gtk::WRAP_CHAR);
  // The tag must be in the table before setDocument() looks it up by name.
  text_.get_buffer()->get_tag_table()->add(styleTag(style_));
  scroll_.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll_.add(text_);
  add(scroll_);
  applyPadding(overlayPaddingFor(0));
  setDocument(std::move(document));
  show_all_children();
}

void HtmlPreviewView::setDocument(std::string document) {
  document_ = std::move(document);
  auto buffer = text_.get_buffer();
  buffer->set_text(document_);
  // Replacing the text drops the tags on it, so the style is applied again.
  buffer->apply_tag_by_name("document", buffer->begin(), buffer->end());
}

void HtmlPreviewView::applyPadding(double padding) {
  // Several allocations can queue the same inset before the idle runs; the repeats end here.
  if (padding == padding_) return;
  padding_ = padding;
  const int inset = static_cast<int>(std::lround(padding));
  text_.set_left_margin(inset);
  text_.set_right_margin(inset);
  text_.set_top_margin(inset);
  text_.set_bottom_margin(inset);
}

void HtmlPreviewView::on_size_allocate(Gtk::Allocation& allocation) {
  OutlinedClipBox::on_size_allocate(allocation);
  // Outside a window, get_toplevel() returns some other widget, and the inset stays as it is.
  if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel())) {
    const double width = window->get_allocated_width();
    const double padding = overlayPaddingFor(width);
    // A new inset changes the text's size: apply it after this allocation.
    if (padding != padding_) {
      // Bound to the view, so it does not run once the view is gone.
      Glib::signal_idle().connect_once(sigc::bind(sigc::mem_fun(*this, &HtmlPreviewView::applyPadding), padding));
    }
  }
}

}  // namespace vessa::ui
