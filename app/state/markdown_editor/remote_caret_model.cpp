/*
 * Turns each peer's caret index into a bar and an optional name tag in the layer's coordinates.
 * The surface's callbacks supply caret places and text sizes, so no text is laid out here. For a
 * peer whose caret shows, the name is put on one line, shortened to fit, measured again, and its
 * box is then kept inside the layer where there is room.
 */
#include "state/markdown_editor/remote_caret_model.h"

#include <algorithm>
#include <cstddef>

#include "domain/vessa_crdt/collab_text.h"

namespace vessa {
namespace {

constexpr std::string_view kEllipsis = "…";

// Pango starts a new line at each of these; a tag has one line.
std::string oneLine(std::string_view name) {
  std::string line;
  line.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    // Drops the "\r" of a "\r\n" pair so that the "\n" alone adds a space; the pair gives one
    // space, not two.
    if (c == '\r' && i + 1 < name.size() && name[i + 1] == '\n') continue;
    if (c == '\r' || c == '\n') {
      line += ' ';
    } else if (name.substr(i, 3) == "\u2028" || name.substr(i, 3) == "\u2029") {
      line += ' ';
      // Each of these separators takes three bytes in UTF-8; the loop's own step skips the third.
      i += 2;
    } else {
      line += c;
    }
  }
  return line;
}

// UTF-8 continuation bytes have the form 10xxxxxx. In "é" (C3 A9) the first byte passes and the
// second doesn't, so a cut never splits a character's bytes.
bool startsCodePoint(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

std::optional<RemoteCaretTag> tagFor(const RemotePeer& peer, const RemoteCaretRect& caret,
                                     const RemoteCaretSurface& surface) {
  if (peer.name.empty()) return std::nullopt;
  RemoteCaretTag tag;
  tag.text = remoteCaretTagText(peer.name, kRemoteCaretTagMaxTextWidth, surface.measure);
  const RemoteCaretTextSize text = surface.measure(tag.text);
  tag.box.width = text.width + 2 * kRemoteCaretTagPaddingX;
  tag.box.height = text.height + 2 * kRemoteCaretTagPaddingY;
  // Resting on the caret's top; on the first line that would leave the
  // layer, so it hangs below instead.
  tag.box.y = caret.y - tag.box.height;
  if (tag.box.y < 0) tag.box.y = caret.bottom();
  tag.box.x = caret.x;
  // Pulls the tag back from the right edge: a 48 wide tag at x 95 in a layer 100 wide moves to 52.
  // The left edge is checked last, so a tag wider than the layer shows its start.
  if (tag.box.right() > surface.width) tag.box.x = surface.width - tag.box.width;
  if (tag.box.x < 0) tag.box.x = 0;
  tag.textX = tag.box.x + kRemoteCaretTagPaddingX;
  tag.textY = tag.box.y + kRemoteCaretTagPaddingY;
  return tag;
}

}  // namespace

std::string remoteCaretTagText(std::string_view name, double maxWidth,
                               const std::function<RemoteCaretTextSize(std::string_view text)>& measure) {
  std::string line = oneLine(name);
  if (measure(line).width <= maxWidth) return line;
  // The longest prefix that fits with the ellipsis; widths grow with the
  // prefix, so halving finds it in a few measurements.
  std::vector<std::size_t> cuts{0};
  // Collects the byte offsets where a cut may fall. The full length isn't among them, as the whole
  // line was just found too wide.
  for (std::size_t i = 1; i < line.size(); ++i) {
    if (startsCodePoint(line[i])) cuts.push_back(i);
  }
  const auto cutAt = [&](std::size_t cut) {
    std::string text = line.substr(0, cut);
    text += kEllipsis;
    return text;
  };
  std::size_t fits = 0;  // the ellipsis alone, even when it does not fit
  std::size_t low = 1, high = cuts.size();
  // Entries below `low` fit, entries from `high` on don't. "Müller" has the cuts 0, 1, 3, 4, 5, 6;
  // if "Mü…" is the longest that fits, the search tries "Mül…", then "Mü…", and stops.
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (measure(cutAt(cuts[middle])).width <= maxWidth) {
      fits = middle;
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return cutAt(cuts[fits]);
}

std::vector<RemoteCaretMark> remoteCaretMarks(const std::vector<RemotePeer>& peers, const RemoteCaretSurface& surface) {
  std::vector<RemoteCaretMark> marks;
  for (const auto& peer : peers) {
    if (!peer.caret) continue;
    // An index outside the text goes to its nearest end: 40 in a text of 30 becomes 30. The inner
    // `max` keeps the upper bound from falling below 0, which `clamp` doesn't allow.
    const auto place = surface.caretAt(std::clamp(*peer.caret, 0, std::max(surface.textLength, 0)));
    if (!place) continue;
    RemoteCaretRect caret = *place;
    if (caret.width <= 0) caret.width = kRemoteCaretBarWidth;
    // Only a caret wholly outside the layer is skipped; one that touches an edge still gets a
    // mark. The tag isn't considered.
    if (caret.bottom() < 0 || caret.y > surface.height || caret.right() < 0 || caret.x > surface.width) continue;
    RemoteCaretMark mark;
    mark.clientId = peer.clientId;
    mark.color = parseCssColor(peer.color).value_or(surface.fallbackColor);
    mark.bar = {caret.x, caret.y, kRemoteCaretBarWidth, caret.height};
    mark.tag = tagFor(peer, caret, surface);
    marks.push_back(std::move(mark));
  }
  return marks;
}

}  // namespace vessa
