/*
 * Takes a preview from the host's shell to the value that is shown. readFilePreviewCommand builds
 * a script, parseFilePreview reads its NUL-separated answer or throws a FilePreviewException, and
 * buildFilePreview picks kind and text from the name, type and bytes. The first tests feed
 * hand-made answers and bytes to the last two steps. The script tests run the real command on a
 * fake host with chosen tools missing and parse what it prints, so script and parser have to agree
 * on the format.
 */
#include "domain/files/file_preview.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/text/base64.h"
#include "domain/files/file_preview_script.h"
#include "support/host_script_harness.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

using namespace std::string_literals;

// The s suffix keeps the NUL bytes; built from a plain literal, the string would end at the first
// one.
const std::string kPng = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x06\0\0\0"s;

std::string answer(std::int64_t size, const std::string& mime, bool truncated, const std::string& body) {
  // Adding '\0' as a character appends a real NUL, while an empty-looking "\0" literal would
  // append nothing.
  return std::to_string(size) + '\0' + mime + '\0' + (truncated ? "1" : "0") + '\0' + base64Encode(body);
}

TEST(FilePreviewParsing, reads_the_four_fields_and_refuses_what_does_not_follow_them) {
  EXPECT_EQ(parseFilePreview(answer(5, "text/plain", false, "hello"), "/f"),
            (ParsedFilePreview{"hello", "text/plain", 5, false}));
  // In these literals \000 is one NUL written with three octal digits, which is the most an escape
  // can take, so the 1 after it stays a separate flag. The size is what the host reported and is
  // not checked against the body: 9 is kept although hello has 5 bytes.
  EXPECT_EQ(parseFilePreview("9\0text/plain\0001\0aGVs\nbG8=\r\n"s, "/f"),
            (ParsedFilePreview{"hello", "text/plain", 9, true}))
      << "line breaks inside the body are dropped";
  EXPECT_EQ(parseFilePreview("70000000\0\0001\0"s, "/f"), (ParsedFilePreview{"", "application/octet-stream", 70000000, true}))
      << "no MIME type and no body";

  struct Case {
    std::string output;
    FilePreviewErrorKind kind;
  };
  // A reason the parser does not know becomes malformed instead of being passed on. The same
  // happens when the NUL after the flag is missing, when the size is no number, and when the body
  // holds a character outside Base64; only line breaks are forgiven there.
  const std::vector<Case> cases{
      {"VCERR\0notfound\0"s, FilePreviewErrorKind::notFound},
      {"VCERR\0notfile\0"s, FilePreviewErrorKind::notFile},
      {"VCERR\0denied\0"s, FilePreviewErrorKind::denied},
      {"VCERR\0malformed\0"s, FilePreviewErrorKind::malformed},
      {"VCERR\0other\0"s, FilePreviewErrorKind::malformed},
      {"VCERR", FilePreviewErrorKind::malformed},
      {"", FilePreviewErrorKind::malformed},
      {"5\0text/plain\0000"s, FilePreviewErrorKind::malformed},
      {"five\0text/plain\0000\0aGVsbG8="s, FilePreviewErrorKind::malformed},
      {"5\0text/plain\0000\0aGVsb*8="s, FilePreviewErrorKind::malformed},
      {"5\0text/plain\0000\0aGVs\0bG8="s, FilePreviewErrorKind::malformed},
  };
  for (const auto& c : cases) {
    try {
      parseFilePreview(c.output, "/srv/x.png");
      // Reached only if the call above did not throw; without it an accepted answer would pass
      // unnoticed.
      ADD_FAILURE() << "accepted: " << c.output;
    } catch (const FilePreviewException& error) {
      EXPECT_EQ(error.errorKind(), c.kind) << c.output;
      EXPECT_EQ(error.path(), "/srv/x.png");
    }
  }
  EXPECT_STREQ(FilePreviewException(FilePreviewErrorKind::denied, "/a").what(),
               "File preview failed: FilePreviewException(denied, /a)");
}

std::string utf16le(const std::string& ascii) {
  std::string bytes;
  // The braces make a string of two characters, the letter and a NUL. With parentheses the same
  // arguments would mean that many NULs.
  for (const char c : ascii) bytes += std::string{c, '\0'};
  return bytes;
}

