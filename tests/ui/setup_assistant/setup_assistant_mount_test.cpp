/*
 * Checks how the setup assistant sits in the real app shell: it appears when the visibility
 * provider is set, covers the whole window, stacks between the file dock and the snack bars, and
 * goes away again. The test opens the shell with fixed probe answers, steers it through providers
 * alone and reads the result from the root widget. It also follows the polling interval of the
 * host checks, which changes while the assistant is shown.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "state/setup_assistant/host_setup_actions.h"
#include "state/host_setup/host_setup_checks.h"
#include "state/host_setup/setup_assistant.h"
#include "ui/files/file_dock.h"
#include "ui/frame/app_shell_fixture.h"
#include "ui/kit/overlays/unified_overlay.h"
#include "ui/sheet_window.h"
#include "ui/setup_assistant/setup_assistant_overlay.h"

namespace vessa {
namespace {

// Reads GTK's "index" child property, the place in the overlay's stack; a higher one is painted
// later and so lies on top. The closing nullptr ends the variable argument list.
int overlayIndex(ui::UnifiedOverlay& overlay, Gtk::Widget& child) {
  int index = -1;
  gtk_container_child_get(GTK_CONTAINER(overlay.gobj()), child.gobj(), "index", &index, nullptr);
  return index;
}

class SetupAssistantMountTest : public test::AppShellTest {
 protected:
  void openWithAnswers() {
    HostSetupProbeAnswers answers;
    // Captured by value below, so later changes to this local would not reach the probe. Autostart
    // is the answer that makes its check fail, which the screenshot branch waits for.
    answers.secureStorage = "available";
    answers.autostart = "disabled";
    answers.remoteLogin = true;
    answers.tmux = "installed";
    open(true, 1100,
         {hostSetupProbeProvider.overrideWith([answers](Ref) {
            return std::make_shared<const HostSetupProbe>(
                [answers](const Ref&) -> Task<HostSetupProbeAnswers> { co_return answers; });
          }),
          hostSetupActionsProvider.overrideWithValue(std::make_shared<const HostSetupActions>())});
  }
};

TEST_F(SetupAssistantMountTest, covers_the_frame_and_the_file_dock_while_shown) {
  openWithAnswers();
  EXPECT_EQ(root_->setupAssistant(), nullptr);
  // The check is requested before the assistant becomes visible, so it opens on that check's step:
  // autostart is the second of five.
  container_->read(setupAssistantRequestedCheckProvider.notifier())->set("autostart");
  container_->read(setupAssistantVisibleProvider.notifier())->set(true);
  ui::SetupAssistantOverlay* assistant = nullptr;
  // The pointer is read anew on each try, because the assistant is created some time after the
  // flag is set. The polling interval is part of the wait, as it may change later than the widget
  // appears.
  ASSERT_TRUE(pumpUntil([&] {
    assistant = root_->setupAssistant();
    return assistant != nullptr && assistant->get_mapped() && !assistant->changingStep() &&
           container_->read(hostSetupChecksProvider.notifier())->pollingInterval() ==
               HostSetupChecksNotifier::kAssistantInterval;
  }));
  EXPECT_EQ(assistant->get_allocated_width(), 1100) << "over the whole window";
  EXPECT_EQ(assistant->model().stepLabel(), "Step 2 of 5");
  auto& overlay = root_->overlay();
  EXPECT_GT(overlayIndex(overlay, *assistant), overlayIndex(overlay, root_->fileDock()));
  EXPECT_LT(overlayIndex(overlay, *assistant), overlayIndex(overlay, overlay.windowSnackBarHost()))
      << "the assistant's bars show above it";
  // Runs when the variable names an output file; ordinary runs skip it. The wait for the failed
  // check keeps a half-probed state out of the image.
  if (const char* shot = std::getenv("VESSA_SETUP_SCREENSHOT")) {
    ASSERT_TRUE(pumpUntil([&] { return assistant->model().check("autostart")->status == SetupCheckStatus::fail; }));
    test::paintFrames(*window_, [&](auto done) { return pumpUntil(done); });
    GdkPixbuf* pixels = gdk_pixbuf_get_from_window(window_->get_window()->gobj(), 0, 0, 1100, 700);
    gdk_pixbuf_save(pixels, shot, "png", nullptr, nullptr);
    // gdk_pixbuf_get_from_window hands over a new reference, so it has to be released here.
    g_object_unref(pixels);
  }

  // Hiding removes the assistant from the root, so `assistant` must not be used past this point.
  // Polling has to drop back to the background interval as well.
  container_->read(setupAssistantVisibleProvider.notifier())->set(false);
  ASSERT_TRUE(pumpUntil([&] { return root_->setupAssistant() == nullptr; }));
  EXPECT_EQ(container_->read(hostSetupChecksProvider.notifier())->pollingInterval(),
            HostSetupChecksNotifier::kBackgroundInterval);
}

}  // namespace
}  // namespace vessa
