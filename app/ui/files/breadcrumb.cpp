/*
 * Turns a root and a path into crumbs and shows them as one markup label inside a scroller that
 * moves only vertically. A link carries its crumb's index, which follow turns back into a path for
 * the tap callback. Colours and font are read from the theme once, at construction. The static
 * functions measure the same path without a widget, so a caller can know the width beforehand.
 */
#include "ui/files/breadcrumb.h"

#include <glibmm/markup.h>
#include <gtkmm/cssprovider.h>

#include <cstdio>

#include "core/text/utf8.h"

namespace vessa::ui {
namespace {

constexpr double kBodySize = 14;
// A crumb longer than this is cut with an ellipsis, so one long folder
// name does not take the lines of the others.
constexpr std::size_t kCrumbMaxCharacters = 32;

// The heavy weight equals the 600 of the current crumb's span, so the estimate measures that crumb
// as it is shown.
KitTextStyle bodyStyle(const AppTheme& theme, bool heavy) {
  return {.family = theme.fontFamily, .size = kBodySize, .weight = heavy ? 600 : 400};
}

// Masking off the alpha byte keeps the result at six digits, which with the hash and the
// terminator fill the eight bytes exactly: 0xFF0A1B2C gives #0A1B2C.
std::string hex(Argb color) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(color & 0xFFFFFF));
  return text;
}

// Counts code points, not bytes, so a multibyte name is never cut inside a character. A name of 32
// stays whole; one of 40 keeps its first 31 and gains the ellipsis, 32 again.
std::string shortened(const std::string& label) {
  if (utf8CodePointCount(label) <= kCrumbMaxCharacters) return label;
  const Glib::ustring text(label);
  return text.substr(0, kCrumbMaxCharacters - 1).raw() + "…";
}

// A glyph of the icon font inside the text, kept with what follows it.
std::string glyph(KitIcon icon, Argb color) {
  return "<span font_family=\"" + std::string(kitIconFontFamily) + "\" foreground=\"" + hex(color) + "\">" +
         kitIconText(icon) + "</span>";
}

}  // namespace

Breadcrumb::Breadcrumb(std::function<AppTheme()> theme, std::string root, std::string currentPath,
                       std::function<void(const std::string& path)> onTap)
    : crumbs_(breadcrumbCrumbs(root, currentPath)), onTap_(std::move(onTap)) {
  const auto look = theme();
  const auto& scheme = look.colorScheme;
  set_name("breadcrumb");
  // Its links take the keyboard; the scroller around them is no stop of
  // its own.
  set_can_focus(false);
  std::string markup;
  std::string spoken;
  for (std::size_t i = 0; i < crumbs_.size(); ++i) {
    const auto& crumb = crumbs_[i];
    // Folder names come from the host: escaped, never markup.
    const auto label = Glib::Markup::escape_text(shortened(crumb.label)).raw();
    markup += i == 0 ? glyph(KitIcon::folder, scheme.primary) + " " : " " + glyph(KitIcon::chevronRight, scheme.onSurfaceVariant) + " ";
    if (crumb.current) {
      markup += "<span weight=\"600\" foreground=\"" + hex(scheme.onSurface) + "\">" + label + "</span>";
    } else {
      markup += "<a href=\"" + crumbLink(i) + "\">" + label + "</a>";
    }
    // The accessible name has the full labels, neither shortened nor escaped, and a plain
    // separator in place of the icon glyphs.
    spoken += (i == 0 ? "" : " › ") + crumb.label;
  }
  text_.set_markup(markup);
  text_.set_line_wrap(true);
  text_.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  text_.set_xalign(0);
  text_.set_track_visited_links(false);
  text_.get_accessible()->set_name(spoken);
  Pango::AttrList attributes;
  auto family = Pango::Attribute::create_attr_family(look.fontFamily);
  // In Pango units, 14 * 1024 = 14336; an absolute size is not scaled by the screen's font
  // resolution.
  auto size = Pango::Attribute::create_attr_size_absolute(static_cast<int>(kBodySize * PANGO_SCALE));
  attributes.insert(family);
  attributes.insert(size);
  text_.set_attributes(attributes);
  auto links = Gtk::CssProvider::create();
  links->load_from_data("label link, label link:hover, label link:visited { color: " + hex(scheme.primary) +
                        "; } label { color: " + hex(scheme.onSurface) + "; }");
  text_.get_style_context()->add_provider(links, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // Connected with false to run before GTK's own handler, which would otherwise try to open the
  // link as an address.
  text_.signal_activate_link().connect(sigc::mem_fun(*this, &Breadcrumb::follow), false);
  set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  set_propagate_natural_height(true);
  set_propagate_natural_width(true);
  // The height follows the text up to this limit, and beyond it the vertical scrollbar takes over.
  set_max_content_height(static_cast<int>(kBreadcrumbMaxLines * breadcrumbLineHeight(kBodySize)));
  set_shadow_type(Gtk::SHADOW_NONE);
  add(text_);
  show_all();
}

std::string Breadcrumb::crumbLink(std::size_t index) { return "crumb:" + std::to_string(index); }

// A link that matches no crumb, the current crumb or an empty callback does nothing, yet the link
// still counts as handled.
bool Breadcrumb::follow(const Glib::ustring& link) {
  for (std::size_t i = 0; i < crumbs_.size(); ++i) {
    if (link.raw() != crumbLink(i)) continue;
    if (!crumbs_[i].current && onTap_) onTap_(crumbs_[i].path);
    break;
  }
  // Links name crumbs, never addresses to open.
  return true;
}

void Breadcrumb::setCentred(bool centred) {
  // The alignment places the text as a block and the justification lines up its wrapped lines with
  // each other, so both have to change together.
  text_.set_xalign(centred ? 0.5F : 0.0F);
  text_.set_justify(centred ? Gtk::JUSTIFY_CENTER : Gtk::JUSTIFY_LEFT);
}

double Breadcrumb::measureTextWidth(std::string_view text, const KitTextStyle& style) {
  ScratchContext scratch;
  return KitText(scratch.cr, text, style).width();
}

double Breadcrumb::estimateLineWidth(const AppTheme& theme, std::string_view root, std::string_view currentPath) {
  return estimateBreadcrumbWidth(root, currentPath, [&theme](std::string_view text, bool heavy) {
    return measureTextWidth(text, bodyStyle(theme, heavy));
  });
}

}  // namespace vessa::ui
