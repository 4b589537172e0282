// The host's summaries of data files and models: what each shows of bytes
// the test writes, where it stops, and that malformed or unknown input
// falls back to the file information lines. Nothing in a file is ever
// unpickled.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "core/io/shell_quote.h"
#include "services/files/preview_host_fixture.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

// Stands in a case's expected text for the fallback: the file information lines.
const std::string kFileInformation = "(file information lines)";

struct Shim {
  std::string name;
  std::string body;
};

// One file to preview and the text it must give. Cases are written as brace lists in member order,
// so a new member belongs at the end with a default, as shims has; anywhere else it shifts the
// existing lists.
struct Case {
  std::string what;
  // The name the file is previewed under. Cases may share one, as the two grid.npy cases do,
  // because they run one after another.
  std::string name;
  // Binary content, which may hold NUL bytes. Its size is also what the preview must report, so
  // build it from std::string pieces and not from a plain literal that ends at the first NUL.
  std::string bytes;
  // The text after the heading and its empty line, or kFileInformation.
  std::string expected;
  // Tools present for this case alone. Left out, the case runs with whatever the host itself
  // provides.
  std::vector<Shim> shims = {};
};

// Least significant byte first: le(24, 4) gives 18 00 00 00. Bytes above the width are dropped,
// and the width must not pass 8, since a shift by 64 bits is undefined.
std::string le(std::uint64_t value, int width) {
  std::string out;
  for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
  return out;
}

// Most significant byte first, as MessagePack stores numbers: be(45, 2) gives 00 2d. The width has
// the same limit of 8, and a narrower width keeps the low-order bytes.
std::string be(std::uint64_t value, int width) {
  std::string out;
  for (int i = width - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xff);
  return out;
}

// Takes ints so that values such as 0xab can be listed without a narrowing error where char is
// signed. Zero bytes are kept, which a string literal passed as a C string would lose.
std::string raw(std::initializer_list<int> values) {
  std::string out;
  for (const int value : values) out += static_cast<char>(value);
  return out;
}

// Binary mode keeps the bytes as they are on disk. A path that cannot be opened gives an empty
// string and no error, so the tests first assert that the Python program that writes the file
// succeeded.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Python's standard library (and Debian's NumPy) for fixtures that only
// Python writes; the path of the host's own interpreter, not the test's.
bool runPython(const std::string& program) {
  // The command goes through a shell, so the program, with its quotes and newlines, has to be
  // quoted into a single word. Only exit status 0 counts as success; a Python exception ends with
  // another status.
  return std::system(("/usr/bin/python3 -c " + shellQuote(program)).c_str()) == 0;
}

// Adds the quotes of a Python literal and escapes nothing, so the path must not contain a double
// quote or a backslash.
std::string pyString(const fs::path& path) { return "\"" + path.string() + "\""; }

// The base fixture supplies preview(), shim(), home_ and dir_; this class adds the table-driven
// check the tests below share. It is parameterised by route, with the values given at the end of
// the file.
class DataFilePreviewTest : public test::FilePreviewOnHostTest {
 protected:
  // Each case's file previewed with its shims first on PATH, then the shims
  // removed again.
  void expectSummaries(const std::string& heading, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
      for (const auto& s : c.shims) shim(s.name, s.body);
      const auto shown = preview(c.name, c.bytes, ProjectFileService::kPreviewHeadBytes);
      // Removed before the next case so that tools do not leak: an h5ls left behind would give the
      // later "no HDF5 tool" case output where it expects the fallback. The preview's result is
      // already held in shown.
      for (const auto& s : c.shims) fs::remove(home_ / ".vessalink/bin" / s.name);
      // The fallback counts as text too, so this holds for both kinds of expectation.
      EXPECT_EQ(shown.kind, FilePreviewKind::text) << c.what;
      // The size is that of the whole file, even where the summary reads only part of it, as with
      // the 2458200 bytes of large.pb.
      EXPECT_EQ(shown.size, std::int64_t(c.bytes.size())) << c.what;
      // Limits inside a summary, such as 60 listed fields, do not set this flag; what was left out
      // shows in the text, if at all.
      EXPECT_FALSE(shown.truncated) << c.what;
      // A missing text becomes an empty one, so the comparisons below fail with a message and the
      // remaining cases still run.
      const auto text = shown.text.value_or("");
      // The marker text is not compared literally. It selects a pattern check, because the MIME
      // and type lines are not fixed by the test.
      if (c.expected == kFileInformation) {
        expectFileInformation(text, heading, c.bytes.size(), c.what);
      } else {
        EXPECT_EQ(text, heading + "\n\n" + c.expected) << c.what;
      }
    }
  }

  // Accepts whatever MIME and type the host names but insists on the exact byte count. The ASSERT
  // macros leave only this function, so a failure here does not stop the loop over the cases.
  static void expectFileInformation(const std::string& text, const std::string& heading, std::size_t size,
                                    const std::string& what) {
    // Matched against the whole body, so an extra line before, between or after the three makes it
    // fail. The group captures the digits of the size.
    static const std::regex lines("MIME: [^\n]+\nSize: ([0-9]+) bytes\nType: [^\n]+\n");
    ASSERT_TRUE(text.starts_with(heading + "\n\n")) << what << ":\n" << text;
    // The prefix check above guarantees that the heading and its two newlines are there to skip.
    // The body needs a name of its own because the match keeps iterators into it.
    const std::string body = text.substr(heading.size() + 2);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(body, match, lines)) << what << ":\n" << text;
    EXPECT_EQ(match[1].str(), std::to_string(size)) << what;
  }

  // Creates the directory but not the file, and may be called repeatedly. Python writes its
  // fixtures here, and the test then reads them back as a case's bytes.
  fs::path made(const std::string& name) {
    fs::create_directories(dir_.path() / "made");
    return dir_.path() / "made" / name;
  }
};

