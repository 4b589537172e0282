#include "ui/files/file_row.h"

#include <gdkmm/pixbufloader.h>

#include "core/base/log.h"
#include "state/kit/kit_paint.h"
#include "ui/kit/icon_glyph.h"
#include "ui/kit/label_attributes.h"

namespace vessa::ui {
namespace {

constexpr int kIconSize = 20;

// A bundle's icon at 20 by 20; none when its bytes do not decode.
Glib::RefPtr<Gdk::Pixbuf> bundlePicture(const std::vector<unsigned char>& bytes) {
  try {
    auto loader = Gdk::PixbufLoader::create();
    loader->set_size(kIconSize, kIconSize);
    loader->write(bytes.data(), bytes.size());
    loader->close();
    return loader->get_pixbuf();
  } catch (const Glib::Error& error) {
    logFailure("files", "a bundle icon does not decode", std::string(error.what()));
    return {};
  }
}

void setGlyph(Gtk::Label& label, KitIcon icon, double size, Argb color) {
  setIconGlyph(label, icon);
  setLabelAttributes(label, {.family = std::string(kitIconFontFamily), .size = size}, color);
}

}  // namespace

FileRow::FileRow(std::function<AppTheme()> theme, Params params)
    : theme_(std::move(theme)),
      entry_(std::move(params.entry)),
      look_(fileRowLook(entry_, params.facts, params.locale)),
      onTap_(std::move(params.onTap)),
      onLongPress_(std::move(params.onLongPress)),
      content_(Gtk::ORIENTATION_HORIZONTAL, 10) {
  const auto appTheme = theme_();
  const auto& scheme = appTheme.colorScheme;
  set_relief(Gtk::RELIEF_NONE);
  set_size_request(-1, kHeight);
  get_style_context()->add_class("file-row");
  content_.set_margin_start(4);
  content_.set_margin_end(4);

  Glib::RefPtr<Gdk::Pixbuf> picture;
  if (look_.bundleImage && params.bundleIcon != nullptr) picture = bundlePicture(*params.bundleIcon);
  if (picture) {
    image_.set(picture);
    image_.set_size_request(kIconSize, kIconSize);
    content_.pack_start(image_, Gtk::PACK_SHRINK);
  } else {
    const Argb iconColor = entry_.kind == ProjectFileKind::dir ? scheme.primary : scheme.onSurfaceVariant;
    setGlyph(glyph_, look_.icon, kIconSize, iconColor);
    content_.pack_start(glyph_, Gtk::PACK_SHRINK);
  }

  // Names come from the host: plain text, never markup.
  name_.set_use_markup(false);
  name_.set_text(entry_.name);
  name_.set_xalign(0);
  name_.set_single_line_mode(true);
  name_.set_ellipsize(Pango::ELLIPSIZE_END);
  setLabelAttributes(name_, {.family = appTheme.fontFamily, .size = 14}, scheme.onSurface);
  if (look_.dimmed) name_.set_opacity(0.5);
  content_.pack_start(name_, Gtk::PACK_EXPAND_WIDGET);

  setGlyph(link_, KitIcon::link, 16, scheme.onSurfaceVariant);
  setGlyph(lock_, KitIcon::lock, 16, scheme.onSurfaceVariant);
  size_.set_text(look_.size.value_or(""));
  setLabelAttributes(size_, {.family = appTheme.fontFamily, .size = 12}, scheme.onSurfaceVariant);
  for (auto* trailing : {&link_, &lock_, &size_}) {
    trailing->set_no_show_all(true);
    content_.pack_start(*trailing, Gtk::PACK_SHRINK);
  }
  link_.set_visible(look_.linkGlyph);
  lock_.set_visible(look_.lockGlyph);
  size_.set_visible(look_.size.has_value());
  add(content_);

  auto accessible = get_accessible();
  accessible->set_name(entry_.name);
  if (look_.packageContentsHint) accessible->set_description(params.packageContentsHint);
  if (look_.longPressEnters && onLongPress_) {
    hold_ = Gtk::GestureLongPress::create(*this);
    hold_->signal_pressed().connect([this](double, double) {
      heldThrough_ = true;
      onLongPress_();
    });
  }
  show_all();
}

FileRow::~FileRow() = default;

bool FileRow::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (look_.selected) {
    const double width = get_allocated_width(), height = get_allocated_height();
    roundedRectangle(cr->cobj(), KitRect{2, 1, width - 4, height - 2}, 8);
    setSourceArgb(cr->cobj(), theme_().colorScheme.primary, 0.10);
    cr->fill();
  }
  return Gtk::Button::on_draw(cr);
}

void FileRow::on_clicked() {
  if (heldThrough_) {
    heldThrough_ = false;
    return;
  }
  if (onTap_) onTap_();
}

}  // namespace vessa::ui
