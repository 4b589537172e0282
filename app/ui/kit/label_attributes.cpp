/*
 * Turns a text style and an ARGB colour into Pango attributes covering a label's whole text.
 */
#include "ui/kit/label_attributes.h"

namespace vessa::ui {

Pango::AttrList labelAttributes(const KitTextStyle& style, Argb color) {
  // Pango channels have 16 bits; times 257 spreads 8 bits over the full range, so 255 becomes
  // 65535 and 128 becomes 32896.
  const auto channel = [color](int shift) { return static_cast<guint16>(((color >> shift) & 0xff) * 257); };
  Pango::AttrList attributes;
  auto family = Pango::Attribute::create_attr_family(style.family);
  attributes.insert(family);
  // Scaled before the cast, so fractions survive: 13.5 becomes 13824.
  auto size = Pango::Attribute::create_attr_size_absolute(static_cast<int>(style.size * PANGO_SCALE));
  attributes.insert(size);
  auto weight = Pango::Attribute::create_attr_weight(static_cast<Pango::Weight>(style.weight));
  attributes.insert(weight);
  auto foreground = Pango::Attribute::create_attr_foreground(channel(16), channel(8), channel(0));
  attributes.insert(foreground);
  auto alpha = Pango::Attribute::create_attr_foreground_alpha(channel(24));
  attributes.insert(alpha);
  return attributes;
}

void setLabelAttributes(Gtk::Label& label, const KitTextStyle& style, Argb color) {
  auto attributes = labelAttributes(style, color);
  label.set_attributes(attributes);
}

}  // namespace vessa::ui
