#include "ui/terminal_fonts/gtk_terminal_font_engine.h"

#include <gtkmm/window.h>
#include <pango/pango.h>
#include <vte/vte.h>

#include <memory>
#include <optional>
#include <string>

#include "database/app_database.h"
#include "state/kit/pango_owned.h"
#include "state/terminal_fonts/terminal_font_registry.h"
#include "support/temp_dir.h"
#include "support/test_fonts.h"
#include "ui/gtk_test.h"
#include "ui/terminal/vte_terminal_model.h"

namespace vessa {
namespace {

// A terminal on the test display whose font names a stored family before
// the registry registers it, as the terminal screen names the chosen family
// whenever it styles the view.
class GtkTerminalFontEngineTest : public test::GtkTest {
 protected:
  void SetUp() override {
    GtkTest::SetUp();
    if (IsSkipped()) return;
    fonts_.emplace();
    database_ = std::make_shared<AppDatabase>(dir_ / AppDatabase::fileName);
    await(database_->ready());
    model_ = std::make_unique<ui::VteTerminalModel>();
    window_ = std::make_unique<Gtk::Window>();
    window_->set_default_size(640, 400);
    window_->add(model_->view());
    window_->show_all();
    ASSERT_TRUE(pumpUntil([&] { return model_->sized(); }));
  }
  void TearDown() override {
    if (window_) window_->remove();
    window_.reset();
    model_.reset();
    if (database_) run(database_->close());
    if (!fonts_) return;
    fonts_.reset();
    // Terminals of later tests must not reuse a font resolved in this
    // test's configuration.
    guint timestamp = 0;
    g_object_get(gtk_settings_get_default(), "gtk-fontconfig-timestamp", &timestamp, nullptr);
    g_object_set(gtk_settings_get_default(), "gtk-fontconfig-timestamp", timestamp + 1, nullptr);
  }

  long charWidthWith(const std::string& description) {
    const PangoFontDescriptionPtr font(pango_font_description_from_string(description.c_str()));
    vte_terminal_set_font(model_->terminal(), font.get());
    pumpUntil([] { return false; }, std::chrono::milliseconds(50));
    return vte_terminal_get_char_width(model_->terminal());
  }

  std::optional<test::ScopedFontConfiguration> fonts_;
  test::TempDir dir_;
  std::shared_ptr<AppDatabase> database_;
  std::unique_ptr<ui::VteTerminalModel> model_;
  std::unique_ptr<Gtk::Window> window_;
};

TEST_F(GtkTerminalFontEngineTest, a_running_terminal_takes_a_family_registered_after_it_set_its_font) {
  // Cells of 1.2 em where the fallback faces have about 0.6.
  test::makeTestFonts(dir_.path(), {R"({"file":"wide.ttf","family":"Registered Wide Mono","advance":1200})"});
  run(database_->upsertTerminalFontFaces({TerminalFontFacesCompanion::insert(
      "Registered Wide Mono", 400, "wide.ttf", test::readFileBytes(dir_ / "wide.ttf"), clock().now())}));
  const std::string description = "Registered Wide Mono,JetBrains Mono,monospace 13";
  const long before = charWidthWith(description);
  ASSERT_GT(before, 0);

  const auto registry = std::make_shared<TerminalFontRegistry>(dir_ / "data", dir_ / "no-symbols.ttf",
                                                               ui::gtkTerminalFontEngine());
  await(registry->ensureLoaded(database_));
  ASSERT_TRUE(registry->loadedFamilies().contains("Registered Wide Mono"));

  // The engine has the terminal set its font again: nothing else restyles it.
  EXPECT_TRUE(pumpUntil([&] { return vte_terminal_get_char_width(model_->terminal()) >= before * 18 / 10; }))
      << "before " << before << ", now " << vte_terminal_get_char_width(model_->terminal());
  EXPECT_GE(charWidthWith(description), before * 18 / 10) << "and keeps it on its next font change";
}

}  // namespace
}  // namespace vessa