// Avro: zig-zag longs, strings as a long length and the bytes.
std::string avroLong(std::int64_t value) {
  // Zig-zag puts the sign in the lowest bit, so small negatives stay short: 0, -1, 1, -2 become 0,
  // 1, 2, 3. For a negative value the shift by 63 gives all ones, which flips every bit: -3
  // becomes 5. The first cast keeps the left shift unsigned.
  auto n = (static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63);
  std::string out;
  // Seven bits a byte, lowest first, the top bit saying that more follow. A length of 100 is 200
  // after zig-zag and comes out as c8 01.
  while (n >= 0x80) {
    out += static_cast<char>((n & 0x7f) | 0x80);
    n >>= 7;
  }
  // The last byte has its top bit clear. Zero skips the loop and still yields one byte.
  return out + static_cast<char>(n);
}

// The length counts bytes: "avro.schema" has 11, so its prefix is the single byte 16 in hex.
std::string avroText(const std::string& text) { return avroLong(std::int64_t(text.size())) + text; }

// Sixteen different bytes in rising order, so a marker read at the wrong offset would show up in
// the expected hex.
std::string avroSync() {
  std::string sync;
  for (int i = 0; i < 16; ++i) sync += static_cast<char>(i);
  return sync;
}

// A container's header: magic, the metadata map in one block (written with
// a negative count and its byte size when asked), its end and the marker.
std::string avro(const std::vector<std::pair<std::string, std::string>>& metadata, bool negativeCount = false) {
  std::string out = std::string("Obj") + '\x01';
  // A count of zero is what ends the map, so an empty map must not write a block of its own; the
  // zero below is enough.
  if (!metadata.empty()) {
    std::string block;
    for (const auto& [key, value] : metadata) block += avroText(key) + avroText(value);
    const auto count = std::int64_t(metadata.size());
    // A negative count means that the block's size in bytes comes next. Three entries are then
    // written as 05, the size, and the entries themselves.
    out += negativeCount ? avroLong(-count) + avroLong(std::int64_t(block.size())) : avroLong(count);
    out += block;
  }
  // The container stops after the marker, with no data blocks.
  return out + avroLong(0) + avroSync();
}

// Metadata keys are listed sorted and cut at 20, schema fields are cut at 60, and the counts still
// give the full numbers. A container without a codec entry is shown as codec null.
TEST_P(DataFilePreviewTest, avro_shows_the_metadata_and_the_schema_of_the_container) {
  const std::string sync = "Sync marker: 000102030405060708090a0b0c0d0e0f\n";
  std::string manyFields = "{\"type\": \"record\", \"name\": \"Wide\", \"fields\": [";
  std::string manyListed;
  // 65 fields against a limit of 60: the expected text says "Fields: 65" but lists only f0 to f59.
  for (int i = 0; i < 65; ++i) {
    manyFields += std::string(i ? ", " : "") + "{\"name\": \"f" + std::to_string(i) + "\", \"type\": \"long\"}";
    if (i < 60) manyListed += "- f" + std::to_string(i) + ": long\n";
  }
  manyFields += "]}";
  std::vector<std::pair<std::string, std::string>> manyKeys;
  std::string firstKeys;
  // Keys are written from k24 down to k00 while k00 to k19 are expected. That holds only if
  // sorting comes before the cut; cutting first would leave k24 to k05.
  for (int i = 24; i >= 0; --i) manyKeys.emplace_back("k" + std::string(i < 10 ? "0" : "") + std::to_string(i), "v");
  for (int i = 0; i < 20; ++i) firstKeys += std::string(i ? ", " : "") + (i < 10 ? "k0" : "k") + std::to_string(i);
  // A valid container that the damaged cases are made from: one swaps the four magic bytes, the
  // other drops 8 of the marker's 16 bytes.
  const auto whole = avro({{"avro.codec", "null"}, {"avro.schema", "{\"type\": \"string\"}"}});

  // In the first case a field without a type shows "?", and the bare 7, being no object, shows "?"
  // for name and type. A schema that parses as an array is printed again in compact form, while
  // one that does not parse is shown as it stands. The note value "[1, 2]" is valid JSON too but
  // is passed over for x.schema. The last case claims 100 bytes where 3 follow.
  expectSummaries(
      "Avro data preview (best effort)",
      {
          {"a record with a union and a field missing its type", "users.avro",
           avro({{"avro.schema",
                  "{\"type\": \"record\", \"name\": \"User\", \"namespace\": \"example.avro\", \"fields\": ["
                  "{\"name\": \"name\", \"type\": \"string\"}, {\"name\": \"age\", \"type\": [\"null\", \"int\"]}, "
                  "{\"name\": \"note\"}, 7]}"},
                 {"avro.codec", "null"}}),
           "Format: Avro object container\nMetadata entries: 2\nMetadata keys: avro.codec, avro.schema\n"
           "Codec: null\n" + sync +
               "\nSchema\nName: User\nNamespace: example.avro\nType: record\nFields: 4\n- name: string\n"
               "- age: [\"null\",\"int\"]\n- note: ?\n- ?: ?\n"},
          {"a block with a negative count, the schema found under another key", "suits.avro",
           avro({{"note", "[1, 2]"},
                 {"x.schema", "  {\"type\": \"enum\", \"name\": \"Suit\", \"symbols\": [\"hearts\"]}"},
                 {"avro.codec", "deflate"}},
                true),
           "Format: Avro object container\nMetadata entries: 3\nMetadata keys: avro.codec, note, x.schema\n"
           "Codec: deflate\n" + sync + "\nSchema\nName: Suit\nType: enum\n"},
          {"a schema that is a JSON array", "union.avro",
           avro({{"avro.schema", "[ \"null\", {\"type\": \"string\"} ]"}}),
           "Format: Avro object container\nMetadata entries: 1\nMetadata keys: avro.schema\nCodec: null\n" + sync +
               "\nSchema\n[\"null\",{\"type\":\"string\"}]\n"},
          {"a schema that is no JSON", "broken.avro", avro({{"avro.schema", "{not json"}}),
           "Format: Avro object container\nMetadata entries: 1\nMetadata keys: avro.schema\nCodec: null\n" + sync +
               "\nSchema\n{not json\n"},
          {"no metadata", "bare.avro", avro({}),
           "Format: Avro object container\nMetadata entries: 0\nCodec: null\n" + sync + "Schema: missing\n"},
          {"more than 60 fields", "wide.avro", avro({{"avro.schema", manyFields}}),
           "Format: Avro object container\nMetadata entries: 1\nMetadata keys: avro.schema\nCodec: null\n" + sync +
               "\nSchema\nName: Wide\nType: record\nFields: 65\n" + manyListed},
          {"more than 20 metadata keys", "keys.avro", avro(manyKeys),
           "Format: Avro object container\nMetadata entries: 25\nMetadata keys: " + firstKeys + "\nCodec: null\n" +
               sync + "Schema: missing\n"},
          {"another magic", "other.avro", std::string("Obj") + '\x02' + whole.substr(4), kFileInformation},
          {"a sync marker cut short", "cut.avro", whole.substr(0, whole.size() - 8), kFileInformation},
          {"a count running past 63 bits", "long.avro", std::string("Obj") + '\x01' + std::string(10, '\xff') + '\x01',
           kFileInformation},
          {"a value longer than the file", "short.avro",
           std::string("Obj") + '\x01' + avroLong(1) + avroText("avro.schema") + avroLong(100) + "{\"t",
           kFileInformation},
      });
}

