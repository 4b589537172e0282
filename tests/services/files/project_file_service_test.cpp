/*
 * Runs the project file service's listing, create and preview commands as real scripts on a host
 * and checks both the results and what is left on disk. Each case builds its files in a home
 * folder of its own, sends the request through the fixture's handle and compares the answer. Shims
 * in that home replace single host tools to bring about a race or another system's behaviour.
 * Checks that depend on file modes come after root is dropped, which swaps the handle for the rest
 * of the test. The suites at the end choose the routes: listings, creation and large previews run
 * locally and over sshd, the other previews only locally.
 */
#include "services/files/project_file_service.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/io/shell_quote.h"
#include "services/local_host/local_pty_connector.h"
#include "services/ssh/ssh_handle.h"
#include "support/file_helpers.h"
#include "support/host_script_harness.h"
#include "services/files/preview_host_fixture.h"
#include "support/intercepting_link.h"
#include "support/local_agent_home.h"
#include "support/loop_test.h"
#include "support/sshd_session.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;
using test::FilePreviewOnHostTest;
using test::ProjectDirectoryOnHostTest;
using test::Route;

// Later than any birth time the files get, so their set times decide freshness.
constexpr long long kFuture = 4'000'000'000;

TEST_P(ProjectDirectoryOnHostTest, keeps_the_freshest_up_to_the_limit) {
  // Asking for the folder twice is harmless, as creating one that exists changes nothing. An empty
  // folder is a plain result with no entries, not a failure.
  EXPECT_EQ(list(folder("empty").string()), (ProjectDirectoryListing{folder("empty").string(), {}, false}));

  const auto five = folder("five");
  // 500 files fill the default limit exactly, and a count equal to the limit must not be reported
  // as having more.
  for (int i = 0; i < 500; ++i) touch(five / ("f" + std::to_string(i)), kFuture + i);
  const auto all = list(five.string());
  EXPECT_EQ(all.entries.size(), 500u);
  EXPECT_FALSE(all.hasMore);

  const auto many = folder("many");
  // File i is dated kFuture + i, so f0 is the oldest. With room for 1000 of the 1100, f100 to
  // f1099 stay.
  for (int i = 0; i < 1100; ++i) touch(many / ("f" + std::to_string(i)), kFuture + i);
  const auto grown = list(many.string(), false, 2 * kDefaultProjectDirectoryLimit);
  EXPECT_TRUE(grown.hasMore);
  ASSERT_EQ(grown.entries.size(), 1000u);
  // The oldest entry is looked up by its time, so the test doesn't depend on the order in which
  // entries arrive.
  const auto oldest = std::min_element(grown.entries.begin(), grown.entries.end(), [](const auto& a, const auto& b) {
    return a.modifiedAt < b.modifiedAt;
  });
  EXPECT_EQ(oldest->name, "f100") << "the 100 oldest are left out";
  EXPECT_EQ(oldest->path, (many / "f100").string());
  EXPECT_EQ(oldest->modifiedAt, Instant::fromSecondsSinceEpoch(kFuture + 100));
}

TEST_P(ProjectDirectoryOnHostTest, names_arrive_as_they_are_and_run_nothing) {
  // The folder's own name holds a substitution too, so the path sent to the host is tested as well
  // as the names that come back.
  const auto odd = folder("odd $(touch ran)");
  for (const char* name : {" inner  and outer ", "$(touch ran)", "it's \"quoted\"", "line\nbreak", ".env", "`touch ran`"}) {
    touch(odd / name, kFuture);
  }
  // The fixture sorts names by byte, which puts the blank before the dollar sign and the backtick
  // before the letters. The name with a line break is in neither expected list: it is left out
  // even when hidden entries are asked for.
  EXPECT_EQ(names(list(odd.string())),
            (std::vector<std::string>{" inner  and outer ", "$(touch ran)", "`touch ran`", "it's \"quoted\""}));
  const auto hidden = list(odd.string(), true);
  EXPECT_EQ(names(hidden), (std::vector<std::string>{" inner  and outer ", "$(touch ran)", ".env", "`touch ran`",
                                                      "it's \"quoted\""}));
  EXPECT_TRUE(find(hidden, ".env")->hidden);
  EXPECT_FALSE(find(hidden, "$(touch ran)")->hidden);
  // Had a name been run as a command, touch would have left its file in the shell's working
  // directory, so both the home and the listed folder are checked.
  EXPECT_FALSE(fs::exists(home_ / "ran"));
  EXPECT_FALSE(fs::exists(odd / "ran"));
}

