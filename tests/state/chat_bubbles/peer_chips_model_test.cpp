/*
 * Pins the faces of the chips shown for messages between sessions, for the receiving and the
 * sending side. An origin gives a lookup key for the sender's title; the loaded title is cleaned
 * and goes back into the origin chip. The accent colour follows the sender's brand, and the send
 * chip is built from a target session. Blank strings are treated as absent throughout.
 */
#include "state/chat_bubbles/peer_chips_model.h"

#include <gtest/gtest.h>

#include "l10n/gen/app_localizations.h"
#include "theme/app_theme.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

// Leaves the channel at its default, so the pid is the one thing here that can identify a session.
PeerMessageOrigin socketOrigin(std::optional<std::int64_t> pid = std::nullopt) {
  PeerMessageOrigin origin;
  origin.from = "/tmp/vc-peer.sock";
  origin.pid = pid;
  return origin;
}

PeerMessageOrigin tmuxOrigin(std::optional<AgentKind> agent, std::optional<std::string> sessionId) {
  PeerMessageOrigin origin;
  origin.from = "tmux:%3";
  origin.channel = PeerMessageChannel::tmux;
  origin.senderAgent = agent;
  origin.senderSessionId = std::move(sessionId);
  return origin;
}

TEST(PeerAccentColor, follows_the_senders_brand_and_claude_stands_for_no_brand) {
  const ColorScheme scheme = AppTheme::light(0xFF4682B4).colorScheme;
  // Without this difference the codex and claude rows could not be told apart, and the fallback
  // check below would prove nothing.
  ASSERT_NE(scheme.tertiary, scheme.secondary);
  struct Case {
    std::optional<AgentBrand> brand;
    Argb expected;
  };
  // Codex has the secondary colour, claude and a missing brand the tertiary, and the other listed
  // brands the primary.
  const Case cases[] = {
      {AgentBrand::codex, scheme.secondary},   {AgentBrand::claude, scheme.tertiary},
      {std::nullopt, scheme.tertiary},         {AgentBrand::zai, scheme.primary},
      {AgentBrand::deepseek, scheme.primary},  {AgentBrand::grok, scheme.primary},
      {AgentBrand::pi, scheme.primary},        {AgentBrand::omp, scheme.primary},
      {AgentBrand::antigravity, scheme.primary},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.brand ? std::string(enumName(*c.brand)) : "none");
    EXPECT_EQ(peerAccentColor(scheme, c.brand), c.expected);
  }
  // A tertiary of 0 means the scheme has none, and the secondary colour takes its place.
  ColorScheme withoutTertiary = scheme;
  withoutTertiary.tertiary = 0;
  EXPECT_EQ(peerAccentColor(withoutTertiary, std::nullopt), scheme.secondary);
}

