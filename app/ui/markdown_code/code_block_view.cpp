/*
 * Builds the view of one fenced code block: a header with a language label and buttons above a
 * sideways scroller that holds either the code or a diagram. buildCodeBlockView trims the block's
 * text and picks its style, then the constructor chooses the branch from the language and wires
 * the buttons to copyCode and showMermaid. The code string lives either in code_ or in the text
 * view's layout, so a read that must work for both goes through code(). Snack bars and the diagram
 * overlay are reached by walking up to a UnifiedOverlay ancestor at the moment of use.
 */
#include "ui/markdown_code/code_block_view.h"

#include <gtkmm/clipboard.h>

#include "core/base/log.h"
#include "state/kit/kit_paint.h"
#include "state/kit/overlays/snack_bars.h"
#include "state/markdown/code_chip_style.h"
#include "state/markdown_code/code_highlight.h"
#include "state/markdown_code/mermaid_document.h"
#include "ui/browser/html_preview_view.h"
#include "ui/kit/action_button.h"
#include "ui/kit/label_attributes.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/markdown_code/code_text_view.h"
#include "ui/markdown_code/code_tokenizer.h"
#include "ui/markdown_code/mermaid_diagram.h"

namespace vessa::ui {

namespace {

// The smallest touch area of a header button.
constexpr int headerButtonWidth = 28;
constexpr int headerButtonHeight = 22;
constexpr double labelSize = 12;

// Nearest enclosing overlay, or null while the widget is not inside one; callers look it up on use
// because a view under construction has no parent yet.
UnifiedOverlay* overlayOf(Gtk::Widget& widget) {
  for (auto* parent = widget.get_parent(); parent != nullptr; parent = parent->get_parent()) {
    if (auto* overlay = dynamic_cast<UnifiedOverlay*>(parent)) return overlay;
  }
  return nullptr;
}

// Comma-separated, preferred family first: family "A" with fallbacks "B" and "C" gives "A,B,C";
// without a family the list starts with "monospace".
std::string familyList(const MarkdownTextStyle& font) {
  std::string families = font.family.value_or("monospace");
  for (const auto& fallback : font.familyFallback) families += "," + fallback;
  return families;
}

// Only the end is trimmed, as leading spaces are the first line's indentation: "  x\n\n" becomes "
// x", and blank text becomes empty.
std::string trimmedTrailingSpace(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r' ||
                           text.back() == '\f' || text.back() == '\v')) {
    text.pop_back();
  }
  return text;
}

std::unique_ptr<AppActionButton> headerButton(std::string tooltip, KitIcon icon, const AppTheme& theme) {
  auto button = std::make_unique<AppActionButton>(std::move(tooltip), ActionStyle::bare,
                                                  [theme] { return theme; }, icon, true);
  button->set_size_request(headerButtonWidth, headerButtonHeight);
  button->set_valign(Gtk::ALIGN_CENTER);
  return button;
}

}  // namespace

CodeBlockView::CodeBlockView(std::string code, std::optional<std::string> language, MarkdownTextStyle codeStyle,
                             AppTheme theme, L10nContext l10n)
    : code_(std::move(code)),
      languageName_(std::move(language)),
      codeStyle_(std::move(codeStyle)),
      theme_(std::move(theme)),
      l10n_(std::move(l10n)) {
  // Without a visible window of its own the box leaves the corners outside the rounded background
  // showing what lies behind it.
  set_visible_window(false);
  set_hexpand(true);
  const auto texts = l10n_.l10n();
  const auto& scheme = theme_.colorScheme;

  if (languageName_ && !languageName_->empty()) {
    language_ = std::make_unique<Gtk::Label>(*languageName_);
    language_->set_xalign(0);
    language_->set_hexpand(true);
    language_->set_ellipsize(Pango::ELLIPSIZE_END);
    language_->set_single_line_mode(true);
    setLabelAttributes(*language_, {.family = familyList(markdownCodeFont()), .size = labelSize, .weight = 400},
                       scheme.onSurfaceVariant != 0 ? scheme.onSurfaceVariant : scheme.onSurface);
    header_.pack_start(*language_, Gtk::PACK_EXPAND_WIDGET);
  } else {
    // Takes the label's place as the expanding child, so the buttons stay at the far end of the
    // header.
    spacer_ = std::make_unique<Gtk::Box>();
    spacer_->set_hexpand(true);
    header_.pack_start(*spacer_, Gtk::PACK_EXPAND_WIDGET);
  }
  const bool mermaid = isMermaidLanguage(languageName_);
  if (mermaid) {
    expand_ = headerButton(std::string(texts->chatExpandDiagram()), KitIcon::openInFull, theme_);
    expand_->signal_clicked().connect([this] { spawn(showMermaid(), "open a diagram"); });
    header_.pack_start(*expand_, Gtk::PACK_SHRINK);
  }
  copy_ = headerButton(std::string(texts->chatCopyCode()), KitIcon::contentCopy, theme_);
  copy_->signal_clicked().connect([this] { copyCode(); });
  header_.pack_start(*copy_, Gtk::PACK_SHRINK);

  scroll_.setBarColor(withOpacity(scheme.onSurface, 0.35));
  if (mermaid) {
    diagram_ = std::make_unique<MermaidDiagram>(code_, codeStyle_, scheme.isDark(),
                                                [this] { spawn(showMermaid(), "open a diagram"); });
    scroll_.add(*diagram_);
  } else {
    // highlighted_ also records where the code lives, so it must be set before anything calls
    // code().
    auto span = highlightCodeSpan(code_, codeStyle_, scheme, languageName_, codeHighlighter());
    highlighted_ = span.has_value();
    if (!span) {
      // Long code is not highlighted; its one copy lives in the layout.
      span = MarkdownRichText{};
      span->text = std::move(code_);
      code_.clear();
      span->base = codeStyle_;
    }
    span->softWrap = false;
    text_ = std::make_unique<CodeTextView>(std::move(*span));
    text_->setSelectionColor(withOpacity(scheme.primary, 0.3));
    scroll_.add(*text_);
  }

  const int padding = 8;
  column_.set_margin_start(padding);
  column_.set_margin_end(padding);
  column_.set_margin_top(4);
  column_.set_margin_bottom(padding);
  column_.set_spacing(4);
  column_.pack_start(header_, Gtk::PACK_SHRINK);
  column_.pack_start(scroll_, Gtk::PACK_SHRINK);
  add(column_);
  show_all_children();
}

