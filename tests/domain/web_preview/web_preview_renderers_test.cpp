// The preview page renderers run as the host runs them: the sources joined
// in their documented order and fed to the real python3 on standard input,
// on small files made by renderer_fixtures.py.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/io/shell_quote.h"
#include "support/file_helpers.h"
#include "support/temp_dir.h"
#include "test_paths.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

fs::path rendererTestsDir() { return fs::path(VESSA_TESTS_DIR); }

// common.py, the family files in name order, then main.py.
std::string rendererProgram() {
  // Found by way of the tests folder, so tests and app have to stay side by side in the source
  // tree.
  const fs::path folder = rendererTestsDir() / ".." / "app" / "domain" / "web_preview" / "renderers";
  std::vector<fs::path> families;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // common.py and main.py are held back because their places are fixed at the two ends of the
    // program. A new family file is picked up here without a change to this test.
    if (entry.path().extension() == ".py" && name != "common.py" && name != "main.py") families.push_back(entry.path());
  }
  // directory_iterator gives no promised order, so without the sort the joined program could
  // differ between machines.
  std::sort(families.begin(), families.end());
  std::string program = test::readWholeFile(folder / "common.py");
  // Nothing is put between two sources, so a file without a final newline would run into the first
  // line of the next one.
  for (const auto& family : families) program += test::readWholeFile(family);
  return program + test::readWholeFile(folder / "main.py");
}

// What one renderer process left behind: its exit code, everything it wrote to standard error and
// the text of index.html.
struct RendererRun {
  // Stays -1 when the command did not end by an ordinary exit, a value no exit code can have.
  int status = -1;
  std::string errors;
  std::string page;
};

// Gives each test a temporary folder with three parts: "in" for fixtures, "run/out" for the
// renderer's output, and the joined program beside them. render() rebuilds "run" on each call, so
// one test can go through many cases, but a case's output has to be checked before the next call.
class WebPreviewRenderer : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(inputs());
    // The stream is a temporary that closes at the end of this statement, so the program is
    // completely on disk before python3 reads it.
    std::ofstream(program_, std::ios::binary) << rendererProgram();
  }

  fs::path inputs() const { return temp_ / "in"; }
  // Inside a folder of its own, so a write that escapes lands where the test looks.
  fs::path out() const { return temp_ / "run" / "out"; }

  // Has the Python script build the named sample at the given file name and returns its path. The
  // file name matters to some pages, which show it: "issue.cbz" becomes a heading. The name goes
  // into the command unquoted, so it has to be a plain word.
  fs::path fixture(const std::string& name, const std::string& fileName) {
    const fs::path file = inputs() / fileName;
    const fs::path maker = rendererTestsDir() / "domain" / "web_preview" / "renderer_fixtures.py";
    const std::string command = "python3 " + shellQuote(maker.string()) + " " + name + " " + shellQuote(file.string());
    // Not fatal: the path is returned even if the maker failed, and the checks on the render then
    // fail as well.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return file;
  }

  // The shell makes the output folder fresh (with vendor links for the
  // diagram kinds) before it calls a renderer.
  RendererRun render(const std::string& renderer, const fs::path& file, const std::string& format) {
    // Removes the whole "run" folder and not just "out", so a stray file that an earlier case
    // wrote beside the output cannot be blamed on this one.
    fs::remove_all(temp_ / "run");
    fs::create_directories(out() / "vendor");
    // The link points at the joined program, a file that is sure to exist. The archive test has to
    // leave it out when it looks for links.
    fs::create_symlink(program_, out() / "vendor" / "viz.js");
    const fs::path errors = temp_ / "errors.txt";
    // With "-" python3 reads the program from standard input, and the words after it become its
    // arguments: renderer, document, output folder and, for some, a format.
    std::string command = "python3 - " + shellQuote(renderer) + " " + shellQuote(file.string()) + " " +
                          shellQuote(out().string());
    // An empty format is left off entirely, so the renderer sees one argument fewer and not an
    // empty one.
    if (!format.empty()) command += " " + shellQuote(format);
    command += " < " + shellQuote(program_.string()) + " 2> " + shellQuote(errors.string());
    const int raw = std::system(command.c_str());
    RendererRun run;
    // std::system returns a wait status and not the exit code. On Linux an exit with 3 arrives as
    // 768, and WEXITSTATUS turns it back into 3.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.errors = test::readWholeFile(errors);
    // Read whatever the status was, so a refused file comes through here with no index.html on
    // disk. Tests should look at status before they trust page.
    run.page = test::readWholeFile(out() / "index.html");
    return run;
  }

  // Has to stay declared before program_, whose initialiser uses it: members are initialised in
  // the order of their declarations.
  test::TempDir temp_;
  fs::path program_ = temp_ / "renderers.py";
};

