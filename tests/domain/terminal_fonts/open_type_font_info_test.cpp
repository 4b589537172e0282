/*
 * Has font files written from short descriptions, reads their bytes back and checks what
 * parseOpenTypeFontInfo makes of them. The first test varies what the tables say about names,
 * weight and style. The second starts from one good font and changes its bytes through FontBytes,
 * which finds the places to edit by the font's own table directory. A font that is refused gives
 * an empty optional, so both tests compare optional values.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "domain/terminal_fonts/open_type_font_info.h"
#include "support/temp_dir.h"
#include "support/test_fonts.h"

namespace vessa {

// GoogleTest finds this through the argument's type when it prints a failure, so it has to stand
// in the type's own namespace; inside the unnamed one that lookup would miss it.
void PrintTo(const OpenTypeFontInfo& info, std::ostream* out) {
  *out << "{\"" << info.family << "\", " << info.weight << (info.italic ? ", italic}" : "}");
}

namespace {

using Bytes = std::vector<std::uint8_t>;

struct ParseCase {
  const char* what;
  std::string font;  // a make_test_fonts.py description, without its file name
  // Empty when the font is refused or has no family name to use.
  std::optional<OpenTypeFontInfo> expected;
};

// Each case's font is written by fontTools, all in one run of the script.
std::vector<Bytes> makeFonts(const test::TempDir& directory, const std::vector<std::string>& descriptions) {
  std::vector<std::string> fonts;
  for (std::size_t i = 0; i < descriptions.size(); ++i) {
    std::string font = descriptions[i];
    // A description is a JSON object, so index 1 is just after its opening brace. "{}" has size 2
    // and gets no comma, as nothing follows the file name; a longer one needs the comma to stay
    // valid JSON.
    font.insert(1, "\"file\":\"font" + std::to_string(i) + ".ttf\"" + (font.size() > 2 ? "," : ""));
    fonts.push_back(std::move(font));
  }
  test::makeTestFonts(directory.path(), fonts);
  std::vector<Bytes> files;
  // Files are read by the index they were named with, so files[i] belongs to descriptions[i].
  for (std::size_t i = 0; i < descriptions.size(); ++i) {
    files.push_back(test::readFileBytes(directory / ("font" + std::to_string(i) + ".ttf")));
  }
  return files;
}

// Weight is the two bytes at offset 4 of the OS/2 table, so a table of 5 bytes cuts it off and 400
// is used; other values are held to 100 to 900. Style is read from fsSelection at offset 62, which
// needs 64 bytes; with 63, or no table, macStyle decides. There bit 0 is bold and bit 1 italic, so
// 2 is italic and 1 is not.
TEST(ParseOpenTypeFontInfo, reads_family_weight_and_style_as_the_tables_give_them) {
  // A names entry is platform, encoding, language, name id and string, the string given as text or
  // as raw bytes in hex. Platform 0 is Unicode, 1 Macintosh and 3 Windows; id 1 is the family and
  // 16 the typographic family. A non-blank id 16 comes before id 1 even across platforms, and
  // Windows before Macintosh among ids 16. An odd-length Windows string refuses the whole font,
  // even under id 5, which names no family. The surrogates d835 and dd38 join to 0x10000 + 0x35 *
  // 0x400 + 0x138 = 0x1D538.
  const std::vector<ParseCase> cases = {
      {"a plain font", R"({"family":"Test Mono"})", OpenTypeFontInfo{"Test Mono", 400, false}},
      {"names only on the Unicode platform",
       R"({"names":[[0,3,0,1,"Zero Mono"],[0,3,0,16,"Zero Mono"]]})", std::nullopt},
      {"an odd-length Windows string beside a good family",
       R"({"names":[[3,1,1033,1,"Good Mono"],[1,0,0,1,"Good Mono"],[3,1,1033,5,{"hex":"004100"}]]})",
       std::nullopt},
      {"an odd-length string on the Unicode platform is never read",
       R"({"names":[[3,1,1033,1,"Good Mono"],[0,3,0,5,{"hex":"004100"}]]})", OpenTypeFontInfo{"Good Mono"}},
      {"the typographic family over the family",
       R"({"names":[[3,1,1033,1,"Fam Light"],[3,1,1033,16,"Fam"]]})", OpenTypeFontInfo{"Fam"}},
      {"a Windows typographic family over a Macintosh one",
       R"({"names":[[1,0,0,16,"Mac Typo"],[3,1,1033,16,"Win Typo"],[3,1,1033,1,"Win Fam"]]})",
       OpenTypeFontInfo{"Win Typo"}},
      {"a Macintosh typographic family over a Windows family",
       R"({"names":[[3,1,1033,1,"Win Fam"],[1,0,0,16,"Mac Typo"]]})", OpenTypeFontInfo{"Mac Typo"}},
      {"the first of two Windows families",
       R"({"names":[[3,1,1031,1,"Erste"],[3,1,1033,1,"First"]]})", OpenTypeFontInfo{"Erste"}},
      {"Macintosh bytes are the characters of their codes",
       R"({"names":[[1,0,0,1,{"hex":"436166e9"}]]})", OpenTypeFontInfo{"Caf\u00e9"}},
      {"a Windows surrogate pair", R"({"names":[[3,1,1033,1,{"hex":"0041d835dd38"}]]})",
       OpenTypeFontInfo{"A\U0001D538"}},
      {"NULs removed and white space trimmed",
       R"({"names":[[3,1,1033,1,{"hex":"0000002000530070006100630065000000a0"}]]})",
       OpenTypeFontInfo{"Space"}},
      {"a blank typographic family falls back to the family",
       R"({"names":[[3,1,1033,16,"   "],[3,1,1033,1,"Fallback Mono"]]})", OpenTypeFontInfo{"Fallback Mono"}},
      {"only blank names", R"({"names":[[3,1,1033,1,"  "],[1,0,0,16,{"hex":"00"}]]})", std::nullopt},
      {"no family ids at all", R"({"names":[[3,1,1033,4,"Full Name"]]})", std::nullopt},
      {"weight 50 is raised to 100", R"({"weight":50})", OpenTypeFontInfo{"Test Mono", 100}},
      {"weight 1000 is lowered to 900", R"({"weight":1000})", OpenTypeFontInfo{"Test Mono", 900}},
      {"weight 700 stands", R"({"weight":700})", OpenTypeFontInfo{"Test Mono", 700}},
      {"no OS/2 table: 400, style from macStyle", R"({"weight":null,"macStyle":2})",
       OpenTypeFontInfo{"Test Mono", 400, true}},
      {"an OS/2 table of 63 bytes: style from macStyle", R"({"weight":700,"os2Length":63,"macStyle":2})",
       OpenTypeFontInfo{"Test Mono", 700, true}},
      {"an OS/2 table of 64 bytes, fsSelection upright over an italic macStyle",
       R"({"os2Length":64,"fsSelection":64,"macStyle":2})", OpenTypeFontInfo{"Test Mono", 400, false}},
      {"an OS/2 table of 64 bytes, fsSelection italic", R"({"os2Length":64,"fsSelection":1})",
       OpenTypeFontInfo{"Test Mono", 400, true}},
      {"an OS/2 table of 5 bytes: the default weight", R"({"weight":700,"os2Length":5})",
       OpenTypeFontInfo{"Test Mono", 400, false}},
      {"a bold macStyle is no italic", R"({"weight":null,"macStyle":1})", OpenTypeFontInfo{"Test Mono"}},
      {"a TrueType collection", R"({"collection":true})", std::nullopt},
  };
  test::TempDir directory;
  std::vector<std::string> descriptions;
  for (const auto& c : cases) descriptions.push_back(c.font);
  const auto fonts = makeFonts(directory, descriptions);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    // Stops on an empty file, which could otherwise pass for a correct refusal in the cases that
    // expect no info.
    ASSERT_FALSE(fonts[i].empty());
    EXPECT_EQ(parseOpenTypeFontInfo(fonts[i]), cases[i].expected);
  }
}

// Big-endian edits of a font's bytes at the places its table directory names.
struct FontBytes {
  Bytes bytes;

  // Offsets are not checked here or in the methods below, so callers must keep the whole field
  // inside bytes. Each shifted byte is widened first, since a plain byte would be promoted to a
  // signed int and a shift by 24 could reach its sign bit.
  std::uint32_t u32(std::size_t at) const {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
           bytes[at + 3];
  }
  std::uint16_t u16(std::size_t at) const { return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]); }
  void putU32(std::size_t at, std::uint32_t value) {
    // The shifts run 24, 16, 8, 0, which puts the highest byte first.
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
  }
  void putU16(std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(value);
  }
  // The offset of the directory record of `tag`.
  std::size_t record(const std::string& tag) const {
    // The number of tables is at byte 4, and records of 16 bytes follow the 12-byte header. For a
    // tag that occurs twice the first record is returned.
    for (std::size_t i = 0; i < u16(4); ++i) {
      const std::size_t at = 12 + 16 * i;
      if (std::string(bytes.begin() + at, bytes.begin() + at + 4) == tag) return at;
    }
    // A missing tag marks the test as failed but does not stop it; the 0 returned is the start of
    // the header, not a record.
    ADD_FAILURE() << "no " << tag << " table";
    return 0;
  }
  // A record holds tag, checksum, offset and length, four bytes each, which puts the offset at 8
  // and the length at 12.
  std::size_t tableOffset(const std::string& tag) const { return u32(record(tag) + 8); }
  std::size_t tableLength(const std::string& tag) const { return u32(record(tag) + 12); }
  // Changes the tag alone: the record keeps its place, offset and length, so a table can be hidden
  // or a tag duplicated without moving data. `to` must have at least four characters.
  void rename(const std::string& from, const std::string& to) {
    const std::size_t at = record(from);
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(to[i]);
  }
};

TEST(ParseOpenTypeFontInfo, refuses_a_structure_that_leaves_the_file_or_its_table) {
  test::TempDir directory;
  const FontBytes font{makeFonts(directory, {R"({"weight":700})"})[0]};
  // The unedited font has to parse, or the refusals below would prove nothing about the edits.
  ASSERT_EQ(parseOpenTypeFontInfo(font.bytes), (OpenTypeFontInfo{"Test Mono", 700}));
  // Measured once on the unedited font. The edits that use these values work on copies with the
  // same layout, so the offsets hold for them too.
  const std::size_t name = font.tableOffset("name");
  const std::size_t nameLength = font.tableLength("name");
  const std::size_t tableCount = font.u16(4);

  struct Edit {
    const char* what;
    std::function<void(FontBytes&)> edit;
    std::optional<OpenTypeFontInfo> expected;
  };
  // The directory ends at 12 + 16 * tableCount, so one byte less cuts its last record. The name
  // table has its record count at 2, its storage offset at 4 and 12-byte records from 6, so
  // nameLength / 12 + 1 records cannot fit; a string's offset is at 10 in its record. Tags are
  // sorted: "OS/2" stands before "name" and "post" after it. Renaming "OS/2" leaves the real names
  // last, and they win, but loses the weight, hence 400; renaming "post" puts data that holds no
  // names last.
  const std::vector<Edit> edits = {
      {"11 bytes", [](FontBytes& f) { f.bytes.resize(11); }, std::nullopt},
      {"the directory cut short", [&](FontBytes& f) { f.bytes.resize(12 + 16 * tableCount - 1); }, std::nullopt},
      {"version \"true\"", [](FontBytes& f) { f.putU32(0, 0x74727565); }, OpenTypeFontInfo{"Test Mono", 700}},
      {"version \"OTTO\"", [](FontBytes& f) { f.putU32(0, 0x4F54544F); }, OpenTypeFontInfo{"Test Mono", 700}},
      {"version 2.0", [](FontBytes& f) { f.putU32(0, 0x00020000); }, std::nullopt},
      {"a table starting past the end",
       [](FontBytes& f) { f.putU32(f.record("post") + 8, static_cast<std::uint32_t>(f.bytes.size() + 1)); },
       std::nullopt},
      {"a table reaching past the end",
       [](FontBytes& f) {
         const std::size_t at = f.record("post");
         // Size minus offset is the length that ends exactly at the end of the file, so one more
         // reaches past it. The next case but one uses the exact length and is accepted.
         f.putU32(at + 12, static_cast<std::uint32_t>(f.bytes.size() - f.u32(at + 8) + 1));
       },
       std::nullopt},
      {"a table ending at the end of the file",
       [](FontBytes& f) {
         const std::size_t at = f.record("post");
         f.putU32(at + 12, static_cast<std::uint32_t>(f.bytes.size() - f.u32(at + 8)));
       },
       OpenTypeFontInfo{"Test Mono", 700}},
      {"no name table", [](FontBytes& f) { f.rename("name", "nome"); }, std::nullopt},
      {"an earlier duplicate of the name tag loses",
       [](FontBytes& f) { f.rename("OS/2", "name"); }, OpenTypeFontInfo{"Test Mono", 400}},
      {"a later duplicate of the name tag wins", [](FontBytes& f) { f.rename("post", "name"); }, std::nullopt},
      {"a name table of 5 bytes", [](FontBytes& f) { f.putU32(f.record("name") + 12, 5); }, std::nullopt},
      {"name records past the table", [&](FontBytes& f) { f.putU16(name + 2, static_cast<std::uint16_t>(nameLength / 12 + 1)); },
       std::nullopt},
      {"string storage past the table",
       [&](FontBytes& f) { f.putU16(name + 4, static_cast<std::uint16_t>(nameLength + 1)); }, std::nullopt},
      {"a string past the table",
       [&](FontBytes& f) { f.putU16(name + 6 + 10, static_cast<std::uint16_t>(nameLength)); }, std::nullopt},
      {"no name records", [&](FontBytes& f) { f.putU16(name + 2, 0); }, std::nullopt},
  };
  for (const auto& e : edits) {
    SCOPED_TRACE(e.what);
    // Each edit gets its own copy, so a shortened file or a renamed table does not carry over into
    // the next case.
    FontBytes edited = font;
    e.edit(edited);
    EXPECT_EQ(parseOpenTypeFontInfo(edited.bytes), e.expected);
  }
}

}  // namespace
}  // namespace vessa
