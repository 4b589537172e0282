/*
 * Packs the prompt under a label in a shown window and checks that it adds no height, stays hidden
 * and asks for nothing.
 */
#include "ui/frame/notification_permission_prompt.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include "ui/gtk_test.h"

namespace vessa {
namespace {

using NotificationPermissionPromptTest = test::GtkTest;

TEST_F(NotificationPermissionPromptTest, takes_no_room_beside_the_prompt_it_sits_under_and_never_asks) {
  Gtk::Window window;
  Gtk::Box column(Gtk::ORIENTATION_VERTICAL);
  Gtk::Label consent("Share connection diagnostics?");
  ui::NotificationPermissionPrompt prompt;
  column.pack_start(consent, Gtk::PACK_EXPAND_WIDGET);
  column.pack_start(prompt, Gtk::PACK_SHRINK);
  window.add(column);
  window.show_all();
  ASSERT_TRUE(pumpUntil([&] { return consent.get_allocated_height() > 1; }));

  int minimum = -1;
  int natural = -1;
  column.get_preferred_height(minimum, natural);
  int consentMinimum = -1;
  int consentNatural = -1;
  consent.get_preferred_height(consentMinimum, consentNatural);
  // The column has no spacing, so its natural height equals the label's only if the prompt adds
  // nothing.
  EXPECT_EQ(natural, consentNatural);
  // show_all() reaches the children too, so the prompt has to stay hidden in spite of it.
  EXPECT_FALSE(prompt.get_visible());
  EXPECT_EQ(column.get_allocated_height(), consent.get_allocated_height());
  EXPECT_FALSE(prompt.asked());
}

}  // namespace
}  // namespace vessa
