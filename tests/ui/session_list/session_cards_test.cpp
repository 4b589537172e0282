/*
 * Checks the cards and headers of the session list as widgets: their spoken names, pointer ink,
 * taps, long presses and change over time. The factories return a general widget, so the tests
 * cast to SessionCardView where they need its ink, tap or card data. Input arrives in three ways:
 * events handed straight to the widget, keys sent to the window, and clicks or holds through the
 * window system. Counters raised by the callbacks show what each input caused, and the loop's
 * clock is advanced by hand for the card that waits on a host.
 */
#include "ui/session_list/session_cards.h"

#include <gtkmm/box.h>

#include "ui/session_list/session_list_fixture.h"
#include "ui/session_list/session_rows.h"

namespace vessa {
namespace {

class SessionCardsTest : public test::SessionListViewTest {
 protected:
  std::string accessibleName(Gtk::Widget& widget) { return widget.get_accessible()->get_name(); }
};

// The list hands over the session as it last listed it; the card shows what
// the project's tmux list says now.
TEST_F(SessionCardsTest, a_tmux_card_follows_its_project_session) {
  const TmuxSession listed{.id = "$1", .name = "build", .windows = 2};
  int taps = 0;
  auto* card = dynamic_cast<ui::SessionCardView*>(ui::makeTmuxSessionCard(
      *context_, {.session = listed,
                  .project = ProjectCatalogKey{.hostId = "box", .projectPath = "/w/app"},
                  .projectId = "p1",
                  .onTap = [&] { ++taps; }}));
  ASSERT_NE(card, nullptr);
  show(*card, 360);
  EXPECT_EQ(accessibleName(*card), "build, 2 windows");

  auto now = listed;
  now.windows = 1;
  now.attached = true;
  // The name build is tied to /w/app on box, the same project key the card was given, which is how
  // the new state reaches it. The spoken text then goes from "2 windows" to the singular "1
  // window" with the attached note.
  run(database().replaceHostTmuxSessions("box", {{"build", "/w/app"}}, {now}));
  ASSERT_TRUE(pumpUntil([&] { return accessibleName(*card) == "build, 1 window · attached"; }));
  card->grab_focus();
  sendKey(*window_, GDK_KEY_Return);
  EXPECT_EQ(taps, 1);
}

// The pointer's passage as the card sees it: hovered while over it, pressed
// while the button is down (also after leaving, since the release still
// taps), plain again once it is gone.
TEST_F(SessionCardsTest, a_card_answers_the_pointer_with_hover_and_press_ink) {
  int taps = 0;
  auto* card = dynamic_cast<ui::SessionCardView*>(
      ui::makeTmuxSessionCard(*context_, {.session = {.id = "$1", .name = "build"}, .onTap = [&] { ++taps; }}));
  ASSERT_NE(card, nullptr);
  show(*card, 360);
  const auto send = [&](GdkEventType type) {
    GdkEvent* event = gdk_event_new(type);
    // gdk_event_free drops a reference on the event's window, so one is added here; without it the
    // card's own window would lose a reference with each event.
    event->any.window = GDK_WINDOW(g_object_ref(card->get_window()->gobj()));
    // GdkEvent is a union, so the button field may be set only for button events.
    if (type == GDK_BUTTON_PRESS || type == GDK_BUTTON_RELEASE) event->button.button = 1;
    card->event(event);
    gdk_event_free(event);
  };
  // The steps run in order on one card, so ink carries over and taps is a running total.
  const struct {
    GdkEventType event;
    CardInk ink;
    int taps;
  } steps[] = {
      {GDK_ENTER_NOTIFY, CardInk::hovered, 0},  {GDK_BUTTON_PRESS, CardInk::pressed, 0},
      {GDK_BUTTON_RELEASE, CardInk::hovered, 1}, {GDK_BUTTON_PRESS, CardInk::pressed, 1},
      {GDK_LEAVE_NOTIFY, CardInk::pressed, 1},   {GDK_BUTTON_RELEASE, CardInk::none, 2},
  };
  for (const auto& step : steps) {
    send(step.event);
    EXPECT_EQ(card->ink(), step.ink) << "after event " << step.event;
    EXPECT_EQ(taps, step.taps) << "after event " << step.event;
  }
}

// Through the window system's path: a click taps once and never turns into
// a long press, however long after; a held press opens the actions once and
// its release taps nothing.
TEST_F(SessionCardsTest, a_click_taps_and_a_held_press_only_opens_the_actions) {
  int taps = 0, actions = 0;
  auto* card = dynamic_cast<ui::SessionCardView*>(ui::makeTmuxSessionCard(
      *context_, {.session = {.id = "$1", .name = "build"},
                  .onTap = [&] { ++taps; },
                  .onActions = [&](const std::function<bool()>&) { ++actions; }}));
  ASSERT_NE(card, nullptr);
  show(*card, 360);
  // Real clicks need a mapped window to land on.
  ASSERT_TRUE(pumpUntil([&] { return card->get_mapped(); }));
  tapWidget(*card);
  EXPECT_EQ(taps, 1);
  // Running out of time is the expected result here. The wait is as long as the hold below, which
  // is enough to open the actions, so a wrongly started long press would show.
  EXPECT_FALSE(pumpUntil([&] { return actions > 0; }, std::chrono::milliseconds(1200)))
      << "a click also opened the actions";

  holdWidget(*card, std::chrono::milliseconds(1200));
  // The condition is never true, so this simply pumps for 100 ms and lets a late tap or a second
  // opening arrive before the counts are read.
  pumpUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(actions, 1) << "a held press opens the actions once";
  EXPECT_EQ(taps, 1) << "the held press's release tapped";
}

TEST_F(SessionCardsTest, a_restoring_card_tells_of_the_unreachable_host_after_20_s) {
  int taps = 0;
  auto* card = dynamic_cast<ui::SessionCardView*>(ui::makeRestoringSessionCard(
      *context_, {.sessionId = "0123456789a", .startedAt = loop().clock().now(), .onTap = [&] { ++taps; }}));
  ASSERT_NE(card, nullptr);
  show(*card, 360);
  EXPECT_EQ(accessibleName(*card), "Session 01234567, Restoring session…");
  advance(std::chrono::seconds(19));
  EXPECT_EQ(accessibleName(*card), "Session 01234567, Restoring session…");
  // The 19 seconds before and this one make exactly 20, so the limit itself already counts as
  // unreachable. The card can still be tapped afterwards.
  advance(std::chrono::seconds(1));
  EXPECT_EQ(accessibleName(*card), "Session 01234567, Host unreachable — still retrying");
  EXPECT_TRUE(card->card().selected);
  card->tap();
  EXPECT_EQ(taps, 1);
}

TEST_F(SessionCardsTest, the_pinned_header_reacts_only_when_it_can_collapse) {
  int toggles = 0;
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  auto* collapsible = ui::makePinnedSectionHeader(
      *context_, {.shown = 3, .total = 4, .collapsed = true, .onToggle = [&] { ++toggles; }});
  // With no toggle callback and 2 of 2 shown, this header is a plain divider: it takes no focus
  // and its text leaves out the "of" part.
  auto* fixed = ui::makePinnedSectionHeader(*context_, {.shown = 2, .total = 2});
  box->pack_start(*collapsible);
  box->pack_start(*fixed);
  show(*box, 360);
  EXPECT_EQ(accessibleName(*collapsible), "Pinned · 3 of 4 sessions");
  EXPECT_EQ(accessibleName(*fixed), "Pinned · 2 sessions");
  EXPECT_TRUE(collapsible->get_can_focus());
  EXPECT_FALSE(fixed->get_can_focus());
  EXPECT_EQ(collapsible->get_accessible()->get_role(), Atk::ROLE_PUSH_BUTTON);
  EXPECT_EQ(fixed->get_accessible()->get_role(), Atk::ROLE_SEPARATOR) << "read like the age dividers";
  // The release is sent with no press before it, so the header has to toggle on the release alone.
  GdkEventButton release{};
  release.type = GDK_BUTTON_RELEASE;
  release.button = 1;
  collapsible->event(reinterpret_cast<GdkEvent*>(&release));
  EXPECT_EQ(toggles, 1);
}

}  // namespace
}  // namespace vessa