TEST_P(ProjectDirectoryOnHostTest, the_root_and_the_home_join_their_names_once) {
  touch(home_ / "note", kFuture);
  const auto home = list("~");
  // The tilde comes back unexpanded, and the paths of the entries build on it in the same form.
  EXPECT_EQ(home.path, "~");
  ASSERT_NE(find(home, "note"), nullptr);
  EXPECT_EQ(find(home, "note")->path, "~/note");
  // The root already ends in a slash, so plain joining would give //usr.
  const auto root = list("/");
  ASSERT_NE(find(root, "usr"), nullptr);
  EXPECT_EQ(find(root, "usr")->path, "/usr");
  EXPECT_EQ(find(root, "usr")->kind, ProjectFileKind::dir);
}

TEST_P(ProjectDirectoryOnHostTest, kinds_links_and_entries_gone_before_they_were_emitted) {
  const auto mixed = folder("mixed");
  folder("mixed/sub");
  touch(mixed / "doomed", kFuture);
  touch(mixed / "plain", kFuture);
  fs::create_directory_symlink(mixed / "sub", mixed / "to-sub");
  // The target is never created. Such a link must still be listed, as a symlink that can't be
  // read.
  fs::create_symlink(mixed / "nowhere", mixed / "dangling");
  // Removes an entry once the stat batch has been read in full, before the
  // entries are emitted.
  shim("sort", "out=$(" + test::findHostTool("sort").string() + " \"$@\")\nrm -f " +
                   shellQuote((mixed / "doomed").string()) + "\nprintf '%s\\n' \"$out\"\n");
  // The shim's sort takes in all its input, doomed included, before it deletes that file, so the
  // name comes out with nothing behind it. It must drop out without failing the other entries.
  const auto listing = list(mixed.string());
  EXPECT_EQ(names(listing), (std::vector<std::string>{"dangling", "plain", "sub", "to-sub"}));
  // A link keeps its own kind even when it leads to a folder.
  EXPECT_EQ(find(listing, "to-sub")->kind, ProjectFileKind::symlink);
  EXPECT_EQ(find(listing, "dangling")->kind, ProjectFileKind::symlink);
  EXPECT_FALSE(find(listing, "dangling")->readable);
  EXPECT_EQ(find(listing, "sub")->kind, ProjectFileKind::dir);
  EXPECT_EQ(find(listing, "plain")->kind, ProjectFileKind::file);
  // The fixture's touch writes a single byte.
  EXPECT_EQ(find(listing, "plain")->size, 1);
}

// The shim turns BSD format letters into GNU ones and hands over to the host's stat. The order of
// its replacements matters: %a becomes %X before %Lp becomes %a, otherwise the mode would be
// turned into the access time.
TEST_P(ProjectDirectoryOnHostTest, a_bsd_stat_gives_the_same_listing) {
  const auto mixed = folder("mixed");
  folder("mixed/sub");
  touch(mixed / "a file", kFuture);
  fs::create_symlink(mixed / "a file", mixed / "link");
  // Taken before the shim is installed, since every later listing finds the shim first.
  const auto gnu = list(mixed.string());
  // Makes sure that the comparison below is not between two empty listings.
  ASSERT_EQ(gnu.entries.size(), 3u);
  // BSD's stat: -f takes the format, -c is no option.
  shim("stat",
       "[ \"$1\" = -f ] || { echo \"stat: illegal option -- ${1#-}\" >&2; exit 1; }\n"
       "format=$2; shift 2\n"
       ": > \"$HOME/bsd-stat-ran\"\n"
       "gnu=$(printf '%s' \"$format\" | sed -e 's/%z/%s/g' -e 's/%m/%Y/g' -e 's/%a/%X/g' -e 's/%B/%W/g' "
       "-e 's/%Lp/%a/g' -e 's/%N/%n/g')\n"
       "exec " + test::findHostTool("stat").string() + " -c \"$gnu\" \"$@\"\n");
  // The first listing reads the folder, which may move its entries' access
  // times before the second one reads them.
  const auto withoutAccess = [](ProjectDirectoryListing listing) {
    for (auto& entry : listing.entries) entry.accessedAt.reset();
    return listing;
  };
  EXPECT_EQ(withoutAccess(list(mixed.string())), withoutAccess(gnu));
  // The marker is written only by the shim's -f branch. Without it, equal listings could also mean
  // that the script had never used the shim.
  EXPECT_TRUE(fs::exists(home_ / "bsd-stat-ran"));
}

