#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vessa {

// How a line of a unified diff is drawn, decided by its first characters.
enum class DiffLineKind { header, added, removed, hunk, context };

DiffLineKind diffLineKind(std::string_view line);

// The lines of one diff, split once; each keeps every byte of its line
// (a carriage return too) except the line feed.
class DiffViewModel {
 public:
  explicit DiffViewModel(std::string diffText);

  std::size_t lineCount() const { return lines_.size(); }
  std::string_view lineText(std::size_t index) const;
  DiffLineKind lineKind(std::size_t index) const { return lines_[index].kind; }
  // Indexes of the lines with the most columns, widest first, at most
  // `count`: the only ones worth laying out to learn the view's width.
  std::vector<std::size_t> widestLineCandidates(std::size_t count) const;

 private:
  struct Line {
    std::size_t begin = 0;
    std::size_t length = 0;
    DiffLineKind kind = DiffLineKind::context;
    std::size_t columns = 0;
  };
  std::string text_;
  std::vector<Line> lines_;
};

// Columns a mono font gives `line`: tabs to the next multiple of 8, East
// Asian wide characters two, every other character one.
std::size_t diffLineColumns(std::string_view line);

}  // namespace vessa
