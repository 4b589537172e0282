#pragma once

namespace vessa {

// What a turn's conclusion bar shows: its copy button on hover or after a
// tap, and, beside it, the embedded notice or else the reply's time.
struct ConclusionBarFace {
  enum class Meta { none, notice, time };

  static constexpr double copyButtonWidth = 34;
  static constexpr double minimumHeight = 28;

  Meta meta = Meta::none;
  bool actionsVisible = false;
  // Merged into a reply's last line: the hidden button's width stays
  // reserved there, so showing it does not push the time to a new line.
  double reserve = 0;

  bool operator==(const ConclusionBarFace&) const = default;
};

inline ConclusionBarFace conclusionBarFace(bool hovered, bool revealed, bool hasNotice, bool hasTime, bool merged) {
  ConclusionBarFace face;
  face.meta = hasNotice ? ConclusionBarFace::Meta::notice
                        : (hasTime ? ConclusionBarFace::Meta::time : ConclusionBarFace::Meta::none);
  face.actionsVisible = hovered || revealed;
  face.reserve = merged && !face.actionsVisible ? ConclusionBarFace::copyButtonWidth : 0;
  return face;
}

}  // namespace vessa