TEST_P(ProjectDirectoryOnHostTest, refusals_name_the_folder) {
  const auto missing = (home_ / "gone").string();
  const auto failure = failureOf(ProjectFileService::listDirectory(handle_, missing, false));
  const auto* refused = errorAs<ProjectDirectoryException>(failure);
  ASSERT_NE(refused, nullptr) << describeError(failure);
  EXPECT_EQ(refused->errorKind(), ProjectDirectoryErrorKind::cd);
  EXPECT_EQ(refused->path(), missing);

  const auto locked = folder("locked");
  const auto open = folder("open");
  touch(open / "secret", kFuture);
  // Mode 0311 lets the folder be entered but not read, so the change of directory succeeds and the
  // refusal comes from the reading. That tells denied apart from the cd failure above.
  fs::permissions(locked, fs::perms(0311));
  // A file without any permission bits is still listed, because its name belongs to the folder;
  // only its readable flag is off.
  fs::permissions(open / "secret", fs::perms::none);
  // Root reads past these modes, so the checks below mean nothing until it is dropped. The missing
  // folder needs no modes and has been checked by now even where the test skips here.
  if (!dropRoot()) GTEST_SKIP() << "needs setpriv to drop root";
  const auto denied = failureOf(ProjectFileService::listDirectory(handle_, locked.string(), false));
  ASSERT_NE(errorAs<ProjectDirectoryException>(denied), nullptr) << describeError(denied);
  EXPECT_EQ(errorAs<ProjectDirectoryException>(denied)->errorKind(), ProjectDirectoryErrorKind::denied);
  const auto listing = list(open.string());
  ASSERT_NE(find(listing, "secret"), nullptr);
  EXPECT_FALSE(find(listing, "secret")->readable);
}