// Type byte, name ended by NUL, then the value. The NUL is added as a char, since appending "\0"
// as a literal would add nothing.
std::string bsonElement(int type, const std::string& name, const std::string& value) {
  return static_cast<char>(type) + name + '\0' + value;
}

// The length counts itself and the closing NUL, hence the 5. An int32 named "n" takes 1 + 2 + 4 =
// 7 bytes, so its document is 12 bytes, the figure the expected texts use.
std::string bsonDocument(const std::string& elements) { return le(elements.size() + 5, 4) + elements + '\0'; }

// Unlike a document's length, this one leaves out its own four bytes but includes the NUL: "x" is
// stored with length 2.
std::string bsonString(const std::string& text) { return le(text.size() + 1, 4) + text + '\0'; }

TEST_P(DataFilePreviewTest, bson_lists_the_fields_of_each_document_and_what_is_left) {
  const auto inner = bsonDocument(bsonElement(0x10, "a", le(1, 4)));
  // A BSON array is a document whose names are the indexes, so the same helper builds it.
  const auto list = bsonDocument(bsonElement(0x02, "0", bsonString("x")) + bsonElement(0x02, "1", bsonString("y")));
  // Type 0x13 stands before the last element on purpose: its value is not decoded, so reading ends
  // there. The field "dec" is counted as the 13th and "after" must not appear. The newline in
  // "note" has to come out as a space to keep each field on one line.
  const auto every = bsonDocument(
      bsonElement(0x01, "pi", le(std::bit_cast<std::uint64_t>(1.5), 8)) +
      bsonElement(0x02, "note", bsonString("two\nlines")) + bsonElement(0x03, "inner", inner) +
      bsonElement(0x04, "list", list) + bsonElement(0x05, "blob", le(3, 4) + '\0' + "abc") +
      bsonElement(0x07, "id", raw({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xab})) +
      bsonElement(0x08, "yes", raw({1})) + bsonElement(0x08, "no", raw({0})) +
      bsonElement(0x09, "when", le(1700000000123, 8)) + bsonElement(0x0a, "nothing", "") +
      bsonElement(0x10, "small", le(std::uint32_t(-7), 4)) + bsonElement(0x12, "big", le(1ull << 40, 8)) +
      bsonElement(0x13, "dec", std::string(16, '\x01')) + bsonElement(0x10, "after", le(1, 4)));
  const auto one = bsonDocument(bsonElement(0x10, "n", le(1, 4)));
  std::string wide;
  std::string wideListed;
  // Two limits at once: of 85 fields, 80 are counted and the first 40 listed.
  for (int i = 0; i < 85; ++i) {
    wide += bsonElement(0x10, "f" + std::to_string(i), le(i, 4));
    if (i < 40) wideListed += "- f" + std::to_string(i) + ": int32 = " + std::to_string(i) + "\n";
  }
  std::string stream;
  std::string streamListed;
  // Of 22 documents 20 are read, and the other two appear as 2 * 12 = 24 bytes not parsed.
  for (int i = 0; i < 22; ++i) {
    stream += one;
    if (i < 20) streamListed += "\nDocument " + std::to_string(i + 1) + ": 12 bytes\nFields: 1\n- n: int32 = 1\n";
  }
  // The length stays correct and only the final NUL changes, so the terminator is the one thing
  // wrong with this document.
  std::string unterminated = one;
  unterminated.back() = 'x';

  // Bad input after a good document is reported as bytes not parsed, while a bad first document
  // gives the fallback. Five is the smallest length a document can have, four for the length and
  // one for the NUL, so 4 is refused.
  expectSummaries(
      "BSON data preview (best effort)",
      {
          {"every type it reads, up to one it cannot", "every.bson", every,
           "Format: BSON document stream\nDocuments: 1\n\nDocument 1: " + std::to_string(every.size()) +
               " bytes\nFields: 13\n- pi: double = 1.5\n- note: string = two lines\n"
               "- inner: document = document (" + std::to_string(inner.size()) +
               " bytes)\n- list: array = array (" + std::to_string(list.size()) +
               " bytes)\n- blob: binary = 3 bytes subtype 0\n- id: objectId = 0102030405060708090a0bab\n"
               "- yes: bool = true\n- no: bool = false\n- when: datetime = 2023-11-14T22:13:20.123+00:00\n"
               "- nothing: null = null\n- small: int32 = -7\n- big: int64 = 1099511627776\n"
               "- dec: type 0x13 = (unsupported)\n"},
          {"two documents and bytes that are none", "two.bson", one + one + "abc",
           "Format: BSON document stream\nDocuments: 2\n\nDocument 1: 12 bytes\nFields: 1\n- n: int32 = 1\n\n"
           "Document 2: 12 bytes\nFields: 1\n- n: int32 = 1\n... 3 bytes not parsed\n"},
          {"more than 80 fields", "wide.bson", bsonDocument(wide),
           "Format: BSON document stream\nDocuments: 1\n\nDocument 1: " + std::to_string(wide.size() + 5) +
               " bytes\nFields: 80\n" + wideListed},
          {"more than 20 documents", "stream.bson", stream,
           "Format: BSON document stream\nDocuments: 20\n" + streamListed + "... 24 bytes not parsed\n"},
          {"a length below five", "tiny.bson", le(4, 4) + std::string(4, '\0'), kFileInformation},
          {"a document not ending in NUL", "open.bson", unterminated, kFileInformation},
          {"a document longer than the file", "long.bson", le(100, 4) + one, kFileInformation},
          {"a string running past its document", "string.bson",
           bsonDocument(bsonElement(0x02, "s", le(100, 4) + "abc")), kFileInformation},
      });
}

