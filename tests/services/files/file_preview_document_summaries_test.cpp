// What the host writes of documents, web archives, calendars, torrents,
// diagrams, e-mail and packet captures, over the sshd fixture: each
// summary's heading and text as the app shows them, and the fallback a
// summary gives when its tool is missing, fails or hangs.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/io/shell_quote.h"
#include "services/files/preview_host_fixture.h"
#include "support/file_helpers.h"
#include "support/host_script_harness.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// Passed to each preview() call. The sample files have to fit within it, because summary() expects
// an answer that was not truncated.
constexpr std::int64_t kHead = ProjectFileService::kPreviewHeadBytes;

using Members = std::vector<std::pair<std::string, std::string>>;

// Only the opening of that summary: the host may add lines after the size, so callers compare with
// starts_with, not for equality. The size is in bytes of the file as stored, for a zip its packed
// size.
std::string fileTypeSummary(const std::string& mime, std::size_t size) {
  return "File type preview (best effort)\n\nMIME: " + mime + "\nSize: " + std::to_string(size) + " bytes\n";
}

// Bencode, keys in the order given (readers take any order).
std::string bstr(const std::string& text) { return std::to_string(text.size()) + ":" + text; }
// A whole number between i and e, so bint(100) gives i100e. Like the other helpers it returns
// encoded text that can go straight into blist or bdict.
std::string bint(long long value) { return "i" + std::to_string(value) + "e"; }
// Items must be encoded already, since they are joined as they come: the strings a and b, passed
// through bstr, give l1:a1:be. Raw text here would break the encoding.
std::string blist(const std::vector<std::string>& items) {
  std::string out = "l";
  for (const auto& item : items) out += item;
  return out + "e";
}
// Keys are plain text and encoded here, while values must already be encoded. The entry length
// with bint(5) gives d6:lengthi5ee. Repeated keys would both be written.
std::string bdict(const Members& entries) {
  std::string out = "d";
  for (const auto& [key, value] : entries) out += bstr(key) + value;
  return out + "e";
}

// Adds sample building and tool stubs to the host fixture. GoogleTest makes a new object for each
// test, but the stubs a test installs stay in place from one of its cases to the next, so a loop
// over cases has to set them again each round.
class DocumentSummaryPreviewTest : public test::FilePreviewOnHostTest {
 protected:
  // The text the app shows for a file of this name and content.
  std::string summary(const std::string& name, const std::string& content) {
    // The content goes in as a file under this name, and the name matters: the tests reach
    // different summaries for like content by the extension alone.
    const auto shown = preview(name, content, kHead);
    // These checks are EXPECT, since the fatal ASSERT forms cannot be used in a function that
    // returns a value. The cast avoids comparing a signed with an unsigned number.
    EXPECT_EQ(shown.size, std::int64_t(content.size())) << name;
    EXPECT_FALSE(shown.truncated) << name;
    // An answer without text becomes a visible mismatch in the caller's comparison, where reading
    // the empty optional would be undefined.
    return shown.text.value_or("(no text)");
  }
  // A zip of the members in this order, written by Python's zipfile.
  std::string zipOf(const Members& members) {
    // The counter gives each call its own directory (zip0, zip1 and so on), so several archives in
    // one test do not write over each other's out.zip or member files.
    const auto staging = dir_.path() / ("zip" + std::to_string(zips_++));
    fs::create_directories(staging);
    // The script gets the archive's path as argv[1], then pairs of member name and source file:
    // the first pair is argv[2] and argv[3], hence the loop from 2 in steps of 2. Each argument is
    // shell-quoted, because names such as [Content_Types].xml would otherwise be read as patterns.
    std::string command = shellQuote(test::findHostTool("python3").string()) + " -c " +
                          shellQuote(
                              "import sys, zipfile\n"
                              "with zipfile.ZipFile(sys.argv[1], \"w\", zipfile.ZIP_DEFLATED) as z:\n"
                              "    for i in range(2, len(sys.argv), 2):\n"
                              "        z.write(sys.argv[i + 1], sys.argv[i])\n") +
                          " " + shellQuote((staging / "out.zip").string());
    // Sources are called m0, m1 and so on, so a member name with slashes needs no directories in
    // staging. The pairs are appended in list order, which becomes the order in the archive.
    for (std::size_t i = 0; i < members.size(); ++i) {
      const auto source = staging / ("m" + std::to_string(i));
      // The unnamed stream is destroyed at the end of this statement, so the data is written out
      // and the file closed before Python reads it. Binary mode keeps line ends as given.
      std::ofstream(source, std::ios::binary) << members[i].second;
      command += " " + shellQuote(members[i].first) + " " + shellQuote(source.string());
    }
    // Zero means that the shell ran and Python succeeded. A failure is reported with the whole
    // command.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return test::readWholeFile(staging / "out.zip");
  }
  // Tools that exist on the PATH but cannot run: the host lacks them.
  void hide(const std::vector<std::string>& tools) {
    // 127 is the status a shell itself gives for a command it cannot find. A later shim() of the
    // same name replaces the stub, which is how tests give back single tools after hiding a group.
    for (const auto& tool : tools) shim(tool, "exit 127\n");
  }

  // Number of archives built so far in this test, used only to name their staging directories.
  int zips_ = 0;
};