TEST_P(ProjectDirectoryOnHostTest, creates_only_what_is_not_there) {
  const auto work = folder("work");
  folder("work/taken");
  struct Case {
    const char* name;
    CreateFileResult file;
    CreateDirectoryResult directory;
  };
  // The wrapper counts commands on their way to the real handle, which shows whether a name was
  // refused before anything was sent.
  auto counted = std::make_shared<test::InterceptingHandle>(handle_);
  int commands = 0;
  counted->beforeRun = [&](const std::string&) { ++commands; };
  // The blanks around the two dots show that a name is trimmed before it is judged; compared as
  // given, it would not equal the parent folder's name.
  for (const Case& c : {Case{"", CreateFileResult::invalidName, CreateDirectoryResult::invalidName},
                        Case{".", CreateFileResult::invalidName, CreateDirectoryResult::invalidName},
                        Case{" .. ", CreateFileResult::invalidName, CreateDirectoryResult::invalidName},
                        Case{"a/b", CreateFileResult::invalidName, CreateDirectoryResult::invalidName}}) {
    EXPECT_EQ(run(ProjectFileService::createFile(counted, c.name, work.string())), c.file) << c.name;
    EXPECT_EQ(run(ProjectFileService::createDirectory(counted, c.name, work.string())), c.directory) << c.name;
  }
  EXPECT_EQ(commands, 0) << "a refused name never reaches the host";

  // The same trimming applies to a name that is accepted: the file is made without the outer
  // blanks.
  EXPECT_EQ(run(ProjectFileService::createFile(handle_, " notes.md ", work.string())), CreateFileResult::created);
  EXPECT_TRUE(fs::is_regular_file(work / "notes.md"));
  EXPECT_FALSE(fs::exists(work / " notes.md "));
  // The parent's tilde is expanded while the name beside it stays literal, so quoting the joined
  // path as a whole would not do.
  EXPECT_EQ(run(ProjectFileService::createDirectory(handle_, "$(touch ran)", "~/work")), CreateDirectoryResult::created);
  EXPECT_TRUE(fs::is_directory(work / "$(touch ran)"));
  EXPECT_FALSE(fs::exists(home_ / "ran"));

  std::ofstream(work / "kept") << "content";
  // A check that follows links would find nothing here, and a plain write would then create the
  // target outside the folder.
  fs::create_symlink(home_ / "outside", work / "dangling");
  // Whatever holds the name blocks it, whichever kind is asked for: a folder blocks a file, and
  // below a file blocks a folder.
  EXPECT_EQ(run(ProjectFileService::createFile(handle_, "taken", work.string())), CreateFileResult::exists);
  EXPECT_EQ(run(ProjectFileService::createFile(handle_, "kept", work.string())), CreateFileResult::exists);
  EXPECT_EQ(run(ProjectFileService::createDirectory(handle_, "kept", work.string())), CreateDirectoryResult::exists);
  EXPECT_EQ(run(ProjectFileService::createFile(handle_, "dangling", work.string())), CreateFileResult::exists);
  // Opening the existing file for writing would have emptied it even if the call then reported
  // that it exists.
  EXPECT_EQ(test::readWholeFile(work / "kept"), "content");
  EXPECT_FALSE(fs::exists(home_ / "outside")) << "nothing is made through a link";

  const auto readOnly = folder("read-only");
  // Mode 0555 allows listing and entering but no new entries, so the expected answer is denied and
  // not exists.
  fs::permissions(readOnly, fs::perms(0555));
  if (!dropRoot()) GTEST_SKIP() << "needs setpriv to drop root";
  EXPECT_EQ(run(ProjectFileService::createFile(handle_, "new.txt", readOnly.string())), CreateFileResult::denied);
  EXPECT_EQ(run(ProjectFileService::createDirectory(handle_, "new", readOnly.string())), CreateDirectoryResult::denied);
  EXPECT_TRUE(fs::is_empty(readOnly));
}

// Previews read by the real script, with this computer's file, head and
// openssl, through the same two routes.
class LargeFilePreviewTest : public FilePreviewOnHostTest {};

// The length is given because the bytes hold NULs; without it the string would end after the
// 8-byte signature. The 24 bytes run up to the end of the image's width and height, both 16.
const std::string kPngHead = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0", 24);

// What the progressive preview asks for: 64 KiB heads of text.
constexpr std::int64_t kProgressiveHead = 65536;

TEST_P(LargeFilePreviewTest, text_sends_its_head_and_an_image_up_to_64_mib_is_fetched_whole) {
  // Every line carries its own offset, so a head taken from the wrong place could not match.
  std::string log;
  while (log.size() < 2097152) log += "12:00:01 worker " + std::to_string(log.size()) + " finished a step\n";
  // The text is cut at 65536 bytes, yet the size reported is that of the whole file, a little over
  // 2 MiB.
  const auto text = preview("build.log", log, kProgressiveHead, kProgressiveHead);
  EXPECT_EQ(text.kind, FilePreviewKind::text);
  EXPECT_TRUE(text.truncated);
  EXPECT_EQ(text.size, std::int64_t(log.size()));
  // The log is plain ASCII, so the decoded text and the raw bytes are equal here. They differ once
  // a character is cut or the encoding is another one.
  EXPECT_EQ(text.text, log.substr(0, 65536));
  EXPECT_EQ(text.textBytes, log.substr(0, 65536));

  std::string png = kPngHead;
  // The filler varies from byte to byte, so a lost or shifted piece of the 2 MiB shows in the
  // comparison.
  for (std::size_t i = 0; png.size() < 2097152; ++i) png += static_cast<char>((i * 2654435761u) >> 13);
  // No text head is passed. Comparing the whole struct also checks that the members not named,
  // such as the text and the truncated flag, keep their defaults.
  const auto image = preview("shot.png", png, ProjectFileService::kPreviewHeadBytes);
  EXPECT_EQ(image, (FilePreview{.kind = FilePreviewKind::image,
                                .mime = "image/png",
                                .size = std::int64_t(png.size()),
                                .imageBytes = png}));

  const auto hugePath = home_ / "preview" / "huge.png";
  std::ofstream(hugePath, std::ios::binary) << kPngHead;
  // Growing the file fills it with zeros without writing them out here. 70 MiB is above the 64 MiB
  // limit, while the head still reads as a PNG.
  fs::resize_file(hugePath, std::uintmax_t{70} << 20);
  // The type and the size are still reported for a file that is too large, but no image bytes come
  // with them.
  const auto huge = run(ProjectFileService::readFilePreview(handle_, "huge.png", hugePath.string()));
  EXPECT_EQ(huge, (FilePreview{.kind = FilePreviewKind::tooLarge,
                               .mime = "image/png",
                               .size = std::int64_t{70} << 20,
                               .truncated = true}));
}