// One sample, the renderer it goes to, and what the output must and must not hold. The renderer
// names the family, and the format chooses within it, as with "docx" and "pptx" for "office".
struct RendererPageCase {
  std::string fixture;
  std::string fileName;
  std::string renderer;
  std::string format;
  // Fragments the page holds, in this order.
  std::vector<std::string> shown;
  // Paths relative to the output folder that must exist as files after the run.
  std::vector<std::string> files;
  // Fragments that may not occur anywhere in the page, whatever their position.
  std::vector<std::string> absent;
};

// Several rows pin down counting and order. Of nine sheets six are named and the rest become "+3
// more", so "S7" must be absent. Slides keep their own numbers, so two shown slides are headed 1
// and 3. Comic pages sort by number, with 10.png after 2.png, and are stored under a running
// prefix such as 0003-10.png.
TEST_F(WebPreviewRenderer, each_family_writes_its_page_with_the_file_text_escaped) {
  // The map rows share one scale: x runs from 48 to 1152 and y from 712 up to 48, so north is at
  // the top. In the gpx row the bounds 6.6 to 6.9 are 1104 wide, and x 416 is 48 + 1104/3,
  // longitude 6.7. Its y 490.67 is 712 - 664/3, latitude 46.6. The single geojson place sits in
  // the middle, at 600 and 380.
  const std::vector<RendererPageCase> cases{
      {"xlsx_empty_first", "book.xlsx", "xlsx", "",
       {"<title>Spreadsheet preview</title>", "Spreadsheet preview - Blank - 0 rows shown - sheets: Blank, Data</p>",
        "<table><tr><td>Empty sheet</td></tr></table>"},
       {},
       {}},
      {"xlsx_nine_sheets", "nine.xlsx", "xlsx", "",
       {"Spreadsheet preview - S1 - 2 rows shown - sheets: S1, S2, S3, S4, S5, S6, +3 more</p>",
        "<tr><th>Name</th><th>Column 2</th><th>7</th></tr><tr><td>Ada</td><td>TRUE</td><td>=SUM(C1)</td></tr>"},
       {},
       {"S7"}},
      {"docx", "letter.docx", "office", "docx",
       {"<title>Document preview</title>", "Document preview - 2 blocks shown",
        "<p>Hello\t&lt;world&gt;</p><table><tr><td>Cell A</td><td>Cell B</td></tr></table>"},
       {},
       {}},
      {"pptx", "deck.pptx", "office", "pptx",
       {"Presentation preview - 2 slides shown", "<h2>Slide 1</h2><p>First title</p><p>First body</p>",
        "<h2>Slide 3</h2><p>Tenth</p>"},
       {},
       {"Slide 2"}},
      {"odt", "notes.odt", "odf", "odt",
       {"<title>OpenDocument preview</title>", "OpenDocument text preview - 3 blocks shown", "<h2>Intro</h2>",
        "<p>a   b\tc\nd</p>", "<p>Listed</p>"},
       {},
       {}},
      {"ods", "budget.ods", "odf", "ods",
       {"OpenDocument spreadsheet preview - Budget - 3 rows shown",
        "<tr><td>Item</td><td>x</td><td>x</td></tr><tr><td>Again</td><td></td><td></td></tr><tr><td>Again</td>"},
       {},
       {"hidden"}},
      {"odp", "talk.odp", "odf", "odp",
       {"OpenDocument presentation preview - 2 pages shown", "<h2>Opening</h2><p>Welcome</p>",
        "<h2>Slide 3</h2><p>Third</p>"},
       {},
       {}},
      {"epub_without_container", "book.epub", "epub", "",
       {"<h1>Second &amp; Last</h1>", "EPUB preview - 1 chapters shown", "<a href=\"#chapter-1\">1. ch1.xhtml</a>",
        "<section id=\"chapter-1\"><h2>1. ch1.xhtml</h2>",
        "<iframe src=\"book/OEBPS/text/ch1.xhtml\" sandbox=\"allow-same-origin\" loading=\"lazy\""},
       {"book/OEBPS/text/ch1.xhtml", "book/OEBPS/b.opf"},
       {"Wrong", "ch2.xhtml\""}},
      {"comic_zip", "issue.cbz", "comic", "zip",
       {"<header><h1>issue.cbz</h1>", "Comic archive preview - Pages shown: 3",
        "<img src=\"pages/0001-1.png\" loading=\"lazy\"", "<figcaption>1. 1.png</figcaption>",
        "<figcaption>2. 2.png</figcaption>", "<figcaption>3. 10.png</figcaption>"},
       {"pages/0001-1.png", "pages/0002-2.png", "pages/0003-10.png"},
       {"__MACOSX", "notes.txt", "evil"}},
      {"comic_tar", "issue.cbt", "comic", "tar",
       {"Comic archive preview - Pages shown: 3", "<figcaption>1. 1.png</figcaption>",
        "<figcaption>2. 2.png</figcaption>", "<figcaption>3. 10.png</figcaption>"},
       {"pages/0001-1.png", "pages/0002-2.png", "pages/0003-10.png"},
       {"alt=\"0.png\""}},
      {"geojson_one_place", "here.geojson", "map", "geojson",
       {"<title>Map data preview</title>", "GEOJSON map preview - 2 shapes - bounds 13.39,52.49 to 13.41,52.51",
        "<circle class=\"dot\" cx=\"600.00\" cy=\"380.00\" r=\"5\"><title>Here &lt;1&gt;</title>",
        "<circle class=\"dot\" cx=\"600.00\" cy=\"380.00\" r=\"5\"><title>7</title>"},
       {},
       {}},
      {"topojson", "shapes.topojson", "map", "topojson",
       {"TOPOJSON map preview - 2 shapes - bounds 10,20 to 11,21",
        "<polygon class=\"area\" points=\"48.00,712.00 1152.00,712.00 1152.00,48.00 48.00,48.00\"><title>Square",
        "<polyline class=\"path\" points=\"1152.00,48.00 1152.00,712.00 48.00,712.00\">"},
       {},
       {}},
      {"kml", "trips.kml", "map", "kml",
       {"KML map preview - 3 shapes - bounds 0,0 to 3,4", "<circle class=\"dot\"", "<title>Trips</title>",
        "<polyline class=\"path\"", "<polygon class=\"area\""},
       {},
       {"Inner"}},
      {"gpx", "walk.gpx", "map", "gpx",
       {"GPX map preview - 5 shapes - bounds 6.6,46.5 to 6.9,46.8", "<title>Camp</title>",
        "<polyline class=\"path\" points=\"48.00,712.00 416.00,490.67\">"},
       {},
       {}},
      {"osm", "town.osm", "map", "osm",
       {"OSM map preview - 2 shapes - bounds 0,0 to 1,1", "<polygon class=\"area\"", "<title>Block</title>",
        "<polyline class=\"path\"", "<title>Street</title>"},
       {},
       {"<circle"}},
      {"excalidraw", "sketch.excalidraw", "excalidraw", "",
       {"<title>Excalidraw preview</title>", "viewBox=\"-48 -48 320 420\"", "fill=\"#fafafa\"",
        "<rect x=\"0\" y=\"0\" width=\"100\" height=\"50\" rx=\"8\" stroke=\"#1e1e1e\"",
        "<polyline points=\"10,10 210,110\"", "marker-end=\"url(#arrow)\"",
        "<text x=\"0\" y=\"308\" font-size=\"8\" fill=\"#1e1e1e\">one &lt;b&gt;</text>", ">two</text>"},
       {},
       {"<ellipse"}},
      {"svgz", "logo.svgz", "svgz", "",
       {"<title>SVG preview</title>", "SVG preview - logo.svgz", "<img src=\"image.svg\""},
       {"image.svg"},
       {}},
      {"mhtml_content_ids", "saved.mhtml", "webarchive", "mhtml",
       {"<head><meta charset=\"utf-8\"><meta name=\"vessalink-preview\" content=\"Saved web page preview\"><title>",
        "<img src=\"resources/001-7c61e84ce8-resource.png\">", "<img src=\"resources/002-7c61e84ce8-a_b.png\">"},
       {"resources/001-7c61e84ce8-resource.png", "resources/002-7c61e84ce8-a_b.png"},
       {"cid:"}},
      {"webarchive", "saved.webarchive", "webarchive", "webarchive",
       {"<meta name=\"vessalink-preview\" content=\"Saved web page preview\">",
        "<link href=\"resources/001-", "-style.css\" rel=\"stylesheet\">", "<p>Caf\u00e9</p>"},
       {"resources/002-7c61e84ce8-bg.png"},
       {"site.test"}},
      {"graphviz", "graph.dot", "graphviz", "",
       {"<title>Graphviz preview</title>", "<pre id=\"source\" hidden>digraph { a -&gt; &quot;&lt;b&gt;&quot; }</pre>",
        "<pre id=\"error\" hidden>",
        "<script src=\"./vendor/viz.js\"></script><script src=\"./vendor/viz.full.render.js\">"},
       {},
       {}},
      {"mermaid", "flow.mmd", "mermaid", "",
       {"<title>Mermaid preview</title>", "<pre class=\"mermaid\">graph TD; A--&gt;B[&quot;&lt;i&gt;&quot;]</pre>",
        "<script src=\"./vendor/mermaid.min.js\">", "startOnLoad:true,securityLevel:\"strict\",theme:\"default\""},
       {},
       {}},
      {"drawio", "chart.drawio", "drawio", "",
       {"<meta http-equiv=\"Content-Security-Policy\" content=\"default-src &#x27;self&#x27; data: blob:;",
        "form-action &#x27;none&#x27;", "<title>draw.io preview</title>",
        "data-mxgraph=\"{&quot;highlight&quot;:&quot;#0b57d0&quot;,&quot;nav&quot;:true,&quot;resize&quot;:true,"
        "&quot;toolbar&quot;:&quot;zoom layers tags lightbox&quot;,&quot;xml&quot;:&quot;&lt;mxfile&gt;"
        "&lt;diagram name=\\&quot;a&amp;b\\&quot;/&gt;&lt;/mxfile&gt;&quot;}\"",
        "window.PROXY_URL=\"./vendor/\"", "<script src=\"./vendor/drawio-viewer-static.min.js\">"},
       {},
       {}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.fixture);
    const RendererRun run = render(each.renderer, fixture(each.fixture, each.fileName), each.format);
    // Ends the whole test at the first renderer that fails, with its error text, because the page
    // checks below would have nothing to work on.
    ASSERT_EQ(run.status, 0) << run.errors;
    std::size_t from = 0;
    // Each search starts behind the previous match, so the fragments have to appear in the listed
    // order and cannot overlap.
    for (const auto& fragment : each.shown) {
      const std::size_t at = run.page.find(fragment, from);
      EXPECT_NE(at, std::string::npos) << "missing, or out of order: " << fragment << "\n" << run.page;
      // After a miss the position stays where it was. Adding to npos would wrap round to a small
      // number, and the later fragments would be searched from the wrong place.
      if (at != std::string::npos) from = at + fragment.size();
    }
    for (const auto& fragment : each.absent) EXPECT_EQ(run.page.find(fragment), std::string::npos) << fragment;
    for (const auto& file : each.files) EXPECT_TRUE(fs::is_regular_file(out() / file)) << file;
  }
}

