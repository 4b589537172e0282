#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/async_value.h"
#include "core/async/timer.h"
#include "domain/chat/chat_models.h"
#include "state/chat/agent_images.h"
#include "state/kit/kit_icon.h"
#include "state/kit/kit_paint.h"
#include "state/markdown/markdown_render_document.h"
#include "theme/color_scheme.h"

namespace vessa {

class AppLocalizations;

// What an open tool card's body stacks, top to bottom.
enum class ToolBodyPiece {
  terminal,
  hostImage,
  diff,
  todoList,
  question,
  plan,
  inlineImages,
  // Monospace sections of the call's output, result summary, input summary.
  output,
  resultSummary,
  inputSummary,
};

struct ToolBodyInsets {
  int left = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const ToolBodyInsets&) const = default;
};

// The pieces of the body for the call's kind, in the order they stand.
std::vector<ToolBodyPiece> toolCardBodyPieces(const ToolCallBlock& block, const std::optional<std::string>& cacheKey);
// Space around a piece inside the body; the text boxes carry their own
// margin.
ToolBodyInsets toolBodyPieceInsets(ToolBodyPiece piece);

// The images the transcript embeds for this call, keyed for
// grokInlineImagesProvider: only for an image result without a stored path,
// with a cache key and a Grok tool call id in the block id.
std::optional<GrokInlineImageKey> inlineImagesTileKey(const ToolCallBlock& block,
                                                      const std::optional<std::string>& cacheKey);

// The terminal block's texts: the trimmed command (none when blank) and
// the output without trailing white space (empty when blank).
struct TerminalLines {
  std::optional<std::string> command;
  std::string output;
  bool operator==(const TerminalLines&) const = default;
};
inline constexpr std::string_view kTerminalPrompt = "$ ";
TerminalLines terminalLines(const std::optional<std::string>& command, std::string_view output);

// The tool texts' monospace style: 12 px, line height 1.4.
MarkdownTextStyle toolMonoStyle(Argb color, int weight = 400);
// "$ " in the primary colour at weight 700, then the command at weight 500,
// with the hits of a search query highlighted.
MarkdownRichText terminalCommandText(std::string_view command, const std::optional<std::string>& searchQuery,
                                     const ColorScheme& scheme);
// Output or a section as plain text kept line by line, its file paths and
// task ids as links, at on-surface `alpha`.
MarkdownRichText toolOutputText(std::string_view text, double alpha, const ColorScheme& scheme);
// The same text without links: what a long output shows until its links
// are found off the main loop.
MarkdownRichText toolPlainText(std::string_view text, double alpha, const ColorScheme& scheme);
// Past this many bytes finding the links would cost the first frame.
inline constexpr std::size_t kToolTextLinkOnLoopBytes = 32 * 1024;

// When a press on a terminal block counts as a tap that closes the card:
// the primary button alone, released within 500 ms and less than 18 px
// away. The selectable text takes ordinary clicks, so the block follows
// the raw pointer instead of a click handler.
class TerminalTapRule {
 public:
  static constexpr Duration kHoldLimit = milliseconds(500);
  static constexpr double kMoveLimit = 18;

  // `primaryAlone`: the primary button is the only one down.
  void pointerDown(double x, double y, bool primaryAlone);
  // True when the tap action should run.
  bool pointerUp(double x, double y);
  void pointerCancel();
  bool armed() const { return down_.has_value(); }

 private:
  struct Point {
    double x = 0, y = 0;
  };
  void forget();
  std::optional<Point> down_;
  Timer expiry_;
};

enum class TodoMark { done, inProgress, pending };

struct TodoRowLook {
  TodoMark mark = TodoMark::pending;
  KitIcon glyph = KitIcon::checkBoxOutlineBlank;
  Argb glyphColor = 0;
  Argb textColor = 0;
  bool struck = false;
  // The in-progress glyph points the way the text runs.
  bool mirrorInRightToLeft = false;
  bool operator==(const TodoRowLook&) const = default;
};
// "completed" and "in_progress" have their own look; any other status
// (pending, blocked, unknown) is drawn as pending.
TodoRowLook todoRowLook(std::string_view status, const ColorScheme& scheme);

// An image error as the tiles show it: without the catalogue's "Bad state: ".
std::string imageErrorText(std::string_view errorText, const AppLocalizations& texts);

enum class InlineImagesTileState { beforeLoad, loading, images, noImages, failed };

struct InlineImagesTileFace {
  InlineImagesTileState state = InlineImagesTileState::beforeLoad;
  // The status row's text (before load, no images, failed).
  std::string text;
  // "Retry" after a failure.
  std::optional<std::string> trailing;
  std::size_t imageCount = 0;
  // The note under the images when some were left out.
  std::optional<std::string> truncatedNote;
  bool operator==(const InlineImagesTileFace&) const = default;
};
// What the tile shows for its load state and the provider's value (none
// before the load is requested).
InlineImagesTileFace inlineImagesTileFace(bool loadRequested, const AsyncValue<GrokInlineImages>* images,
                                          const AppLocalizations& texts);

}  // namespace vessa