// Two paragraphs must come out as two lines, and the entity as a plain ampersand. The text element
// with an attribute checks that tags are matched with attributes too.
const Members kReport{{"[Content_Types].xml", "<Types/>"},
                      {"word/document.xml",
                       "<w:document><w:body><w:p><w:r><w:t>Quarterly &amp; yearly</w:t></w:r></w:p>"
                       "<w:p><w:r><w:t xml:space=\"preserve\">second line</w:t></w:r></w:p></w:body></w:document>"}};
// Only ch1.xhtml and notes[1].HTM belong in the expected text; the navigation page, the table of
// contents in capitals and the stylesheet are left out. The last name tests two things: an
// extension in capitals, and brackets, which unzip reads as a pattern, so that [1] unescaped would
// match a member called notes1.HTM instead.
const Members kNovel{
    {"mimetype", "application/epub+zip"},
    {"OEBPS/nav.xhtml", "<html><body><nav>Contents</nav></body></html>"},
    {"OEBPS/Text/TOC.html", "<p>Table of contents</p>"},
    {"OEBPS/ch1.xhtml", "<html><body><h1>Chapter One</h1><p>A dark &amp; stormy night.</p></body></html>"},
    {"OEBPS/style.css", "p { margin: 0 }"},
    {"OEBPS/notes[1].HTM", "<p>Bracketed</p>"}};
// The text sits in content.xml, and each text:p must end up on a line of its own.
const Members kMemo{{"mimetype", "application/vnd.oasis.opendocument.text"},
                    {"content.xml",
                     "<office:document-content><office:body><office:text><text:p>Hello from the memo</text:p>"
                     "<text:p>Fish &amp; chips</text:p></office:text></office:body></office:document-content>"}};