// The tag byte holds the length in its low five bits, so the text may have at most 31 bytes;
// "name" gets the tag a4. A longer text would spill into the tags of other types.
std::string fixstr(const std::string& text) { return static_cast<char>(0xa0 + text.size()) + text; }

TEST_P(DataFilePreviewTest, messagepack_shows_the_root_value_with_its_members_typed) {
  // The tag 8f announces 15 pairs, the most this short map form can hold, so another pair needs
  // the de form used below. The pair count must match the tag, because the two c0 bytes at the end
  // are meant to be trailing. Small numbers are their own encoding: fd is -3, and the last key is
  // the integer 7.
  const auto typed =
      raw({0x8f}) + fixstr("name") + fixstr("Ada\nL") + fixstr("n") + raw({0x05}) + fixstr("neg") + raw({0xfd}) +
      fixstr("f64") + raw({0xcb}) + be(std::bit_cast<std::uint64_t>(1.5), 8) + fixstr("f32") + raw({0xca}) +
      be(std::bit_cast<std::uint32_t>(0.25f), 4) + fixstr("u16") + raw({0xcd, 0x12, 0x34}) + fixstr("i64") +
      raw({0xd3}) + be(std::uint64_t(-(1ll << 40)), 8) + fixstr("ok") + raw({0xc3}) + fixstr("none") + raw({0xc0}) +
      fixstr("bin") + raw({0xc4, 3}) + "abc" + fixstr("fx") + raw({0xd4, 7, 0}) + fixstr("ext") +
      raw({0xc7, 2, 0xfb, 1, 2}) + fixstr("arr") + raw({0x92, 1, 0x92, 2, 0x91, 3}) + fixstr("m") +
      raw({0x81}) + fixstr("k") + raw({0x81}) + fixstr("deep") + raw({1}) + raw({7, 0xda, 0, 1}) + "x" +
      raw({0xc0, 0xc0});
  // Tag de with a two-byte big-endian count of 45. The values 0 to 44 each fit in a single byte,
  // and 40 pairs are listed.
  std::string pairs = raw({0xde, 0, 45});
  std::string pairsListed;
  for (int i = 0; i < 45; ++i) {
    pairs += fixstr("k" + std::to_string(i)) + static_cast<char>(i);
    if (i < 40) pairsListed += "- k" + std::to_string(i) + ": int = " + std::to_string(i) + "\n";
  }
  // Tag dc with a count of 25, of which 20 are listed. Positions are shown from 1 while the values
  // start at 0, so the first line reads "- 1: int = 0".
  std::string items = raw({0xdc, 0, 25});
  std::string itemsListed;
  for (int i = 0; i < 25; ++i) {
    items += static_cast<char>(i);
    if (i < 20) itemsListed += "- " + std::to_string(i + 1) + ": int = " + std::to_string(i) + "\n";
  }

  // In the first case containers inside a member's value are reduced to a count, such as "array (2
  // items)". The unused byte c1 is a readable root marked unsupported, not a fallback. Too little
  // data does fall back: the short map claims 3 pairs and has 1, and the long string claims 256
  // bytes and has 3.
  expectSummaries(
      "MessagePack data preview (best effort)",
      {
          {"a map of every kind of value, nested, and trailing bytes", "typed.msgpack", typed,
           "Format: MessagePack\nTop-level: map\nEntries: 15\n- name: string = Ada L\n- n: int = 5\n"
           "- neg: int = -3\n- f64: float = 1.5\n- f32: float = 0.25\n- u16: int = 4660\n"
           "- i64: int = -1099511627776\n- ok: bool = true\n- none: nil = null\n- bin: binary = binary (3 bytes)\n"
           "- fx: ext = fixext type 7 (1 bytes)\n- ext: ext = ext type -5 (2 bytes)\n"
           "- arr: array = [1, \"array (2 items)\"]\n- m: map = {\"k\": \"map (1 pairs)\"}\n- 7: string = x\n"
           "... 2 trailing bytes\n"},
          {"a map of more than 40 pairs", "pairs.mpack", pairs,
           "Format: MessagePack\nTop-level: map\nEntries: 45\n" + pairsListed},
          {"an array of more than 20 items", "items.msgpack", items,
           "Format: MessagePack\nTop-level: array\nItems: 25\n" + itemsListed},
          {"a string alone", "word.messagepack", raw({0xd9, 5}) + "hello",
           "Format: MessagePack\nTop-level: string\nValue: hello\n"},
          {"the largest unsigned integer", "max.msgpack", raw({0xcf}) + std::string(8, '\xff'),
           "Format: MessagePack\nTop-level: int\nValue: 18446744073709551615\n"},
          {"a byte no type uses", "odd.msgpack", raw({0xc1}),
           "Format: MessagePack\nTop-level: unsupported\nValue: unsupported 0xc1\n"},
          {"a map short of its pairs", "short.msgpack", raw({0xde, 0, 3}) + fixstr("a") + raw({1}), kFileInformation},
          {"a string longer than the file", "long.msgpack", raw({0xdb, 0, 0, 1, 0}) + "abc", kFileInformation},
      });
}