// Defined here because the unique_ptr members need the complete types that the header only
// declares.
CodeBlockView::~CodeBlockView() = default;

bool CodeBlockView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const auto allocation = get_allocation();
  setSourceArgb(cr->cobj(), chatCodeBackground(theme_.colorScheme));
  roundedRectangle(cr->cobj(), KitRect{0, 0, double(allocation.get_width()), double(allocation.get_height())}, 6);
  cairo_fill(cr->cobj());
  // The base call draws the children, so it has to come after the fill or the background would
  // cover them.
  return Gtk::EventBox::on_draw(cr);
}

void CodeBlockView::copyCode() {
  Gtk::Clipboard::get_for_display(get_display(), GDK_SELECTION_CLIPBOARD)->set_text(code());
  // The clipboard is already set; without an overlay only the confirmation is skipped.
  if (auto* overlay = overlayOf(*this)) {
    AppSnackBars::showCopied(overlay->slot(), l10n_.l10n()->commonCopied(), code());
  }
}

Task<void> CodeBlockView::showMermaid() {
  // Taken before the first suspension, since the view can be destroyed while the runtime loads;
  // after the await no member may be touched until this is checked.
  auto weak = weak_.weakRef();
  const bool dark = theme_.colorScheme.isDark();
  MarkdownTextStyle mono = markdownCodeFont();
  mono.size = labelSize;
  mono.color = theme_.colorScheme.onSurface;
  std::string runtime;
  try {
    runtime = co_await mermaidRuntime();
  } catch (const std::exception& error) {
    // Logging uses no member, so a failed load is recorded even when the view is gone.
    logFailure("diagram", "load the diagram runtime", error.what());
    if (!weak) co_return;
    if (auto* overlay = overlayOf(*this)) {
      AppSnackBars::showError(overlay->slot(), std::string(l10n_.l10n()->commonCouldnTReadFile()));
    }
    co_return;
  }
  // A view that is alive but no longer mapped opens nothing.
  if (!weak || !get_mapped()) co_return;
  auto* overlay = overlayOf(*this);
  if (overlay == nullptr) co_return;
  OverlayOptions options;
  options.title = std::string(l10n_.l10n()->chatDiagram());
  // code_ can be read directly: the constructor empties it only for blocks without a diagram.
  options.content = Gtk::make_managed<HtmlPreviewView>(mermaidStandaloneDocument(code_, dark, runtime), mono);
  options.expandContent = true;
  options.fillHeight = true;
  co_await overlay->show(std::move(options));
}

// A diagram block has no text_ and so reads code_. The reference for unhighlighted code points
// into the layout, so it lasts only until the text view gets other code or is destroyed.
const std::string& CodeBlockView::code() const {
  return text_ && !highlighted_ ? text_->codeLayout().code().text : code_;
}

Gtk::Widget* buildCodeBlockView(MarkdownRenderBlock& block, const MarkdownBlockViewContext& context) {
  if (block.role != MarkdownBlockRole::codeBlock) return nullptr;
  // Code keeps the theme's body size whatever body style the view received.
  MarkdownTextStyle style = chatMarkdownStyle(context.theme, std::nullopt, MarkdownDensity::chat).inlineCode;
  // Inline code may carry a chip or background colour; both are dropped so that the box painted in
  // on_draw is the only background.
  style.codeChipColor.reset();
  style.backgroundColor.reset();
  return Gtk::make_managed<CodeBlockView>(trimmedTrailingSpace(std::move(block.text.text)), block.language, std::move(style),
                                          context.theme, context.l10n);
}

}  // namespace vessa::ui
