#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "domain/chat/chat_models.h"
#include "state/chat_bubbles/bubble_attachments_model.h"
#include "theme/color_scheme.h"

namespace vessa {

class AppLocalizations;

// What a prompt bubble shows inside its frame.
struct UserBubbleContent {
  // A slash command: its name and arguments as plain text, no attachments.
  bool command = false;
  BubbleAttachmentsInputs attachments;
  // Images and files; the attachments block shows when above 0.
  std::int64_t attachmentTotal = 0;
  // The text shown and copied, without the pasted paths.
  std::string displayText;
  bool operator==(const UserBubbleContent&) const = default;
};

// Host images are the block's own paths first, then those pasted into the
// text; inline images the block's data and web images, then the text's data
// URIs; each list without repeats. The count is at least what the lists hold.
UserBubbleContent userBubbleContent(const UserTextBlock& block, const std::string& hostId);

// A command's output panel shows only for output that is not blank.
bool commandOutputPanelShown(const UserTextBlock& block);

// Beside the spinner of a prompt not yet delivered: the caller's label, else
// "Delivering" for a prompt from another session and "Queuing" for one's own.
std::string userBubblePendingLabel(const std::optional<std::string>& label, bool peer, const AppLocalizations& texts);

inline constexpr double pendingUserBubbleOpacity = 0.68;
inline constexpr double userBubbleMaxWidth = 480;
inline constexpr double userBubbleMinHeight = 96;

// Under the content: the pending row, the meta row (time and copy), or
// nothing (the detailed view shows no meta for a prompt without a time).
enum class UserBubbleFooter { pending, meta, none };
UserBubbleFooter userBubbleFooter(bool pending, bool bubbleView, bool hasCreatedAt);

// The colour of the bar down a peer prompt, by the sending agent's brand
// (Claude when the origin names no agent).
Argb peerBubbleAccent(const ColorScheme& scheme, const PeerMessageOrigin& origin);

// The view state of one prompt bubble: how far it opens and how it clips.
class UserBubbleState {
 public:
  struct Inputs {
    bool bubbleView = false;
    double bubbleHeight = 240;
    double heightLimit = 4000;
    // A height-committed callback is present.
    bool canCommitHeight = false;
    bool operator==(const Inputs&) const = default;
  };

  explicit UserBubbleState(Inputs inputs) : inputs_(inputs) {}
  // Drops a dragged height once the input caught up with it (within 1 px).
  void setInputs(Inputs inputs);
  const Inputs& inputs() const { return inputs_; }

  double heightLimit() const;
  // H: the dragged height, else the input, within 96 .. the limit.
  double effectiveHeight() const;
  double expandedHeight() const { return 2.5 * effectiveHeight(); }
  bool expanded() const { return expanded_; }
  bool collapsed() const { return inputs_.bubbleView && !expanded_; }
  bool clippedNow() const { return collapsed() ? collapsedClip_ : detailedClip_; }
  // The head clip window's maximum height.
  double windowMaxHeight() const { return collapsed() ? effectiveHeight() : expandedHeight(); }
  // The content is a tap target that opens and closes the prompt once it
  // clipped while collapsed; it stays after opening.
  bool expandToggle() const { return inputs_.bubbleView && collapsedClip_; }
  bool showMorePill() const { return !collapsed() && detailedClip_; }
  bool resizeEnabled() const { return collapsed() && clippedNow() && inputs_.canCommitHeight; }
  // A collapsed prompt can be neither selected nor have its links tapped.
  bool bodyTakesPointer() const { return !collapsed(); }
  // The time goes on the last line only when that line ends the prompt.
  bool metaOnLastLineAllowed() const { return !clippedNow(); }

  // A clip report of a window built collapsed or not; true when it changed
  // something shown.
  bool reportClip(bool windowCollapsed, bool clipped);
  void toggleExpanded() { expanded_ = !expanded_; }
  // One step of a resize drag: H grows by `delta`, within its range.
  void dragBy(double delta);
  // The height to commit when a drag ends, if it set one.
  std::optional<double> endDrag() const { return dragged_; }
  const std::optional<double>& draggedHeight() const { return dragged_; }

 private:
  double clampHeight(double height) const;

  Inputs inputs_;
  bool expanded_ = false;
  std::optional<double> dragged_;
  bool collapsedClip_ = false;
  bool detailedClip_ = false;
};

}  // namespace vessa
