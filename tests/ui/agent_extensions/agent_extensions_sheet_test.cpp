/*
 * Opens the agent extensions sheet from the operation bar's button and checks what it shows when
 * the host commands really run, against a temporary home. `write` fills that home, one override
 * runs the probe command there and parses its output, and the other does the same for the detail
 * of a single item, so commands, parsers and widgets are tested together. The tests write their
 * files before they open the sheet, since one scan serves all its tabs. Overrides and tests share
 * `host_`, where a test can cut the connection or count the scans.
 */
#include "ui/agent_extensions/agent_extensions_sheet.h"

#include <gtkmm/label.h>

#include "domain/agent_extensions/agent_extensions_probe.h"
#include "l10n/gen/app_localizations.h"
#include "state/agent_extensions/agent_extensions.h"
#include "support/golden_image.h"
#include "support/host_script_harness.h"
#include "support/pinned_fonts.h"
#include "support/temp_dir.h"
#include "test_paths.h"
#include "ui/frame_bars/razu_focus_button.h"
#include "ui/frame_bars/terminal_op_bar.h"
#include "ui/kit/action_button.h"
#include "ui/kit/bars/flow3_tab_bar.h"
#include "ui/kit/bars/flow3_tab_item.h"
#include "../frame/frame_overlay_fixture.h"
#include "support/english_texts.h"

namespace vessa {
namespace {

const ProjectEntry demo{.project = {.id = "p-demo", .name = "demo", .hostId = "box", .path = "/w/demo"}};

// Scans and reads on a fake host home with the real host scripts, as the
// host's shell would run them; `connected` false stands for a host without
// a live connection.
struct ScriptHost {
  // Declared ahead of `host`, which is built from its path: members are initialised in the order
  // of their declaration.
  test::TempDir dir;
  test::FakeAgentHost host{dir.path(), test::defaultHostToolsWith({"basename", "readlink", "python3"})};
  bool connected = true;
  // Counts only the builds that got as far as the host; one without a connection returns before
  // it.
  int scans = 0;
};

class ScriptHostScan : public AgentExtensionsNotifier {
 public:
  // The base is initialised before the members, so it has read `key` by the time that is moved
  // into `key_`.
  ScriptHostScan(AgentExtensionsKey key, ScriptHost* host) : AgentExtensionsNotifier(key), key_(std::move(key)), host_(host) {}
  Task<std::optional<AgentExtensionInventory>> build() override {
    // No value at all stands for a host that cannot be asked, which differs from an inventory with
    // nothing in it: the sheet has a separate text for each.
    if (!host_->connected) co_return std::nullopt;
    ++host_->scans;
    // One list of sources builds the command and guides the parser, so the output is read against
    // the same sources that produced it.
    const auto sources = agentExtensionSources(key_.second);
    co_return parseAgentExtensionsProbe(host_->host.run(test::HostShell::dash, agentExtensionsProbeCommand(sources)).output,
                                        sources);
  }

 private:
  AgentExtensionsKey key_;
  ScriptHost* host_;
};

// The item is taken by value because this is a coroutine: the copy lives in its frame, whereas a
// reference into the provider's key might not last as long as the task.
Task<std::optional<AgentExtensionDetail>> readOnScriptHost(ScriptHost* host, AgentExtensionItem item) {
  if (!host->connected) co_return std::nullopt;
  co_return parseAgentExtensionDetail(host->host.run(test::HostShell::dash, agentExtensionDetailCommand(item)).output);
}

class AgentExtensionsSheetTest : public test::FrameOverlayFixture {
 protected:
  // Both overrides reach the fixture's own `host_`, so setting `connected` in a test takes effect
  // in the scan and in the detail read alike.
  std::vector<ProviderOverride> extraOverrides() override {
    return {agentExtensionsProvider.overrideWith([this](const AgentExtensionsKey& key) {
              return std::make_shared<ScriptHostScan>(key, &host_);
            }),
            agentExtensionDetailProvider.overrideWith(
                [this](Ref, const AgentExtensionDetailKey& key) { return readOnScriptHost(&host_, key.second); })};
  }
  void TearDown() override {
    // The bar was built over `*context_`, which belongs to the base fixture, so its window goes
    // before the base is torn down.
    barWindow_.reset();
    FrameOverlayFixture::TearDown();
  }

  void write(const std::string& relative, const std::string& content) { host_.host.writeFile(relative, content, 1700000000); }

  // The frame's operation bar for the demo project, wired as the frame wires it.
  void openFromTheButton() {
    auto* focus = Gtk::make_managed<ui::RazuFocusButton>(*test::english, context_->theme, ui::RazuFocusActions{});
    auto* bar = Gtk::make_managed<ui::TerminalOpBarButtons>(*context_, *focus);
    // The bar sits in a window of its own while the sheet opens on the fixture's overlay; this
    // callback is the only link between the two.
    bar->operations().showAgentExtensionsSheet = [this](std::string hostId, std::string projectPath) {
      spawn(ui::showAgentExtensionsSheet(*context_, std::move(hostId), std::move(projectPath)), "extensions sheet");
    };
    bar->setFrameState({.entry = demo});
    barWindow_ = std::make_unique<Gtk::Window>();
    barWindow_->add(*bar);
    barWindow_->show_all();
    bar->button("agent-extensions-entry")->clicked();
    ASSERT_TRUE(panelShown());
  }
  // Looks up the panel anew on each call. `at(0)` throws when the top route holds no such panel,
  // so this is for use only while the sheet is open.
  ui::AgentExtensionsPanel& panel() { return *descendants<ui::AgentExtensionsPanel>(overlay_->topPanel()).at(0); }
  bool saysSoon(const std::string& text) {
    return pumpUntil([&] { return says(text); });
  }
  // Searches inside each text, so a scrap of a secret within a longer line is found as well.
  bool anyTextHolds(const std::string& part) {
    for (const auto& text : texts()) {
      if (text.find(part) != std::string::npos) return true;
    }
    return false;
  }

