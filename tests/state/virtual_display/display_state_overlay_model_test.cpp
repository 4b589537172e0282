#include "state/virtual_display/display_state_overlay_model.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "l10n/app_locale.h"
#include "l10n/gen/app_localizations.h"

namespace vessa {
namespace {

using Kind = DisplayOverlayKind;
using Surface = DisplayOverlaySurface;
using Unlock = DisplayUnlockButton;

constexpr VdPhase kPhases[] = {VdPhase::connecting, VdPhase::streaming, VdPhase::error};
constexpr ConnPhase kConnPhases[] = {ConnPhase::idle,         ConnPhase::connecting, ConnPhase::connected,
                                     ConnPhase::reconnecting, ConnPhase::gaveUp,     ConnPhase::policyBlocked};

TEST(DisplayStateOverlayModel, a_deferred_session_shows_only_the_start_prompt_whatever_else_holds) {
  for (const VdPhase phase : kPhases) {
    for (const ConnPhase connection : kConnPhases) {
      SCOPED_TRACE(std::string(connPhaseName(connection)) + " phase " + std::to_string(static_cast<int>(phase)));
      const DisplayStateOverlayFacts facts{.deferredStart = true,
                                           .phase = phase,
                                           .error = VdError{"busy", "in use"},
                                           .firstFrameDecoded = true,
                                           .wakeOffered = true,
                                           .connection = connection,
                                           .unlockOffered = true};
      EXPECT_EQ(displayStateOverlayView(facts), (DisplayStateOverlayView{Kind::startPrompt, Surface::opaque}));
    }
  }
}

TEST(DisplayStateOverlayModel, streaming_shows_nothing_and_an_error_covers_the_picture_whatever_the_connection) {
  for (const ConnPhase connection : kConnPhases) {
    SCOPED_TRACE(connPhaseName(connection));
    const DisplayStateOverlayFacts base{.firstFrameDecoded = true,
                                        .wakeOffered = true,
                                        .connection = connection,
                                        .unlockOffered = true};
    auto streaming = base;
    streaming.phase = VdPhase::streaming;
    EXPECT_EQ(displayStateOverlayView(streaming), DisplayStateOverlayView{});
    auto failed = base;
    failed.phase = VdPhase::error;
    EXPECT_EQ(displayStateOverlayView(failed), (DisplayStateOverlayView{Kind::error, Surface::nearlyOpaque}));
  }
}

TEST(DisplayStateOverlayModel, while_connecting_the_host_connection_decides_what_shows) {
  struct Case {
    const char* name;
    DisplayStateOverlayFacts facts;
    DisplayStateOverlayView shown;
  };
  const Case cases[] = {
      {"connected, nothing to wake: the spinner",
       {.connection = ConnPhase::connected},
       {Kind::spinner, Surface::opaque}},
      {"connected, the display may be asleep: the wake prompt",
       {.wakeOffered = true, .connection = ConnPhase::connected},
       {Kind::wakePrompt, Surface::opaque, Unlock::none, true}},
      {"a wake in flight leaves the prompt without its action",
       {.wakeOffered = true, .wakeInFlight = true, .connection = ConnPhase::connected},
       {Kind::wakePrompt, Surface::opaque, Unlock::none, false}},
      {"the connection still connecting: the spinner, even with a wake offered",
       {.wakeOffered = true, .connection = ConnPhase::connecting},
       {Kind::spinner, Surface::opaque}},
      {"after a first frame the last picture stays, dimmed",
       {.firstFrameDecoded = true, .connection = ConnPhase::connected},
       {Kind::spinner, Surface::half}},
      {"a dimmed wake prompt",
       {.firstFrameDecoded = true, .wakeOffered = true, .connection = ConnPhase::connected},
       {Kind::wakePrompt, Surface::half, Unlock::none, true}},
      {"given up, unlock offered: the unlock action",
       {.connection = ConnPhase::gaveUp, .unlockOffered = true},
       {Kind::disconnected, Surface::opaque, Unlock::unlock}},
      {"given up while the unlock runs",
       {.connection = ConnPhase::gaveUp, .unlockOffered = true, .unlocking = true},
       {Kind::disconnected, Surface::opaque, Unlock::unlocking}},
      {"reconnecting after a first frame, unlock offered",
       {.firstFrameDecoded = true, .connection = ConnPhase::reconnecting, .unlockOffered = true},
       {Kind::disconnected, Surface::half, Unlock::unlock}},
      {"idle without the unlock offered",
       {.connection = ConnPhase::idle},
       {Kind::disconnected, Surface::opaque}},
      {"running an unlock that is no longer offered shows no button",
       {.connection = ConnPhase::policyBlocked, .unlocking = true},
       {Kind::disconnected, Surface::opaque}},
      {"a wake offer is no prompt while disconnected",
       {.wakeOffered = true, .connection = ConnPhase::gaveUp},
       {Kind::disconnected, Surface::opaque}},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    EXPECT_EQ(displayStateOverlayView(testCase.facts), testCase.shown);
  }
}

TEST(DisplayStateOverlayModel, the_error_body_chooses_the_headline_by_code_and_shows_the_message_only_where_it_helps) {
  const auto texts = lookupAppLocalizations(AppLocale{"en"});
  const std::string generic = "Screen sharing failed. Try again.";
  struct Case {
    std::optional<VdError> error;
    std::string code;
    std::string headline;
    std::string detail;
  };
  const Case cases[] = {
      {std::nullopt, "internal", generic, ""},
      {VdError{"", "socket closed"}, "internal", generic, "socket closed"},
      {VdError{"internal", "screen sharing is not supported on this host"}, "internal", generic,
       "screen sharing is not supported on this host"},
      {VdError{"create_failed", "  capture refused\n"}, "create_failed", generic, "capture refused"},
      {VdError{"create_failed", ""}, "create_failed", generic, ""},
      {VdError{"mystery", "\t \n"}, "mystery", generic, ""},
      {VdError{"Permission", "capitalised codes are other codes"}, "Permission", generic,
       "capitalised codes are other codes"},
      {VdError{"internal", " Screen sharing failed. Try again. "}, "internal", generic, ""},
      {VdError{"forward_failed", "channel open refused"}, "forward_failed",
       "Couldn't reach screen sharing on this host. Ensure Vessa Link is running, then check Profile → Devices.",
       "channel open refused"},
      {VdError{"no_frames", "the host reported the source is ready but sent no decodable video"}, "no_frames",
       "The host sent no video. Try again or choose another source.", ""},
      {VdError{"permission", "tcc denied"}, "permission",
       "Screen Recording setup is waiting on the host. Complete it there, then try again.", ""},
      {VdError{"busy", "another viewer"}, "busy", "Another device is using screen sharing.", ""},
      {VdError{"window_gone", "window 12"}, "window_gone",
       "That app has no window to share. Open one on the host or choose another source.", ""},
      {VdError{"window_off_screen", "at -4000,0"}, "window_off_screen",
       "That window is off screen. Move it back on the host or choose another window.", ""},
      {VdError{"bad_proto", "v3 against v4"}, "bad_proto",
       "Host app versions don't match. Update Vessa Link on this host.", ""},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.error ? testCase.error->code + " / " + testCase.error->msg : "no error");
    const auto body = displayErrorBodyView(testCase.error, *texts);
    EXPECT_EQ(body.code, testCase.code);
    EXPECT_EQ(body.headlineText, testCase.headline);
    EXPECT_EQ(body.detail, testCase.detail);
  }
}

}  // namespace
}  // namespace vessa