// The byte layout of avroLong without the zig-zag step: 150 becomes 96 01.
std::string varint(std::uint64_t value) {
  std::string out;
  while (value >= 0x80) {
    out += static_cast<char>((value & 0x7f) | 0x80);
    value >>= 7;
  }
  return out + static_cast<char>(value);
}

// The wire type takes the low three bits and the field number the rest, so field 1 with wire type
// 2 is the byte 0a.
std::string protoKey(int field, int wire) { return varint((std::uint64_t(field) << 3) | wire); }

std::string protoBytes(int field, const std::string& bytes) {
  return protoKey(field, 2) + varint(bytes.size()) + bytes;
}

// Wire data carries no type names, so a varint is shown both plain and zig-zag decoded, and
// length-delimited bytes as text or hex depending on their content.
TEST_P(DataFilePreviewTest, protobuf_shows_each_wire_field_up_to_its_limits) {
  // 45 bytes that include control characters, so they are shown as hex, and five more than the 40
  // bytes shown before the dots.
  std::string ramp;
  for (int i = 0; i < 45; ++i) ramp += static_cast<char>(i);
  // In field 3 the carriage return and the newline each become a space while the tab stays. Fields
  // 6 and 7 cover bytes that are not shown as text even though they are short.
  const auto mixed = protoKey(1, 0) + varint(150) + protoKey(2, 0) + varint(3) +
                     protoBytes(3, "hi\r\nyou\tok") + protoBytes(4, "") + protoBytes(5, ramp) +
                     protoBytes(6, raw({1, 2})) + protoBytes(7, raw({0xff})) + protoKey(8, 1) +
                     le(0x0102030405060708, 8) + protoKey(9, 5) + le(7, 4);
  // 200 fields of 12 KiB: the limit of 160 fields falls inside the 2 MiB
  // read, and the file goes on past it.
  const auto field = protoBytes(1, std::string(12288, 'a'));
  // Each field takes 1 byte of key, 2 of length and 12288 of data, 12291 in all, so 200 of them
  // make 2458200 bytes.
  std::string large;
  for (int i = 0; i < 200; ++i) large += field;
  std::string largeListed = "Fields: 160\n";
  for (int i = 0; i < 160; ++i) {
    largeListed += "- field 1: length-delimited (12288 bytes) = text \"" + std::string(160, 'a') + "\"\n";
  }
  // 160 fields use 1966560 of the 2097152 bytes read, which leaves 130592 trailing, and 361048
  // bytes of the file lie past the read. Changing the field size changes both numbers, so they are
  // computed here.
  largeListed += "... " + std::to_string(2097152 - 160 * field.size()) + " trailing bytes\n... " +
                 std::to_string(large.size() - 2097152) + " bytes not read\n";

  // After a start-group key the rest is only counted: the 2 trailing bytes are the key and value
  // that follow it. Ten 80 bytes and a 01 put one bit at position 70; less the three wire type
  // bits that is field 2 to the power 67, which no 64-bit integer holds. One more 80 byte gives
  // the fallback.
  expectSummaries(
      "Protocol Buffers wire preview (best effort)",
      {
          {"every wire type it reads", "mixed.pb", mixed,
           "Format: Protocol Buffers wire stream\nFields: 9\n- field 1: varint = 150 (zigzag 75)\n"
           "- field 2: varint = 3 (zigzag -2)\n- field 3: length-delimited (10 bytes) = text \"hi  you\tok\"\n"
           "- field 4: length-delimited (0 bytes) = empty\n- field 5: length-delimited (45 bytes) = hex "
           "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f2021222324252627...\n"
           "- field 6: length-delimited (2 bytes) = hex 0102\n- field 7: length-delimited (1 bytes) = hex ff\n"
           "- field 8: fixed64 = 72623859790382856\n- field 9: fixed32 = 7\n"},
          {"a group ends the reading", "group.protobuf",
           protoKey(1, 0) + varint(1) + protoKey(2, 3) + protoKey(1, 0) + varint(1),
           "Format: Protocol Buffers wire stream\nFields: 2\n- field 1: varint = 1 (zigzag -1)\n"
           "- field 2: start-group = unsupported\n... 2 trailing bytes\n"},
          {"a key of 70 bits of shift", "wide.protobin", std::string(10, '\x80') + '\x01' + varint(1),
           "Format: Protocol Buffers wire stream\nFields: 1\n- field 147573952589676412928: varint = 1 (zigzag -1)\n"},
          {"more fields than it reads and more bytes than it reads", "large.pb", large,
           "Format: Protocol Buffers wire stream\n" + largeListed},
          {"a key past 70 bits of shift", "wider.pb", std::string(11, '\x80') + '\x01' + varint(1), kFileInformation},
          {"field number 0", "zero.pb", protoKey(0, 0) + varint(1), kFileInformation},
          {"wire type 6", "six.pb", protoKey(1, 6) + varint(1), kFileInformation},
          {"a length past the file", "short.pb", protoKey(1, 2) + varint(10) + "abc", kFileInformation},
      });
}