  ScriptHost host_;
  std::unique_ptr<Gtk::Window> barWindow_;
};

TEST_F(AgentExtensionsSheetTest, the_button_lists_the_skills_and_an_item_shows_its_body_redacted) {
  // Three things to hide: the assignment, the indented line that follows it, and an address within
  // a sentence. The first two turn into "[redacted]" as whole lines, while the address alone is
  // replaced and "See" stays.
  write(".agents/skills/alpha/SKILL.md", "# Alpha\nAPI_TOKEN=sekrit-value\n  sekrit-more\nSee https://sekrit.example/x\n");
  openFromTheButton();
  ASSERT_TRUE(saysSoon("alpha"));
  EXPECT_TRUE(says("~/.agents/skills/alpha"));
  for (const char* brand : {"Claude", "Z.ai", "Codex", "DeepSeek", "Grok", "Antigravity", "Gemini", "Pi", "OMP"}) {
    EXPECT_TRUE(says(brand)) << brand;
  }

  ASSERT_TRUE(press("alpha"));
  ASSERT_TRUE(saysSoon("# Alpha\n[redacted]\n[redacted]\nSee [URL redacted]\n"));
  EXPECT_TRUE(says("Files"));
  EXPECT_TRUE(says("SKILL.md"));
  EXPECT_FALSE(anyTextHolds("sekrit"));

  press(std::string(test::english->commonCopyPath()));
  ASSERT_TRUE(pumpUntil([&] { return bar() != nullptr; }));

  // The first Escape goes back from the item to the list, still on the same route; the second
  // finds no open item and closes the sheet.
  sendKey(*window_, GDK_KEY_Escape);
  ASSERT_TRUE(saysSoon("alpha"));
  EXPECT_FALSE(panel().state().openItem());
  EXPECT_EQ(overlay_->routeCount(), 1) << "the first back closes the item only";
  sendKey(*window_, GDK_KEY_Escape);
  EXPECT_TRUE(closed());
}

// Tab 2 lists the MCP server "fs" from `.claude.json`, and tab 1 has nothing to list, since
// neither file belongs there. Both changes are made from the inventory already read, so the scan
// count stays at 1.
TEST_F(AgentExtensionsSheetTest, each_tab_shows_its_kind_and_a_new_tab_closes_the_open_item) {
  write(".agents/skills/alpha/SKILL.md", "# Alpha\n");
  write(".claude.json", R"({"mcpServers":{"fs":{"command":"npx"}}})");
  openFromTheButton();
  ASSERT_TRUE(saysSoon("alpha"));
  ASSERT_TRUE(press("alpha"));
  ASSERT_TRUE(pumpUntil([&] { return says("# Alpha\n"); }));

  // Changed while the detail of "alpha" is still open, which is what puts the closing of the item
  // to the test.
  panel().tabBar().tab(2).clicked();
  ASSERT_TRUE(saysSoon("fs"));
  EXPECT_FALSE(panel().state().openItem());
  EXPECT_TRUE(says(std::string(test::english->extensionsPiNoMcp())));
  EXPECT_FALSE(says("alpha"));

  panel().tabBar().tab(1).clicked();
  ASSERT_TRUE(saysSoon(std::string(test::english->extensionsEmpty())));
  EXPECT_EQ(host_.scans, 1);
}

TEST_F(AgentExtensionsSheetTest, rows_show_name_detail_path_and_chips) {
  ASSERT_TRUE(test::pinTestFonts());
  // Sized to land exactly on the expected text: 11 + 1, then 2025 + 1, then 10 make 2048 bytes,
  // which is 2.0 KB, and 1 + 1 + 10 newlines make 12 lines.
  write(".codex/AGENTS.md", std::string(11, 'x') + "\n" + std::string(2048 - 23, 'y') + "\n" + std::string(10, '\n'));
  write(".claude/CLAUDE.md", "Be brief.\n");
  openFromTheButton();
  panel().tabBar().tab(1).clicked();
  ASSERT_TRUE(saysSoon("12 lines \u00b7 2.0 KB"));
  auto& shown = panel();
  ASSERT_TRUE(pumpUntil([&] { return shown.get_allocated_height() > 100; }));
  // The condition is never true, so this simply lets 300 ms pass on the loop, for whatever still
  // moves after the tab change to come to rest before the picture is taken.
  pumpUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_TRUE(test::matchesGolden(VESSA_TESTS_DIR + "/ui/agent_extensions/goldens/memory_rows.png",
                                  shown.get_allocated_width(), shown.get_allocated_height(),
                                  [&](cairo_t* cr) { gtk_widget_draw(GTK_WIDGET(shown.gobj()), cr); }, 8));
}

TEST_F(AgentExtensionsSheetTest, a_host_without_a_connection_says_so) {
  // Has to come before the sheet opens, as the scan looks at the flag when it is built.
  host_.connected = false;
  openFromTheButton();
  EXPECT_TRUE(saysSoon(std::string(test::english->extensionsNotConnected())));
  EXPECT_EQ(host_.scans, 0);
}

}  // namespace
}  // namespace vessa