TEST_F(WebPreviewRenderer, an_unusable_file_answers_status_3_with_its_unsupported_line) {
  // The line is compared with the whole of standard error, newline included, so a Python traceback
  // or an extra warning fails the case too.
  struct RendererUnsupportedCase {
    std::string fixture;
    std::string renderer;
    std::string format;
    std::string line;
  };
  // The last four rows feed a sample to a renderer or format it was not made for. A docx read as
  // pptx is a readable zip without slides, while Graphviz source read as a comic is no zip at all
  // and passes on the message of Python's zipfile.
  for (const auto& each : std::vector<RendererUnsupportedCase>{
           {"xlsx_too_many_entries", "xlsx", "", "unsupported xlsx: too large\n"},
           {"xlsx_too_many_bytes", "xlsx", "", "unsupported xlsx: too large\n"},
           {"comic_tar_too_many_entries", "comic", "tar", "unsupported comic archive: too large\n"},
           {"svgz_not_svg", "svgz", "", "unsupported svgz: not an svg document\n"},
           {"docx", "office", "pptx", "unsupported office document: missing slides\n"},
           {"pptx", "odf", "odt", "unsupported opendocument: missing content\n"},
           {"ods", "epub", "", "unsupported epub: missing package document\n"},
           {"graphviz", "comic", "zip", "unsupported comic archive: File is not a zip file\n"},
       }) {
    SCOPED_TRACE(each.fixture + " as " + each.renderer);
    // The file is called "input", without an extension, so the verdict has to come from the
    // arguments and the content.
    const RendererRun run = render(each.renderer, fixture(each.fixture, "input"), each.format);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.errors, each.line);
    // A refusal must not leave a half-written page that could be served.
    EXPECT_FALSE(fs::exists(out() / "index.html"));
  }
}