TEST(PeerOriginChipFace, names_the_sender_and_opens_only_with_a_target) {
  auto named = socketOrigin();
  named.name = "Planner";
  // The padding checks trimming: the face must show "plan".
  named.mode = "  plan ";
  // A session id of blanks is no target, so this chip must not open although it came through tmux.
  auto blankSession = tmuxOrigin(std::nullopt, "   ");
  struct Case {
    std::string label;
    PeerMessageOrigin origin;
    std::optional<std::string> title;
    bool busy;
    PeerOriginChipFace expected;
  };
  const std::string via = "via tmux";
  // Opening needs a target, here a pid or a session id that is not blank, and no opening already
  // under way. A name alone is not enough: "From Planner" stays closed. With an agent the title
  // follows the brand, as in "Claude · Reviewer"; without one the title stands alone. The busy row
  // changes nothing but canOpen.
  const Case cases[] = {
      {"socket without name or pid", socketOrigin(), std::nullopt, false,
       {"From another session", std::nullopt, false, std::nullopt, std::nullopt}},
      {"socket with a pid", socketOrigin(4242), std::nullopt, false,
       {"From session 4242", std::nullopt, true, std::nullopt, std::nullopt}},
      {"busy opening", socketOrigin(4242), std::nullopt, true,
       {"From session 4242", std::nullopt, false, std::nullopt, std::nullopt}},
      {"named with a mode", named, std::nullopt, false, {"From Planner", std::nullopt, false, std::nullopt, "plan"}},
      {"tmux Claude with its title", tmuxOrigin(AgentKind::claude, "s-1"), "Reviewer", false,
       {"From Claude · Reviewer", AgentKind::claude, true, via, std::nullopt}},
      {"tmux Claude before the title", tmuxOrigin(AgentKind::claude, "s-1"), std::nullopt, false,
       {"From Claude", AgentKind::claude, true, via, std::nullopt}},
      {"tmux without agent, blank session", blankSession, std::nullopt, false,
       {"From another session", std::nullopt, false, via, std::nullopt}},
      {"tmux without agent but titled", tmuxOrigin(std::nullopt, "s-2"), "Reviewer", false,
       {"From Reviewer", std::nullopt, true, via, std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto face = peerOriginChipFace(c.origin, c.title, c.busy, *test::english);
    // Comparing field by field lets a failure name the part of the face that differs.
    EXPECT_EQ(face.text, c.expected.text);
    EXPECT_EQ(face.brandAgent, c.expected.brandAgent);
    EXPECT_EQ(face.canOpen, c.expected.canOpen);
    EXPECT_EQ(face.viaTmux, c.expected.viaTmux);
    EXPECT_EQ(face.mode, c.expected.mode);
  }
}

TEST(PeerSenderTitle, is_looked_up_only_for_a_known_agent_and_session_and_shown_only_when_loaded) {
  // The key joins agent, host and session id; lacking the agent or a usable session id, there is
  // nothing to look up.
  EXPECT_EQ(peerSenderTitleKey(tmuxOrigin(AgentKind::codex, "s-1"), "h1"),
            (PeerSenderKey{AgentKind::codex, "h1", "s-1"}));
  EXPECT_EQ(peerSenderTitleKey(tmuxOrigin(std::nullopt, "s-1"), "h1"), std::nullopt);
  EXPECT_EQ(peerSenderTitleKey(tmuxOrigin(AgentKind::codex, " "), "h1"), std::nullopt);
  EXPECT_EQ(peerSenderTitleKey(tmuxOrigin(AgentKind::codex, std::nullopt), "h1"), std::nullopt);

  using Loaded = AsyncValue<std::optional<std::string>>;
  struct Case {
    std::string label;
    Loaded loaded;
    std::optional<std::string> expected;
  };
  // Loading, failure and a blank title all read as no title, so the chip falls back to its shorter
  // text. The error is wrapped without being thrown.
  const Case cases[] = {
      {"loading", Loaded::loading(), std::nullopt},
      {"failed", Loaded::error(std::make_exception_ptr(std::runtime_error("gone"))), std::nullopt},
      {"no title", Loaded::data(std::optional<std::string>()), std::nullopt},
      {"blank", Loaded::data(std::optional<std::string>("  ")), std::nullopt},
      {"padded", Loaded::data(std::optional<std::string>(" Reviewer\n")), "Reviewer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(peerSenderTitle(c.loaded), c.expected);
  }
}

TEST(PeerSendChipFace, labels_the_target_by_brand_and_title_with_its_tmux_name_as_tooltip) {
  struct Case {
    AgentKind agent;
    std::optional<std::string> model;
    std::optional<std::string> title;
    bool busy;
    std::string text;
  };
  // The model decides the brand ahead of the agent: a claude session running "glm-4.6" is labelled
  // Z.ai. Without a model the agent's own brand is used. A blank title also drops the separator.
  const Case cases[] = {
      {AgentKind::claude, std::nullopt, "  Fix tests ", false, "Sent to Claude · Fix tests"},
      {AgentKind::codex, "deepseek-chat", std::nullopt, false, "Sent to DeepSeek"},
      {AgentKind::claude, "glm-4.6", " ", true, "Sent to Z.ai"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    PeerSendTarget target;
    target.tmuxName = "vc-abc123";
    target.session.agent = c.agent;
    target.session.model = c.model;
    target.session.title = c.title;
    target.session.id = "abc123";
    const auto face = peerSendChipFace(target, c.busy, *test::english);
    EXPECT_EQ(face.text, c.text);
    EXPECT_EQ(face.tooltip, "vc-abc123");
    // Busy is the one thing that closes this chip, unlike the origin chip, which may lack a
    // target.
    EXPECT_EQ(face.canOpen, !c.busy);
  }
}

}  // namespace
}  // namespace vessa