TEST(FilePreviewClassification, kinds_by_type_name_and_bytes) {
  struct Case {
    const char* what;
    std::string name;
    ParsedFilePreview parsed;
    FilePreviewKind kind;
    std::optional<std::string> text;
  };
  // The first two of the three bytes of a euro sign, 11 bytes in all. In a truncated head they
  // count as a cut character and become one replacement; in a whole file they are invalid and make
  // it binary.
  const std::string cutEuro = "price: 5 \xe2\x82"s;
  const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg'/>";
  const std::string withNul = "a\0b\0c\n"s;
  // A size of 0 beats everything else: an empty .png is text, and a summary sent for an empty file
  // is dropped. Next to that, being truncated changes the answer: an image becomes too large, and
  // an SVG is shown as its source. A summary sent for an image type stays text, because its bytes
  // are not an image. Bytes with NULs are text only under a name known as text, or when they read
  // as UTF-16.
  const std::vector<Case> cases{
      {"an empty file", "empty.png", {"", "inode/x-empty", 0, false}, FilePreviewKind::text, ""},
      {"an empty file the host summarised", "empty.dat",
       {"File type preview (best effort)\n\nMIME: inode/x-empty\n", "inode/x-empty", 0, false}, FilePreviewKind::text,
       ""},
      {"nothing sent of a large file", "big.bin", {"", "application/zip", 90000000, true}, FilePreviewKind::tooLarge,
       std::nullopt},
      {"only the head of an image", "big.png", {kPng, "image/png", 2097152, true}, FilePreviewKind::tooLarge,
       std::nullopt},
      {"a host summary of an image type", "scan.tiff",
       {"Media/design asset preview (best effort)\n\nTIFF", "image/tiff", 4000, false}, FilePreviewKind::text,
       "Media/design asset preview (best effort)\n\nTIFF"},
      {"a whole SVG", "logo.svg", {svg, "image/svg+xml", 41, false}, FilePreviewKind::svg, svg},
      {"an SVG by its name", "logo.svg", {svg, "text/xml", 41, false}, FilePreviewKind::svg, svg},
      {"a truncated SVG", "logo.svg", {svg, "image/svg+xml", 900000, true}, FilePreviewKind::text, svg},
      {"UTF-16LE without a BOM", "notes.txt", {utf16le("Hello, world"), "application/octet-stream", 24, false},
       FilePreviewKind::text, "Hello, world"},
      {"UTF-16BE with a BOM", "notes.dat", {"\xfe\xff\0H\0i"s, "text/plain", 6, false}, FilePreviewKind::text, "Hi"},
      {"a .txt holding NULs", "dump.txt", {withNul, "application/octet-stream", 6, false}, FilePreviewKind::text,
       withNul},
      {"a Makefile holding NULs", "Makefile", {withNul, "application/octet-stream", 6, false}, FilePreviewKind::text,
       withNul},
      {"NULs under another name", "dump.dat", {withNul, "application/octet-stream", 6, false},
       FilePreviewKind::binary, std::nullopt},
      {"a head that ends inside a character", "data.dat", {cutEuro, "application/octet-stream", 900000, true},
       FilePreviewKind::text, "price: 5 \xef\xbf\xbd"},
      {"a whole file that ends inside a character", "data.dat", {cutEuro, "application/octet-stream", 11, false},
       FilePreviewKind::binary, std::nullopt},
      {"mostly control bytes", "data.dat", {"\x01\x02\x03\x04\x05", "application/octet-stream", 5, false},
       FilePreviewKind::binary, std::nullopt},
      {"markdown", "README.md", {"# Title", "text/plain", 7, false}, FilePreviewKind::markdown, "# Title"},
      {"a table", "rows.TSV", {"a\tb", "text/plain", 3, false}, FilePreviewKind::table, "a\tb"},
      {"html by name", "page.htm", {"<p>x</p>", "text/plain", 8, false}, FilePreviewKind::html, "<p>x</p>"},
      {"html by type", "page", {"<p>x</p>", "text/html", 8, false}, FilePreviewKind::html, "<p>x</p>"},
      {"minified JSON", "package.json", {R"({"a":[1,{"b":null}]})", "application/json", 20, false},
       FilePreviewKind::text, "{\n  \"a\": [\n    1,\n    {\n      \"b\": null\n    }\n  ]\n}"},
      {"broken JSON", "package.json", {R"({"a":)", "application/json", 5, false}, FilePreviewKind::text,
       R"({"a":)"},
      {"JSON lines", "log.jsonl", {"{\"a\":1}\n\n  [2]  \n", "application/json", 16, false}, FilePreviewKind::text,
       "{\n  \"a\": 1\n}\n[\n  2\n]"},
      {"JSON lines with one bad line", "log.jsonl", {"{\"a\":1}\nnot json\n", "text/plain", 17, false},
       FilePreviewKind::text, "{\"a\":1}\nnot json\n"},
      {"a broken notebook", "lab.ipynb", {R"({"cells": [)", "application/json", 11, false}, FilePreviewKind::text,
       R"({"cells": [)"},
      {"RTF", "letter.rtf", {R"({\rtf1\ansi Hello\par World})", "text/rtf", 27, false}, FilePreviewKind::text,
       "Hello\nWorld"},
  };
  for (const auto& c : cases) {
    // JSON is reformatted only if all of it parses. For JSON lines blank lines are skipped, and a
    // single bad line leaves the whole text as it came.
    const FilePreview preview = buildFilePreview(c.name, c.parsed);
    EXPECT_EQ(preview.kind, c.kind) << c.what;
    EXPECT_EQ(preview.text, c.text) << c.what;
    EXPECT_EQ(preview.mime, c.parsed.mime) << c.what;
    EXPECT_EQ(preview.size, c.parsed.size) << c.what;
    EXPECT_EQ(preview.truncated, c.parsed.truncated) << c.what;
    // textBytes holds the bytes as received, not the decoded or reformatted text, and is set
    // exactly when there is a text. For an empty file it is empty even if the host sent a summary.
    const std::string raw = c.parsed.size == 0 ? std::string() : c.parsed.bytes;
    EXPECT_EQ(preview.textBytes, c.text ? std::optional(raw) : std::nullopt) << c.what;
    EXPECT_FALSE(preview.imageBytes) << c.what;
  }

  // A whole image carries its bytes in imageBytes and has neither text nor textBytes.
  const FilePreview image = buildFilePreview("shot", {kPng, "image/png", 24, false});
  EXPECT_EQ(image, (FilePreview{.kind = FilePreviewKind::image, .mime = "image/png", .size = 24, .imageBytes = kPng}));
  EXPECT_EQ(buildFilePreview("x", {"", "", 0, false}).mime, "application/octet-stream");
}

