/*
 * Takes fonts from database rows, or from a symbols file, through the registry until Pango can
 * find them, and checks the private copies written on the way. The first tests use a registry
 * directly: they store faces, start a load, wait for it and compare the folder, the loaded
 * families and Pango's answers. The last ones reach the registry through providers, in a container
 * that uses the fixture's database and folders. Loads are futures that can be compared, which
 * tells a shared load from a new one.
 */
#include "state/terminal_fonts/terminal_font_registry.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "core/memory/gobject_ptr.h"
#include "state/app_core/core_providers.h"
#include "state/terminal_fonts/terminal_font_fixture.h"
#include "state/terminal_fonts/terminal_font_providers.h"
#include "support/file_helpers.h"
#include "support/log_capture.h"

namespace vessa {
namespace {

// A copy is named by the SHA-256 of its content, as 64 hex digits and ".ttf". Equal bytes thus
// give the same name, and changed bytes a new one. GLib allocates the digest text, and hex holds
// it while it is copied into the result.
std::string copyNameOf(const test::FontFileBytes& bytes) {
  const GlibString hex(g_compute_checksum_for_data(G_CHECKSUM_SHA256, bytes.data(), bytes.size()));
  return std::string(hex.get()) + ".ttf";
}

// Lists links under their own names and doesn't descend into folders. The iterator throws if the
// folder doesn't exist, so call this only after a load or a test has created it.
std::set<std::string> namesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

class TerminalFontRegistryTest : public test::TerminalFontTest {};

TEST_F(TerminalFontRegistryTest, registers_every_stored_family_once_from_private_copies) {
  auto fonts = makeFonts({R"({"file":"a.ttf","family":"Stored Alpha Mono"})",
                          R"({"file":"b.ttf","family":"Stored Beta Mono"})",
                          R"({"file":"b-bold.ttf","family":"Stored Beta Mono","weight":700})"});
  store("Stored Alpha Mono", fonts["a.ttf"]);
  store("Stored Beta Mono", fonts["b.ttf"]);
  // A second face of the same family: three rows, but two families. store gives both Beta faces
  // the same file name, so their copies can differ only through their content.
  store("Stored Beta Mono", fonts["b-bold.ttf"], 700);
  const auto registry = makeRegistry();
  // Without this the later match would prove nothing, as the family might already be installed. It
  // also makes Pango answer once before the load, so the match afterwards shows that the new font
  // is seen despite the earlier lookup.
  ASSERT_NE(resolvedFamily("Stored Alpha Mono"), "Stored Alpha Mono");

  const auto load = registry->ensureLoaded(database_);
  // The first load hasn't been awaited yet, so this call joins it instead of registering the same
  // fonts a second time.
  EXPECT_EQ(registry->ensureLoaded(database_), load) << "one load at a time";
  await(load);

  EXPECT_EQ(registry->loadedFamilies(), (std::set<std::string>{"Stored Alpha Mono", "Stored Beta Mono"}));
  EXPECT_EQ(resolvedFamily("Stored Alpha Mono"), "Stored Alpha Mono");
  EXPECT_EQ(resolvedFamily("Stored Beta Mono"), "Stored Beta Mono");
  EXPECT_EQ(registry->ensureLoaded(database_), load) << "a finished load is kept";
  EXPECT_EQ(namesIn(copiesFolder()),
            (std::set<std::string>{copyNameOf(fonts["a.ttf"]), copyNameOf(fonts["b.ttf"]),
                                   copyNameOf(fonts["b-bold.ttf"])}));
  // Only the owner may enter the folder, and only the owner may read or write the files in it.
  EXPECT_EQ(test::permissionBits(copiesFolder()), 0700u);
  for (const auto& name : namesIn(copiesFolder())) EXPECT_EQ(test::permissionBits(copiesFolder() / name), 0600u);
}

TEST_F(TerminalFontRegistryTest, a_load_prunes_stale_copies_and_leaves_other_files) {
  auto fonts = makeFonts({R"({"file":"a.ttf","family":"Prune Mono"})"});
  store("Prune Mono", fonts["a.ttf"]);
  std::filesystem::create_directories(copiesFolder());
  // As long as a digest and made of hex digits, so it looks like the name of a copy, yet it
  // belongs to no stored font.
  const std::string stale(64, 'a');
  // Three leftovers carry the digest: a .ttf, an .otf and a hidden temporary file. "notes.txt" has
  // no such name and must survive the pruning.
  for (const auto& name : {stale + ".ttf", stale + ".otf", "." + stale + ".ttf.1234.tmp", std::string("notes.txt")}) {
    std::ofstream(copiesFolder() / name) << "old";
  }
  const auto registry = makeRegistry();
  await(registry->ensureLoaded(database_));

  EXPECT_EQ(namesIn(copiesFolder()), (std::set<std::string>{copyNameOf(fonts["a.ttf"]), "notes.txt"}));
}

TEST_F(TerminalFontRegistryTest, copies_never_write_through_a_link_and_mend_a_damaged_copy) {
  auto fonts = makeFonts({R"({"file":"a.ttf","family":"Linked Mono"})", R"({"file":"b.ttf","family":"Damaged Mono"})"});
  store("Linked Mono", fonts["a.ttf"]);
  store("Damaged Mono", fonts["b.ttf"]);
  std::filesystem::create_directories(copiesFolder());
  // Opened to everyone beforehand, so the check at the end shows that a load also narrows a folder
  // that already exists.
  std::filesystem::permissions(copiesFolder(), std::filesystem::perms::all);
  const auto outside = dir_ / "outside.txt";
  std::ofstream(outside) << "not a font";
  // The link sits exactly where the copy of a.ttf belongs. Opening that path for writing would
  // follow it and overwrite outside.txt, so the link itself has to be replaced by a regular file.
  std::filesystem::create_symlink(outside, copiesFolder() / copyNameOf(fonts["a.ttf"]));
  // The right name with the wrong content: a load that trusted the name would hand fontconfig a
  // broken font.
  std::ofstream(copiesFolder() / copyNameOf(fonts["b.ttf"])) << "truncated";

  const auto registry = makeRegistry();
  await(registry->ensureLoaded(database_));

  EXPECT_EQ(test::readWholeFile(outside), "not a font");
  for (const char* file : {"a.ttf", "b.ttf"}) {
    SCOPED_TRACE(file);
    const auto copy = copiesFolder() / copyNameOf(fonts[file]);
    EXPECT_FALSE(std::filesystem::is_symlink(copy));
    EXPECT_EQ(test::readFileBytes(copy), fonts[file]);
    EXPECT_EQ(test::permissionBits(copy), 0600u);
  }
  EXPECT_EQ(test::permissionBits(copiesFolder()), 0700u) << "a wider folder is narrowed";
  EXPECT_EQ(resolvedFamily("Linked Mono"), "Linked Mono");
}

TEST_F(TerminalFontRegistryTest, a_failed_load_is_forgotten_and_the_next_one_starts_afresh) {
  auto fonts = makeFonts({R"({"file":"a.ttf","family":"Retry Mono"})"});
  store("Retry Mono", fonts["a.ttf"]);
  std::filesystem::create_directories(dataFolder());
  std::filesystem::create_directories(dir_ / "elsewhere");
  // Here the whole folder is a link, and the load must fail instead of placing its copies in the
  // target. The data folder is created first because making a link doesn't create its parent.
  std::filesystem::create_directory_symlink(dir_ / "elsewhere", copiesFolder());
  const auto registry = makeRegistry();

  const auto failed = registry->ensureLoaded(database_);
  EXPECT_NE(failureOf(failed), nullptr);
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "elsewhere")) << "nothing written through the link";
  EXPECT_FALSE(registry->loadedFamilies().contains("Retry Mono"));

