// What a screen reader says of the window's buttons: the purpose, never the
// private code point of an icon glyph.

#include <gtest/gtest.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <filesystem>
#include <string>
#include <vector>

#include "state/app_core/core_providers.h"
#include "state/navigation/shell_nav.h"
#include "ui/frame_bars/terminal_op_bar.h"
#include "ui/kit/action_button.h"
#include "ui/sheet_window.h"
#include "../frame/app_shell_fixture.h"

namespace vessa {
namespace {

// A code point of the private use areas, where the icon font's glyphs sit.
bool holdsPrivateUse(const std::string& text) {
  const gchar* at = text.c_str();
  while (*at != '\0') {
    const gunichar c = g_utf8_get_char_validated(at, -1);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) return false;
    if ((c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000) return true;
    at = g_utf8_next_char(at);
  }
  return false;
}

// A button that shows an icon and no text of its own: the kit's icon-only
// buttons, and buttons holding glyph labels only. A button that paints its
// own text is named by that text.
bool showsOnlyAnIcon(Gtk::Button& button) {
  if (auto* kit = dynamic_cast<ui::AppActionButton*>(&button)) return kit->paintState().iconOnly;
  if (!button.get_label().empty()) return holdsPrivateUse(button.get_label());
  bool glyph = false;
  for (auto* label : test::descendants<Gtk::Label>(&button)) {
    const std::string text = label->get_text();
    if (!label->is_visible() || text.empty()) continue;
    if (!holdsPrivateUse(text)) return false;
    glyph = true;
  }
  return glyph;
}

struct Misnamed {
  std::string name;
  std::string tooltip;
};

class IconButtonNamesTest : public test::AppShellTest {
 protected:
  // Every mapped button whose accessible name holds a glyph, or that shows
  // no text and is named otherwise than by its tooltip.
  std::vector<Misnamed> misnamed() {
    std::vector<Misnamed> found;
    for (auto* button : test::descendants<Gtk::Button>(window_.get())) {
      if (!button->get_mapped()) continue;
      const std::string name = button->get_accessible()->get_name();
      const std::string tooltip = button->get_tooltip_text();
      const bool glyph = holdsPrivateUse(name);
      const bool iconOnly = showsOnlyAnIcon(*button) && !tooltip.empty();
      if (glyph || (iconOnly && name != tooltip)) found.push_back({name, tooltip});
    }
    return found;
  }
  static std::string describe(const std::vector<Misnamed>& found) {
    std::string text;
    for (const auto& each : found) text += "[" + each.name + "] tooltip [" + each.tooltip + "]\n";
    return text;
  }
};

TEST_F(IconButtonNamesTest, icon_buttons_of_the_window_and_the_files_sheet_are_named_by_their_tooltips) {
  const auto folder = directory_.path() / "app";
  std::filesystem::create_directories(folder / "src");
  open(true, 1280, {}, 800);
  run(container_->read(databaseProvider)
          ->upsertProject({"p1", "App", "local", folder.string(), std::nullopt, std::nullopt}, "user-1", false));
  run(container_->read(shellNavProvider.notifier())->selectProject("p1"));
  auto& files = *shell().opBarButtons().button("project-files-entry");
  ASSERT_TRUE(pumpUntil([&] { return files.get_sensitive() && files.get_mapped(); }));
  auto found = misnamed();
  EXPECT_TRUE(found.empty()) << describe(found);

  files.clicked();
  ASSERT_TRUE(pumpUntil(
      [&] {
        for (auto* widget : test::descendants<Gtk::Widget>(window_.get())) {
          if (widget->get_mapped() && std::string(widget->get_accessible()->get_name()) == "src") return true;
        }
        return false;
      },
      std::chrono::seconds(20)))
      << "the sheet lists the project's folder";
  found = misnamed();
  EXPECT_TRUE(found.empty()) << describe(found);
}

}  // namespace
}  // namespace vessa