// An .npy file: magic, version 1.0, the header padded to 64 bytes, the data.
std::string npy(const std::string& descr, const std::string& shape, const std::string& data) {
  // The header is a Python dict literal and descr goes in as written, so a plain type has to bring
  // its own quotes, "'<i4'", while a record list has none.
  std::string header = "{'descr': " + descr + ", 'fortran_order': False, 'shape': " + shape + ", }";
  while ((10 + header.size() + 1) % 64 != 0) header += ' ';
  // The newline is part of the header and of its stored length. The 10 in the padding loop is the
  // 6 bytes of magic, 2 of version and 2 of length.
  header += '\n';
  return std::string("\x93NUMPY\x01", 7) + '\0' + le(header.size(), 2) + header + data;
}

TEST_P(DataFilePreviewTest, numpy_arrays_show_shape_and_sample_and_objects_are_never_unpickled) {
  std::string ints;
  for (int i = 0; i < 12; ++i) ints += le(i, 4);
  // Four packed records of 5 bytes, a four-byte integer and a single byte: (0, 1) up to (6, 7).
  // The sample shows the first three.
  std::string records;
  for (int i = 0; i < 4; ++i) records += le(2 * i, 4) + static_cast<char>(2 * i + 1);
  // Each object's pickle touches the marker when loaded.
  const auto marker = home_ / "unpickled";
  const auto members = made("members.npz");
  const auto objects = made("objects.npy");
  // Saving only records the call that __reduce__ returns; loading runs it. The marker therefore
  // cannot appear at this point.
  ASSERT_TRUE(runPython("import numpy as np, os\n"
                        "class Ran:\n"
                        "    def __reduce__(self): return (os.system, (\"touch " + marker.string() + "\",))\n"
                        "np.savez(" + pyString(members) + ", counts=np.arange(3), objects=np.array([Ran()]))\n"
                        "np.save(" + pyString(objects) + ", np.array([Ran()]))\n"));
  // With -S Python skips the site setup that adds the package directories, so importing NumPy
  // fails while the standard library still works. The absolute path keeps the shim from finding
  // itself on PATH.
  const Shim noNumpy{"python3", "exec /usr/bin/python3 -S \"$@\"\n"};

  // The first two cases use the same bytes and differ only in the shim, so the fallback in the
  // first comes from NumPy being absent. In the archive, one unreadable member must not hide the
  // other.
  expectSummaries(
      "Numerical data preview (best effort)",
      {
          {"an array without NumPy", "grid.npy", npy("'<i4'", "(3, 4)", ints), kFileInformation, {noNumpy}},
          {"an array", "grid.npy", npy("'<i4'", "(3, 4)", ints),
           "- array: shape=(3, 4) dtype=int32 size=12\n  sample=[0 1 2 3 4 5 6 7 8 9]\n"},
          {"records", "records.npy", npy("[('a', '<i4'), ('b', 'u1')]", "(4,)", records),
           "- array: shape=(4,) dtype=[('a', '<i4'), ('b', 'u1')] size=4\n  sample=[(0, 1) (2, 3) (4, 5)]\n"},
          {"an object array", "objects.npy", readFile(objects),
           "- array: ValueError (Array can't be memory-mapped: Python objects in dtype.)\n"},
          {"members, one of them objects", "members.npz", readFile(members),
           "- counts: shape=(3,) dtype=int64 size=3\n  sample=[0 1 2]\n"
           "- objects: ValueError (Object arrays cannot be loaded when allow_pickle=False)\n"},
          {"a MATLAB file without SciPy", "data.mat", "MATLAB 5.0 MAT-file" + std::string(120, ' '), kFileInformation},
      });
  // Has to come before the deliberate load below, which creates the marker.
  EXPECT_FALSE(fs::exists(marker)) << "an object was unpickled";
  // The control for the check above: without it, a fixture that does nothing when loaded would
  // pass unnoticed.
  ASSERT_TRUE(runPython("import numpy as np\nnp.load(" + pyString(objects) + ", allow_pickle=True)\n"));
  EXPECT_TRUE(fs::exists(marker)) << "the fixture's objects touch the marker when unpickled";
}

