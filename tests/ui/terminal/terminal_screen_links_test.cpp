/*
 * Drives a terminal screen with fed text and synthetic pointer events, then checks which links it
 * finds, how it paints them, what they open and how ghost text shows. Text goes through the
 * emulator first, and the links it yields arrive some time later, so the tests pump the main loop
 * until the expected links are listed before they tap or read pixels. Openers put in place by the
 * fixture append a line to `opened_` for what a tap opens, and most checks compare that list. A
 * test has to show the screen before a tab, since the model, its grid and the links all belong to
 * the terminal being shown.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/files/file_dock.h"
#include "state/terminal_links/terminal_link_opening.h"
#include "support/log_capture.h"
#include "terminal/terminal_themes.h"
#include "ui/terminal/terminal_screen_fixture.h"

namespace vessa {
namespace {

// The screen's first rows: an address at columns 4..27 of row 0, a path with
// a line at 0..13 of row 1, plain text on row 2; the cursor waits on row 3.
constexpr char kLinkedRows[] = "see https://example.org/docs now\r\nsrc/app.ts:12 changed\r\nplain words only\r\n";

class TerminalScreenLinksTest : public test::TerminalScreenTest {
 protected:
  // A new tab on the screen that printed the rows above, once their two
  // links are found.
  void showLinkedTab(const std::string& id) {
    showNewTab(id);
    feed(kLinkedRows);
    // A failed ASSERT here leaves this helper but not the test that called it.
    ASSERT_TRUE(pumpUntil([&] { return screen_->links().links().size() == 2; }));
  }
};

// Colours are judged by counting pixels within a tolerance of a colour, because antialiased glyph
// edges blend into what lies behind them. The lower bounds merely prove that glyphs were painted;
// the zero counts prove that the other colour is absent.
TEST_F(TerminalScreenLinksTest, link_cells_are_drawn_in_the_link_colour_and_other_text_is_not) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    showScreen(dark);
    showLinkedTab(dark ? "dark" : "light");
    ASSERT_TRUE(test::paintFrames(*window_, [&](auto done) { return pumpUntil(done); }));

    const std::uint32_t link = screen_->linkColor();
    // The palette's colour gets full alpha to look like the sampled pixels, though countNear
    // compares just red, green and blue.
    const std::uint32_t text = AppTerminalThemes::forBrightness(dark).foreground | 0xFF000000u;
    // The address has 24 characters after the four cells of "see ", so the sample covers columns 4
    // to 27.
    const auto address = cellPixels(0, 4, 24);
    const auto path = cellPixels(1, 0, 14);
    const auto plain = cellPixels(2, 0, 16);
    EXPECT_GT(address.countNear(link, 24), 40) << "the address's glyphs in the link colour";
    EXPECT_GT(path.countNear(link, 24), 20);
    EXPECT_EQ(address.countNear(text, 24), 0) << "none of the program's own glyphs shows under them";
    EXPECT_EQ(plain.countNear(link, 24), 0);
    EXPECT_GT(plain.countNear(text, 24), 20) << "plain text keeps the palette's colour";
    EXPECT_GT(cellPixels(0, 0, 3).countNear(text, 24), 5) << "so does the word before the address";
    // The next pass builds a new window over the same members, so this one is taken apart in the
    // fixture's order first, tabs and recorded openings included.
    closeScreen();
  }
}

TEST_F(TerminalScreenLinksTest, a_tap_opens_the_link_under_it_for_the_tab) {
  showScreen();
  showLinkedTab("t1");
  tap(0, 10);
  // Column 12 holds the last digit of ":12", so the line suffix has to belong to the link as much
  // as the path does. Each tap has a later time than the one before, well apart from it.
  tap(1, 12, 3000);
  tap(2, 3, 5000);
  EXPECT_EQ(opened_, (std::vector<std::string>{"web https://example.org/docs via nas", "path src/app.ts:12 of /w/app"}))
      << "plain text opens nothing";
}

// The app's own opener: a path is presented in the project's file dock at
// its line, relative to the tab's project folder.
TEST_F(TerminalScreenLinksTest, a_tapped_path_shows_the_file_at_its_line_in_the_projects_file_dock) {
  // The last argument leaves the screen's own openers in place. Nothing is recorded in `opened_`,
  // so the result is read from the file dock's provider instead.
  showScreen(false, 720, 360, true);
  showLinkedTab("t1");
  tap(1, 3);
  ASSERT_TRUE(pumpUntil([&] { return container_->read(fileDockProvider)->presentedInstance() != nullptr; }));
  const FileDockInstance& shown = *container_->read(fileDockProvider)->presentedInstance();
  EXPECT_EQ(shown.hostId, "nas");
  EXPECT_EQ(shown.projectId, "p1");
  // The printed path src/app.ts is joined to the tab's folder /w/app, and the 12 after the colon
  // ends up in fileLine.
  EXPECT_EQ(shown.seed.filePath, "/w/app/src/app.ts");
  EXPECT_EQ(shown.seed.fileLine, 12);
}

TEST_F(TerminalScreenLinksTest, links_are_found_where_they_show_on_the_alternate_screen_and_past_a_full_scroll_back) {
  showScreen();
  showNewTab("t1");
  // The height can be read here because showNewTab waits until the view has given the model its
  // size.
  const int viewRows = model().viewHeight();
  const struct {
    const char* name;
    std::string before;
    // Where the address's row shows, counted from the view's top.
    int addressViewRow;
  } cases[] = {
      // Full-screen programs (tmux itself) draw there; its rows are counted
      // apart from the buffer's.
      {"alternate screen", std::string(40, '\n') + "\033[?1049h\033[H\033[2J", 0},
      // Past the kept lines the first row kept is no longer row 0.
      {"scroll-back full",
       [] {
         // Printing 200 lines more than the scroll-back keeps pushes the oldest rows out of the
         // buffer.
         std::string lines;
         for (long i = 0; i < ui::VteTerminalModel::kScrollbackLines + 200; ++i) lines += "old line\r\n";
         return "\033[?1049l" + lines;
       }(),
       viewRows - 4},
  };
  // Both cases run on one tab and depend on their order: the second starts by leaving the
  // alternate screen that the first entered. In the first, the cursor is sent home, so the address
  // shows on view row 0. In the second, the text ends with the cursor on the view's last row,
  // viewRows - 1, and the address is three rows above it, at viewRows - 4.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    opened_.clear();
    feed(c.before);
    feed(kLinkedRows);
    // The fed text ends in a line break, so the cursor rests three rows below the address: a
    // cursor on row 3 means an address on row 0.
    const int addressRow = static_cast<int>(model().cursor().row) - 3;
    ASSERT_TRUE(pumpUntil([&] {
      const auto& links = screen_->links().links();
      // The row is checked along with the count, since two links left from the previous case would
      // satisfy the count alone.
      return links.size() == 2 && links[0].spans.front().row == addressRow;
    })) << testing::PrintToString(screen_->links().links())
        << " cursor row " << model().cursor().row;
    EXPECT_EQ(screen_->links().links()[0].spans, (std::vector<CellSpan>{{addressRow, 4, 27}}));
    ASSERT_TRUE(test::paintFrames(*window_, [&](auto done) { return pumpUntil(done); }));
    // Pixels and pointer positions are worked out here from the view row, cell size and padding,
    // without the grid's buffer row mapping. A mistake in that mapping would then show up as a
    // failure instead of cancelling itself out.
    EXPECT_GT(viewPixels(c.addressViewRow, 4, 24).countNear(screen_->linkColor(), 24), 40)
        << "drawn over the address where it shows";
    pointerAt(GDK_BUTTON_PRESS, viewCellMiddle(c.addressViewRow + 1, 3), GDK_BUTTON_PRIMARY, 1000);
    pointerAt(GDK_BUTTON_RELEASE, viewCellMiddle(c.addressViewRow + 1, 3), GDK_BUTTON_PRIMARY, 1080);
    runUntilIdle();
    EXPECT_EQ(opened_, (std::vector<std::string>{"path src/app.ts:12 of /w/app"}))
        << "the link under the pointer opens";
  }
}

TEST_F(TerminalScreenLinksTest, a_press_on_a_link_never_reaches_a_program_that_reads_the_mouse) {
  showScreen();
  showLinkedTab("t1");
  // The program turns on mouse reports, as tmux does in mouse mode.
  feed("\033[?1000h\033[?1006h");
  std::string sent;
  model().onOutput = [&](const std::string& text) { sent += text; };

  tap(0, 10);
  // Nothing is expected to arrive, so this wait gives a stray report 300 ms to appear and its
  // result is ignored.
  pumpUntil([&] { return !sent.empty(); }, std::chrono::milliseconds(300));
  EXPECT_EQ(sent, "") << "no report of the press or release on the link";
  EXPECT_EQ(opened_.size(), 1u);

  tap(2, 3, 3000);
  // In this mouse encoding a release ends in a lowercase m, so finding one means that the press
  // report before it has arrived too.
  ASSERT_TRUE(pumpUntil([&] { return sent.find('m') != std::string::npos; })) << sent;
  // Reports count from 1 and give the column first, so the tap on row 2, column 3 is sent as 4;3.
  // The leading 0 is the primary button, M the press and m the release.
  EXPECT_EQ(sent, "\033[<0;4;3M\033[<0;4;3m") << "a press elsewhere is the program's";
}

TEST_F(TerminalScreenLinksTest, a_second_pointer_cancels_the_open_and_the_next_tap_works) {
  showScreen();
  showLinkedTab("t1");
  pointer(GDK_BUTTON_PRESS, 0, 10, GDK_BUTTON_PRIMARY, 1000);
  pointer(GDK_BUTTON_PRESS, 2, 3, GDK_BUTTON_SECONDARY, 1040);
  // The primary button comes up on the very cell it went down on, which would open the link had
  // the secondary button not been pressed in between.
  pointer(GDK_BUTTON_RELEASE, 0, 10, GDK_BUTTON_PRIMARY, 1080);
  pointer(GDK_BUTTON_RELEASE, 2, 3, GDK_BUTTON_SECONDARY, 1100);
  runUntilIdle();
  EXPECT_TRUE(opened_.empty());

  tap(0, 10, 3000);
  EXPECT_EQ(opened_, (std::vector<std::string>{"web https://example.org/docs via nas"}));
}

TEST_F(TerminalScreenLinksTest, a_link_pressed_on_one_terminal_does_not_open_when_another_is_shown_at_release) {
  showScreen();
  showLinkedTab("first");
  pointer(GDK_BUTTON_PRESS, 0, 10, GDK_BUTTON_PRIMARY, 1000);

  // The same text at the same place on the next tab's terminal.
  showLinkedTab("second");
  // The model is now the second tab's, so this release goes to that terminal's window, at the cell
  // where the first one was pressed.
  pointer(GDK_BUTTON_RELEASE, 0, 10, GDK_BUTTON_PRIMARY, 1080);
  runUntilIdle();
  EXPECT_TRUE(opened_.empty());

  tap(0, 10, 3000);
  EXPECT_EQ(opened_, (std::vector<std::string>{"web https://example.org/docs via nas"}))
      << "the second terminal's own taps open";
}

TEST_F(TerminalScreenLinksTest, hovering_a_link_shows_the_pointing_hand) {
  showScreen();
  showLinkedTab("t1");
  GdkWindow* window = model().eventWindow();
  // GDK keeps one cursor per name.
  const auto shows = [&](const char* name) {
    const GObjectPtr<GdkCursor> named(gdk_cursor_new_from_name(gdk_window_get_display(window), name));
    return gdk_window_get_cursor(window) == named.get();
  };
  const auto moveTo = [&](int row, int column) {
    const auto [x, y] = cellMiddle(row, column);
    sendPointerWithState(window, gdk_window_get_display(window), GDK_MOTION_NOTIFY, x, y, 0, 0, 1000);
  };
  moveTo(1, 5);
  ASSERT_TRUE(screen_->links().hoveredLink().has_value());
  // The target leaves out the line number that was printed after the path.
  EXPECT_EQ(screen_->links().hoveredLink()->target, "src/app.ts");
  EXPECT_TRUE(shows("pointer"));
  // Moving on to plain text has to clear the hovered link and bring back the text cursor.
  moveTo(2, 5);
  EXPECT_FALSE(screen_->links().hoveredLink().has_value());
  EXPECT_TRUE(shows("text"));
}

// A word such as /usr could be a command for the agent or a path, so the tap brings up a panel
// with both choices. The test takes the path, and the recorded opening carries the session of the
// agent's tab.
TEST_F(TerminalScreenLinksTest, a_slash_word_asks_and_the_answer_opens_it_as_a_path) {
  showScreen();
  showNewTab("agent", true);
  feed("look in /usr for it\r\n");
  ASSERT_TRUE(pumpUntil([&] { return screen_->links().links().size() == 1; }));
  ASSERT_EQ(screen_->links().links()[0].kind, TerminalLinkKind::ambiguousSlash);
  // "look in " fills eight cells, so /usr covers columns 8 to 11 and the tap lands on its second
  // character.
  tap(0, 9);
  ASSERT_TRUE(pumpUntil([&] { return overlay_->topPanel() != nullptr; }));
  auto* path = test::namedWidget(overlay_->topPanel(), "terminal-slash-path");
  ASSERT_NE(path, nullptr);
  ASSERT_NE(test::namedWidget(overlay_->topPanel(), "terminal-slash-insert"), nullptr);
  static_cast<Gtk::Button*>(path)->clicked();
  ASSERT_TRUE(pumpUntil([&] { return !opened_.empty(); }));
  EXPECT_EQ(opened_, (std::vector<std::string>{"path /usr of /w/app pinned to session-agent"}));
}

TEST_F(TerminalScreenLinksTest, a_hyperlink_the_program_prints_is_a_link_to_its_target) {
  // A real program in a pseudo-terminal of this computer prints a hyperlink
  // whose text is no address.
  test::LogCapture quiet;
  showScreen();
  auto connection = std::make_shared<HostConnection>(
      std::make_shared<ChannelNotifier>(ConnectionChannel::thisMac), std::make_shared<LocalPtyConnector>(), nullptr,
      HostConfig{.id = "here", .name = "Here", .transport = HostTransport::local}, [](std::string, Json) {}, "");
  connection->start();
  // The backslashes are doubled for C++, which leaves printf to turn \033 into the escape
  // character. The closing sleep keeps the program running while the screen is examined.
  auto tab =
      showNewTab("osc8", false, connection,
                 std::string("printf 'open \\033]8;;https://example.org/guide\\033\\\\the guide\\033]8;;\\033\\\\ or "
                             "\\033]8;;ftp://example.org/x\\033\\\\src/x.ts\\033]8;;\\033\\\\\\n'; exec sleep 30"));
  ASSERT_TRUE(pumpUntil([&] { return tab->controller->outputCarriedHyperlinks(); }, std::chrono::seconds(10)));
  ASSERT_TRUE(pumpUntil([&] { return !screen_->links().links().empty(); }, std::chrono::seconds(10)));
  const auto& links = screen_->links().links();
  ASSERT_EQ(links.size(), 1u) << "the other target's scheme gives no link, nor a path inside it: "
                              << testing::PrintToString(links);
  EXPECT_EQ(links[0].kind, TerminalLinkKind::url);
  EXPECT_EQ(links[0].target, "https://example.org/guide");
  // "open " takes columns 0 to 4, so the nine characters of "the guide" span columns 5 to 13, both
  // ends included.
  EXPECT_EQ(links[0].spans, (std::vector<CellSpan>{{0, 5, 13}}));
  ASSERT_TRUE(test::paintFrames(*window_, [&](auto done) { return pumpUntil(done); }));
  const auto shown = cellPixels(0, 5, 9);
  EXPECT_GT(shown.countNear(screen_->linkColor(), 24), 40);
  // A wider tolerance makes a zero count stricter, because it also rules out pixels that are
  // merely close to the text colour.
  EXPECT_EQ(shown.countNear(AppTerminalThemes::light.foreground | 0xFF000000u, 48), 0)
      << "not the emulator's own underline of a hyperlink either";
}

TEST_F(TerminalScreenLinksTest, a_command_is_typed_into_the_agent_only_while_its_terminal_is_attached) {
  test::LogCapture quiet;
  showScreen();
  const std::string commandRow = "type /compact to shrink\r\n";
  // Never attached: the command is a link, tapping it does nothing.
  showNewTab("waiting", true);
  feed(commandRow);
  ASSERT_TRUE(pumpUntil([&] { return screen_->links().links().size() == 1; }));
  ASSERT_EQ(screen_->links().links()[0].kind, TerminalLinkKind::command);
  tap(0, 6);
  runUntilIdle();
  EXPECT_TRUE(opened_.empty());

  // This tab runs a silent program in a real pseudo-terminal, so it becomes attached and adds no
  // text of its own to the row fed below.
  auto tab = showNewTab("attached", true, localConnection(), std::string("exec sleep 30"));
  ASSERT_TRUE(pumpUntil([&] { return tab->controller->status().value() == TabStatus::attached; },
                        std::chrono::seconds(10)));
  feed(commandRow);
  ASSERT_TRUE(pumpUntil([&] { return screen_->links().links().size() == 1; }));
  // The row comes from the link that was found, so the tap does not assume where the cursor stood
  // when the text was fed.
  const int row = screen_->links().links()[0].spans.front().row;
  tap(row, 6, 3000);
  ASSERT_TRUE(pumpUntil([&] { return opened_.size() == 1; }));
  EXPECT_EQ(opened_[0], "paste /compact");
  EXPECT_EQ(slot_.current(), nullptr) << "delivered, nothing to say";

  // The answer is copied when the paste is made, so it has to be set before the tap. The paste is
  // recorded before it is answered, which is why `opened_` grows to two even though delivery
  // fails.
  pasteAnswer_ = InjectNotConnected{};
  tap(row, 6, 5000);
  ASSERT_TRUE(pumpUntil([&] { return slot_.current() != nullptr; }));
  EXPECT_EQ(opened_.size(), 2u);
  EXPECT_EQ(slot_.current()->kind, SnackBarKind::warning);
  EXPECT_EQ(slot_.current()->message, "Couldn't reach the agent. Your message is still here.");
}

TEST_F(TerminalScreenLinksTest, the_ghost_text_starts_on_the_block_cursor_in_a_colour_readable_there) {
  showScreen();
  showNewTab("launcher");
  feed("$ ");
  giveKeyboardFocus(*window_);
  // The cursor is a filled block only while the terminal has focus, and the pixel counts below
  // rely on that block.
  model().view().grab_focus();
  const auto cursor = model().cursor();
  ASSERT_EQ(cursor.column, 2);
  const TerminalPalette& palette = AppTerminalThemes::light;
  const std::uint32_t onCursor = 0xFFFFFFFF;  // the light palette's cursor is dark
  ASSERT_TRUE(test::paintFrames(*window_, [&](auto done) { return pumpUntil(done); }));
  // This is the baseline: without ghost text no pixel in the cursor's cell is near white, so white
  // found there later must come from the ghost's first character.
  EXPECT_EQ(cellPixels(0, 2).countNear(onCursor, 16), 0) << "the cursor block alone";
  EXPECT_GT(cellPixels(0, 2).countNear(palette.cursor | 0xFF000000u, 8), 40);

  screen_->setGhostText("echo hi\nls");
  ASSERT_TRUE(test::paintFrames(*window_, [&](auto done) { return pumpUntil(done); }));
  EXPECT_GT(cellPixels(0, 2).countNear(onCursor, 16), 5) << "the first character on the block";
  EXPECT_GT(cellPixels(0, 2).countNear(palette.cursor | 0xFF000000u, 8), 40) << "the block stays under it";
  const std::uint32_t surface = theme_.colorScheme.surface | 0xFF000000u;
  // Fewer surface-coloured pixels than in an empty stretch of the same size mean that something
  // was painted. The "e" of "echo hi" sits on the cursor at column 2, and the other six characters
  // fill columns 3 to 8.
  EXPECT_LT(cellPixels(0, 3, 6).countNear(surface, 2), cellPixels(0, 20, 6).countNear(surface, 2))
      << "the rest of the first row is painted after it";
  EXPECT_EQ(cellPixels(0, 3, 6).countNear(palette.foreground | 0xFF000000u, 16), 0) << "faintly";
  EXPECT_LT(cellPixels(1, 0, 2).countNear(surface, 2), cellPixels(2, 0, 2).countNear(surface, 2))
      << "the second line at the start of the next row";

  screen_->setGhostText(std::nullopt);
  ASSERT_TRUE(test::paintFrames(*window_, [&](auto done) { return pumpUntil(done); }));
  EXPECT_EQ(cellPixels(0, 2).countNear(onCursor, 16), 0);
  // With the ghost text gone, row 1 has to look just like row 2, which was blank throughout.
  EXPECT_EQ(cellPixels(1, 0, 2).countNear(surface, 2), cellPixels(2, 0, 2).countNear(surface, 2));
}

}  // namespace
}  // namespace vessa
