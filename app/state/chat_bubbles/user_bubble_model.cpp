/*
 * Derives what a prompt bubble shows from its block, and keeps the height and clip state of its
 * window. userBubbleContent gathers attachments from both the block's fields and its text, then
 * strips the pasted paths from what is displayed. In UserBubbleState, inputs, drags and clip
 * reports arrive separately, and the sizes and flags are computed from them on request. A dragged
 * height overrides the input until setInputs sees the input reach it.
 */
#include "state/chat_bubbles/user_bubble_model.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core/text/text_trim.h"
#include "domain/agent_cli/agent_brand.h"
#include "domain/chat/pasted_images.h"
#include "l10n/gen/app_localizations.h"
#include "state/chat_bubbles/peer_chips_model.h"

namespace vessa {
namespace {

// Appends what `seen` does not hold yet, keeping first occurrences.
void appendNew(std::vector<std::string>& into, std::unordered_set<std::string>& seen,
               const std::vector<std::string>& items) {
  for (const auto& item : items) {
    if (seen.insert(item).second) into.push_back(item);
  }
}

}  // namespace

UserBubbleContent userBubbleContent(const UserTextBlock& block, const std::string& hostId) {
  UserBubbleContent content;
  content.attachments.hostId = hostId;
  if (block.commandName) {
    content.command = true;
    content.displayText = *block.commandName;
    const auto arguments = trimWhiteSpace(block.text);
    if (!arguments.empty()) content.displayText += " " + std::string(arguments);
    // Leaves before any attachment is gathered, so paths among a command's arguments stay in its
    // text.
    return content;
  }
  std::vector<std::string> ownHost, ownInline;
  for (const auto& path : block.imagePaths) (isInlineOrNetworkImage(path) ? ownInline : ownHost).push_back(path);
  // Each set serves both calls for its list, so a path in the block and again in the text appears
  // once, at its earlier place.
  std::unordered_set<std::string> seenHost, seenInline;
  appendNew(content.attachments.hostImages, seenHost, ownHost);
  appendNew(content.attachments.hostImages, seenHost, pastedImagePathsIn(block.text));
  appendNew(content.attachments.inlineImages, seenInline, ownInline);
  appendNew(content.attachments.inlineImages, seenInline, inlineImageDataUrisIn(block.text));
  content.attachments.files = pastedFilePathsIn(block.text);
  const auto listed =
      static_cast<std::int64_t>(content.attachments.hostImages.size() + content.attachments.inlineImages.size());
  // A block that counts 3 images but lists 2 still shows 3.
  content.attachments.imageCount = std::max(block.imageCount, listed);
  content.attachmentTotal =
      content.attachments.imageCount + static_cast<std::int64_t>(content.attachments.files.size());
  content.displayText = std::string(trimWhiteSpace(stripPastedAttachmentPaths(block.text)));
  return content;
}

bool commandOutputPanelShown(const UserTextBlock& block) {
  return block.commandName && block.commandOutput && !isBlank(*block.commandOutput);
}

std::string userBubblePendingLabel(const std::optional<std::string>& label, bool peer, const AppLocalizations& texts) {
  // A label that is set wins even when empty.
  if (label) return *label;
  return std::string(peer ? texts.chatDelivering() : texts.chatQueuing());
}

UserBubbleFooter userBubbleFooter(bool pending, bool bubbleView, bool hasCreatedAt) {
  // Pending comes first, so an undelivered prompt shows no meta row even when it has a time.
  if (pending) return UserBubbleFooter::pending;
  if (bubbleView || hasCreatedAt) return UserBubbleFooter::meta;
  return UserBubbleFooter::none;
}

Argb peerBubbleAccent(const ColorScheme& scheme, const PeerMessageOrigin& origin) {
  // An origin that names no agent reads as Claude's.
  return peerAccentColor(scheme, agentBrandOf(origin.senderAgent.value_or(AgentKind::claude), std::nullopt));
}

void UserBubbleState::setInputs(Inputs inputs) {
  inputs_ = inputs;
  // Until the new input arrives, the dragged height keeps the bubble from jumping back to the old
  // one.
  if (dragged_ && std::abs(inputs_.bubbleHeight - *dragged_) < 1) dragged_.reset();
}

// The limit is raised to the minimum because std::clamp needs its low bound not to exceed its high
// one.
double UserBubbleState::heightLimit() const { return std::max(userBubbleMinHeight, inputs_.heightLimit); }

double UserBubbleState::clampHeight(double height) const {
  return std::clamp(height, userBubbleMinHeight, heightLimit());
}

// A stored drag is clamped again here, since the limit may have dropped after it was made.
double UserBubbleState::effectiveHeight() const { return clampHeight(dragged_.value_or(inputs_.bubbleHeight)); }

bool UserBubbleState::reportClip(bool windowCollapsed, bool clipped) {
  // Each form has its own flag, so a report from the opened window cannot clear collapsedClip_,
  // which expandToggle needs to close the prompt again.
  bool& flag = windowCollapsed ? collapsedClip_ : detailedClip_;
  if (flag == clipped) return false;
  flag = clipped;
  return true;
}

// Steps start from the clamped height, so overshoot is not stored: from 240, a step of -200 gives
// 96, and +10 then gives 106.
void UserBubbleState::dragBy(double delta) { dragged_ = clampHeight(effectiveHeight() + delta); }

}  // namespace vessa
