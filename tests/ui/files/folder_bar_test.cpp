/*
 * Checks the parts of a folder bar in real windows: the breadcrumb and its links, the bar that
 * rearranges itself by width, the menu for new entries and the prompt for a name. Each test builds
 * its widgets, hands them to show() or to a sheet window, and waits for GTK to map or size them
 * before reading them. Width decides the bar's layout, while the menu tests send pointer crossings
 * and advance the time in exact steps. Most widgets are made with make_managed and belong to their
 * container, so resetting the window ends them.
 */
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/english_texts.h"
#include "ui/files/adaptive_folder_bar.h"
#include "ui/files/breadcrumb.h"
#include "ui/files/entry_name_prompt.h"
#include "ui/files/new_entry_button.h"
#include "ui/golden_cases.h"
#include "ui/gtk_test.h"
#include "ui/kit/action_button.h"
#include "ui/sheet_window.h"

namespace vessa {
namespace {

AppTheme lightTheme() { return test::goldenAppTheme(false); }

class FolderBarTest : public test::GtkTest {
 protected:
  // The sheet was built on a reference to container_. Members are destroyed in reverse order of
  // declaration, which would end the container before the sheet, so both windows are closed here,
  // ahead of that.
  void TearDown() override {
    window_.reset();
    sheet_.reset();
  }
  void show(Gtk::Widget& view, int width) {
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(width, 200);
    window_->add(view);
    window_->show_all();
  }
  std::function<AppTheme()> theme_ = [] { return lightTheme(); };
  std::unique_ptr<Gtk::Window> window_;
  std::unique_ptr<test::SheetWindow> sheet_;
  ProviderContainer container_;
};

// A click on a link of the breadcrumb's text, as the label hands it on.
bool follow(ui::Breadcrumb& breadcrumb, std::size_t crumb) {
  gboolean handled = FALSE;
  // The signal returns a value, so the emission takes the address of a gboolean as its last
  // argument. It stays FALSE when no handler takes the link.
  g_signal_emit_by_name(breadcrumb.text().gobj(), "activate-link", ui::Breadcrumb::crumbLink(crumb).c_str(), &handled);
  return handled;
}

TEST_F(FolderBarTest, the_breadcrumb_at_the_root_is_one_emphasised_crumb_and_below_it_the_root_is_tappable) {
  std::vector<std::string> tapped;
  auto onTap = [&](const std::string& path) { tapped.push_back(path); };
  auto* atRoot = Gtk::make_managed<ui::Breadcrumb>(theme_, "/home/me/site", "/home/me/site", onTap);
  show(*atRoot, 500);
  ASSERT_EQ(atRoot->crumbs().size(), 1u);
  // The first "site" starts four characters before the end, so the text ends in that name and does
  // not contain it any earlier.
  EXPECT_EQ(std::string(atRoot->text().get_text()).find("site"), std::string(atRoot->text().get_text()).size() - 4);
  EXPECT_EQ(std::string(atRoot->text().get_label()).find("<a "), std::string::npos) << "nothing to tap";
  follow(*atRoot, 0);
  EXPECT_TRUE(tapped.empty());

  // Destroys the first breadcrumb with its window, so atRoot must not be used from here on.
  window_.reset();
  auto* below = Gtk::make_managed<ui::Breadcrumb>(theme_, "/home/me/site", "/home/me/site/src", onTap);
  show(*below, 500);
  ASSERT_EQ(below->crumbs().size(), 2u);
  EXPECT_EQ(std::string(below->text().get_accessible()->get_name()), "site › src");
  const std::string markup = below->text().get_label();
  // Links are numbered from the root: crumb 0 is the root folder and crumb 1 the folder shown,
  // which has no link.
  EXPECT_NE(markup.find("<a href=\"crumb:0\">site</a>"), std::string::npos) << markup;
  EXPECT_EQ(markup.find("crumb:1"), std::string::npos) << "the shown folder is no link";
  EXPECT_TRUE(follow(*below, 0));
  follow(*below, 1);
  // Following crumb 1 has added nothing, so the root's path is the one entry.
  EXPECT_EQ(tapped, std::vector<std::string>{"/home/me/site"});

  // The shown crumb is counted heavier: the estimate grows with the weight.
  const auto theme = lightTheme();
  EXPECT_GT(ui::Breadcrumb::estimateLineWidth(theme, "/home/me/site", "/home/me/site"),
            ui::Breadcrumb::measureTextWidth("site", {.family = theme.fontFamily, .size = 14}) + 30);
}

TEST_F(FolderBarTest, folder_names_in_the_breadcrumb_are_text_never_markup) {
  auto* crumbs = Gtk::make_managed<ui::Breadcrumb>(theme_, "/w", "/w/<i>a & b", nullptr);
  show(*crumbs, 500);
  // get_text() returns what is left after markup is parsed. Had the name gone in unescaped, "<i>"
  // would be taken for a tag and the bare "&" would make the markup invalid.
  EXPECT_NE(std::string(crumbs->text().get_text()).find("<i>a & b"), std::string::npos);
}

// The picker's bar: five icon buttons, "Find recent projects" and "Select".
class AdaptiveFolderBarTest : public FolderBarTest {
 protected:
  // Builds the whole bar anew and waits until it has exactly the width asked for, because the
  // layout is chosen from that width. A failed assertion here leaves just this helper, not the
  // calling test.
  void showBar(int width) {
    std::vector<Gtk::Widget*> buttons;
    for (const char* tooltip : {"Open parent folder", "Create folder here", "Hidden files are hidden. Select to show.",
                                "More", "Minimize"}) {
      buttons.push_back(Gtk::make_managed<ui::AppActionButton>(tooltip, ActionStyle::bare, theme_, KitIcon::folder, true));
    }
    buttons.push_back(ui::folderBarGap(4));
    buttons.push_back(Gtk::make_managed<ui::AppActionButton>("Find recent projects", ActionStyle::normal, theme_));
    buttons.push_back(ui::folderBarGap(4));
    buttons.push_back(Gtk::make_managed<ui::AppActionButton>("Select", ActionStyle::primary, theme_));
    auto* crumb = Gtk::make_managed<ui::Breadcrumb>(theme_, "/", "/home/me/projects/site", nullptr);
    bar_ = Gtk::make_managed<ui::AdaptiveFolderBar>(
        *crumb, ui::Breadcrumb::estimateLineWidth(lightTheme(), "/", "/home/me/projects/site"), buttons);
    show(*bar_, width);
    ASSERT_TRUE(pumpUntil([&] { return bar_->get_allocated_width() == width; }));
  }
  bool settlesOn(FolderBarLayout layout) {
    // The layout is awaited rather than read once, since it may settle some frames after the bar
    // gets its width.
    return pumpUntil([&] { return bar_->layout() == layout && bar_->get_allocated_width() > 1; });
  }
  ui::AdaptiveFolderBar* bar_ = nullptr;
};

TEST_F(AdaptiveFolderBarTest, breadcrumb_and_buttons_share_a_row_while_both_fit) {
  showBar(1000);
  // Five icon buttons of 40 make 200. "Find recent projects" has 20 characters at 8 each plus 48,
  // so 208, and "Select" has 6, so 96. With two gaps of 4 the sum is 512.
  EXPECT_DOUBLE_EQ(bar_->buttonsWidth(), 5 * 40 + 4 + (20 * 8 + 48) + 4 + 96);
  ASSERT_TRUE(settlesOn({FolderBarShape::oneRow, false}));
  EXPECT_EQ(bar_->get_orientation(), Gtk::ORIENTATION_HORIZONTAL);
}

TEST_F(AdaptiveFolderBarTest, a_narrow_bar_stacks_them_and_scrolls_wide_buttons_from_their_end) {
  showBar(600);
  // The buttons need 512, so in 600 they fit a row of their own but not beside the breadcrumb. In
  // the 360 used below they do not fit even alone, and so their row scrolls.
  ASSERT_TRUE(settlesOn({FolderBarShape::twoRows, false}));
  EXPECT_EQ(bar_->get_orientation(), Gtk::ORIENTATION_VERTICAL);

  // Ends the first bar with its window; bar_ points to nothing usable until showBar() sets it
  // again.
  window_.reset();
  showBar(360);
  ASSERT_TRUE(settlesOn({FolderBarShape::twoRows, true}));
  auto adjustment = bar_->buttonsScroller().get_hadjustment();
  ASSERT_TRUE(pumpUntil([&] { return adjustment->get_upper() > adjustment->get_page_size(); }));
  // The largest scroll value is the upper limit less the page size, so the row starts out at its
  // end, where "Select" stands.
  EXPECT_DOUBLE_EQ(adjustment->get_value(), adjustment->get_upper() - adjustment->get_page_size());
}

TEST_F(FolderBarTest, the_pointer_moving_from_new_onto_an_item_keeps_the_menu_open) {
  int folders = 0;
  auto* button = Gtk::make_managed<ui::NewEntryButton>(theme_, *test::english, [&] { ++folders; }, [] {});
  // At the foot of the window, as in a bar, with room above it for the menu.
  auto* foot = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  button->set_valign(Gtk::ALIGN_END);
  button->set_halign(Gtk::ALIGN_CENTER);
  foot->pack_end(*button, Gtk::PACK_SHRINK);
  show(*foot, 400);
  ASSERT_TRUE(pumpUntil([&] { return button->get_mapped(); }));
  EXPECT_EQ(std::string(button->get_accessible()->get_name()), "New");

  crossWidget(*button, GDK_ENTER_NOTIFY);
  // On the screen once the window system has mapped it: until then its
  // items take no pointer.
  ASSERT_TRUE(pumpUntil([&] {
    auto window = button->popover().get_window();
    return button->newFolderItem().get_mapped() && window && gdk_window_is_viewable(window->gobj());
  }));
  EXPECT_EQ(std::string(button->newFolderItem().get_accessible()->get_name()), "New folder");
  EXPECT_EQ(std::string(button->newFileItem().get_accessible()->get_name()), "New file");

  // Leaving the button does not close the menu at once. The pointer reaches an item after 100 ms,
  // within the 250 ms of grace, and the menu is still open a full second later, so entering the
  // item has called off the closing.
  crossWidget(*button, GDK_LEAVE_NOTIFY);
  advance(milliseconds(100));
  crossWidget(button->newFolderItem(), GDK_ENTER_NOTIFY);
  advance(seconds(1));
  EXPECT_TRUE(button->menu().isOpen());
  EXPECT_TRUE(button->popover().get_visible());

  crossWidget(button->newFolderItem(), GDK_LEAVE_NOTIFY);
  // Pins the delay to the millisecond: still open at 249 ms, closed at 249 + 1 = 250 ms.
  advance(milliseconds(249));
  EXPECT_TRUE(button->menu().isOpen());
  advance(milliseconds(1));
  EXPECT_FALSE(button->menu().isOpen());
  ASSERT_TRUE(pumpUntil([&] { return !button->popover().get_visible(); }));

  // A click opens the menu too, without the pointer entering the button, and choosing an item both
  // runs its callback and closes the menu.
  button->clicked();
  ASSERT_TRUE(pumpUntil([&] { return button->newFolderItem().get_mapped(); }));
  button->newFolderItem().clicked();
  EXPECT_EQ(folders, 1);
  EXPECT_FALSE(button->menu().isOpen());
}

TEST_F(FolderBarTest, create_is_offered_only_for_a_name_that_can_be_made) {
  sheet_ = std::make_unique<test::SheetWindow>(container_, theme_, 700, 500);
  auto answer = ui::promptEntryName(sheet_->overlay(), *test::english, theme_, "Folder name", KitIcon::createNewFolder,
                                    "New folder");
  auto* panel = sheet_->shownPanel([&](auto done) { return pumpUntil(done); });
  ASSERT_NE(panel, nullptr);
  auto prompts = test::descendants<ui::EntryNamePrompt>(panel);
  ASSERT_EQ(prompts.size(), 1u);
  auto& field = prompts.front()->field();
  ui::AppActionButton* create = nullptr;
  // The panel has other buttons as well, so the one wanted is picked by its label.
  for (auto* button : test::descendants<ui::AppActionButton>(panel)) {
    if (button->paintState().label == "Create") create = button;
  }
  ASSERT_NE(create, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return field.is_focus(); })) << "the field takes the focus";

  struct Case {
    std::string typed;
    bool offered;
  };
  // The empty name, the two dot names and a name of blanks are refused, while blanks around a real
  // name are no obstacle.
  const std::vector<Case> cases = {{"", false}, {".", false}, {"..", false}, {"   ", false}, {" notes ", true}};
  for (const auto& c : cases) {
    field.set_text(c.typed);
    EXPECT_EQ(create->get_sensitive(), c.offered) << "'" << c.typed << "'";
  }
  // "/" never gets in, typed or pasted.
  field.set_text("");
  int position = 0;
  // insert_text() is the way typed and pasted text enters a GTK entry, so the slash is filtered on
  // insertion: three characters go in and two stay. The position is also written back, so it has
  // to be a variable.
  field.insert_text("a/b", 3, position);
  EXPECT_EQ(field.get_text(), "ab");

  field.set_text(" notes ");
  create->clicked();
  ASSERT_TRUE(pumpUntil([&] { return answer.isCompleted(); }));
  // The answer comes without the blanks typed around it, so " notes " creates a folder called
  // "notes".
  EXPECT_EQ(answer.value(), std::optional<std::string>("notes"));
}

}  // namespace
}  // namespace vessa