// Every path under `root`, links included and not followed.
std::vector<fs::path> pathsUnder(const fs::path& root) {
  std::vector<fs::path> found;
  // By default the iterator lists a linked folder but does not enter it. Following links would
  // lead from the sample's link to /tmp into the real one.
  for (const auto& entry : fs::recursive_directory_iterator(root)) found.push_back(entry.path());
  return found;
}

TEST_F(WebPreviewRenderer, archive_members_that_climb_out_or_are_links_are_not_written) {
  struct RendererArchiveCase {
    std::string fixture;
    std::string renderer;
    std::string format;
  };
  // "../evil", "../../evil", "/abs-evil" and a link entry; "../evil.png"; links to
  // "../../evil.png" and to /tmp named like a page and like the pages folder.
  for (const auto& each : std::vector<RendererArchiveCase>{
           {"epub_escaping", "epub", ""}, {"comic_zip", "comic", "zip"}, {"comic_tar", "comic", "tar"}}) {
    SCOPED_TRACE(each.fixture);
    const RendererRun run = render(each.renderer, fixture(each.fixture, "archive"), each.format);
    // Unwanted members are to be skipped one by one: the archive as a whole still has to give a
    // page and status 0.
    ASSERT_EQ(run.status, 0) << run.errors;
    // Walks the entire temporary folder and not just the output, because a member written one or
    // two levels above "run/out" lands in "run" or beside it.
    for (const auto& path : pathsUnder(temp_.path())) {
      EXPECT_EQ(path.filename().string().find("evil"), std::string::npos) << path;
      // render() itself put a link in this folder, so links are accepted here and nowhere else.
      const bool isVendorLink = path.parent_path() == out() / "vendor";
      if (!isVendorLink) {
        EXPECT_FALSE(fs::is_symlink(path)) << path;
      }
      // Taken relative to the temporary folder, a proper output reads "run/out/pages/0001-1.png"
      // and passes by its prefix. A file at "run/extra.png" matches none of the accepted forms and
      // fails.
      const std::string relative = path.lexically_relative(temp_.path()).string();
      EXPECT_TRUE(relative.rfind("in", 0) == 0 || relative.rfind("run/out", 0) == 0 || relative == "run" ||
                  relative == "renderers.py" || relative == "errors.txt")
          << path;
    }
  }
}

}  // namespace
}  // namespace vessa