TEST(FilePreviewClassification, notebooks_read_as_markdown_with_fenced_code_and_its_output) {
  // Each oddity here has its effect below. A source may be a string or a list of pieces to join;
  // the empty markdown cell and the 7 vanish without leaving a separator, while the empty code
  // cell keeps its fence. Outputs that are not a list are ignored.
  const std::string notebook = R"({
    "metadata": {"language_info": {"name": "python 3!"}, "kernelspec": {"name": "other"}},
    "cells": [
      {"cell_type": "markdown", "source": ["# Fit\n", "Some text  \n"]},
      {"cell_type": "markdown", "source": ""},
      {"cell_type": "code", "source": "x = 1\nx", "outputs": [
        {"output_type": "execute_result", "data": {"text/plain": ["1"]}},
        {"output_type": "stream", "text": "done\n"}]},
      {"cell_type": "code", "source": [], "outputs": "none"},
      7
    ]})";
  const FilePreview preview = buildFilePreview("Lab.IPYNB", {notebook, "application/json", 400, false});
  EXPECT_EQ(preview.kind, FilePreviewKind::markdown);
  // The language comes from language_info before kernelspec and keeps only what suits a fence, so
  // python 3! turns into python3. Fences have four backticks, so a line of three inside a cell
  // cannot end them.
  EXPECT_EQ(preview.text,
            "# Fit\nSome text\n---\n\n````python3\nx = 1\nx\n````\n\nOutput:\n\n````\n1\ndone\n````\n"
            "\n---\n\n````python3\n\n````");
  EXPECT_EQ(buildFilePreview("lab.ipynb", {R"({"cells": []})", "application/json", 13, false}).text,
            "{\n  \"cells\": []\n}")
      << "a notebook without cells falls back to its formatted JSON";
}

