/*
 * Keeps one agent reply on screen up to date while its text, citation and time change. update()
 * compares each part with what was last shown and makes, replaces or removes just the widgets
 * whose data differs, so a repeated call with equal data builds nothing. The children stay in a
 * fixed order: label, markdown, citation tile, time.
 */
#include "ui/chat_bubbles/assistant_bubble.h"

#include <pangomm/attrlist.h>

#include "core/text/text_trim.h"
#include "state/chat_bubbles/bubble_time_meta.h"
#include "ui/chat_bubbles/chat_bars.h"
#include "ui/chat_bubbles/memory_citation_tile.h"
#include "ui/kit/label_attributes.h"
#include "ui/markdown/chat_markdown.h"
#include "ui/markdown/selectable_body.h"

namespace vessa::ui {
namespace {

constexpr double kLiveOpacity = 0.72;

}  // namespace

AssistantBubble::AssistantBubble(const AssistantTextBlock& block, bool showTime, std::function<AppTheme()> theme,
                                 L10nContext l10n, std::shared_ptr<WebImageLoads> webImages)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6),
      theme_(std::move(theme)),
      l10n_(std::move(l10n)),
      webImages_(std::move(webImages)) {
  const AppTheme shown = theme_();
  summarized_.set_text(std::string(l10n_.l10n()->chatSummarizedLabel()));
  setLabelAttributes(summarized_, KitTextStyle{shown.fontFamily, 12, 400, 0}, shown.colorScheme.onSurfaceVariant);
  // Adds italic to the attributes already on the label; a fresh list would lose the font and
  // colour set above.
  auto attributes = summarized_.get_attributes();
  auto italic = Pango::Attribute::create_attr_style(Pango::STYLE_ITALIC);
  attributes.insert(italic);
  summarized_.set_attributes(attributes);
  summarized_.set_xalign(0);
  summarized_.set_halign(Gtk::ALIGN_START);
  // Stops a show_all() from a parent revealing the label while update() has it hidden.
  summarized_.set_no_show_all(true);
  pack_start(summarized_, Gtk::PACK_SHRINK);
  update(block, showTime);
}

AssistantBubble::~AssistantBubble() = default;

ChatMarkdown& AssistantBubble::markdownFor(const std::string& text) {
  // The view is tested as well because markdownText_ outlives it: after an update with no text,
  // the same text must build a new view.
  if (markdown_ && text == markdownText_) return *markdown_;
  ChatMarkdownInputs inputs;
  inputs.text = text;
  inputs.density = MarkdownDensity::chat;
  inputs.tableCards = true;
  markdownText_ = text;
  if (markdown_) {
    // A reply streaming in keeps its view; the view keeps what did not change.
    markdown_->update(std::move(inputs));
    return *markdown_;
  }
  markdown_ = Gtk::make_managed<ChatMarkdown>(std::move(inputs), theme_, l10n_, webImages_);
  body_ = std::make_unique<SelectableBody>(*markdown_, theme_);
  pack_start(*body_, Gtk::PACK_SHRINK);
  // Position 1 is right under the label, above a citation tile or time that was packed earlier.
  reorder_child(*body_, 1);
  body_->show_all();
  return *markdown_;
}

void AssistantBubble::update(const AssistantTextBlock& block, bool showTime) {
  const std::string text(trimWhiteSpace(block.text));
  // A citation alone counts as content: blank text with one can still show the label and time,
  // blank text without one shows neither.
  const bool empty = text.empty() && !block.memoryCitation;
  summarized_.set_visible(block.isNarration && !empty);

  if (!text.empty()) {
    markdownFor(text);
  } else if (body_) {
    // markdown_ merely points at the view made for body_, so it is cleared together with it.
    remove(*body_);
    body_.reset();
    markdown_ = nullptr;
  }

  if (block.memoryCitation != citation_) {
    if (tile_) remove(*tile_);
    tile_.reset();
    citation_ = block.memoryCitation;
    if (citation_) {
      tile_ = std::make_unique<MemoryCitationTile>(*citation_, theme_, l10n_);
      pack_start(*tile_, Gtk::PACK_SHRINK);
      tile_->show_all();
    }
  }

  const std::optional<Instant> time = showTime && !empty ? block.createdAt : std::nullopt;
  if (time != shownTime_) {
    if (time_) remove(*time_);
    time_.reset();
    shownTime_ = time;
    if (time) {
      time_ = std::make_unique<BubbleTimeMeta>(*time, std::nullopt, nullptr, theme_(), l10n_);
      time_->set_name(bubbleTimeMetaKey(block.id));
      time_->set_halign(Gtk::ALIGN_END);
      pack_start(*time_, Gtk::PACK_SHRINK);
      time_->show();
    }
  }
  // The time stays last, under a tile made after it.
  if (time_) reorder_child(*time_, -1);
  set_opacity(block.isLive ? kLiveOpacity : 1.0);
}

}  // namespace vessa::ui
