#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vessa {

// The source of a raw block card split once into lines, so the card paints
// only those in view: a front matter or HTML block can be megabytes.
class RawBlockLines {
 public:
  explicit RawBlockLines(std::string body);

  const std::string& body() const { return body_; }
  std::size_t count() const { return starts_.size(); }
  std::string_view line(std::size_t index) const;
  // The byte length of the longest line; the painter measures only that
  // one's neighbourhood for the scroll width.
  std::size_t longestLine() const { return longest_; }

  // Lines [first, last) that meet the band [top, top + height) at
  // `lineHeight` pixels each.
  struct Range {
    std::size_t first = 0;
    std::size_t last = 0;
    bool operator==(const Range&) const = default;
  };
  Range visible(double top, double height, double lineHeight) const;

 private:
  std::string body_;
  std::vector<std::size_t> starts_;
  std::size_t longest_ = 0;
};

// Front matter cards fold and start closed; HTML cards are always open.
struct RawBlockCardState {
  bool collapsible = false;
  bool expanded = true;

  static RawBlockCardState initial(bool collapsible) { return {collapsible, !collapsible}; }
  RawBlockCardState toggled() const { return collapsible ? RawBlockCardState{true, !expanded} : *this; }
  // Only an open folding card asks its list to keep it.
  bool wantKeepAlive() const { return collapsible && expanded; }
  bool operator==(const RawBlockCardState&) const = default;
};

}  // namespace vessa