TEST(FilePreviewClassification, rtf_keeps_the_text_and_its_escapes) {
  struct Case {
    std::string rtf;
    std::optional<std::string> text;
  };
  const std::vector<Case> cases{
      {R"(  {\rtf1 a\tab b\line c})", "a\tb\nc"},
      {R"({\rtf1 \{braces\} and \\ back})", "{braces} and \\ back"},
      {R"({\rtf1 caf\'e9})", "caf\xc3\xa9"},
      {R"({\rtf1 \u8364? euro \uc2\u8364xx!})", "\xe2\x82\xac euro \xe2\x82\xac!"},
      {R"({\rtf1 \u-10179?\u-8704? face})", "\xf0\x9f\x98\x80 face"},
      {R"({\rtf1 a\par\par\par\par b})", "a\n\nb"},
      {R"({\rtf1 \b\i0 })", std::nullopt},
  };
  for (const auto& c : cases) {
    const FilePreview preview = buildFilePreview("note.rtf", {c.rtf, "text/rtf", 40, false});
    EXPECT_EQ(preview.text, c.text ? c.text : std::optional(c.rtf)) << c.rtf;
  }
  EXPECT_EQ(buildFilePreview("note.txt", {R"({\rtf1 a})", "text/plain", 9, false}).text, R"({\rtf1 a})")
      << "only .rtf names are converted";
}

TEST(FileEditorDetection, by_extension_in_any_case) {
  struct Case {
    const char* name;
    std::optional<FileEditorKind> editor;
    bool handlesPreview;
    bool markdown;
    bool sheet;
  };
  // CSV and TSV open in the sheets editor, yet that editor does not take over their preview as it
  // does for XLSX. A name needs a dot to have an extension, so plain docx matches nothing.
  for (const Case& c : {Case{"Budget.XLSX", FileEditorKind::sheets, true, false, false},
                        Case{"rows.csv", FileEditorKind::sheets, false, false, true},
                        Case{"rows.tsv", FileEditorKind::sheets, false, false, true},
                        Case{"letter.docx", FileEditorKind::docs, true, false, false},
                        Case{"deck.pptx", FileEditorKind::slides, true, false, false},
                        Case{"README.md", std::nullopt, false, true, false},
                        Case{"notes.markdown", std::nullopt, false, true, false},
                        Case{"notes.mdx", std::nullopt, false, false, false},
                        Case{"docx", std::nullopt, false, false, false},
                        Case{"trailing.", std::nullopt, false, false, false}}) {
    EXPECT_EQ(detectFileEditor(c.name), c.editor) << c.name;
    EXPECT_EQ(editorHandlesPreview(c.name), c.handlesPreview) << c.name;
    EXPECT_EQ(isMarkdownFile(c.name), c.markdown) << c.name;
    EXPECT_EQ(isDelimitedSheet(c.name), c.sheet) << c.name;
  }
}

// The preview script on a fake host, as its shell runs it, with only the
// tools the case gives it.
class FilePreviewScriptTest : public ::testing::Test {
 protected:
  ParsedFilePreview read(const std::string& path, std::int64_t headBytes = 524288,
                         std::optional<std::int64_t> textHead = std::nullopt, bool unprivileged = false) {
    const auto command = readFilePreviewCommand(headBytes, path, textHead);
    // Root can read a file whatever its mode, so a denied answer can be seen only from a shell
    // without those rights.
    const auto result = unprivileged ? host_->runUnprivileged(test::HostShell::dash, command)
                                     : host_->run(test::HostShell::bashPosix, command);
    return parseFilePreview(result.output, path);
  }
  // Gives the reason for a refusal, or none if the host sent the file, which then fails the
  // comparison in the caller.
  std::optional<FilePreviewErrorKind> refusal(const std::string& path, bool unprivileged = false) {
    try {
      read(path, 8, std::nullopt, unprivileged);
    } catch (const FilePreviewException& error) {
      return error.errorKind();
    }
    return std::nullopt;
  }