TEST_P(FilePreviewOnHostTest, classifies_what_the_host_sends_by_its_type_and_name) {
  // At over 100000 bytes the drawing is longer than the 65536-byte head. Cut there it lacks its
  // end tag and is shown as text; without a text head it comes whole and counts as an SVG.
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\">";
  while (svg.size() < 100000) svg += "<rect width=\"1\" height=\"1\"/>";
  svg += "</svg>\n";
  // 65534 letters and the first two of the sign's three bytes fill the head. The decoded text
  // shows that remainder as one replacement character, while the raw bytes keep the two as they
  // were.
  std::string cut(65534, 'a');
  cut += "\xe2\x82\xac tail\n";  // the euro sign straddles the 64 KiB head
  std::string utf16;
  // The braces build a string of two bytes, the letter and a zero, which is the little-endian
  // UTF-16 form of an ASCII character.
  for (const char c : std::string("Hello from a wide file\n")) utf16 += std::string{c, '\0'};
  // The length of 17 counts 9 bytes of text, 3 NULs and 5 more bytes; without it the string would
  // stop at the first NUL.
  const std::string nuls = std::string("log start\0\0\0 end\n", 17);
  struct Case {
    const char* what;
    std::string name;
    std::string content;
    // When set, text is cut at this many bytes; when empty, it comes whole, even past the head
    // size given beside it.
    std::optional<std::int64_t> textHead;
    FilePreviewKind kind;
    std::string text;
    bool truncated;
  };
  const std::vector<Case> cases{
      {"an empty file", "empty.bin", "", std::nullopt, FilePreviewKind::text, "", false},
      {"a truncated SVG", "big.svg", svg, kProgressiveHead, FilePreviewKind::text, svg.substr(0, 65536), true},
      {"a whole SVG", "big.svg", svg, std::nullopt, FilePreviewKind::svg, svg, false},
      {"a head ending inside a character", "cut.log", cut, kProgressiveHead, FilePreviewKind::text,
       std::string(65534, 'a') + "\xef\xbf\xbd", true},
      {"UTF-16LE without a BOM", "wide.txt", utf16, std::nullopt, FilePreviewKind::text, "Hello from a wide file\n",
       false},
      {"a .txt holding NULs", "dump.txt", nuls, std::nullopt, FilePreviewKind::text, nuls, false},
      {"a Makefile holding NULs", "Makefile", nuls, std::nullopt, FilePreviewKind::text, nuls, false},
      {"JSON lines with one bad line", "events.jsonl", "{\"a\":1}\n{broken\n", std::nullopt, FilePreviewKind::text,
       "{\"a\":1}\n{broken\n", false},
      {"a broken notebook", "lab.ipynb", "{\"cells\": [{\"cell_type\": ", std::nullopt, FilePreviewKind::text,
       "{\"cells\": [{\"cell_type\": ", false},
      {"minified JSON", "settings.json", "{\"editor\":{\"tabSize\":2},\"files\":[\"a\"]}", std::nullopt,
       FilePreviewKind::text, "{\n  \"editor\": {\n    \"tabSize\": 2\n  },\n  \"files\": [\n    \"a\"\n  ]\n}", false},
  };
  // The fixture rewrites the file on each call, so the two cases that share big.svg don't disturb
  // each other.
  for (const auto& c : cases) {
    const auto shown = preview(c.name, c.content, kProgressiveHead, c.textHead);
    EXPECT_EQ(shown.kind, c.kind) << c.what;
    EXPECT_EQ(shown.text, c.text) << c.what;
    EXPECT_EQ(shown.truncated, c.truncated) << c.what;
    EXPECT_EQ(shown.size, std::int64_t(c.content.size())) << c.what;
    // These are the bytes as stored, before any decoding or layout. The UTF-16 case has 46 of them
    // for 23 characters, and the minified JSON stays on one line here although its text is
    // indented.
    EXPECT_EQ(shown.textBytes, c.content.substr(0, c.truncated ? 65536 : std::string::npos)) << c.what;
  }
  // A text name spares the host its magic rules only for bytes that read
  // as text: what else the bytes are still comes from the rules.
  const auto disguised = preview("shot.log", kPngHead + std::string(64, '\0'), kProgressiveHead, kProgressiveHead);
  EXPECT_EQ(disguised.kind, FilePreviewKind::image);
  EXPECT_EQ(disguised.mime, "image/png");
  // The content decides over the ending: an .xml file that holds a drawing is shown as an SVG.
  const auto svgXml = preview("icon.xml", "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect/></svg>\n", kProgressiveHead);
  EXPECT_EQ(svgXml.kind, FilePreviewKind::svg);
  EXPECT_EQ(svgXml.mime, "image/svg+xml");

  // A base64 without GNU's -w (BSD's) leaves the encoding to openssl.
  shim("base64", "case $1 in -w*) echo 'base64: illegal option -- w' >&2; exit 64;; esac\nexec " +
                     test::findHostTool("base64").string() + " \"$@\"\n");
  const auto viaOpenssl = preview("notes.txt", "plain words\n", kProgressiveHead);
  EXPECT_EQ(viaOpenssl.text, "plain words\n");
  // With the shim gone, the previews below use the host's own base64 again.
  fs::remove(home_ / ".vessalink/bin/base64");

  // The same bytes were shown as text under the name Makefile. This name is not known as a text
  // one, so the NULs count against it.
  const auto other = preview("Recipe", nuls, kProgressiveHead);
  EXPECT_EQ(other.kind, FilePreviewKind::text);
  EXPECT_TRUE(other.text->starts_with("File type preview (best effort)\n\nMIME: application/octet-stream\n"))
      << "without a text name the host sends a summary instead: " << *other.text;

  const auto secret = home_ / "preview" / "secret.txt";
  std::ofstream(secret) << "hidden";
  // Modes are set only after the content is written, and the check waits for root to be dropped,
  // as root would read the file all the same.
  fs::permissions(secret, fs::perms::none);
  if (!dropRoot()) GTEST_SKIP() << "needs setpriv to drop root";
  const auto failure = failureOf(ProjectFileService::readFilePreview(handle_, "secret.txt", secret.string()));
  ASSERT_NE(errorAs<FilePreviewException>(failure), nullptr) << describeError(failure);
  EXPECT_EQ(errorAs<FilePreviewException>(failure)->errorKind(), FilePreviewErrorKind::denied);
  EXPECT_EQ(errorAs<FilePreviewException>(failure)->path(), secret.string());
}

