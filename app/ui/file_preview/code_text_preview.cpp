#include "ui/file_preview/code_text_preview.h"

#include <gtkmm/adjustment.h>
#include <gtksourceview/gtksource.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/text/utf8.h"
#include "core/memory/c_handle.h"
#include "domain/chat_links/web_link.h"
#include "state/kit/kit_paint.h"
#include "ui/kit/accessible_id.h"
#include "ui/kit/frame_end.h"

namespace vessa::ui {
namespace {

constexpr double kCodeSize = 13;
constexpr double kLineHeightFactor = 1.45;
constexpr int kTextInset = 12;
constexpr int kContextLines = 3;
constexpr double kPillRadius = 5;
constexpr double kNumberOpacity = 0.7;

const char* codeFamilies() { return "JetBrains Mono,Symbols Nerd Font Mono,Noto Sans SC,Menlo,monospace"; }

using FontOwner = std::unique_ptr<PangoFontDescription, ReleaseWith<pango_font_description_free>>;

FontOwner codeFont(bool bold = false) {
  FontOwner font(pango_font_description_from_string(codeFamilies()));
  pango_font_description_set_absolute_size(font.get(), kCodeSize * PANGO_SCALE);
  if (bold) pango_font_description_set_weight(font.get(), PANGO_WEIGHT_BOLD);
  return font;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

int characterColumn(std::string_view line, std::size_t byte) {
  int column = 0;
  for (std::size_t i = 0; i < byte && i < line.size(); ++i) {
    if ((static_cast<unsigned char>(line[i]) & 0xc0) != 0x80) ++column;
  }
  return column;
}

}  // namespace

// What the gutter renderer draws from; the renderer holds a pointer to it
// while the view lives.
struct CodeTextPreview::Gutter {
  std::function<AppTheme()> theme;
  const AnchoredDiffMarks* marks = nullptr;
  std::optional<std::int64_t> target;
  int lineHeight = 0;
  GtkSourceGutterRenderer* renderer = nullptr;
};

namespace {

struct CodeGutterRenderer {
  GtkSourceGutterRenderer parent;
  CodeTextPreview::Gutter* gutter;
};
struct CodeGutterRendererClass {
  GtkSourceGutterRendererClass parent;
};

G_DEFINE_TYPE(CodeGutterRenderer, code_gutter_renderer, GTK_SOURCE_TYPE_GUTTER_RENDERER)

// One line's cell: the change bar at its left edge, the number right-aligned,
// the target line's number as a pill.
void drawGutterLine(GtkSourceGutterRenderer* renderer, cairo_t* cr, GdkRectangle* background, GdkRectangle* cell,
                    GtkTextIter* start, GtkTextIter*, GtkSourceGutterRendererState) {
  const auto* gutter = reinterpret_cast<CodeGutterRenderer*>(renderer)->gutter;
  if (gutter == nullptr) return;
  const AppTheme theme = gutter->theme();
  const auto& scheme = theme.colorScheme;
  const std::int64_t line = gtk_text_iter_get_line(start) + 1;
  if (gutter->marks != nullptr) {
    if (const auto mark = gutter->marks->marks.find(line); mark != gutter->marks->marks.end()) {
      const Argb modified = scheme.tertiary != 0 ? scheme.tertiary : scheme.secondary;
      setSourceArgb(cr, mark->second == DiffLineMark::added ? scheme.primary : modified);
      roundedRectangle(cr, KitRect{background->x + 3.0, background->y + 1.5, 3, background->height - 3.0}, 1.5);
      cairo_fill(cr);
    }
  }
  const bool target = gutter->target && *gutter->target == line;
  PangoLayout* layout = pango_cairo_create_layout(cr);
  pango_layout_set_font_description(layout, codeFont(target).get());
  const std::string number = std::to_string(line);
  pango_layout_set_text(layout, number.c_str(), -1);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  const double x = cell->x + cell->width - width - 8;
  const double y = background->y + std::floor((gutter->lineHeight - height) / 2.0);
  if (target) {
    setSourceArgb(cr, scheme.primary);
    roundedRectangle(cr, KitRect{x - 5, y - 1, width + 10.0, height + 2.0}, kPillRadius);
    cairo_fill(cr);
    setSourceArgb(cr, scheme.onPrimary);
  } else {
    setSourceArgb(cr, scheme.onSurfaceVariant, kNumberOpacity);
  }
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);  // hands C its reference
}

void code_gutter_renderer_class_init(CodeGutterRendererClass* type) {
  GTK_SOURCE_GUTTER_RENDERER_CLASS(type)->draw = drawGutterLine;
}

void code_gutter_renderer_init(CodeGutterRenderer* self) { self->gutter = nullptr; }

}  // namespace

CodeTextPreview::CodeTextPreview(std::function<AppTheme()> theme, CodeTextInputs inputs)
    : theme_(std::move(theme)), inputs_(std::move(inputs)), gutter_(std::make_unique<Gutter>()) {
  set_name("code-text");
  setAccessibleId(*this, "file-preview-code");
  set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
  auto* source = GTK_WIDGET(gtk_source_view_new());
  view_ = Gtk::manage(Glib::wrap(GTK_TEXT_VIEW(source)));
  view_->set_name("code-text-lines");
  // Read-only text has no cursor whose brackets could be matched; left on,
  // the bracket before the buffer's end is drawn as matched.
  gtk_source_buffer_set_highlight_matching_brackets(GTK_SOURCE_BUFFER(view_->get_buffer()->gobj()), FALSE);
  view_->set_editable(false);
  view_->set_cursor_visible(false);
  view_->set_wrap_mode(Gtk::WRAP_NONE);
  // The inset below the text is the view's own margin in its scroller: a
  // text view with a bottom text margin lays out every line before its
  // first frame.
  view_->set_top_margin(kTextInset);
  view_->set_margin_bottom(kTextInset);
  view_->set_left_margin(8);
  view_->set_right_margin(kTextInset);

  // One fixed line height: the font's own line, padded to 1.45 of its size.
  const FontOwner font = codeFont();
  auto measure = view_->create_pango_layout("0\n0");
  pango_layout_set_font_description(measure->gobj(), font.get());
  int width = 0, height = 0;
  measure->get_pixel_size(width, height);
  const int natural = std::max(1, height / 2);
  lineHeight_ = std::max(natural, static_cast<int>(std::lround(kCodeSize * kLineHeightFactor)));
  view_->set_pixels_below_lines(lineHeight_ - natural);
  auto tag = view_->get_buffer()->create_tag("code");
  g_object_set(tag->gobj(), "font-desc", font.get(), nullptr);
  const AppTheme shown = theme_();
  auto link = view_->get_buffer()->create_tag("link");
  link->property_foreground_rgba() = Gdk::RGBA(
      Glib::ustring::compose("rgb(%1,%2,%3)", (shown.colorScheme.primary >> 16) & 0xff,
                             (shown.colorScheme.primary >> 8) & 0xff, shown.colorScheme.primary & 0xff));
  auto hover = view_->get_buffer()->create_tag("link-hover");
  hover->property_underline() = Pango::UNDERLINE_SINGLE;

  gutter_->theme = theme_;
  gutter_->marks = &marks_;
  gutter_->lineHeight = lineHeight_;
  auto* renderer = GTK_SOURCE_GUTTER_RENDERER(g_object_new(code_gutter_renderer_get_type(), nullptr));
  reinterpret_cast<CodeGutterRenderer*>(renderer)->gutter = gutter_.get();
  gutter_->renderer = renderer;
  gtk_source_gutter_insert(gtk_source_view_get_gutter(GTK_SOURCE_VIEW(source), GTK_TEXT_WINDOW_LEFT), renderer, 0);

  view_->add_events(Gdk::POINTER_MOTION_MASK | Gdk::LEAVE_NOTIFY_MASK | Gdk::BUTTON_RELEASE_MASK);
  view_->signal_motion_notify_event().connect(sigc::mem_fun(*this, &CodeTextPreview::onMotion), false);
  view_->signal_button_release_event().connect(sigc::mem_fun(*this, &CodeTextPreview::onRelease), false);
  view_->signal_leave_notify_event().connect(
      [this](GdkEventCrossing*) {
        setHovered(std::nullopt);
        return false;
      },
      false);
  add(*view_);
  fillText();
  jumpToTarget();
  show_all_children();
}

CodeTextPreview::~CodeTextPreview() {
  weak_.invalidate();
  if (gutter_->renderer != nullptr) reinterpret_cast<CodeGutterRenderer*>(gutter_->renderer)->gutter = nullptr;
}

double CodeTextPreview::contentHeight() const {
  return static_cast<double>(lines_.size()) * lineHeight_ + view_->get_top_margin();
}

std::optional<std::int64_t> CodeTextPreview::targetLine() const {
  return marks_.firstLine ? marks_.firstLine : inputs_.targetLine;
}

void CodeTextPreview::setText(const std::string& text) {
  if (text == inputs_.text) return;
  const double kept = get_vadjustment()->get_value();
  if (!text.starts_with(inputs_.text) || lines_.empty()) {
    inputs_.text = text;
    fillText();
    get_vadjustment()->set_value(kept);
    return;
  }
  // A grown file: only what came is laid out and searched for links, from
  // the line that was still open.
  const std::string added = text.substr(inputs_.text.size());
  inputs_.text += added;
  auto buffer = view_->get_buffer();
  const int reopened = static_cast<int>(lines_.size()) - 1;
  auto end = buffer->end();
  buffer->insert_with_tag(end, added, "code");
  std::vector<std::string> more = splitLines(added);
  lines_.back() += more.front();
  lines_.insert(lines_.end(), std::make_move_iterator(more.begin() + 1), std::make_move_iterator(more.end()));
  if (inputs_.diff) marks_ = anchorDiffLineMarks(*inputs_.diff, lines_);
  gutter_->target = targetLine();
  std::erase_if(links_, [reopened](const Link& link) { return link.line >= reopened; });
  findLinks(reopened);
  updateGutterWidth();
  gtk_source_gutter_renderer_queue_draw(gutter_->renderer);
  get_vadjustment()->set_value(kept);
}

void CodeTextPreview::updateGutterWidth() {
  int digits = 1;
  for (std::size_t count = lines_.size(); count >= 10; count /= 10) ++digits;
  gtk_source_gutter_renderer_set_size(gutter_->renderer, digits * 8 + 24);
}

void CodeTextPreview::fillText() {
  lines_ = splitLines(inputs_.text);
  marks_ = inputs_.diff ? anchorDiffLineMarks(*inputs_.diff, lines_) : AnchoredDiffMarks{};
  gutter_->target = targetLine();
  hovered_.reset();
  auto buffer = view_->get_buffer();
  buffer->set_text(inputs_.text);
  buffer->apply_tag_by_name("code", buffer->begin(), buffer->end());
  // The gutter is as wide as the longest number, plus the bar and the pill.
  updateGutterWidth();
  links_.clear();
  findLinks(0);
  gtk_source_gutter_renderer_queue_draw(gutter_->renderer);
}

void CodeTextPreview::findLinks(int fromLine) {
  if (!inputs_.onLink) return;
  auto buffer = view_->get_buffer();
  for (std::size_t index = static_cast<std::size_t>(std::max(0, fromLine)); index < lines_.size(); ++index) {
    const std::string& line = lines_[index];
    for (std::size_t at = 0; at < line.size();) {
      const auto match = couldStartWebUrl(line, at) ? matchWebUrlAt(line, at) : std::nullopt;
      // Only web addresses open from code.
      if (!match || !(match->href.starts_with("http://") || match->href.starts_with("https://"))) {
        at += match ? match->text.size() : 1;
        continue;
      }
      Link link{.line = static_cast<int>(index),
                .startColumn = characterColumn(line, at),
                .endColumn = characterColumn(line, at + match->text.size()),
                .address = match->href};
      buffer->apply_tag_by_name("link", buffer->get_iter_at_line_offset(link.line, link.startColumn),
                                buffer->get_iter_at_line_offset(link.line, link.endColumn));
      links_.push_back(std::move(link));
      at += match->text.size();
    }
  }
}

void CodeTextPreview::jumpToTarget() {
  const auto target = targetLine();
  if (jumped_ || !target) return;
  jumped_ = true;
  // Once laid out, with three lines of context above the target.
  afterNextFrame(*this, [weak = weak_.weakRef()] {
    auto* self = weak.get();
    if (self == nullptr) return;
    const std::int64_t line = std::max<std::int64_t>(0, *self->targetLine() - 1 - kContextLines);
    double offset = 0;
    if (line > 0) {
      auto iter = self->view_->get_buffer()->get_iter_at_line(static_cast<int>(
          std::min<std::int64_t>(line, std::max<std::int64_t>(0, static_cast<std::int64_t>(self->lines_.size()) - 1))));
      int y = 0, height = 0;
      self->view_->get_line_yrange(iter, y, height);
      // Lines are placed below the top inset, which buffer positions leave out.
      offset = y + self->view_->get_top_margin();
    }
    auto adjustment = self->get_vadjustment();
    adjustment->set_value(std::clamp(offset, 0.0, adjustment->get_upper() - adjustment->get_page_size()));
  });
}

std::optional<std::size_t> CodeTextPreview::linkAt(GdkWindow* window, double x, double y) {
  // Only the text's own window holds text; the gutter's holds none.
  if (window != view_->get_window(Gtk::TEXT_WINDOW_TEXT)->gobj()) return std::nullopt;
  int bufferX = 0, bufferY = 0;
  view_->window_to_buffer_coords(Gtk::TEXT_WINDOW_TEXT, static_cast<int>(x), static_cast<int>(y), bufferX, bufferY);
  GtkTextIter at;
  if (!gtk_text_view_get_iter_at_location(view_->gobj(), &at, bufferX, bufferY)) return std::nullopt;
  const Gtk::TextIter iter(&at);
  const int line = iter.get_line();
  const int column = iter.get_line_offset();
  for (std::size_t i = 0; i < links_.size(); ++i) {
    if (links_[i].line == line && column >= links_[i].startColumn && column < links_[i].endColumn) return i;
  }
  return std::nullopt;
}

void CodeTextPreview::setHovered(std::optional<std::size_t> link) {
  if (link == hovered_) return;
  auto buffer = view_->get_buffer();
  buffer->remove_tag_by_name("link-hover", buffer->begin(), buffer->end());
  hovered_ = link;
  auto window = view_->get_window(Gtk::TEXT_WINDOW_TEXT);
  if (hovered_) {
    const Link& shown = links_[*hovered_];
    buffer->apply_tag_by_name("link-hover", buffer->get_iter_at_line_offset(shown.line, shown.startColumn),
                              buffer->get_iter_at_line_offset(shown.line, shown.endColumn));
    if (window) window->set_cursor(Gdk::Cursor::create(view_->get_display(), "pointer"));
  } else if (window) {
    window->set_cursor(Gdk::Cursor::create(view_->get_display(), "text"));
  }
}

bool CodeTextPreview::onMotion(GdkEventMotion* event) {
  setHovered(linkAt(event->window, event->x, event->y));
  return false;
}

bool CodeTextPreview::onRelease(GdkEventButton* event) {
  if (event->button != 1 || view_->get_buffer()->get_has_selection()) return false;
  const auto link = linkAt(event->window, event->x, event->y);
  if (link && inputs_.onLink) inputs_.onLink(links_[*link].address);
  return false;
}

}  // namespace vessa::ui
