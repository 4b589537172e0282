/*
 * Flattens a laid-out body into links and steps a focus index through that many stops. The focus
 * side holds just a count, so it needs a `reset` whenever the link list changes.
 */
#include "state/markdown/markdown_link_focus.h"

#include "state/markdown/markdown_body_layout.h"

namespace vessa {

std::vector<MarkdownBodyLink> markdownBodyLinks(const MarkdownBodyLayout& layout) {
  std::vector<MarkdownBodyLink> links;
  for (std::size_t unit = 0; unit < layout.unitCount(); ++unit) {
    bool touching = false;
    for (const auto& run : layout.unitText(unit).runs) {
      if (!run.href) {
        touching = false;
        continue;
      }
      // `touching` also ensures that `links` has a last entry from this unit. Runs [0,4) and [4,9)
      // with one href and ordinal merge to [0,9).
      if (touching) {
        auto& last = links.back();
        if (last.end == run.start && last.href == *run.href && last.ordinal == run.linkOrdinal) {
          last.end = run.end;
          continue;
        }
      }
      links.push_back(MarkdownBodyLink{*run.href, run.linkOrdinal, unit, run.start, run.end});
      touching = true;
    }
  }
  return links;
}

void MarkdownLinkFocus::reset(std::size_t linkCount) {
  linkCount_ = linkCount;
  focused_.reset();
}

bool MarkdownLinkFocus::step(Step step) {
  if (linkCount_ == 0) {
    focused_.reset();
    return false;
  }
  if (!focused_) {
    focused_ = step == Step::forward ? 0 : linkCount_ - 1;
    return true;
  }
  // Checked before moving: with three links, forward from 2 leaves, and backward from 0 cannot
  // wrap the unsigned index.
  if (step == Step::forward ? *focused_ + 1 >= linkCount_ : *focused_ == 0) {
    focused_.reset();
    return false;
  }
  focused_ = step == Step::forward ? *focused_ + 1 : *focused_ - 1;
  return true;
}

}  // namespace vessa