  // Removes the link and not the folder it points to. With the obstacle gone, the same registry
  // can succeed, provided it didn't keep the failed future.
  std::filesystem::remove(copiesFolder());
  const auto again = registry->ensureLoaded(database_);
  EXPECT_NE(again, failed);
  await(again);
  EXPECT_TRUE(registry->loadedFamilies().contains("Retry Mono"));
}

TEST_F(TerminalFontRegistryTest, a_forced_registration_waits_for_the_pending_one_and_adds_new_faces) {
  auto fonts = makeFonts({R"({"file":"regular.ttf","family":"Forced Mono"})",
                          R"({"file":"bold.ttf","family":"Forced Mono","weight":700,"advance":900})"});
  const auto registry = makeRegistry();
  // Builds faces by hand, since loadFamily takes them as arguments and nothing needs to be stored
  // in the database.
  const auto face = [this](const test::FontFileBytes& bytes, std::int64_t weight) {
    return TerminalFontFace{0, "Forced Mono", weight, false, "f.ttf", bytes, clock().now()};
  };

  // Not awaited, so the registration is still pending when the next two calls arrive.
  const auto first = registry->loadFamily("Forced Mono", {face(fonts["regular.ttf"], 400)}, false);
  // The face list is empty because an unforced call only joins what is already under way.
  EXPECT_EQ(registry->loadFamily("Forced Mono", {}, false), first) << "the pending registration";
  const auto forced =
      registry->loadFamily("Forced Mono", {face(fonts["regular.ttf"], 400), face(fonts["bold.ttf"], 700)}, true);
  EXPECT_NE(forced, first);
  // Only the forced registration is awaited. That the first is complete afterwards shows that the
  // two ran in order and not side by side.
  await(forced);
  EXPECT_TRUE(first.isCompleted()) << "the forced one ran after it";
  EXPECT_TRUE(registry->loadFamily("Forced Mono", {}, false).isCompleted()) << "loaded: nothing to do";
  // The regular face was passed twice but has one content and so one copy; the bold one is the
  // second.
  EXPECT_EQ(namesIn(copiesFolder()).size(), 2u);

  EXPECT_EQ(pango_font_description_get_weight(resolvedFont("Forced Mono Bold 13px").get()), PANGO_WEIGHT_BOLD)
      << "the bold face, a file of its own, is reached";
}