  // Must stay above host_: members are built in order, and the host needs this path. They are
  // destroyed in reverse, so the directory also outlives the host.
  test::TempDir root_;
  std::unique_ptr<test::FakeAgentHost> host_ =
      std::make_unique<test::FakeAgentHost>(root_.path(), test::defaultHostToolsWith({"file", "timeout", "openssl", "dd"}));
};

TEST_F(FilePreviewScriptTest, sends_heads_whole_files_and_summaries_whatever_tools_the_host_lacks) {
  // Grows just past 200000 bytes, between the 65536 and the default 524288 used below, so the same
  // file is once cut and once sent whole.
  std::string log;
  while (log.size() < 200000) log += "line " + std::to_string(log.size()) + " of the build\n";
  const auto logSize = std::int64_t(log.size());
  const std::string bigPng = kPng + std::string(1200000, 'p');
  std::string noise(3000, '\0');
  // Arithmetic instead of a random source gives the same bytes on every run, scattered enough for
  // the host to call them data.
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);

  // BSD's wc pads the count it prints.
  const std::string paddedWc = "#!/bin/sh\nprintf '  %s \\n' \"$(" + test::findHostTool("wc").string() + " \"$@\")\"\n";
  // The empty name leaves the host complete as a baseline. The others take one tool away, and wc
  // is put back in a padding form, so the answers must not depend on a single tool or on how a
  // count is spaced.
  for (const char* change : {"", "openssl", "head", "timeout", "wc"}) {
    SCOPED_TRACE(std::string("changed: ") + change);
    test::TempDir root;
    host_ = std::make_unique<test::FakeAgentHost>(root.path(), test::defaultHostToolsWith({"file", "timeout", "openssl", "dd"}));
    if (*change != '\0') host_->removeTool(change);
    if (std::string_view(change) == "wc") {
      std::ofstream(host_->toolDir() / "wc") << paddedWc;
      // A newly written file is not executable, and the shell would pass over it when looking for
      // wc.
      std::filesystem::permissions(host_->toolDir() / "wc", std::filesystem::perms(0755));
    }
    const auto logPath = host_->writeFile("build.log", log, 1700000000).string();
    EXPECT_EQ(read(logPath, 65536, 65536), (ParsedFilePreview{log.substr(0, 65536), "text/plain", logSize, true}))
        << "a text file larger than the text head sends its head";
    // The default head is larger than the log, so all of it arrives and nothing is marked
    // truncated.
    EXPECT_EQ(read(logPath), (ParsedFilePreview{log, "text/plain", logSize, false}));
    const auto pngPath = host_->writeFile("shot.png", kPng, 1700000000).string();
    EXPECT_EQ(read(pngPath), (ParsedFilePreview{kPng, "image/png", std::int64_t(kPng.size()), false}));
    const auto bigPath = host_->writeFile("big.png", bigPng, 1700000000).string();
    // An empty body with the truncated flag set is the answer that buildFilePreview turns into
    // tooLarge.
    EXPECT_EQ(read(bigPath, 65536), (ParsedFilePreview{"", "image/png", std::int64_t(bigPng.size()), true}))
        << "an image too large to send whole sends nothing";
    // These 3000 bytes would fit, but a binary file without a preview of its own is answered with
    // a summary. The size stays that of the file, not of the summary.
    const auto blob = read(host_->writeFile("blob.bin", noise, 1700000000).string());
    EXPECT_EQ(blob, (ParsedFilePreview{"File type preview (best effort)\n\nMIME: application/octet-stream\n"
                                       "Size: 3000 bytes\nType: data\n",
                                       "application/octet-stream", 3000, false}));
  }
}

