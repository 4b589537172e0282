#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vessa {

class MarkdownBodyLayout;

// One link of a painted body: where its text is (a unit of the layout and
// UTF-8 byte offsets in it) and where it leads. Touching runs of one target
// (a bold word inside a link) are one link.
struct MarkdownBodyLink {
  std::string href;
  std::optional<int> ordinal;
  std::size_t unit = 0;
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const MarkdownBodyLink&) const = default;
};

// The links of a body in reading order: blocks top to bottom, a table's
// cells row by row.
std::vector<MarkdownBodyLink> markdownBodyLinks(const MarkdownBodyLayout& layout);

// Which of a body's links holds the keyboard focus. Tab enters a body at its
// first link (Shift+Tab at its last), walks its links in reading order and
// then leaves it for the next widget, so a body is as many stops as it has
// links.
class MarkdownLinkFocus {
 public:
  enum class Step { forward, backward };

  // A new document: its links, none focused.
  void reset(std::size_t linkCount);
  std::size_t linkCount() const { return linkCount_; }
  std::optional<std::size_t> focused() const { return focused_; }
  // One link on, entering at the near end when none is focused; false when
  // the step leaves the body (no link is focused then).
  bool step(Step step);
  // The pointer took over.
  void clear() { focused_.reset(); }

 private:
  std::size_t linkCount_ = 0;
  std::optional<std::size_t> focused_;
};

}  // namespace vessa