TEST_P(DataFilePreviewTest, hdf_and_netcdf_without_their_libraries_show_what_the_host_tools_print) {
  // Signatures followed by zeros: the output expected below comes entirely from the shims, which
  // test that the file exists but do not read it.
  const auto hdf = std::string("\x89HDF\r\n\x1a\n", 8) + std::string(64, '\0');
  const auto netcdf = std::string("CDF\x01", 4) + std::string(32, '\0');
  std::string header;
  for (int i = 1; i <= 220; ++i) header += "HDF5 header line " + std::to_string(i) + "\n";
  // Each shim exits with 2 and prints nothing unless it gets the expected option and an existing
  // file, so the expected text also proves how the tool was called. This one prints 300 lines, of
  // which 220 may be shown.
  const Shim h5dump{"h5dump",
                    "[ \"$1\" = -H ] && [ -f \"$2\" ] || exit 2\n"
                    "i=1; while [ $i -le 300 ]; do echo \"HDF5 header line $i\"; i=$((i + 1)); done\n"};
  const Shim h5ls{"h5ls", "[ \"$1\" = -r ] && [ -f \"$2\" ] || exit 2\nprintf '/temps  Dataset {3}\\n'\n"};
  const Shim ncdump{"ncdump", "[ \"$1\" = -h ] && [ -f \"$2\" ] || exit 2\n"
                              "printf 'netcdf weather {\\ndimensions:\\n\\ttime = 3 ;\\n}\\n'\n"};

  // With both HDF5 tools present h5dump is the one shown. The last case installs h5dump next to a
  // netCDF file: the shim would answer for any file, so the fallback shows that its output is not
  // used there.
  expectSummaries("Numerical data preview (best effort)",
                  {
                      {"h5dump, the first 220 lines", "run.h5", hdf, header, {h5dump, h5ls}},
                      {"h5ls without h5dump", "run.hdf5", hdf, "/temps  Dataset {3}\n", {h5ls}},
                      {"no HDF5 tool", "run.hdf", hdf, kFileInformation},
                      {"ncdump", "weather.nc", netcdf, "netcdf weather {\ndimensions:\n\ttime = 3 ;\n}\n", {ncdump}},
                      {"no netCDF tool", "weather.cdf", netcdf, kFileInformation, {h5dump}},
                  });
}

TEST_P(DataFilePreviewTest, columnar_files_without_arrow_fall_back_to_parquet_tools_or_file_information) {
  const auto parquet = std::string("PAR1") + std::string(32, '\0') + "PAR1";
  // Answers two subcommands, each with the file as second argument. The empty line between the
  // rows has to survive into the preview.
  const Shim parquetTools{"parquet-tools",
                          "[ -f \"$2\" ] || exit 2\ncase $1 in\n"
                          "  schema) printf 'message schema {\\n  optional int64 id;\\n}\\n';;\n"
                          "  head) printf 'id = 1\\n\\nid = 2\\n';;\n  *) exit 2;;\nesac\n"};

  // The shim does not look at the content and would print a schema for the feather file as well,
  // so the fallback there shows that the tool is kept to parquet.
  expectSummaries(
      "Columnar data preview (best effort)",
      {
          {"parquet with parquet-tools", "table.parquet", parquet,
           "Schema\n\nmessage schema {\n  optional int64 id;\n}\n\nRows\n\nid = 1\n\nid = 2\n", {parquetTools}},
          {"parquet without it", "table.parq", parquet, kFileInformation},
          {"feather, which parquet-tools does not read", "table.feather", "ARROW1" + std::string(32, '\0'),
           kFileInformation, {parquetTools}},
          {"an Arrow IPC file", "table.arrow", "ARROW1" + std::string(32, '\0'), kFileInformation},
          {"ORC", "table.orc", "ORC" + std::string(32, '\0'), kFileInformation},
      });
}

// Eight bytes of header length, the JSON header, then 16 zero bytes as tensor data, just enough
// for the one tensor with offsets [0, 16].
std::string safetensors(const std::string& header) { return le(header.size(), 8) + header + std::string(16, '\0'); }

