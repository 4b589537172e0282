/*
 * Checks the corner radii, fills and borders of chat bubbles for own prompts, replies and peer
 * prompts, in a light and a dark theme made from the same seed colour.
 */
#include "state/chat_bubbles/bubble_decoration.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

TEST(BubbleDecorationTest, the_speakers_top_corner_is_the_sharp_one) {
  // The argument says whether the bubble is the user's own, and it only moves the sharp radius of
  // 4 between the first two corners.
  EXPECT_EQ(chatBubbleRadius(true), (BubbleCornerRadii{14, 4, 14, 14}));
  EXPECT_EQ(chatBubbleRadius(false), (BubbleCornerRadii{4, 14, 14, 14}));
}

TEST(BubbleDecorationTest, own_prompts_are_tinted_replies_outlined_and_peer_prompts_tinted_apart) {
  for (const auto& theme : {AppTheme::light(0xFF4682B4), AppTheme::dark(0xFF4682B4)}) {
    const auto& scheme = theme.colorScheme;
    SCOPED_TRACE(scheme.isDark() ? "dark" : "light");
    const auto user = chatBubbleDecoration(scheme, true);
    EXPECT_EQ(user.fill, scheme.primaryContainer);
    EXPECT_FALSE(user.border);
    EXPECT_EQ(user.radii, chatBubbleRadius(true));

    const auto reply = chatBubbleDecoration(scheme, false);
    EXPECT_FALSE(reply.fill);
    ASSERT_TRUE(reply.border);
    EXPECT_EQ(reply.border->width, 0.7);
    EXPECT_EQ(reply.radii, chatBubbleRadius(false));

    const auto peer = chatPeerBubbleDecoration(scheme);
    ASSERT_TRUE(peer.fill);
    // Peer and own prompts are both filled without a border, so the fill must differ to tell them
    // apart.
    EXPECT_NE(*peer.fill, *user.fill);
    EXPECT_FALSE(peer.border);
    EXPECT_EQ(peer.radii, chatBubbleRadius(false)) << "a peer prompt sits on the left";
    // Colours are packed with alpha in the top byte, so shifting by 24 bits leaves a value from 0
    // to 0xFF, where 0xFF is opaque.
    const auto alpha = *peer.fill >> 24;
    if (scheme.isDark()) {
      EXPECT_EQ(alpha, 0xFFu);
    } else {
      EXPECT_LT(alpha, 0xFFu) << "translucent over a light chat";
    }
  }
}

}  // namespace
}  // namespace vessa
