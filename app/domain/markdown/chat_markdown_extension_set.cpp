/*
 * Fills in the parse settings so that a set built here has a scope to count in.
 */
#include "domain/markdown/chat_markdown_extension_set.h"

namespace vessa {

ChatMarkdownExtensionSet buildChatMarkdownExtensionSet(std::shared_ptr<MarkdownAnchorScope> anchors,
                                                       bool documentMode) {
  if (!anchors) anchors = std::make_shared<MarkdownAnchorScope>();
  return ChatMarkdownExtensionSet{std::move(anchors), documentMode};
}

const ChatMarkdownExtensionSet& chatMarkdownExtensionSet() {
  // The const does not reach through the pointer: parses still change the scope's counters.
  static const ChatMarkdownExtensionSet set = buildChatMarkdownExtensionSet();
  return set;
}

}  // namespace vessa