TEST_P(DataFilePreviewTest, model_files_show_their_headers_and_checkpoints_only_the_file_information) {
  // An empty metadata object must produce no "Metadata" section and must not be counted as a
  // tensor.
  std::string many = "{\"__metadata__\": {}";
  std::string manyListed;
  for (int i = 0; i < 85; ++i) {
    const auto offset = std::to_string(4 * i);
    // Each tensor is one four-byte float, so t1 has the offsets [4, 8]. The later ones run past
    // the 16 data bytes, which does not matter because the summary repeats the header's offsets.
    many += ", \"t" + std::to_string(i) + "\": {\"dtype\": \"F32\", \"shape\": [1], \"data_offsets\": [" + offset +
            ", " + std::to_string(4 * i + 4) + "]}";
    // The first 80 are listed, and the other five are covered by the "... 5 more tensors" line.
    if (i < 80) {
      manyListed += "- t" + std::to_string(i) + ": dtype=F32 shape=[1] offsets=[" + offset + ", " +
                    std::to_string(4 * i + 4) + "]\n";
    }
  }
  many += "}";
  // A checkpoint is a pickle: this one touches the marker when loaded.
  const auto marker = home_ / "unpickled";
  const auto checkpoint = made("model.pt");
  ASSERT_TRUE(runPython("import os, pickle\n"
                        "class Ran:\n"
                        "    def __reduce__(self): return (os.system, (\"touch " + marker.string() + "\",))\n"
                        "pickle.dump({\"state\": Ran()}, open(" + pyString(checkpoint) + ", \"wb\"))\n"));
  // The length is given explicitly because the magic starts with a NUL, where a plain literal
  // would end at once.
  const auto wasm = std::string("\0asm", 4) + raw({1, 0, 0, 0});
  const Shim objdump{"wasm-objdump", "[ \"$1\" = -x ] && [ -f \"$2\" ] || exit 2\n"
                                     "printf 'm.wasm:\\tfile format wasm 0x1\\n\\nSection Details:\\n'\n"};
  // Fails without output, which must lead on to wasm2wat instead of an empty preview.
  const Shim failingObjdump{"wasm-objdump", "exit 1\n"};
  const Shim wat{"wasm2wat", "[ -f \"$1\" ] || exit 2\nprintf '(module)\\n'\n"};

  // The limits are tested just past their edge: 16777217 is 16 MiB plus one. A missing
  // data_offsets shows "?", and an entry that is no object shows the name of its type. The
  // TensorFlow Lite identifier sits after the first four bytes, so the file differing only there
  // falls back.
  expectSummaries(
      "Model/module file preview (best effort)",
      {
          {"safetensors with metadata and odd entries", "model.safetensors",
           safetensors("{\"__metadata__\": {\"format\": \"pt\", \"step\": 3}, \"w\": {\"dtype\": \"F32\", \"shape\": "
                       "[2, 2], \"data_offsets\": [0, 16]}, \"b\": {\"dtype\": \"F16\", \"shape\": [2]}, \"odd\": 5}"),
           "Metadata\n- format: pt\n- step: 3\n\nTensors: 3\n- w: dtype=F32 shape=[2, 2] offsets=[0, 16]\n"
           "- b: dtype=F16 shape=[2] offsets=?\n- odd: int\n"},
          {"safetensors with more than 80 tensors", "many.safetensors", safetensors(many),
           "Tensors: 85\n" + manyListed + "... 5 more tensors\n"},
          {"a header length of 0", "empty.safetensors", le(0, 8) + "{}", kFileInformation},
          {"a header length past 16 MiB", "huge.safetensors", le(16777217, 8) + "{}", kFileInformation},
          {"a header cut short", "cut.safetensors", le(40, 8) + "{\"w\": {\"dtype\"", kFileInformation},
          {"GGUF", "model.gguf", "GGUF" + le(3, 4) + le(291, 8) + le(24, 8) + std::string(8, '\0'),
           "Format: GGUF v3\nTensors: 291\nMetadata entries: 24\n"},
          {"GGUF of another magic", "other.gguf", "GGML" + le(3, 4) + le(291, 8) + le(24, 8), kFileInformation},
          {"TensorFlow Lite", "model.tflite", le(24, 4) + "TFL3" + std::string(16, '\0'),
           "Format: TensorFlow Lite FlatBuffer\nIdentifier: TFL3\n"},
          {"a TensorFlow Lite name on other bytes", "other.tflite", le(24, 4) + "TFL2" + std::string(16, '\0'),
           kFileInformation},
          {"ONNX without the library", "model.onnx", raw({0x08, 0x07, 0x12, 0x04}) + "test", kFileInformation},
          {"a checkpoint", "model.pt", readFile(checkpoint), kFileInformation},
          {"WebAssembly with wasm-objdump", "module.wasm", wasm,
           "m.wasm:\tfile format wasm 0x1\n\nSection Details:\n", {objdump, wat}},
          {"WebAssembly when wasm-objdump prints nothing", "module.wasm", wasm, "(module)\n", {failingObjdump, wat}},
          {"WebAssembly without tools", "module.wasm", wasm, kFileInformation},
      });
  // As with the NumPy objects, this must run before the load below creates the marker.
  EXPECT_FALSE(fs::exists(marker)) << "the checkpoint was unpickled";
  ASSERT_TRUE(runPython("import pickle\npickle.load(open(" + pyString(checkpoint) + ", \"rb\"))\n"));
  EXPECT_TRUE(fs::exists(marker)) << "the fixture's checkpoint touches the marker when unpickled";
}

// Gives the parameterised tests their one route, so each runs once, with hostRouteName supplying
// the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Sshd, DataFilePreviewTest, ::testing::Values(test::Route::sshd), test::hostRouteName);

}  // namespace
}  // namespace vessa