TEST_P(DocumentSummaryPreviewTest, office_epub_and_opendocument_files_come_as_their_text) {
  struct Case {
    const char* name;
    Members members;
    std::string text;
  };
  // The deck carries a relationships file and a layout with the text Layout title; neither may
  // show up, and only real slides get a number. In the workbook one sheet has its name before the
  // sheetId and the other after it, so the names must be found in either attribute order.
  const std::vector<Case> cases{
      {"report.docm", kReport, "Office document text (best effort)\n\n\nQuarterly & yearly\nsecond line\n"},
      {"deck.pptx",
       {{"ppt/presentation.xml", "<p:presentation/>"},
        {"ppt/slides/slide1.xml", "<p:sld><a:p><a:r><a:t>Welcome</a:t></a:r></a:p></p:sld>"},
        {"ppt/slides/_rels/slide1.xml.rels", "<Relationships/>"},
        {"ppt/slideLayouts/slideLayout1.xml", "<p:sldLayout><a:t>Layout title</a:t></p:sldLayout>"},
        {"ppt/slides/slide2.xml",
         "<p:sld><a:p><a:r><a:t>Agenda</a:t></a:r><a:r><a:t>Q&amp;A</a:t></a:r></a:p></p:sld>"}},
       "Office document text (best effort)\n\n\nSlide 1\nWelcome\n\nSlide 2\nAgenda\nQ&A\n"},
      {"budget.xltx",
       {{"xl/workbook.xml",
         "<workbook><sheets><sheet name=\"Budget &amp; plan\" sheetId=\"1\" r:id=\"rId1\"/>"
         "<sheet sheetId=\"2\" name=\"Notes\" r:id=\"rId2\"/></sheets></workbook>"},
        {"xl/sharedStrings.xml", "<sst><si><t>Revenue</t></si><si><t>Costs</t></si></sst>"}},
       "Office document text (best effort)\n\nSheets\n\n- Budget & plan\n- Notes\n\nText\n\n\nRevenue\nCosts\n"},
      {"novel.epub", kNovel,
       "EPUB text preview (best effort)\n\n\n## OEBPS/ch1.xhtml\n\nChapter One\nA dark & stormy night.\n"
       "\n## OEBPS/notes[1].HTM\n\nBracketed\n"},
      {"memo.odt", kMemo, "OpenDocument text preview (best effort)\n\nHello from the memo\nFish & chips\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(summary(c.name, zipOf(c.members)), c.text) << c.name;
}

// An unzip that cannot run counts as none: the document goes on to the
// file-type summary rather than answering with a heading and no text.
TEST_P(DocumentSummaryPreviewTest, zip_documents_without_a_working_unzip_get_the_file_type_summary) {
  // One sample for each of the three zip-based summaries, as each has to notice the unusable unzip
  // for itself.
  const std::vector<std::pair<std::string, Members>> cases{
      {"report.docm", kReport}, {"novel.epub", kNovel}, {"memo.odt", kMemo}};
  hide({"unzip"});
  for (const auto& [name, members] : cases) {
    const auto zip = zipOf(members);
    const auto shown = preview(name, zip, kHead);
    // Fatal, because the next line dereferences the text.
    ASSERT_TRUE(shown.text) << name;
    // The MIME type is taken from the answer itself, so this pins the layout and the size but not
    // which type the host reports.
    EXPECT_TRUE(shown.text->starts_with(fileTypeSummary(shown.mime, zip.size()))) << name << ":\n" << *shown.text;
  }
  // With the stub gone the host's own unzip is found again. That the same document then gives its
  // text shows that the stub, not the sample, caused the fallback.
  fs::remove(home_ / ".vessalink/bin/unzip");
  EXPECT_TRUE(summary("report.docm", zipOf(kReport)).starts_with("Office document text (best effort)\n"));
}

TEST_P(DocumentSummaryPreviewTest, legacy_office_files_take_the_first_tool_that_succeeds_else_strings) {
  // The length is given because the text holds a zero byte, at which a plain C string would end: 6
  // leading bytes, 31 of text, the zero and 2 more make 40. With no tool, only the readable run of
  // 31 characters is expected.
  const std::string content = std::string("\xd0\xcf\x11\xe0\x01\x02Quarterly figures for the board\0\x03\x04", 40);
  struct Case {
    const char* what;
    const char* name;
    Members tools;  // the rest cannot run
    std::string body;
  };
  // Together the cases fix the order for Word files: textutil, then antiword, then catdoc. The
  // textutil stub also checks its arguments: called in another way its test fails, it exits
  // non-zero, and antiword's text would appear instead. The word half, printed before a failing
  // exit, must not leak into the answer.
  const std::vector<Case> cases{
      {"antiword", "report.doc", {{"antiword", "echo 'Text by antiword'"}}, "Text by antiword\n"},
      {"what a failing antiword printed is dropped",
       "report.dot",
       {{"antiword", "echo half; exit 1"}, {"catdoc", "echo 'Text by catdoc'"}},
       "Text by catdoc\n"},
      {"textutil first",
       "report.doc",
       {{"textutil", "[ \"$1 $2 $3\" = '-convert txt -stdout' ] && echo 'Text by textutil'"},
        {"antiword", "echo 'Text by antiword'"}},
       "Text by textutil\n"},
      {"no tool for a doc", "report.doc", {}, "Quarterly figures for the board\n"},
      {"catppt", "slides.pps", {{"catppt", "echo 'Slides by catppt'"}}, "Slides by catppt\n"},
      {"no tool for a ppt", "slides.ppt", {}, "Quarterly figures for the board\n"},
      {"xls2csv", "sheet.xlt", {{"xls2csv", "echo '\"a\",\"b\"'"}}, "\"a\",\"b\"\n"},
      {"a failing xls2csv", "sheet.xls", {{"xls2csv", "exit 2"}}, "Quarterly figures for the board\n"},
  };
  for (const auto& c : cases) {
    // Hiding all five again clears what the previous case installed. Without it the textutil stub
    // of the third case would still answer in the one that expects no tool.
    hide({"textutil", "antiword", "catdoc", "catppt", "xls2csv"});
    // Runs after hide(), so these scripts replace the stubs of just the tools the case names.
    for (const auto& [tool, body] : c.tools) shim(tool, body + "\n");
    EXPECT_EQ(summary(c.name, content), "Legacy Office document preview (best effort)\n\n" + c.body) << c.what;
  }
}

TEST_P(DocumentSummaryPreviewTest, a_graphviz_dot_file_is_not_taken_for_a_word_template) {
  // Every converter is out of reach, so no tool can decide the outcome; a file wrongly taken for
  // an Office one would still show the legacy heading.
  hide({"textutil", "antiword", "catdoc", "catppt", "xls2csv"});
  // The extensions .dot and .pot are shared with Word and PowerPoint templates, but these files
  // are plain text without the d0 cf 11 e0 start of the legacy samples. Only the absence of the
  // heading is checked, not what is shown instead.
  EXPECT_FALSE(summary("graph.dot", "digraph G { a -> b }\n").starts_with("Legacy Office"));
  EXPECT_FALSE(summary("slides.pot", "Hello {{name}}\n").starts_with("Legacy Office"));
}

// The time limit ends a tool that never answers; the fallback answers then.
TEST_P(DocumentSummaryPreviewTest, a_tool_that_hangs_gives_way_to_the_fallback) {
  // Marker file that the stub creates. The fallback's text would be the same if antiword had never
  // been started, so only this file shows that the time limit was really put to use.
  const auto ran = home_ / "antiword-ran";
  // The marker is made before the wait. exec turns the shell into the sleep, leaving one process
  // to end and no child that could live on and hold the output open.
  shim("antiword", "touch " + shellQuote(ran.string()) + "\nexec sleep 600\n");
  hide({"textutil", "catdoc"});
  // 4 leading bytes, a zero, 22 characters of text and a closing zero: 28, given so that the zeros
  // do not cut the string short.
  const std::string content = std::string("\xd0\xcf\x11\xe0\0Minutes of the meeting\0", 28);
  EXPECT_EQ(summary("minutes.doc", content),
            "Legacy Office document preview (best effort)\n\nMinutes of the meeting\n");
  EXPECT_TRUE(fs::exists(ran)) << "antiword was asked first";
}

// The plain part comes before the html one, so taking the first readable part would give the wrong
// answer. The html is quoted-printable, where =C3=A9 stands for the two UTF-8 bytes of é. The line
// break before a boundary belongs to the boundary, which is why the expected page ends right at
// its closing html tag.
const std::string kPageMhtml =
    "From: <Saved by a browser>\r\nSubject: Saved page\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/related; type=\"text/html\"; boundary=\"----b0\"\r\n\r\n"
    "------b0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nplain words\r\n"
    "------b0\r\nContent-Type: text/html; charset=\"utf-8\"\r\nContent-Transfer-Encoding: quoted-printable\r\n"
    "Content-Location: https://example.org/\r\n\r\n<html><body>Caf=C3=A9 <script>alert(1)</script></body></html>\r\n"
    "------b0\r\nContent-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n"
    "------b0--\r\n";

// Both arguments are ready-made plist XML: one dict for the main resource, and any number of dicts
// in a row for the others. An empty second argument gives an empty array.
std::string webArchive(const std::string& mainResource, const std::string& subresources) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>\n<key>WebMainResource</key>" +
         mainResource + "\n<key>WebSubresources</key><array>" + subresources + "</array>\n</dict></plist>\n";
}

// The page itself comes back as bytes of the type it names, and its
// temporary files are gone once it is answered.
TEST_P(DocumentSummaryPreviewTest, web_archives_answer_with_their_page_and_leave_no_temporary_files) {
  // Each temporary path the host script makes is written to this log by a wrapper around the real
  // mktemp, called by its full path so that the wrapper does not call itself. The wrapper prints
  // the path as mktemp would and passes on a failing status.
  const auto made = home_ / "mktemp.log";
  shim("mktemp", "made=$(" + test::findHostTool("mktemp").string() + " \"$@\") || exit\nprintf '%s\\n' \"$made\" >> " +
                     shellQuote(made.string()) + "\nprintf '%s\\n' \"$made\"\n");
  // "<p>Sub page</p>" and a PNG signature, base64.
  const auto png =
      "<dict><key>WebResourceData</key><data>iVBORw0KGgo=</data>"
      "<key>WebResourceMIMEType</key><string>image/png</string></dict>";
  const auto sub =
      "<dict><key>WebResourceData</key><data>PHA+U3ViIHBhZ2U8L3A+</data>"
      "<key>WebResourceMIMEType</key><string>text/html</string></dict>";
  // The text is a string element in UTF-8, while the resource names latin-1. The answer must be
  // re-encoded to match: c3 bc c3 9f becomes fc df.
  const auto latin =
      "<dict><key>WebResourceData</key><string>Gr\xc3\xbc\xc3\x9f</string>"
      "<key>WebResourceMIMEType</key><string>text/plain</string>"
      "<key>WebResourceTextEncodingName</key><string>latin-1</string></dict>";
  // The only part is html marked as an attachment, so there is no page to show and the file-type
  // summary is expected.
  const std::string attachmentOnly =
      "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"b\"\r\n\r\n--b\r\n"
      "Content-Type: text/html\r\nContent-Disposition: attachment; filename=\"page.html\"\r\n\r\n<p>x</p>\r\n--b--\r\n";
  // The html part is again an attachment, but an inline plain part follows it and has to be
  // chosen.
  const std::string plainOnly =
      "MIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=\"b\"\r\n\r\n--b\r\n"
      "Content-Type: text/html\r\nContent-Disposition: attachment\r\n\r\n<p>x</p>\r\n--b\r\n"
      "Content-Type: text/plain\r\n\r\nonly this\r\n--b--\r\n";
  struct Case {
    const char* what;
    const char* name;
    std::string content;
    FilePreviewKind kind;
    std::string mime;  // empty: the file's own, for the file-type summary
    std::string bytes;
  };
  // In page.webarchive the main resource is an image, so the html must be found among the
  // subresources. Cases with an empty mime expect kind text, since the file-type summary is text
  // whatever the file was.
  const std::vector<Case> cases{
      {"the html of a page", "page.mhtml", kPageMhtml, FilePreviewKind::html, "text/html",
       "<html><body>Caf\xc3\xa9 <script>alert(1)</script></body></html>"},
      {"plain text when the html is an attachment", "page.mht", plainOnly, FilePreviewKind::text, "text/plain",
       "only this"},
      {"an attachment only", "attached.mhtml", attachmentOnly, FilePreviewKind::text, "", ""},
      {"the first html resource", "page.webarchive", webArchive(png, sub), FilePreviewKind::html, "text/html",
       "<p>Sub page</p>"},
      {"text in the encoding it names", "words.webarchive", webArchive(latin, ""), FilePreviewKind::text, "text/plain",
       "Gr\xfc\xdf"},
      {"a resource without data", "empty.webarchive",
       webArchive("<dict><key>WebResourceMIMEType</key><string>text/html</string></dict>", ""), FilePreviewKind::text,
       "", ""},
  };
  for (const auto& c : cases) {
    const auto shown = preview(c.name, c.content, kHead);
    EXPECT_EQ(shown.kind, c.kind) << c.what;
    // Fatal, as the branch below dereferences the text.
    ASSERT_TRUE(shown.text) << c.what;
    if (c.mime.empty()) {
      EXPECT_TRUE(shown.text->starts_with(fileTypeSummary(shown.mime, c.content.size()))) << c.what << ":\n"
                                                                                          << *shown.text;
    } else {
      EXPECT_EQ(shown.mime, c.mime) << c.what;
      // Compares the raw bytes, not the text: the Latin-1 case expects fc df, which is not valid
      // UTF-8.
      EXPECT_EQ(shown.textBytes, c.bytes) << c.what;
    }
  }

  std::ifstream log(made);
  int temporaries = 0;
  // One logged path per line; the count goes up in the loop header for each line read.
  for (std::string path; std::getline(log, path); ++temporaries) {
    EXPECT_TRUE(fs::path(path).filename().string().starts_with("vc-webarchive.")) << path;
    EXPECT_FALSE(fs::exists(path)) << path;
    // The script may also keep a companion file with .mime added to the name. mktemp did not
    // create that one, so it is not in the log and has to be checked by name.
    EXPECT_FALSE(fs::exists(path + ".mime")) << path;
  }
  // One temporary per case, the fallback cases included. Without this count an empty log would let
  // the loop above pass with nothing checked.
  EXPECT_EQ(temporaries, int(cases.size()));
}

TEST_P(DocumentSummaryPreviewTest, calendars_and_contacts_list_their_entries) {
  // 45 events against a list limit of 40: the heading still counts all 45, and the last line names
  // the 5 left out.
  std::string many = "BEGIN:VCALENDAR\r\n";
  std::string listed = "Calendar/contact preview (best effort)\n\nFormat: iCalendar\nEvents: 45\n\n";
  for (int i = 1; i <= 45; ++i) {
    // Adding 10 keeps the seconds at two digits, from 11 for the first event to 55 for the last,
    // so every time stamp has the same length.
    many += "BEGIN:VEVENT\r\nSUMMARY:Standup " + std::to_string(i) + "\r\nDTSTART:20240301T0900" +
            std::to_string(10 + i) + "\r\nEND:VEVENT\r\n";
    if (i <= 40)
      listed += std::to_string(i) + ". Standup " + std::to_string(i) + "\n   When: 20240301T0900" +
                std::to_string(10 + i) + "\n";
  }
  many += "END:VCALENDAR\r\n";
  listed += "... 5 more events\n";

  // An escaped line break, then a value folded over two lines. Unfolded and with the break as a
  // space it reads 15 + 100 + 100 characters; the expected text stops after 65 of the b's, a limit
  // of 180.
  const std::string notes = "Agenda:\\nreview " + std::string(100, 'a') + "\r\n " + std::string(100, 'b');
  // The byte order mark is a literal of its own because the B of BEGIN is a hex digit and would be
  // read as part of the escape. Further down, folding removes one space and keeps the other,
  // giving east wing. The alarm's description must not replace the event's, and the second event,
  // in lower case with only an end, shows a question mark for its start.
  const std::string detailed =
      "\xef\xbb\xbf"
      "BEGIN:VCALENDAR\nBEGIN:VEVENT\nSUMMARY:Team sync\\, weekly\n"
      "DTSTART;TZID=Europe/Berlin:20240105T100000\nDTEND;TZID=Europe/Berlin:20240105T110000\n"
      "LOCATION:Room 4\\; east\n  wing\nURL:https://example.org/sync\nRRULE:FREQ=WEEKLY;BYDAY=FR\n"
      "DESCRIPTION:" +
      notes +
      "\nBEGIN:VALARM\nDESCRIPTION:Reminder\nEND:VALARM\nEND:VEVENT\n"
      "begin:vevent\ndtend:20240201\nend:vevent\nEND:VCALENDAR\n";
  // The first card has no FN, so its name is put together from N as given name, then family name.
  // It has five addresses, of which four are shown. The second has both fields and FN is used; the
  // third has neither and counts as unnamed.
  const std::string cards =
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lovelace;Ada;;;\r\nORG:Analytical Engines\\, Ltd\r\n"
      "EMAIL;TYPE=work:a1@example.org\r\nEMAIL:a2@example.org\r\nEMAIL:a3@example.org\r\nEMAIL:a4@example.org\r\n"
      "EMAIL:a5@example.org\r\nTEL:+44 20 1\r\nURL:https://example.org/ada\r\nADR:;;12 High Street;London;;;UK\r\n"
      "END:VCARD\r\nBEGIN:VCARD\r\nFN:Grace Hopper\r\nN:Hopper;Grace;;;\r\nTITLE:Rear\r\n  admiral\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nNOTE:nobody\r\nEND:VCARD\r\n";
  struct Case {
    const char* name;
    std::string content;
    std::string text;
  };
  // A to-do is not an event, so its calendar reports 0 along with the note. A postal address keeps
  // its semicolons, while escaped commas in other fields are unescaped.
  const std::vector<Case> cases{
      {"standups.ics", many, listed},
      {"sync.ical", detailed,
       "Calendar/contact preview (best effort)\n\nFormat: iCalendar\nEvents: 2\n\n1. Team sync, weekly\n"
       "   When: 20240105T100000 - 20240105T110000\n   Location: Room 4; east wing\n"
       "   URL: https://example.org/sync\n   Recurrence: FREQ=WEEKLY;BYDAY=FR\n   Notes: Agenda: review " +
           std::string(100, 'a') + std::string(65, 'b') + "\n2. (untitled event)\n   When: ? - 20240201\n"},
      {"none.ics", "BEGIN:VCALENDAR\nBEGIN:VTODO\nSUMMARY:Chores\nEND:VTODO\nEND:VCALENDAR\n",
       "Calendar/contact preview (best effort)\n\nFormat: iCalendar\nEvents: 0\nNo VEVENT entries found\n"},
      {"people.vcf", cards,
       "Calendar/contact preview (best effort)\n\nFormat: vCard\nContacts: 3\n\n1. Ada Lovelace\n"
       "   Organization: Analytical Engines, Ltd\n"
       "   Email: a1@example.org, a2@example.org, a3@example.org, a4@example.org\n   Phone: +44 20 1\n"
       "   URL: https://example.org/ada\n   Address: ;;12 High Street;London;;;UK\n"
       "2. Grace Hopper\n   Title: Rear admiral\n3. (unnamed contact)\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(summary(c.name, c.content), c.text) << c.name;

  // Both names have to go, or the script could still run under the other one.
  hide({"python3", "python"});
  EXPECT_EQ(summary("people.vcard", cards), "Calendar/contact preview (best effort)\n\n" + cards)
      << "without an interpreter the file's head follows the heading";
}

TEST_P(DocumentSummaryPreviewTest, torrents_show_their_metadata_trackers_and_files) {
  // 42 files, the second named in UTF-8 beside a legacy name, the third without a path.
  std::vector<std::string> files;
  // Grows along with the files, so the expected list follows from the same loop that builds the
  // sample.
  std::string listedFiles;
  // File i is i * 100 bytes long, so the total is 100 * (42 * 43 / 2) = 90300, the size expected
  // below. The file without a path still counts towards it.
  for (int i = 1; i <= 42; ++i) {
    const auto number = std::to_string(i);
    std::string shownPath = "album/" + number + ".jpg";
    // The UTF-8 path must win over the legacy one, and its parts are joined with a slash.
    if (i == 2) {
      files.push_back(bdict({{"length", bint(i * 100)},
                             {"path", blist({bstr("legacy"), bstr("name")})},
                             {"path.utf-8", blist({bstr("caf\xc3\xa9"), bstr("2.jpg")})}}));
      shownPath = "caf\xc3\xa9/2.jpg";
    } else if (i == 3) {
      files.push_back(bdict({{"length", bint(i * 100)}}));
      shownPath = "(unnamed file)";
    } else {
      files.push_back(bdict({{"length", bint(i * 100)}, {"path", blist({bstr("album"), bstr(number + ".jpg")})}}));
    }
    // The list stops at 40 entries; the other two appear only as a count.
    if (i <= 40) listedFiles += number + ". " + shownPath + " (" + std::to_string(i * 100) + " bytes)\n";
  }
  // Nine trackers once the repeated and empty ones are dropped; a tier may be a plain string.
  std::vector<std::string> tiers{blist({bstr("udp://t1.example:80"), bstr("udp://t2.example:80")}), blist({bstr("")}),
                                 bstr("udp://t3.example:80")};
  // Trackers 4 to 9 each form a tier of their own, so the answer has to gather them across tiers.
  for (int i = 4; i <= 9; ++i) tiers.push_back(blist({bstr("udp://t" + std::to_string(i) + ".example:80")}));
  // The announce address repeats the first of the list and may be counted once only. Pieces holds
  // 20 bytes per piece, so 60 bytes make 3. The comment is 15 bytes with a zero inside; the zero
  // and the spaces around the words must shrink to holiday set. The name in UTF-8 wins here too.
  const auto photos = bdict({{"announce", bstr("udp://t1.example:80")},
                             {"announce-list", blist(tiers)},
                             {"comment", bstr(std::string("  holiday\0 set ", 15))},
                             {"created by", bstr("mktorrent 1.1")},
                             {"info", bdict({{"files", blist(files)},
                                             {"name", bstr("photos")},
                                             {"name.utf-8", bstr("Fotos")},
                                             {"piece length", bint(16384)},
                                             {"pieces", bstr(std::string(60, 'x'))},
                                             {"private", bint(0)}})}});
  // Eight of the nine are printed, the ninth only as a count.
  std::string trackers;
  for (int i = 1; i <= 8; ++i) trackers += "Tracker: udp://t" + std::to_string(i) + ".example:80\n";
  // A torrent of one file has its length directly in info and no files list. The optional fields
  // are absent, and no lines may be printed for them.
  const auto single = bdict({{"info", bdict({{"length", bint(5)},
                                             {"name", bstr("disc.iso")},
                                             {"piece length", bint(262144)},
                                             {"pieces", bstr(std::string(20, 'p'))}})}});
  // Valid bencode, but info is a number where a dictionary is needed. The file's own content is
  // then expected below the heading.
  const std::string broken = "d4:infoi1ee";
  struct Case {
    const char* name;
    std::string content;
    std::string body;
  };
  const std::vector<Case> cases{
      {"photos.torrent", photos,
       "Format: BitTorrent\nName: Fotos\nTotal size: 90300 bytes\nFiles: 42\nPiece length: 16384 bytes\nPieces: 3\n"
       "Private: no\nCreated by: mktorrent 1.1\nComment: holiday set\n" +
           trackers + "... 1 more trackers\n\nFiles\n" + listedFiles + "... 2 more files\n"},
      {"disc.torrent", single,
       "Format: BitTorrent\nName: disc.iso\nTotal size: 5 bytes\nFiles: 1\nPiece length: 262144 bytes\nPieces: 1\n"},
      {"broken.torrent", broken, broken},
  };
  for (const auto& c : cases)
    EXPECT_EQ(summary(c.name, c.content), "Torrent preview (best effort)\n\n" + c.body) << c.name;

  // Starts with the same valid metadata, then is lengthened with zero bytes to 40 MiB (40 << 20 =
  // 41943040). It is made in place, and read through the service directly, so that a content
  // string of that size is not needed.
  const auto huge = home_ / "preview" / "huge.torrent";
  std::ofstream(huge, std::ios::binary) << photos;
  fs::resize_file(huge, std::uintmax_t{40} << 20);
  const auto shown = run(ProjectFileService::readFilePreview(handle_, "huge.torrent", huge.string()));
  EXPECT_EQ(shown.text, "Torrent preview (best effort)\n\nTorrent file is too large for metadata extraction\n");
}

// A draw.io page as the app saves it: the graph URL-quoted, deflated and base64.
constexpr const char* kDeflatedPage =
    "pVHBDoIwDP2angeb4QME48mTXzBdAyaDkdIZPt+SCQYNevDQ5u31NW9twZTteCTbN6fg0IM5gCkpBE6oHUv0HnR2c2Aq0DqTUBu1XEKevSXs+LdcJ/"
    "nd+oiJObMlBl146d5fSFA9oQYJn1okxnHTLf/"
    "iZj7cFqPZpwodzqRaWJiGKGzbC05ZGBcHRvf3p3ZJjq7GVf8QIl1xtSZZTY28mmXDRb3Op95u+wA=";
// The same with a zlib header: an older way of saving.
constexpr const char* kZlibPage =
    "eJxTNXbOrXAvSizI8M1PSc1RNXZVNXYuys8vgbByK5xTc3JUjQwyU1SNXVSNjAyAWB+HnCkQA7lliTmlqRCRcKDBBakpUPHUopLUCoiEIcIYfYRt+"
    "mhOAQDL1SyB";

TEST_P(DocumentSummaryPreviewTest, diagrams_count_their_cells_and_list_their_labels) {
  // Four pages, one for each way a graph can be stored: deflated, with a zlib header, unreadable,
  // and as plain XML. The unreadable one must give an error on its own page without stopping the
  // fourth. Pages without a name are called after their position, not their id.
  const std::string pages = std::string("<mxfile host=\"app.diagrams.net\"><diagram name=\"Main\" id=\"a\">") +
                            kDeflatedPage + "</diagram><diagram id=\"b\">" + kZlibPage +
                            "</diagram><diagram id=\"c\">not a graph!</diagram><diagram name=\"Inline\" id=\"d\">"
                            "<mxGraphModel><root><mxCell id=\"0\"/><mxCell id=\"1\" edge=\"1\"/></root></mxGraphModel>"
                            "</diagram></mxfile>";
  // A bare graph without the mxfile around it: the counts come without a page list or indentation.
  std::string cells = "<mxGraphModel><root>";
  std::string labels;
  for (int i = 1; i <= 14; ++i) {
    // The three spaces inside each label must come out as one.
    cells += "<mxCell id=\"" + std::to_string(i) + "\" value=\"Box   " + std::to_string(i) + "\" vertex=\"1\"/>";
    // All 14 cells are counted, but only the first 12 labels are listed.
    if (i <= 12) labels += (i > 1 ? "; Box " : "Box ") + std::to_string(i);
  }
  cells += "</root></mxGraphModel>";
  // Elements counts all 6 entries, the deleted one too, while the types add up to 5 because it is
  // left out there and from the text. An entry without a type counts as unknown and still gives
  // its text; an empty text is skipped. Types are in order of name.
  const std::string board =
      "{\"type\": \"excalidraw\", \"elements\": [{\"type\": \"rectangle\"}, {\"type\": \"text\", \"text\": \"Hello\\n  "
      "world\"},"
      " {\"type\": \"text\", \"text\": \"gone\", \"isDeleted\": true}, {\"type\": \"arrow\"}, {\"text\": \"untyped\"},"
      " {\"type\": \"rectangle\", \"text\": \"\"}], \"appState\": {\"viewBackgroundColor\": \"#fafafa\"}}";
  // Valid JSON whose elements is an object, not a list, so the content itself is expected after
  // the heading.
  const std::string notAScene = "{\"elements\": {\"type\": \"rectangle\"}}";
  struct Case {
    const char* name;
    std::string content;
    std::string body;
  };
  const std::vector<Case> cases{
      {"flow.drawio", pages,
       "Format: draw.io diagram\nHost: app.diagrams.net\nPages: 4\n\n1. Main\n   Cells: 5\n   Vertices: 2\n   Edges: "
       "1\n"
       "   Labels: Start here; Done & dusted\n\n2. Page 2\n   Cells: 2\n   Vertices: 1\n   Edges: 0\n   Labels: "
       "Wrapped\n"
       "\n3. Page 3\n   Error: unsupported draw.io compression\n\n4. Inline\n   Cells: 2\n   Vertices: 0\n   Edges: "
       "1\n"},
      {"boxes.drawio.xml", cells,
       "Format: draw.io diagram\nPages: 1\nCells: 14\nVertices: 14\nEdges: 0\nLabels: " + labels + "\n"},
      {"board.excalidraw", board,
       "Format: Excalidraw scene\nElements: 6\nTypes: arrow=1, rectangle=2, text=1, unknown=1\nBackground: #fafafa\n"
       "Text: Hello world; untyped\n"},
      {"odd.excalidraw", notAScene, notAScene},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(summary(c.name, c.content), "Diagram/whiteboard preview (best effort)\n\n" + c.body) << c.name;
  }
}

TEST_P(DocumentSummaryPreviewTest, mail_shows_its_addressing_headers_and_body) {
  // Header names are matched whatever their case but printed as written. Received, X-Mailer and
  // Content-Type are dropped. The body is stripped of tags and ends at the first boundary line, so
  // the part after it must not appear.
  const std::string eml =
      "Received: from mx.example.org\r\nFrom: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSUBJECT: Lunch\r\n"
      "X-Mailer: Mailer 1\r\nmessage-id: <1@example.org>\r\nContent-Type: multipart/alternative; "
      "boundary=\"b1\"\r\n\r\n"
      "<p>Noon at Luigi &amp; Sons</p>\r\n\r\n--b1\r\nContent-Type: text/plain\r\n\r\nafter the boundary\r\n--b1--\r\n";
  std::string mbox;
  std::string messages;
  // Six messages, of which five are shown. The line starting with From and a space divides the
  // messages; the one with a colon is a header. X-Spam must be dropped.
  for (int i = 1; i <= 6; ++i) {
    mbox += "From ann@example.org Mon Jan  1 00:00:0" + std::to_string(i) +
            " 2024\nFrom: ann@example.org\nSubject: Note " + std::to_string(i) + "\nX-Spam: no\n\n";
    if (i <= 5)
      messages +=
          "\nMessage " + std::to_string(i) + "\nFrom: ann@example.org\nSubject: Note " + std::to_string(i) + "\n";
    // The first message has 25 lines, to pass the limit of 20 per body; the others have one.
    const int lines = i == 1 ? 25 : 1;
    for (int line = 1; line <= lines; ++line) {
      mbox += "line " + std::to_string(line) + "\n";
      if (i <= 5 && line <= 20) messages += "line " + std::to_string(line) + "\n";
    }
    mbox += "\n";
    // The blank line that closes a message counts as a body line. A short body therefore keeps it,
    // while the first message has used up its 20 lines before reaching it.
    if (i <= 5 && lines < 20) messages += "\n";
  }
  // 6 leading bytes, 30 of text, a zero and one more byte: 38. The readable run is what the
  // fallback must find.
  const std::string msg = std::string("\xd0\xcf\x11\xe0\0\0Subject of the outlook message\0\x01", 38);
  struct Case {
    const char* name;
    std::string content;
    std::string converter;  // msgconvert's script; empty: it cannot run
    std::string body;
  };
  // The same outlook.msg comes twice, first with a working converter and then without. The
  // converter's stub checks its arguments and fails on others, which would lead to the fallback
  // text instead.
  const std::vector<Case> cases{
      {"lunch.eml", eml, "",
       "From: Ann <ann@example.org>\nTo: bob@example.org\nSUBJECT: Lunch\nmessage-id: <1@example.org>\n\nBody\n\n"
       "Noon at Luigi & Sons\n"},
      {"notes.mbox", mbox, "", messages},
      {"outlook.msg", msg, "[ \"$1 $2\" = '--outfile -' ] && printf 'Subject: converted\\n\\nhello\\n'",
       "Subject: converted\n\nhello\n"},
      {"outlook.msg", msg, "", "Subject of the outlook message\n"},
  };
  for (const auto& c : cases) {
    // Written anew each round, since the converter of one case would otherwise answer in the next.
    shim("msgconvert", (c.converter.empty() ? "exit 127" : c.converter) + "\n");
    EXPECT_EQ(summary(c.name, c.content), "Email preview (best effort)\n\n" + c.body) << c.name;
  }
}

TEST_P(DocumentSummaryPreviewTest, packet_captures_come_from_tcpdump_else_tshark_else_the_file_type) {
  // The length keeps the zero bytes in the string, and is the size the last check expects.
  const std::string capture("\xd4\xc3\xb2\xa1\x02\x00\x04\x00\0\0\0\0\0\0\0\0\xff\xff\0\0\x01\0\0\0", 24);
  // Where preview() puts a file of this name; the stubs print their arguments, so the path is part
  // of the expected text.
  const auto path = (home_ / "preview" / "traffic.pcap").string();
  const std::string heading = "Packet capture preview (first 120 packets, best effort)\n\n";
  // Its error output goes into the answer too.
  shim("tcpdump", "echo \"tcpdump $*\"; echo 'reading from file' >&2\n");
  EXPECT_EQ(summary("traffic.pcap", capture),
            heading + "tcpdump -nn -tttt -r " + path + " -c 120\nreading from file\n");
  // Takes the stub away so that the next tool in line is asked.
  fs::remove(home_ / ".vessalink/bin/tcpdump");

  // A real tcpdump would now answer before tshark, so the rest cannot be tested on such a host.
  // The skip leaves the test at once, after the first check has run.
  if (!test::findHostTool("tcpdump").empty()) GTEST_SKIP() << "this host has a tcpdump of its own";
  shim("tshark", "echo \"tshark $*\"\n");
  // The stub repeats its arguments, which pins the limit of 120 packets for tshark as well.
  EXPECT_EQ(summary("traffic.pcap", capture), heading + "tshark -r " + path + " -c 120 -t ad\n");
  fs::remove(home_ / ".vessalink/bin/tshark");

  if (!test::findHostTool("tshark").empty()) GTEST_SKIP() << "this host has a tshark of its own";
  // Neither tool is left. The file-type lines then come under the capture heading instead of their
  // usual one, which is why fileTypeSummary() does not fit here.
  const auto shown = preview("traffic.pcap", capture, kHead);
  ASSERT_TRUE(shown.text);
  EXPECT_TRUE(shown.text->starts_with(heading + "MIME: " + shown.mime + "\nSize: 24 bytes\nType: ")) << *shown.text;
}

// Parameterised tests run only when instantiated. The single value runs every test above over the
// sshd route, and hostRouteName supplies the last part of each test's name.
INSTANTIATE_TEST_SUITE_P(Sshd, DocumentSummaryPreviewTest, ::testing::Values(test::Route::sshd), test::hostRouteName);

}  // namespace
}  // namespace vessa