TEST_F(FilePreviewScriptTest, names_make_a_file_text_where_its_type_does_not) {
  const std::string withNul = "all:\n\tcc\0 x\n"s;
  const auto makefile = host_->writeFile("src/Makefile", withNul, 1700000000).string();
  // Same bytes as the Makefile, so only the name can explain the different answer.
  const auto other = host_->writeFile("src/Recipe", withNul, 1700000000).string();
  EXPECT_EQ(read(makefile), (ParsedFilePreview{withNul, "application/octet-stream", 12, false}));
  EXPECT_TRUE(read(other).bytes.starts_with("File type preview (best effort)\n"));
  const auto shouting = host_->writeFile("LOGS/DUMP.TXT", withNul, 1700000000).string();
  EXPECT_EQ(read(shouting).bytes, withNul) << "names match in any case";

  // From here on the script has to tell the type from the bytes themselves. The reads above needed
  // the tool, so the removal cannot move up.
  host_->removeTool("file");
  const auto notes = host_->writeFile("notes.txt", "plain words\n", 1700000000).string();
  EXPECT_EQ(read(notes), (ParsedFilePreview{"plain words\n", "text/plain", 12, false}))
      << "without file, the bytes of a name known as text still tell that it is text";
  // The lone E9 is not valid UTF-8, so a check that insisted on UTF-8 would refuse this log.
  const std::string coloured = "\033[31mred\033[0m caf\xe9\tok\r\n";
  const auto log = host_->writeFile("build.log", coloured, 1700000000).string();
  EXPECT_EQ(read(log).mime, "text/plain") << "colour escapes, tabs and Latin bytes are text";
  EXPECT_EQ(read(makefile), (ParsedFilePreview{withNul, "application/octet-stream", 12, false}))
      << "a NUL is no text, and without file its type is unknown";
}

TEST_F(FilePreviewScriptTest, takes_any_path_as_one_word) {
  const auto plain = host_->writeFile("img/shot.png", kPng, 1700000000);
  EXPECT_EQ(read("~/img/shot.png").bytes, kPng) << "a leading ~/ is the host's home";
  // Each name holds something a shell or an option parser could act on, such as a quote, a command
  // substitution or a line break. The body repeats the name, so reading the wrong file would show.
  for (const std::string name : {"-n", "it's here", "$(touch pwned)", "a\"b;c `d`", "line\nbreak"}) {
    const auto odd = host_->writeFile("odd/" + name + ".txt", "body " + name, 1700000000);
    EXPECT_EQ(read(odd.string()).bytes, "body " + name) << name;
  }
  // Had the $(touch pwned) in a name been run, it would have left this file in the shell's working
  // directory; the home and the file's own folder are both checked.
  EXPECT_FALSE(std::filesystem::exists(host_->home() / "pwned"));
  EXPECT_FALSE(std::filesystem::exists(host_->home() / "odd" / "pwned"));
}

TEST_F(FilePreviewScriptTest, names_why_the_host_cannot_send_a_file) {
  const auto secret = host_->writeFile("secret.png", kPng, 1700000000);
  std::filesystem::permissions(secret, std::filesystem::perms::none);
  std::filesystem::create_directories(host_->home() / "folder");

  EXPECT_EQ(refusal((host_->home() / "gone.png").string()), FilePreviewErrorKind::notFound);
  EXPECT_EQ(refusal((host_->home() / "folder").string()), FilePreviewErrorKind::notFile);
  // The skip stands after the first two checks so that they still run for root without setpriv;
  // only the denied case needs a shell that has given up root.
  if (test::findHostTool("setpriv").empty() && ::geteuid() == 0) GTEST_SKIP() << "needs setpriv to drop root";
  EXPECT_EQ(refusal(secret.string(), true), FilePreviewErrorKind::denied);
}

// The host's shell is handed the whole command as one argument, and Linux
// refuses an argument over 128 KiB ("Argument list too long"), so the
// script with all its summaries and the longest path must stay under it.
TEST(FilePreviewCommandTest, fits_in_one_argument_of_the_hosts_exec) {
  // The path is 4258 characters long, more than the 4096 Linux accepts for one, and ends in a name
  // of the usual maximum of 255. 131072 is 128 * 1024.
  const std::string longPath = "~/" + std::string(4000, 'x') + "/" + std::string(255, 'y');
  EXPECT_LT(readFilePreviewCommand(524288, longPath, 65536).size(), std::size_t{131072});
}

}  // namespace
}  // namespace vessa