// What the host says of a database, a certificate and an archive: each
// summary's heading, then what the host's own tools print of the file.
// A name that reads as text is first asked for without the summaries; a
// file under it that needs one is asked for again with them.
TEST_P(FilePreviewOnHostTest, a_file_misnamed_as_text_still_gets_its_summary) {
  // A WAVE file with a header and no samples: mono, 16 bits, 8000 samples a second. The size field
  // of 36 covers what follows it: 4 bytes for the form type, 24 for the format chunk and 8 for the
  // data chunk's header. Pieces that hold NULs carry their lengths.
  std::string wav = "RIFF" + std::string("\x24\x00\x00\x00", 4) + "WAVEfmt " + std::string("\x10\0\0\0\x01\0\x01\0", 8) +
                    std::string("\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0", 12) + "data" + std::string(4, '\0');
  const auto sound = preview("recording.log", wav, kProgressiveHead);
  ASSERT_TRUE(sound.text);
  EXPECT_TRUE(sound.text->starts_with("Audio/video media preview (best effort)\n\nFormat: WAVE audio\n")) << *sound.text;
  // A file that really is text under a text name must come back as itself, without a summary.
  const auto notes = preview("notes.md", "# Notes\n", kProgressiveHead);
  EXPECT_EQ(notes.text, "# Notes\n");
}