TEST_F(TerminalFontRegistryTest, the_symbols_font_loads_once_and_a_missing_one_is_logged_once) {
  // Must be the first makeFonts call of the test: the counter starts at 0, and the "shipped" case
  // relies on the font lying in "made0".
  auto fonts = makeFonts({R"({"file":"symbols.ttf","family":"Symbols Nerd Font Mono"})"});
  const struct {
    const char* what;
    std::filesystem::path file;
    bool loaded;
  } cases[] = {
      {"shipped", dir_ / "made0" / "symbols.ttf", true},
      {"missing", dir_ / "assets" / "SymbolsNerdFontMono-Regular.ttf", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new capture for each case, so that lines logged in one aren't counted in the other.
    test::LogCapture log;
    const auto registry = makeRegistry(c.file);
    const auto load = registry->ensureNerdSymbolsLoaded();
    // Completes in both cases: a missing symbols font is logged and is no failure of the load. The
    // same future is then returned again, so the message isn't repeated on every call.
    await(load);
    EXPECT_EQ(registry->ensureNerdSymbolsLoaded(), load) << "no second load, no retry";
    runUntilIdle();
    EXPECT_EQ(registry->loadedFamilies().contains("Symbols Nerd Font Mono"), c.loaded);
    const auto lines = log.linesContaining("Failed to load Nerd Font symbols: ");
    // An assertion that ends the test, because lines[0] is read below when the font is missing.
    ASSERT_EQ(lines.size(), c.loaded ? 0u : 1u);
    if (!c.loaded) {
      EXPECT_NE(lines[0].find(c.file.string()), std::string::npos) << lines[0];
    }
  }
}

class TerminalFontProvidersTest : public test::TerminalFontTest {
 protected:
  // Call it from a test body, since database_ is set only in SetUp. With dataFolder() as the
  // application support root, the registry made by the providers writes its copies where
  // copiesFolder() looks, and home stays inside the temporary folder.
  std::unique_ptr<ProviderContainer> makeContainer() {
    PathRoots roots;
    roots.applicationSupport = dataFolder();
    roots.home = dir_.path();
    return std::make_unique<ProviderContainer>(std::vector<ProviderOverride>{
        pathProviderProvider.overrideWithValue(std::make_shared<const PathProvider>(PathProvider::withRoots(roots))),
        databaseProvider.overrideWithValue(database_)});
  }
};

TEST_F(TerminalFontProvidersTest, ready_once_stored_families_and_the_symbols_font_are_done) {
  auto fonts = makeFonts({R"({"file":"a.ttf","family":"Ready Mono"})"});
  store("Ready Mono", fonts["a.ttf"]);
  const auto container = makeContainer();

  // Ready becomes true although no symbols font is found, so its absence doesn't hold up the
  // stored families.
  EXPECT_TRUE(await(container->read(terminalFontsReadyProvider.future())));
  const auto registry = container->read(terminalFontRegistryProvider);
  EXPECT_EQ(registry->loadedFamilies(), (std::set<std::string>{"Ready Mono"})) << "no symbols font shipped here";
  // The summary gives the family, its number of faces and their size in bytes, here one face with
  // the length of a.ttf.
  EXPECT_EQ(await(container->read(terminalFontFamiliesProvider.future())),
            (std::vector<TerminalFontFamilySummary>{
                {"Ready Mono", 1, static_cast<std::int64_t>(fonts["a.ttf"].size())}}));
}

TEST_F(TerminalFontProvidersTest, a_failed_load_of_the_families_leaves_ready_in_error) {
  auto fonts = makeFonts({R"({"file":"a.ttf","family":"Unready Mono"})"});
  store("Unready Mono", fonts["a.ttf"]);
  std::filesystem::create_directories(dataFolder());
  // The target was never created, so the link dangles. A check that follows links would report
  // that nothing is there, yet the load has to fail all the same.
  std::filesystem::create_symlink(dir_ / "elsewhere", copiesFolder());
  const auto container = makeContainer();

  EXPECT_NE(failureOf(container->read(terminalFontsReadyProvider.future())), nullptr);
  // Lets the loop finish its pending work before the provider's own state is read, which must show
  // the error as the future did.
  runUntilIdle();
  EXPECT_TRUE(container->read(terminalFontsReadyProvider).hasError());
}

}  // namespace
}  // namespace vessa
