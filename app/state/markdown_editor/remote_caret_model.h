#pragma once

// Where the other collaborators' carets and name tags go over the source
// editor's text: pure geometry, so the layer that paints them only draws.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/vessa_crdt/awareness.h"
#include "theme/cam16.h"

namespace vessa {

inline constexpr double kRemoteCaretBarWidth = 2;
// The name's own width; the tag adds its padding around it.
inline constexpr double kRemoteCaretTagMaxTextWidth = 120;
inline constexpr double kRemoteCaretTagPaddingX = 4;
inline constexpr double kRemoteCaretTagPaddingY = 1;
inline constexpr double kRemoteCaretTagRadius = 3;

struct RemoteCaretRect {
  double x = 0, y = 0, width = 0, height = 0;
  double right() const { return x + width; }
  double bottom() const { return y + height; }
  bool operator==(const RemoteCaretRect&) const = default;
};

struct RemoteCaretTextSize {
  double width = 0, height = 0;
  bool operator==(const RemoteCaretTextSize&) const = default;
};

struct RemoteCaretTag {
  RemoteCaretRect box;
  // The name on one line, cut with "…" to the tag's widest text.
  std::string text;
  double textX = 0, textY = 0;
  bool operator==(const RemoteCaretTag&) const = default;
};

struct RemoteCaretMark {
  std::uint64_t clientId = 0;
  Argb color = 0;
  RemoteCaretRect bar;
  // None for a peer without a name.
  std::optional<RemoteCaretTag> tag;
  bool operator==(const RemoteCaretMark&) const = default;
};

// What the layer knows of the text under it, in the layer's coordinates.
struct RemoteCaretSurface {
  // The caret at a UTF-16 index of the text, already within 0..textLength;
  // none when the text view cannot place it.
  std::function<std::optional<RemoteCaretRect>(int index)> caretAt;
  int textLength = 0;
  double width = 0, height = 0;
  // The laid-out size of a tag text in the tag's font.
  std::function<RemoteCaretTextSize(std::string_view text)> measure;
  // For a peer colour that does not parse.
  Argb fallbackColor = 0;
};

// One mark per peer with a caret that shows, in the peers' order so a later
// peer paints over an earlier one.
std::vector<RemoteCaretMark> remoteCaretMarks(const std::vector<RemotePeer>& peers, const RemoteCaretSurface& surface);

// `name` on one line, and cut at a character with "…" when it is wider than
// `maxWidth`.
std::string remoteCaretTagText(std::string_view name, double maxWidth,
                               const std::function<RemoteCaretTextSize(std::string_view text)>& measure);

}  // namespace vessa
