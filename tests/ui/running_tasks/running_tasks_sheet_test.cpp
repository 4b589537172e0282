/*
 * Opens the running tasks sheet over a made-up projection with one sub-agent and one background
 * task, then checks its texts, its row buttons and its painted look. The fixture keeps a provider
 * container and a window with an overlay; a test spawns the sheet's task and then takes the panel
 * through panel(), which waits for it to show. One test presses a row and reads which block came
 * back, the other compares pixels with a stored image.
 */
#include "ui/running_tasks/running_tasks_sheet.h"

#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/pinned_fonts.h"
#include "test_paths.h"
#include "ui/gtk_test.h"
#include "ui/sheet_window.h"

namespace vessa {
namespace {

AppTheme lightTheme() {
  auto theme = AppTheme::light(0xFF4682B4);
  // Named outright, so the golden does not depend on the system's default font.
  theme.fontFamily = "DejaVu Sans";
  return theme;
}

bool labelShown(Gtk::Widget* root, const std::string& text) {
  for (auto* label : test::descendants<Gtk::Label>(root)) {
    if (label->get_text() == text) return true;
  }
  return false;
}

// A sub-agent "a1" and a background task "b1" running `command`.
LiveToolsProjection oneOfEach(const std::string& command) {
  // The ids end up in the names of the rows' buttons, as in running-task-open-a1 and
  // running-task-stop-b1.
  auto subagent = std::make_shared<ToolCallBlock>("a1", std::nullopt, "Task", ToolKind::subagent, "Review the diff");
  subagent->agentId = "agent-1";
  auto task = std::make_shared<ToolCallBlock>("b1", std::nullopt, "Bash", ToolKind::shell, command);
  task->backgroundOutputFile = "/tmp/tasks/b1.output";
  LiveToolsProjection projection;
  projection.agentTools = {subagent};
  projection.backgroundTools = {task};
  return projection;
}

class RunningTasksSheetTest : public test::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    if (IsSkipped()) return;
    container_.emplace(std::vector<ProviderOverride>{});
    sheets_.emplace(*container_, lightTheme, 700, 800);
    ASSERT_TRUE(pumpUntil([&] { return sheets_->window().get_mapped(); }));
  }
  void TearDown() override {
    // Closing the routes and running idle work lets an open sheet finish before the window and the
    // container it uses go.
    if (sheets_) sheets_->overlay().closeAll();
    runUntilIdle();
    sheets_.reset();
    container_.reset();
    GtkTest::TearDown();
  }
  Gtk::Widget* panel() { return sheets_->shownPanel([&](auto done) { return pumpUntil(done); }); }

  std::optional<ProviderContainer> container_;
  std::optional<test::SheetWindow> sheets_;
};

TEST_F(RunningTasksSheetTest, lists_sub_agents_and_background_tasks_each_with_its_action) {
  const auto projection = oneOfEach("sleep 600");
  std::vector<std::string> opened;
  // The sheet stays open while the test goes on, so its task is spawned, not awaited; the callback
  // notes which block was opened.
  spawn(ui::showRunningTasksSheet(sheets_->context(), nullptr, "box", projection,
                                  [&](const ToolCallBlock& block) { opened.push_back(block.id); }));
  auto* shown = panel();
  ASSERT_NE(shown, nullptr);
  for (const char* text : {"Subagents and running tasks", "Subagents", "Background tasks", "Review the diff", "sleep 600"}) {
    EXPECT_TRUE(labelShown(shown, text)) << text;
  }
  EXPECT_NE(test::namedWidget(shown, "running-task-stop-b1"), nullptr);
  auto* open = dynamic_cast<Gtk::Button*>(test::namedWidget(shown, "running-task-open-a1"));
  ASSERT_NE(open, nullptr);
  open->clicked();
  EXPECT_TRUE(pumpUntil([&] { return !opened.empty(); }));
  EXPECT_EQ(opened, std::vector<std::string>{"a1"}) << "a sub-agent row opens that sub-agent";
}

// A suite of its own, which runs in a process of its own: after another
// test's display has closed, GTK 3 fails to paint some buttons in that process.
class RunningTasksSheetGoldenTest : public RunningTasksSheetTest {};

TEST_F(RunningTasksSheetGoldenTest, the_sheet_paints_as_its_golden) {
  // Before the sheet is built, since its text is measured with whatever fonts are there.
  ASSERT_TRUE(test::pinTestFonts());
  const auto projection = oneOfEach("npm run dev");
  spawn(ui::showRunningTasksSheet(sheets_->context(), nullptr, "box", projection, [](const ToolCallBlock&) {}));
  ASSERT_NE(panel(), nullptr);
  // Two seconds let what moves as the sheet opens come to rest before the comparison.
  advance(std::chrono::seconds(2));
  ASSERT_TRUE(test::paintFrames(sheets_->window(), [&](auto done) { return pumpUntil(done); }));
  EXPECT_TRUE(test::widgetMatchesGolden(*sheets_->overlay().topPanel(),
                                        VESSA_TESTS_DIR + "/ui/running_tasks/goldens/running_tasks_sheet.png"));
}

}  // namespace
}  // namespace vessa