TEST_P(FilePreviewOnHostTest, a_database_a_certificate_and_an_archive_come_as_the_hosts_summaries) {
  const auto folder = home_ / "preview";
  // SQLite creates a missing database file but not a missing folder, so the folder has to be there
  // first.
  fs::create_directories(folder);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((folder / "notes.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "create table notes(id integer primary key, body text);"
                         "create index notes_body on notes(body); create view bodies as select body from notes;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Closed before the preview, so that the host's tool opens a finished file that no other
  // connection holds.
  sqlite3_close(db);
  // Asks the service directly, because the fixture's preview helper would overwrite the file with
  // the content it is given.
  const auto database = run(ProjectFileService::readFilePreview(handle_, "notes.db", (folder / "notes.db").string()));
  EXPECT_EQ(database.kind, FilePreviewKind::text);
  ASSERT_TRUE(database.text);
  // How .schema writes a view varies with sqlite3's version.
  EXPECT_TRUE(database.text->starts_with(
      "SQLite database preview\n\nObjects\n\nindex: notes_body\ntable: notes\nview: bodies\n\n"
      "Schema (first 220 lines)\n\nCREATE TABLE notes(id integer primary key, body text);\n"
      "CREATE INDEX notes_body on notes(body);\nCREATE VIEW bodies as select body from notes"))
      << *database.text;

  const std::string pem =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIDCzCCAfOgAwIBAgIUN5vN5puiqCWbyaYQ2ph/f9gJ9ugwDQYJKoZIhvcNAQEL\n"
    "BQAwFTETMBEGA1UEAwwKdmVzc2EudGVzdDAeFw0yNjEyMzExMDM3NDlaFw0yNzAx\n"
    "MDMxMDM3NDlaMBUxEzARBgNVBAMMCnZlc3NhLnRlc3QwggEiMA0GCSqGSIb3DQEB\n"
    "AQUAA4IBDwAwggEKAoIBAQDc/RIcGFk1RhdXevzYoJg9Ba+4TaGDde25xYyvU3GK\n"
    "m6UoKCh0sm090q8qarZluZzczxZ5HlaxfUR+sgxQIpqAGR7hE6pXUoo8X7e6WY2M\n"
    "2uEmTHwXyQm0C03fzDW1/DzBLTvM1aPKZIPgRR3gned7I+x+DIi3UeO9rMbuNCRX\n"
    "PWXnnrwP75Cnc9or54D45zKRkSHOyIRqTdJNDLznqpTGq+4SBiAOQ3e28aSR5AIG\n"
    "rl/Vzt5t7DKeZ/zTRU2shC9xvkylS3tN3GQyXjnKAdcnadjvHTBUDiI+6gJKRl1J\n"
    "NwfdYQOmpmfEfsLsdppU6XDttKeAIYBFvY20pbWJGXpFAgMBAAGjUzBRMB0GA1Ud\n"
    "DgQWBBRVN8/+z1RRWoawfnxzQqb3pamRMzAfBgNVHSMEGDAWgBRVN8/+z1RRWoaw\n"
    "fnxzQqb3pamRMzAPBgNVHRMBAf8EBTADAQH/MA0GCSqGSIb3DQEBCwUAA4IBAQBb\n"
    "3uUgxu9TobpvbZje6H0LmJDGrrA7IttNIM1xpk5yjEB0dLTvv+kp3eeU58GkfoD/\n"
    "FZxr0HV3pOdIYqgPsQWCkNnfWnc3EC9jhFuLSOxh+Z01cKPNaAlaRFMHWj5G1uzS\n"
    "/toDjff1vFSOovfLNg8sgFbPMt9SVEzBXBRKxJ10Gck0HaCrgm124eKgYt34nTwt\n"
    "unaKuo4t/s9nzlw1AJFrZw0bWrXkrEUgymqWA5SVbWuNr/wkXuuT656pfzgUv/nf\n"
    "gRV5mNfmUKrCwl4k0pvWGoG+j1yAFZBy5Q6AYThu+d5cz+m/CQP24rlVHzoaY8j+\n"
    "lsA/QAkjlMC8d9YUwwKH\n"
    "-----END CERTIFICATE-----\n";
  // The certificate names itself as issuer, so both lines show the same name. The comparison stops
  // at the start of the validity line, which leaves out how the date is written.
  const auto certificate = preview("site.crt", pem, kProgressiveHead);
  ASSERT_TRUE(certificate.text);
  EXPECT_TRUE(certificate.text->starts_with(
      "Certificate preview (best effort)\n\nsubject=CN = vessa.test\nissuer=CN = vessa.test\nnotBefore="))
      << *certificate.text;
  // The first four bytes are enough to show that the fingerprint is that of this certificate and
  // was made with SHA-256.
  EXPECT_NE(certificate.text->find("sha256 Fingerprint=22:09:9D:5B"), std::string::npos) << *certificate.text;
  EXPECT_EQ(certificate.text->find("BEGIN CERTIFICATE"), std::string::npos) << "the fields, not the file";

  fs::create_directories(folder / "pack");
  std::ofstream(folder / "pack" / "a.txt") << "hi\n";
  const std::string tar = test::findHostTool("tar").string();
  // The command goes through a shell, hence the quoting. Changing to the parent folder first makes
  // tar store the member as pack/a.txt and not under the temporary directory's full path.
  ASSERT_EQ(std::system((shellQuote(tar) + " -czf " + shellQuote((folder / "pack.tar.gz").string()) + " -C " +
                         shellQuote(folder.string()) + " pack")
                            .c_str()),
            0);
  const auto archive = run(ProjectFileService::readFilePreview(handle_, "pack.tar.gz", (folder / "pack.tar.gz").string()));
  ASSERT_TRUE(archive.text);
  EXPECT_TRUE(archive.text->starts_with("Archive contents (first 240 lines)\n\n")) << *archive.text;
  // The blank before and the line end after it pin the name to the last column of a listing line,
  // so a longer path ending the same way would not match.
  EXPECT_NE(archive.text->find(" pack/a.txt\n"), std::string::npos) << *archive.text;

  // A long listing stops at 240 lines under its heading.
  const auto many = folder / "many.zip";
  // 300 members, m000.txt to m299.txt, give more lines than the 240 that are shown.
  ASSERT_EQ(std::system(("python3 -c " + shellQuote("import sys, zipfile\nwith zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                                    "    [z.writestr('m%03d.txt' % i, 'x') for i in range(300)]") +
                         " " + shellQuote(many.string()))
                            .c_str()),
            0);
  const auto listing = run(ProjectFileService::readFilePreview(handle_, "many.zip", many.string()));
  ASSERT_TRUE(listing.text);
  const std::string heading = "Archive contents (first 240 lines)\n\n";
  ASSERT_TRUE(listing.text->starts_with(heading)) << *listing.text;
  // The heading has two line ends of its own, which would otherwise be counted with the listing's.
  const std::string lines = listing.text->substr(heading.size());
  // Counting line ends also requires that the last line kept is a complete one.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 240) << lines;
}

// A parameterized suite runs only once it is instantiated, and a derived fixture counts as a suite
// of its own. That is how the large previews get both routes while the other previews below get
// one.
INSTANTIATE_TEST_SUITE_P(Routes, LargeFilePreviewTest, ::testing::Values(Route::local, Route::sshd),
                         [](const auto& info) { return info.param == Route::local ? "local" : "sshd"; });
// With a single route the name can be fixed; with more, each parameter needs a name that is unique
// within its suite.
INSTANTIATE_TEST_SUITE_P(Local, FilePreviewOnHostTest, ::testing::Values(Route::local),
                         [](const auto&) { return "local"; });

// Where sshd is not installed, the fixture's setup skips the cases of that route and the local
// ones still run.
INSTANTIATE_TEST_SUITE_P(Routes, ProjectDirectoryOnHostTest, ::testing::Values(Route::local, Route::sshd),
                         [](const auto& info) { return info.param == Route::local ? "local" : "sshd"; });

}  // namespace
}  // namespace vessa
