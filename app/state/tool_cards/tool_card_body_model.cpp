#include "state/tool_cards/tool_card_body_model.h"

#include <cmath>

#include "core/base/errors.h"
#include "core/text/text_trim.h"
#include "domain/chat/grok/grok_inline_image.h"
#include "domain/timeline/image_error_text.h"
#include "l10n/gen/app_localizations.h"
#include "state/chat/file_path_text.h"
#include "state/markdown/chat_markdown_style.h"
#include "state/markdown/search_highlight.h"
#include "theme/hct.h"

namespace vessa {

namespace {

bool hasText(const std::optional<std::string>& text) { return text && !isBlank(*text); }
// Only emptiness is tested, unlike hasText, so a path of spaces still counts as a path.
bool hasPath(const ToolCallBlock& block) { return block.filePath && !block.filePath->empty(); }

}  // namespace

std::optional<GrokInlineImageKey> inlineImagesTileKey(const ToolCallBlock& block,
                                                      const std::optional<std::string>& cacheKey) {
  // An image with a stored path is shown as hostImage where its kind allows, so it gets no inline
  // tile as well.
  if (!block.isImage || hasPath(block) || !cacheKey || cacheKey->empty()) return std::nullopt;
  auto toolCallId = grokToolCallIdFromBlockId(block.id);
  if (!toolCallId || toolCallId->empty()) return std::nullopt;
  return GrokInlineImageKey{*cacheKey, std::move(*toolCallId)};
}

std::vector<ToolBodyPiece> toolCardBodyPieces(const ToolCallBlock& block, const std::optional<std::string>& cacheKey) {
  std::vector<ToolBodyPiece> pieces;
  const bool imageAtPath = block.isImage && hasPath(block);
  switch (block.kind) {
    case ToolKind::shell:
      pieces.push_back(ToolBodyPiece::terminal);
      if (imageAtPath) pieces.push_back(ToolBodyPiece::hostImage);
      break;
    case ToolKind::fileEdit:
      if (hasText(block.diffUnified)) pieces.push_back(ToolBodyPiece::diff);
      break;
    case ToolKind::fileRead:
    case ToolKind::attachment:
      if (imageAtPath) pieces.push_back(ToolBodyPiece::hostImage);
      break;
    case ToolKind::todo:
      if (block.todos) pieces.push_back(ToolBodyPiece::todoList);
      break;
    case ToolKind::question:
      if (block.questions) pieces.push_back(ToolBodyPiece::question);
      break;
    case ToolKind::plan:
      // A plan's text is its result summary; the later summary step leaves plans out so the text
      // does not appear twice.
      if (block.resultSummary && !block.resultSummary->empty()) pieces.push_back(ToolBodyPiece::plan);
      break;
    default:
      break;
  }
  if (inlineImagesTileKey(block, cacheKey)) pieces.push_back(ToolBodyPiece::inlineImages);
  // A shell call already shows its output in the terminal piece, and an image call's output is
  // left out.
  if (block.kind != ToolKind::shell && !block.isImage && hasText(block.output)) {
    pieces.push_back(ToolBodyPiece::output);
  }
  if (block.kind != ToolKind::plan && hasText(block.resultSummary)) pieces.push_back(ToolBodyPiece::resultSummary);
  // The input is a last resort, used when nothing else was added. A shell call never gets here
  // with an empty list, because its terminal piece is unconditional.
  if (pieces.empty() && hasText(block.inputSummary)) pieces.push_back(ToolBodyPiece::inputSummary);
  return pieces;
}

ToolBodyInsets toolBodyPieceInsets(ToolBodyPiece piece) {
  switch (piece) {
    case ToolBodyPiece::diff:
    case ToolBodyPiece::hostImage:
    case ToolBodyPiece::inlineImages:
      return {8, 8, 8};
    case ToolBodyPiece::todoList:
    case ToolBodyPiece::plan:
      return {12, 12, 10};
    default:
      return {};
  }
}

TerminalLines terminalLines(const std::optional<std::string>& command, std::string_view output) {
  TerminalLines lines;
  if (hasText(command)) lines.command = std::string(trimWhiteSpace(*command));
  // Only the end is trimmed, so indentation on the first output line survives.
  if (!isBlank(output)) lines.output = std::string(trimTrailingWhiteSpace(output));
  return lines;
}

MarkdownTextStyle toolMonoStyle(Argb color, int weight) {
  MarkdownTextStyle style = markdownCodeFont();
  style.size = 12;
  style.lineHeight = 1.4;
  style.weight = weight;
  style.color = color;
  return style;
}

MarkdownRichText terminalCommandText(std::string_view command, const std::optional<std::string>& searchQuery,
                                     const ColorScheme& scheme) {
  MarkdownRichText text;
  text.softWrap = false;
  text.base = toolMonoStyle(scheme.onSurface, 500);
  MarkdownTextStyle prompt;
  prompt.color = scheme.primary;
  prompt.weight = 700;
  text.text = kTerminalPrompt;
  // Runs are byte ranges into text.text; this one covers the two bytes of the prompt.
  text.runs.push_back({0, text.text.size(), text.base.merge(prompt), std::nullopt, std::nullopt});
  // The search runs on the command alone, so a query for "$" does not light up the prompt.
  for (auto& span : searchHighlightSpans(command, searchQuery.value_or(""), scheme)) {
    // The start is taken from the joined text, which shifts hits past the prompt: a hit at bytes 3
    // to 6 of the command becomes a run from 5 to 8. Spans without a style add their text but no
    // run.
    const std::size_t start = text.text.size();
    text.text += span.text;
    if (span.style) text.runs.push_back({start, text.text.size(), text.base.merge(*span.style), std::nullopt, std::nullopt});
  }
  return text;
}

MarkdownRichText toolOutputText(std::string_view text, double alpha, const ColorScheme& scheme) {
  auto document = filePathTextDocument(text, toolMonoStyle(withOpacity(scheme.onSurface, alpha)), scheme);
  // Only the first block's text is used; font and colour were already set when the document was
  // built.
  MarkdownRichText rich = std::move(document.blocks.front().text);
  rich.softWrap = false;
  return rich;
}

MarkdownRichText toolPlainText(std::string_view text, double alpha, const ColorScheme& scheme) {
  MarkdownRichText rich;
  rich.text = std::string(text);
  rich.base = toolMonoStyle(withOpacity(scheme.onSurface, alpha));
  rich.softWrap = false;
  return rich;
}

void TerminalTapRule::pointerDown(double x, double y, bool primaryAlone) {
  if (!primaryAlone) {
    // A press with another button down also drops an earlier press, so its release no longer
    // counts.
    forget();
    return;
  }
  down_ = Point{x, y};
  // When the hold limit passes the press is forgotten, and a later release finds nothing to
  // complete.
  expiry_ = Timer::oneShot(kHoldLimit, [this] { down_.reset(); });
}

bool TerminalTapRule::pointerUp(double x, double y) {
  // Copied first, because forget() clears the member.
  const auto down = down_;
  forget();
  if (!down) return false;
  // The limit is exclusive. A move of 10 by 14 is about 17.2 px and counts as a tap; 11 by 15 is
  // about 18.6 px and does not.
  return std::hypot(x - down->x, y - down->y) < kMoveLimit;
}

void TerminalTapRule::pointerCancel() { forget(); }

void TerminalTapRule::forget() {
  expiry_.cancel();
  down_.reset();
}

TodoRowLook todoRowLook(std::string_view status, const ColorScheme& scheme) {
  TodoRowLook look;
  look.textColor = scheme.onSurface;
  if (status == "completed") {
    const Hct secondary = Hct::fromArgb(scheme.secondary);
    look.mark = TodoMark::done;
    look.glyph = KitIcon::checkBox;
    // Keeps the secondary colour's hue and chroma but fixes the tone at 50, whatever tone the
    // scheme gives it.
    look.glyphColor = Hct::solve(secondary.hue, secondary.chroma, 50);
    look.textColor = withOpacity(scheme.onSurface, 0.5);
    look.struck = true;
  } else if (status == "in_progress") {
    look.mark = TodoMark::inProgress;
    look.glyph = KitIcon::progressActivity;
    look.glyphColor = scheme.primary;
    look.mirrorInRightToLeft = true;
  } else {
    // Mark and glyph keep their defaults, which are the pending ones.
    look.glyphColor = withOpacity(scheme.onSurface, 0.45);
  }
  return look;
}

std::string imageErrorText(std::string_view errorText, const AppLocalizations& texts) {
  // Calls the overload that takes the localized prefix as text, not this function again.
  return imageErrorText(errorText, texts.chatBadState());
}

InlineImagesTileFace inlineImagesTileFace(bool loadRequested, const AsyncValue<GrokInlineImages>* images,
                                          const AppLocalizations& texts) {
  InlineImagesTileFace face;
  if (!loadRequested || images == nullptr) {
    face.text = std::string(texts.chatInlineImageTapToLoad());
    return face;
  }
  // A retry shows the spinner again rather than the old failure.
  if (images->isLoading() || (!images->hasValue() && !images->hasError())) {
    face.state = InlineImagesTileState::loading;
    return face;
  }
  if (images->hasError()) {
    face.state = InlineImagesTileState::failed;
    face.text = imageErrorText(describeError(images->error()), texts);
    face.trailing = std::string(texts.commonRetry());
    return face;
  }
  // Loading and errors have returned by now, so a value must exist and the pointer can be
  // followed.
  const GrokInlineImages& value = *images->valueOrNull();
  if (value.images.empty()) {
    face.state = InlineImagesTileState::noImages;
    face.text = std::string(texts.chatInlineImageMissing());
    return face;
  }
  face.state = InlineImagesTileState::images;
  face.imageCount = value.images.size();
  // Set only when at least one image is shown; an empty result has already returned as noImages.
  if (value.truncated) face.truncatedNote = std::string(texts.chatInlineImagesTruncated());
  return face;
}

}  // namespace vessa
