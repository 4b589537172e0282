// The host's summaries of archives, disk images, 3D assets, map data and
// executables, run over the sshd fixture on files the tests build. Tools
// this machine lacks (bsdtar, 7-Zip, unrar, hdiutil...) are shims that print
// what they were asked, so the arguments a name reaches them with show.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/io/shell_quote.h"
#include "services/files/preview_host_fixture.h"
#include "support/host_script_harness.h"

// Named, so that the helpers meet no others' in a unity build.
namespace vessa::binary_summaries_test {
namespace {

namespace fs = std::filesystem;

using Members = std::vector<std::pair<std::string, std::string>>;

// Lowest byte first: le(0x0102, 2) gives 02 01. The cast keeps the low eight bits of each shift,
// so higher bytes that do not fit are dropped. `bytes` must not exceed 8, as a shift by 64 is
// undefined.
std::string le(std::uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i));
  return out;
}
// Highest byte first: be(0x0102, 2) gives 01 02. The limit of 8 bytes holds here too.
std::string be(std::uint64_t value, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>(value >> (8 * i));
  return out;
}
// Copies the bit pattern instead of converting the number, then writes it low byte first whatever
// the byte order of this machine: -1.5 ends in f8 bf.
std::string f64(double value) {
  std::uint64_t bits = 0;
  static_assert(sizeof bits == sizeof value);
  std::memcpy(&bits, &value, sizeof bits);
  return le(bits, 8);
}
// Writes `bytes` at `offset`, growing `buffer` with NULs as needed.
void put(std::string& buffer, std::size_t offset, const std::string& bytes) {
  // One NUL put at offset n - 1 therefore pads a shorter buffer to n bytes, which the tests use to
  // complete a header: offset 511 gives 512 bytes.
  if (buffer.size() < offset + bytes.size()) buffer.resize(offset + bytes.size(), '\0');
  // Replaces as many bytes as it writes, so fields already set further on keep their offsets.
  buffer.replace(offset, bytes.size(), bytes);
}
// The loop variable is unsigned because a negative char would index outside `digits`. Each byte
// gives two digits, so the result needs no shell quoting.
std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}
// An answer as one readable line, so that a failure shows what came.
std::string describe(const FilePreview& answer) {
  // Absent optionals print as "none", and textBytes shows just whether it is set, as 0 or 1.
  return "kind " + std::to_string(static_cast<int>(answer.kind)) + ", " + answer.mime + ", " +
         std::to_string(answer.size) + " bytes, truncated " + std::to_string(answer.truncated) + ", image [" +
         answer.imageBytes.value_or("none") + "], text [" + answer.text.value_or("none") + "], text bytes " +
         std::to_string(answer.textBytes.has_value());
}
// The line expected for an image answer. Members not named here keep their defaults, so an answer
// that also carried text would not match.
std::string image(const std::string& mime, std::int64_t size, const std::string& bytes) {
  return describe(FilePreview{.kind = FilePreviewKind::image, .mime = mime, .size = size, .imageBytes = bytes});
}
// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Bytes of no format.
std::string noise() {
  std::string bytes;
  // The unsigned arithmetic wraps at 32 bits, which is well defined, and the fixed seed gives the
  // same 4096 bytes on each call, so a failure can be repeated.
  for (std::uint32_t i = 0, x = 12345; i < 4096; ++i) bytes += static_cast<char>((x = x * 1103515245 + 12345) >> 16);
  return bytes;
}

// Adds the builders these tests share: archives made by Python, SQLite files made in place, and
// short forms of the base fixture's preview call. Files for previewAt() go in the "preview" folder
// under home_.
class BinarySummaryPreviewTest : public test::FilePreviewOnHostTest {
 protected:
  // A zip or tar of `members` made by Python's zipfile or tarfile; names and
  // bytes travel hex-encoded, so any name arrives as it is.
  std::string archive(const std::string& kind, const Members& members) {
    // The script and its output have fixed names in dir_, so each call overwrites the last
    // archive; that is why the bytes are returned and not a path.
    const auto script = dir_.path() / "archive.py";
    // The stream is a temporary, closed at the end of the statement, so the script is complete on
    // disk when the command below runs it. Arguments from the third on alternate between name and
    // content.
    std::ofstream(script) << "import io, sys, tarfile, zipfile\n"
                             "kind, out = sys.argv[1:3]\n"
                             "m = [(bytes.fromhex(a).decode(), bytes.fromhex(b)) "
                             "for a, b in zip(sys.argv[3::2], sys.argv[4::2])]\n"
                             "if kind == 'zip':\n"
                             "    with zipfile.ZipFile(out, 'w') as z:\n"
                             "        for n, d in m: z.writestr(n, d)\n"
                             "else:\n"
                             "    with tarfile.open(out, 'w', format=tarfile.GNU_FORMAT) as t:\n"
                             "        for n, d in m:\n"
                             "            i = tarfile.TarInfo(n); i.size = len(d); t.addfile(i, io.BytesIO(d))\n";
    const auto out = dir_.path() / "archive.out";
    std::string command = shellQuote(test::findHostTool("python3").string()) + " " + shellQuote(script.string()) +
                          " " + kind + " " + shellQuote(out.string());
    // An empty content is passed as '' because the shell would otherwise drop the argument, and
    // the following names and contents would pair up wrongly.
    for (const auto& [name, bytes] : members) command += " " + hex(name) + " " + (bytes.empty() ? "''" : hex(bytes));
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value. The command is printed on failure, so it can be run by hand.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return readAll(out);
  }
  // Previews a file the test has already put in place, such as a database or a 2 GiB disk, where
  // summary() takes the content as a string.
  FilePreview previewAt(const std::string& name) {
    return run(ProjectFileService::readFilePreview(handle_, name, (home_ / "preview" / name).string()));
  }
  // An answer without text turns into a line naming its kind, so a comparison fails with a reason
  // and never reads an empty optional.
  std::string summary(const std::string& name, const std::string& content) {
    const auto answer = preview(name, content, ProjectFileService::kPreviewHeadBytes);
    return answer.text.value_or("(no text: kind " + std::to_string(static_cast<int>(answer.kind)) + ")");
  }
  // Cases share one home, so a tool faked for one case would answer in the next unless the folder
  // is emptied. Removing a folder that does not exist is no error.
  void clearShims() { fs::remove_all(home_ / ".vessalink/bin"); }
  // Runs `sql` on the database at `name`, creating the file if it is absent. It returns void
  // because ASSERT_EQ needs that; a failed open leaves this helper but not the test that called
  // it.
  void database(const std::string& name, const std::string& sql) {
    fs::create_directories(home_ / "preview");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((home_ / "preview" / name).c_str(), &db), SQLITE_OK);
    // The error text is read from db, so this check has to come before the close.
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
};

struct Shim {
  std::string name;
  std::string body;
};

// The archives are real ones read by the host's own tools. The names are chosen so that a wrong
// sort, a pattern match or an option parse would pick another page or fail.
TEST_P(BinarySummaryPreviewTest, a_comic_answers_with_its_first_page_in_case_insensitive_order) {
  struct Case {
    const char* what;
    std::string name;
    std::string kind;
    Members members;
    std::string mime;
    std::string page;
  };
  // Sorting by bytes would put B.png (42) before a.JPG (61); ignoring case puts a.JPG first. The
  // awkward names sort first in their archives, since '[' , '*' and '-' come before letters. Taken
  // as patterns, "[a].png" would match a.png, and "p*?.gif" would match pXY.gif as well.
  const std::vector<Case> cases{
      {"a .JPG before B.png, past the __MACOSX copy that sorts first", "issue.cbz", "zip",
       {{"__MACOSX/._a.JPG", "resource fork"}, {"B.png", "second page"}, {"a.JPG", "\xff\xd8\xff first page"},
        {"notes.txt", "not a page"}},
       "image/jpeg", "\xff\xd8\xff first page"},
      {"a page whose name holds brackets, beside the name they would match", "brackets.cbz", "zip",
       {{"a.png", "the wrong page"}, {"[a].png", "the bracketed page"}}, "image/png", "the bracketed page"},
      {"a page whose name holds a star and a question mark", "wild.cbz", "zip",
       {{"p*?.gif", "the starred page"}, {"pXY.gif", "the wrong page"}, {"p\\1.gif", "a later page"}}, "image/gif",
       "the starred page"},
      {"a page named like unzip's -d option", "dash.cbz", "zip", {{"-d.png", "the dashed page"}, {"b.png", "b"}},
       "image/png", "the dashed page"},
      {"pages in folders, an upper-case extension", "volume.cbz", "zip",
       {{"ch1/p2.webp", "page two"}, {"ch1/P1.WEBP", "page one"}}, "image/webp", "page one"},
      {"a tar page named like one of tar's options", "options.cbt", "tar",
       {{"--to-command=touch ran;.png", "the option-named page"}, {"b.png", "b"}}, "image/png",
       "the option-named page"},
      {"a tar page under a folder with a space", "spaced.cbt", "tar",
       {{"Vol 1/02.jpeg", "two"}, {"Vol 1/01.jpeg", "one"}}, "image/jpeg", "one"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = archive(c.kind, c.members);
    // The size in the answer is that of the whole archive, while the image bytes are those of the
    // one page.
    EXPECT_EQ(describe(preview(c.name, bytes, ProjectFileService::kPreviewHeadBytes)),
              image(c.mime, std::int64_t(bytes.size()), c.page));
  }
  // Had tar taken "--to-command=touch ran;.png" as an option, a file called "ran" would have been
  // created. The walk covers the whole home, whichever folder a command ran in.
  for (const auto& entry : fs::recursive_directory_iterator(home_)) {
    EXPECT_NE(entry.path().filename(), "ran") << "a member name ran as a command";
  }
}

// bsdtar, unrar and 7-Zip are not installed here: their shims list pages and
// hand back, as the page, the arguments that named it.
TEST_P(BinarySummaryPreviewTest, a_comic_page_reaches_each_listing_tool_as_a_plain_name) {
  // `expected` holds image bytes when `mime` is set and the text of the listing when it is empty.
  struct Case {
    const char* what;
    std::string name;
    std::vector<Shim> shims;
    std::string mime;  // empty: the listing answers
    std::string expected;
  };
  // The shims check the position of "--" and print the page argument that follows the archive: the
  // fourth for bsdtar, the fifth for unrar and 7z. An unexpected call prints no page, so the case
  // fails. In the 7z listing the first Path line names the archive itself; the members start after
  // the row of dashes, and p01.jpg sorts before p02.png.
  const std::vector<Case> cases{
      {"bsdtar matches patterns: the brackets come escaped, after --",
       "book.cb7",
       {{"bsdtar",
         "case $1 in -tf) printf '%s\\n' notes.txt 'b.png' '[1].png';;\n"
         "-xOf) [ \"$3\" = -- ] && printf 'page %s' \"$4\";; *) exit 2;; esac\n"}},
       "image/png",
       "page \\[1\\].png"},
      {"unrar before bsdtar, its name after --",
       "book.cbr",
       {{"unrar",
         "case $1 in lb) [ \"$2\" = -- ] && printf 'p2.gif\\nP1.webp\\n';;\n"
         "p) [ \"$2 $3\" = '-inul --' ] && printf 'page %s' \"$5\";; *) exit 2;; esac\n"},
        {"bsdtar", "printf 'bsdtar ran'\n"}},
       "image/webp",
       "page P1.webp"},
      {"7-Zip: the Path lines after the archive's own block",
       "book.cb7",
       {{"7z",
         "case $1 in l) [ \"$2 $3\" = '-slt --' ] && printf 'Listing archive: x\\n\\n--\\nPath = %s\\nType = 7z\\n\\n"
         "----------\\nPath = p02.png\\nSize = 3\\n\\nPath = p01.jpg\\nSize = 3\\n' \"$4\";;\n"
         "x) [ \"$2 $3\" = '-so --' ] && printf 'page %s' \"$5\";; *) exit 2;; esac\n"}},
       "image/jpeg",
       "page p01.jpg"},
      {"a name holding unrar's wildcard is not extracted: the listing answers",
       "starred.cbr",
       {{"unrar",
         "case $1 in lb) printf 'a*.png\\n';; l) printf 'the listing\\n';; p) printf 'a page';; *) exit 2;; esac\n"}},
       "",
       "Archive contents (first 240 lines)\n\nthe listing\n"},
      {"a page that cannot be extracted leaves the archive to its listing",
       "broken.cb7",
       {{"bsdtar", "case $1 in -tf) printf 'p1.png\\n';; *) exit 1;; esac\n"}},
       "",
       "Archive contents (first 240 lines)\n\np1.png\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case must see just its own tools, as which of them exists decides the path taken.
    clearShims();
    for (const auto& s : c.shims) shim(s.name, s.body);
    const auto answer = preview(c.name, "not read by the shims", ProjectFileService::kPreviewHeadBytes);
    if (c.mime.empty()) {
      EXPECT_EQ(answer.text, c.expected);
    } else {
      // 21 is the length of the content "not read by the shims": the size comes from the file,
      // even though the page comes from a shim.
      EXPECT_EQ(describe(answer), image(c.mime, 21, c.expected));
    }
  }
}

// Covers the listing tools, their order of preference and the line limit. Except for the first
// case, the tools are shims, so the whole text can be compared.
TEST_P(BinarySummaryPreviewTest, archives_and_disk_images_come_as_listings) {
  // The shim for this case prints f0 to f299; the summary must stop after f239, the 240th line,
  // with the heading not counted.
  std::string many = "Disk image preview (best effort)\n\n";
  for (int i = 0; i < 240; ++i) many += "f" + std::to_string(i) + "\n";
  struct Case {
    const char* what;
    std::string name;
    std::string content;
    std::vector<Shim> shims;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"a comic without pages", "plain.cbz", archive("zip", {{"readme.txt", "hi"}, {"[a].txt", "x"}}), {}, ""},
      {"a .7z with only bsdtar", "pack.7z", "7z",
       {{"bsdtar", "[ \"$1\" = -tf ] && printf 'bsdtar -tf %s\\ndocs/\\ndocs/readme.txt\\n' \"${2##*/}\"\n"}},
       "Archive contents (first 240 lines)\n\nbsdtar -tf pack.7z\ndocs/\ndocs/readme.txt\n"},
      {"an ISO through bsdtar", "disc.iso", "iso",
       {{"bsdtar", "printf 'bsdtar %s %s\\nBOOT/\\n' \"$1\" \"${2##*/}\"\n"},
        {"isoinfo", "printf 'isoinfo ran\\n'\n"}},
       "Disk image preview (best effort)\n\nbsdtar -tf disc.iso\nBOOT/\n"},
      {"an ISO through isoinfo", "disc.iso", "iso", {{"isoinfo", "printf 'isoinfo %s %s %s\\n/BOOT\\n' \"$1\" \"$2\" \"${3##*/}\"\n"}},
       "Disk image preview (best effort)\n\nisoinfo -f -i disc.iso\n/BOOT\n"},
      {"an ISO listing is cut at 240 lines", "big.iso", "iso",
       {{"bsdtar", "i=0; while [ $i -lt 300 ]; do echo f$i; i=$((i + 1)); done\n"}}, many},
      {"a DMG through hdiutil and lsar", "app.dmg", "dmg",
       {{"hdiutil", "printf 'hdiutil %s %s\\nFormat: UDZO\\n' \"$1\" \"${2##*/}\"\n"},
        {"lsar", "printf 'lsar %s %s\\nApp.app/\\n' \"$1\" \"${2##*/}\"\n"},
        {"bsdtar", "printf 'bsdtar ran\\n'\n"}},
       "Disk image preview (best effort)\n\nhdiutil imageinfo app.dmg\nFormat: UDZO\n\nContents\n\n"
       "lsar -l app.dmg\nApp.app/\n"},
      {"a DMG through bsdtar alone", "app.dmg", "dmg", {{"bsdtar", "printf 'bsdtar %s %s\\nApp.app/\\n' \"$1\" \"${2##*/}\"\n"}},
       "Disk image preview (best effort)\n\nbsdtar -tf app.dmg\nApp.app/\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clearShims();
    for (const auto& s : c.shims) shim(s.name, s.body);
    const auto text = summary(c.name, c.content);
    // An empty `expected` marks the listing of a real zip. It holds a path and member times that
    // vary, so just the heading and the two names are checked. "[a].txt" shows that brackets in a
    // name do no harm.
    if (c.expected.empty()) {
      EXPECT_TRUE(text.starts_with("Archive contents (first 240 lines)\n\nArchive:  ")) << text;
      EXPECT_NE(text.find(" readme.txt\n"), std::string::npos) << text;
      EXPECT_NE(text.find(" [a].txt\n"), std::string::npos) << text;
    } else {
      EXPECT_EQ(text, c.expected);
    }
  }
}

// A database sqlite3 cannot open, an ISO no tool can list.
TEST_P(BinarySummaryPreviewTest, files_no_summary_can_read_go_on_to_the_file_type_summary) {
  // Both names have a summary of their own, but the content is 4096 bytes of noise, so that
  // summary finds nothing to report.
  for (const auto& [name, content] : std::vector<std::pair<std::string, std::string>>{
           {"notes.db", noise()}, {"disc.iso", noise()}}) {
    SCOPED_TRACE(name);
    const auto text = summary(name, content);
    // The MIME type and the type text come from the host and may differ, so the checks cover the
    // labels around them and the exact size.
    EXPECT_TRUE(text.starts_with("File type preview (best effort)\n\nMIME: ")) << text;
    EXPECT_NE(text.find("\nSize: " + std::to_string(content.size()) + " bytes\nType: "), std::string::npos) << text;
  }
}

// Each header is built field by field at its offset, with NULs in the gaps. A field written in the
// wrong place or byte order shows up as a wrong number in the summary.
TEST_P(BinarySummaryPreviewTest, virtual_disks_are_read_from_their_headers) {
  // QCOW2 numbers are big-endian: version at 4, cluster bits at 20, virtual size at 24, L1 size at
  // 36, snapshots at 60. The last put makes the header 104 bytes long.
  std::string qcow2 = "QFI\xfb";
  put(qcow2, 4, be(3, 4));
  put(qcow2, 20, be(16, 4));
  put(qcow2, 24, be(1073741824, 8));
  put(qcow2, 36, be(2, 4));
  put(qcow2, 60, be(1, 4));
  put(qcow2, 100, be(0, 4));
  // A copy cut to 72 bytes and marked version 2, for which the summary prints no snapshot line.
  std::string shortQcow2 = qcow2.substr(0, 72);
  put(shortQcow2, 4, be(2, 4));
  // The text banner is followed by little-endian fields: signature at 64, version at 68, image
  // type at 76, virtual size at 368, block size at 376. The version is printed as one decimal
  // number, so 0x00010001 comes out as 65537.
  std::string vdi = "<<< Oracle VM VirtualBox Disk Image >>>\n";
  put(vdi, 64, le(0xBEDA107F, 4));
  put(vdi, 68, le(0x00010001, 4));
  put(vdi, 76, le(1, 4));
  put(vdi, 368, le(8589934592, 8));
  put(vdi, 376, le(1048576, 4));
  put(vdi, 511, std::string(1, '\0'));
  // With the signature zeroed the banner still names the format, but none of the fields after it
  // are reported.
  std::string unsignedVdi = vdi;
  put(unsignedVdi, 64, le(0, 4));
  // Builds a small fixed disk: 65536 NULs, then the 512-byte footer with the size at 48 and the
  // type at 60, both big-endian. The format can be recognised by the footer alone, as the file
  // starts with NULs.
  const auto vhd = [](std::uint32_t type) {
    std::string footer = "conectix";
    put(footer, 48, be(65536, 8));
    put(footer, 60, be(type, 4));
    put(footer, 511, std::string(1, '\0'));
    return std::string(65536, '\0') + footer;
  };
  // 64 bytes with the right mark and no details; the expected answer below is the format name
  // followed by file information.
  std::string vhdx = "vhdxfile";
  put(vhdx, 63, std::string(1, '\0'));
  // The summary keeps the version, the two CIDs, createType and the extent line, and leaves out
  // the comments and the encoding.
  const std::string descriptor =
      "# Disk DescriptorFile\nversion=1\nencoding=\"UTF-8\"\nCID=fffffffe\nparentCID=ffffffff\n"
      "createType=\"monolithicFlat\"\n\n# Extent description\nRW 2048 FLAT \"disk-flat.vmdk\" 0\n";
  // Capacity and grain size count 512-byte sectors: 4194304 x 512 = 2147483648 bytes and 128 x 512
  // = 65536 bytes.
  std::string sparse = "KDMV";
  put(sparse, 4, le(1, 4));
  put(sparse, 12, le(4194304, 8));
  put(sparse, 20, le(128, 8));
  put(sparse, 63, std::string(1, '\0'));
  // The descriptor starts in the second sector. When it is found, it replaces the sparse header's
  // own fields in the summary.
  std::string embedded = sparse;
  put(embedded, 512, descriptor);

  struct Case {
    const char* what;
    std::string name;
    std::string content;
    std::string expected;
  };
  const std::vector<Case> cases{
      {"QCOW2", "vm.qcow2", qcow2,
       "Format: QCOW2 disk image\nVersion: 3\nCluster bits: 16\nVirtual size: 1073741824 bytes\nL1 size: 2\n"
       "Snapshots: 1\n"},
      {"a QCOW2 header too short to count snapshots", "vm.qcow2", shortQcow2,
       "Format: QCOW2 disk image\nVersion: 2\nCluster bits: 16\nVirtual size: 1073741824 bytes\nL1 size: 2\n"},
      {"VDI", "vm.vdi", vdi,
       "Format: VirtualBox VDI disk image\nVersion: 65537\nImage type: 1\nVirtual size: 8589934592 bytes\n"
       "Block size: 1048576 bytes\n"},
      {"a VDI banner without the signature", "vm.vdi", unsignedVdi,
       "Format: VirtualBox VDI disk image\nSignature: missing or unknown\n"},
      {"a fixed VHD with its footer in reach", "vm.vhd", vhd(2),
       "Format: VHD disk image\nVirtual size: 65536 bytes\nDisk type: 2 (fixed)\n"},
      {"a VHD of a type it does not know", "vm.vhd", vhd(9),
       "Format: VHD disk image\nVirtual size: 65536 bytes\nDisk type: 9 (unknown)\n"},
      {"a VMDK descriptor", "vm.vmdk", descriptor,
       "Format: VMDK descriptor\nversion=1\nCID=fffffffe\nparentCID=ffffffff\ncreateType=\"monolithicFlat\"\n"
       "RW 2048 FLAT \"disk-flat.vmdk\" 0\n"},
      {"a sparse extent", "vm.vmdk", sparse,
       "Format: VMDK sparse extent\nVersion: 1\nCapacity: 2147483648 bytes\nGrain size: 65536 bytes\n"},
      {"a sparse extent's embedded descriptor comes first", "vm.vmdk", embedded,
       "Format: VMDK descriptor\nversion=1\nCID=fffffffe\nparentCID=ffffffff\ncreateType=\"monolithicFlat\"\n"
       "RW 2048 FLAT \"disk-flat.vmdk\" 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(summary(c.name, c.content), "Virtual disk image preview (best effort)\n\n" + c.expected);
  }
  // Kept out of the table because the expected text repeats the MIME type of the answer itself.
  const auto answer = preview("vm.vhdx", vhdx, ProjectFileService::kPreviewHeadBytes);
  EXPECT_EQ(answer.text, "Virtual disk image preview (best effort)\n\nFormat: VHDX disk image\nMIME: " + answer.mime +
                             "\nSize: 64 bytes\n");
}

TEST_P(BinarySummaryPreviewTest, a_virtual_disk_goes_to_its_tools_first_and_an_unknown_one_to_file_information) {
  // A fixed VHD's only footer is at its end, past the 2 MiB the program reads.
  const auto path = home_ / "preview" / "big.vhd";
  // No preview() call has created the folder yet, and the file is written here directly.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).put('\0');
  // Only the length is set, so file systems with sparse files need not store 2 GiB. The size is
  // computed in 64 bits, since 2 << 30 overflows a 32-bit int.
  fs::resize_file(path, std::uintmax_t{2} << 30);
  {
    // Opening for both input and output keeps the file's length; output alone would truncate it.
    // The inner scope closes the stream, so the mark is written before a preview reads the file.
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp((std::int64_t{2} << 30) - 512);
    file << "conectix";
  }
  // Missing tools and failing tools must lead to the same fallback.
  for (const bool failingTools : {false, true}) {
    SCOPED_TRACE(failingTools ? "qemu-img and VBoxManage fail" : "no qemu-img nor VBoxManage");
    clearShims();
    if (failingTools) {
      shim("qemu-img", "echo 'qemu-img: could not open' >&2; exit 1\n");
      shim("VBoxManage", "echo 'VBoxManage: error'; exit 1\n");
    }
    const auto answer = previewAt("big.vhd");
    ASSERT_TRUE(answer.text);
    EXPECT_TRUE(answer.text->starts_with(
        "Virtual disk image preview (best effort)\n\nFormat: raw/unknown disk image\nMIME: " + answer.mime +
        "\nSize: 2147483648 bytes\nType: "))
        << *answer.text;
    // The VBoxManage shim prints "error" to standard output before it fails, so finding the word
    // would mean that a failed tool's output was shown.
    EXPECT_EQ(answer.text->find("error"), std::string::npos) << *answer.text;
  }
  clearShims();
  // With both tools working, qemu-img answers and VBoxManage adds nothing.
  shim("qemu-img", "[ \"$1\" = info ] && printf 'image: %s\\nfile format: vpc\\n' \"${2##*/}\"\n");
  shim("VBoxManage", "echo 'VBoxManage ran'\n");
  EXPECT_EQ(previewAt("big.vhd").text, "Virtual disk image preview (best effort)\n\nimage: big.vhd\nfile format: vpc\n");
  clearShims();
  // With no qemu-img the next tool is asked. The shim echoes its first two arguments, which pins
  // the subcommand "showmediuminfo disk".
  shim("VBoxManage", "printf '%s %s %s\\nFormat: VHD\\n' \"$1\" \"$2\" \"${3##*/}\"\n");
  EXPECT_EQ(previewAt("big.vhd").text,
            "Virtual disk image preview (best effort)\n\nshowmediuminfo disk big.vhd\nFormat: VHD\n");
}

// Text formats are counted by their lines or elements, binary ones by their headers. Each case
// adds something that a loose count would get wrong.
TEST_P(BinarySummaryPreviewTest, three_d_assets_are_counted) {
  // The header text begins with "solid", as an ASCII STL does. The triangle count is at 80, and
  // the file is 84 + 2 x 50 = 184 bytes long, the exact size of a binary STL with two triangles.
  std::string binaryStl = "solid but binary all the same";
  put(binaryStl, 80, le(2, 4));
  put(binaryStl, 183, std::string(1, '\0'));
  // The JSON is 71 characters long and gets one space, as GLB chunks are aligned to four bytes.
  std::string glbJson = R"({"asset":{"version":"2.0"},"nodes":[{}],"meshes":[{"primitives":[{}]}]})";
  while (glbJson.size() % 4) glbJson += ' ';
  // Chunks are walked by their lengths: a later chunk is found past a binary one.
  const std::string glbTail = le(glbJson.size(), 4) + le(0x4E4F534A, 4) + glbJson + le(8, 4) + le(0x004E4942, 4) +
                              std::string(8, '\x01') + le(4, 4) + le(0x004E4942, 4) + std::string(4, '\x02');
  // The declared length includes this 12-byte header: 12 + (8 + 72) + (8 + 8) + (8 + 4) = 120
  // bytes.
  const std::string glb = "glTF" + le(2, 4) + le(12 + glbTail.size(), 4) + glbTail;
  // Three objects with fewer and fewer attributes: the summary leaves out a missing type or name
  // and prints "?" for a missing id.
  const std::string model =
      "<?xml version=\"1.0\"?><model xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">"
      "<resources><object id=\"1\" type=\"model\" name=\"Cube\"><mesh/></object><object id=\"2\" type=\"support\"/>"
      "<object/></resources><build><item objectid=\"1\"/></build></model>";
  // An array and not a pointer, so that sizeof counts the NULs inside; the case below subtracts
  // the terminator. "Takes", a run of five characters, is absent from the expected output, while
  // the seven of "Objects" are there.
  static constexpr char kFbx[] =
      "Kaydara FBX Binary  \0\x1a\0\xe8\x1c\0\0\0\0\0\0FBXHeaderExtension\0\x01\x02Objects\0\x05"
      "Model::Cube\0Takes\0";
  struct Case {
    const char* what;
    std::string name;
    std::string content;
    std::string expected;
  };
  // ASCII STL facets count in either case and after a tab. In the OBJ, the indented vertex counts
  // and the commented one does not, and Red is listed once although used twice. The glTF
  // primitives add up over the meshes, 2 + 1 = 3, and its empty extensionsRequired gets no line.
  // The PLY "element junk" comes after end_header and is ignored. COLLADA nodes count when nested
  // too.
  const std::vector<Case> cases{
      {"binary STL whose header reads solid", "gear.stl", binaryStl, "Format: Binary STL\nTriangles: 2\n"},
      {"ASCII STL", "gear.stl",
       "solid cube\n  facet normal 0 0 1\n    outer loop\n      vertex 0 0 0\n    endloop\n  endfacet\n"
       "\tFACET NORMAL 0 1 0\n  endfacet\nendsolid cube\n",
       "Format: ASCII STL\nTriangles: 2\n"},
      {"Wavefront OBJ", "cube.obj",
       "# made by hand\nmtllib cube.mtl\no Cube\nv 0 0 0\nv 1 0 0\n  v 0 1 0\nvt 0 0\nvn 0 0 1\ng side\n"
       "usemtl Red\nf 1 2 3\nusemtl Blue\nf 1 3 2\nusemtl Red\n  # v 9 9 9\n\n",
       "Format: Wavefront OBJ\nVertices: 3\nTexture coords: 1\nNormals: 1\nFaces: 2\nObjects: 1\nGroups: 1\n"
       "Material libraries: cube.mtl\nMaterials used: Red, Blue\n"},
      {"glTF JSON", "scene.gltf",
       R"({"scenes":[{}],"nodes":[{},{}],"meshes":[{"primitives":[{},{}]},{"primitives":[{}]}],"buffers":{},)"
       R"("extensionsUsed":["KHR_a","KHR_b"],"extensionsRequired":[]})",
       "Format: glTF JSON\nScenes: 1\nNodes: 2\nMeshes: 2\nMesh primitives: 3\nextensionsUsed: KHR_a, KHR_b\n"},
      {"GLB with a JSON and a binary chunk", "scene.glb", glb,
       "Format: GLB v2\nDeclared length: " + std::to_string(glb.size()) +
           " bytes\nFormat: embedded glTF JSON\nNodes: 1\nMeshes: 1\nMesh primitives: 1\nBinary chunk: 8 bytes\nBinary chunk: 4 bytes\n"},
      {"PLY header, not the body after it", "scan.ply",
       std::string("ply\nformat binary_little_endian 1.0\ncomment by hand\nelement vertex 8\nproperty float x\n"
                   "element face 6\nproperty list uchar int vertex_indices\nend_header\n\x01\x02\nelement junk\n"),
       "Format: PLY\nformat binary_little_endian 1.0\nelement vertex 8\nproperty float x\nelement face 6\n"
       "property list uchar int vertex_indices\n"},
      {"COLLADA", "scene.dae",
       "<?xml version=\"1.0\"?><COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">"
       "<library_geometries><geometry id=\"a\"/><geometry id=\"b\"/></library_geometries><library_materials>"
       "<material id=\"m\"/></library_materials><library_visual_scenes><visual_scene><node><node/></node>"
       "</visual_scene></library_visual_scenes></COLLADA>",
       "Format: COLLADA\nGeometrys: 2\nControllers: 0\nMaterials: 1\nNodes: 2\nAnimations: 0\nImages: 0\n"},
      {"3MF", "print.3mf", archive("zip", {{"[Content_Types].xml", "<Types/>"}, {"3D/3dmodel.model", model}}),
       "Format: 3MF package\nFiles: 2\nModel: 3D/3dmodel.model\nObjects: 3\nBuild items: 1\n- object 1 model Cube\n"
       "- object 2 support\n- object ?\n"},
      {"FBX through strings", "rig.fbx",
       std::string(kFbx, sizeof kFbx - 1),
       "Kaydara FBX Binary  \nFBXHeaderExtension\nObjects\nModel::Cube\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(summary(c.name, c.content), "3D asset preview (best effort)\n\n" + c.expected);
  }
  // The right extension with the wrong mark: the heading for 3D assets stays, but file information
  // takes the place of the counts. The length 8 keeps the NULs in the first string.
  for (const auto& [name, content] : std::vector<std::pair<std::string, std::string>>{
           {"fake.glb", std::string("glTX\x02\0\0\0", 8)}, {"fake.ply", "not ply\nend_header\n"}}) {
    SCOPED_TRACE(name);
    const auto text = summary(name, content);
    EXPECT_TRUE(text.starts_with("3D asset preview (best effort)\n\nMIME: ")) << text;
    EXPECT_NE(text.find("\nSize: " + std::to_string(content.size()) + " bytes\nType: "), std::string::npos) << text;
  }
}

// Shapefile and dBASE headers are built by hand, while the two map databases are real SQLite files
// made through database().
TEST_P(BinarySummaryPreviewTest, map_data_is_read_from_its_headers_and_tables) {
  // A 100-byte header that mixes byte orders: the file code and the length are big-endian, the
  // version, shape type and bounding box little-endian. The length is given in 16-bit words, so 50
  // words are a header with no records.
  const auto shapeHeader = [](std::uint32_t words, std::int32_t type) {
    std::string header = be(9994, 4);
    put(header, 24, be(words, 4));
    put(header, 28, le(1000, 4));
    put(header, 32, le(static_cast<std::uint32_t>(type), 4));
    // Order matters: xmin, ymin, xmax, ymax.
    put(header, 36, f64(-1.5) + f64(2.0) + f64(3.25) + f64(4.0));
    put(header, 99, std::string(1, '\0'));
    return header;
  };
  // Record lengths count 16-bit words; a negative one ends the walk.
  const std::string shp = shapeHeader(68, 5) + be(1, 4) + be(4, 4) + std::string(8, '\x07') + be(2, 4) + be(2, 4) +
                          std::string(4, '\x07') + be(3, 4) + be(0xFFFFFFFF, 4);
  // The header plus 24 bytes is 124 bytes, or 62 words. Index entries take 8 bytes each, hence
  // three records.
  const std::string shx = shapeHeader(62, 31) + std::string(24, '\0');
  // A valid header except for its file code, 9995 in place of 9994, so none of its other fields
  // may be reported.
  std::string wrongCode = shapeHeader(50, 5);
  put(wrongCode, 0, be(9995, 4));
  std::string dbf = "\x03";
  // The year counts from 1900, so 124, 3, 9 reads as 2024-03-09.
  put(dbf, 1, std::string{124, 3, 9});
  // Seven records, a header of 32 + 2 x 32 + 1 = 97 bytes, and records of 1 + 10 + 5 = 16 bytes:
  // the deletion flag and the two fields.
  put(dbf, 4, le(7, 4) + le(97, 2) + le(16, 2));
  dbf.resize(32, '\0');
  // A 32-byte field descriptor: the name padded with NULs, the type letter at 11, the length at 16
  // and the decimals at 17.
  std::string field = "NAME";
  put(field, 11, "C");
  // Braces are needed: they make the two bytes 10 and 0, where parentheses would make ten NULs.
  put(field, 16, std::string{10, 0});
  put(field, 31, std::string(1, '\0'));
  dbf += field;
  field = "AREA";
  put(field, 11, "N");
  put(field, 16, std::string{5, 2});
  put(field, 31, std::string(1, '\0'));
  // The 0x0d byte ends the field list, so the bytes after it must not show up as further fields.
  dbf += field + "\x0d" + std::string(32, 'x');

  struct Case {
    const char* what;
    std::string name;
    std::string content;
    std::string expected;
  };
  // The declared size is the word count doubled. For the shapefile, 68 words are 136 bytes: 100 of
  // header, records of 16 and 12 bytes, and an 8-byte record header whose length is -1, which
  // leaves two records counted.
  const std::vector<Case> cases{
      {"a shapefile", "roads.shp", shp,
       "Format: ESRI Shapefile\nVersion: 1000\nDeclared size: 136 bytes\nShape type: 5 (Polygon)\n"
       "Bounding box: xmin=-1.5 ymin=2.0 xmax=3.25 ymax=4.0\nRecords: 2\n"},
      {"its index", "roads.shx", shx,
       "Format: ESRI Shapefile index\nVersion: 1000\nDeclared size: 124 bytes\nShape type: 31 (MultiPatch)\n"
       "Bounding box: xmin=-1.5 ymin=2.0 xmax=3.25 ymax=4.0\nIndex records: 3\n"},
      {"a shape type it does not know", "odd.shx", shapeHeader(50, 99),
       "Format: ESRI Shapefile index\nVersion: 1000\nDeclared size: 100 bytes\nShape type: 99 (Unknown)\n"
       "Bounding box: xmin=-1.5 ymin=2.0 xmax=3.25 ymax=4.0\nIndex records: 0\n"},
      {"a dBASE table", "roads.dbf", dbf,
       "Format: dBASE table\nVersion byte: 0x03\nUpdated: 2024-03-09\nRecords: 7\nHeader length: 97 bytes\n"
       "Record length: 16 bytes\n\nFields\n- NAME: C len=10 decimals=0\n- AREA: N len=5 decimals=2\n"},
      {"a projection", "roads.prj", "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\"]]",
       "Format: Projection definition\n\nGEOGCS[\"WGS 84\",DATUM[\"WGS_1984\"]]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(summary(c.name, c.content), "GIS/map data preview (best effort)\n\n" + c.expected);
  }
  // The extension still chooses the map heading, but the details are those of a file that was not
  // understood.
  const auto wrong = summary("wrong.shp", wrongCode);
  EXPECT_TRUE(wrong.starts_with("GIS/map data preview (best effort)\n\nMIME: ")) << wrong;
  EXPECT_NE(wrong.find("\nSize: 100 bytes\nType: "), std::string::npos) << wrong;

  // The rows are inserted out of order, so the sorted metadata below shows that the summary orders
  // it by name. Tile rows and columns differ in range, 0 to 2 and 0 to 3, so swapping them would
  // be noticed.
  database("world.mbtiles",
           "create table metadata(name text, value text); create table tiles(zoom_level integer, "
           "tile_column integer, tile_row integer, tile_data blob);"
           "insert into metadata values ('name', 'Test'), ('format', 'png'), ('minzoom', '0');"
           "insert into tiles values (0, 0, 0, x'00'), (2, 1, 2, x'00'), (2, 3, 1, x'00');");
  EXPECT_EQ(previewAt("world.mbtiles").text,
            "GIS/map data preview (best effort)\n\nFormat: MBTiles\n\nMetadata\n\nformat: png\nminzoom: 0\n"
            "name: Test\n\nTiles\n\ncount: 3\nzoom: 0 - 2\ntile rows: 0 - 2\ntile columns: 0 - 3\n");
  // The "dem" row has a null identifier and must be listed without the " - " suffix. Contents,
  // reference systems and tables are each expected in order of name, not of insertion.
  database("city.gpkg",
           "create table gpkg_contents(table_name text, data_type text, identifier text);"
           "create table gpkg_spatial_ref_sys(srs_name text, srs_id integer, organization text, "
           "organization_coordsys_id integer); create table roads(id integer);"
           "insert into gpkg_contents values ('roads', 'features', 'Roads'), ('dem', 'tiles', null);"
           "insert into gpkg_spatial_ref_sys values ('WGS 84', 4326, 'EPSG', 4326), "
           "('Undefined cartesian', -1, 'NONE', -1);");
  EXPECT_EQ(previewAt("city.gpkg").text,
            "GIS/map data preview (best effort)\n\nFormat: GeoPackage\n\nContents\n\ndem (tiles)\n"
            "roads (features) - Roads\n\nSpatial reference systems\n\nUndefined cartesian [NONE:-1]\n"
            "WGS 84 [EPSG:4326]\n\nTables\n\ngpkg_contents\ngpkg_spatial_ref_sys\nroads\n");
  // 2048 bytes of x are no SQLite file, so the summary falls back to file information under the
  // same heading.
  const auto notDatabase = summary("broken.mbtiles", std::string(2048, 'x'));
  EXPECT_TRUE(notDatabase.starts_with("GIS/map data preview (best effort)\n\nMIME: ")) << notDatabase;
}

// The modules are headers without code. Little- and big-endian variants use different numbers, so
// a reader that assumes one byte order fails.
TEST_P(BinarySummaryPreviewTest, executables_are_read_from_their_headers) {
  // The literal is split because \x7f followed directly by E would be read as one longer hex
  // escape.
  std::string elf64 = "\x7f" "ELF\x02\x01\x01";
  // Type, machine, version, then three 8-byte values: entry point, program header offset, section
  // header offset. They end at 48, and the 4 bytes of flags before offset 52 stay NUL.
  put(elf64, 16, le(3, 2) + le(62, 2) + le(1, 4) + le(0x401a2b, 8) + le(64, 8) + le(8192, 8));
  // Header size, then entry size and count for program headers and again for sections. The size
  // comes first here, while the summary prints the count first.
  put(elf64, 52, le(64, 2) + le(56, 2) + le(9, 2) + le(64, 2) + le(28, 2) + le(27, 2));
  std::string elf32 = "\x7f" "ELF\x01\x02\x01";
  // In the 32-bit layout the entry point and offsets take 4 bytes each, 12 fewer in all, so the
  // second group of fields starts at 40 and not at 52.
  put(elf32, 16, be(1, 2) + be(8, 2) + be(1, 4) + be(0x80001000, 4) + be(52, 4) + be(4096, 4));
  put(elf32, 40, be(52, 2) + be(32, 2) + be(2, 2) + be(40, 2) + be(12, 2) + be(11, 2));
  // The PE header lies past the first 4096 bytes: it is read where it is.
  const auto pe = [](std::uint32_t at, std::uint16_t magic, std::size_t subsystemAt) {
    std::string image = "MZ";
    // The 4 bytes at 60 hold the offset of the PE header, which the cases put at 4200 and at 128.
    put(image, 60, le(at, 4));
    // The explicit length 4 keeps the two NULs of the mark. Machine, section count and timestamp
    // follow it.
    put(image, at, std::string("PE\0\0", 4) + le(0x8664, 2) + le(5, 2) + le(1700000000, 4));
    put(image, at + 20, le(240, 2) + le(0x22, 2) + le(magic, 2));
    put(image, at + subsystemAt, le(2, 2));
    put(image, at + 247, std::string(1, '\0'));
    return image;
  };
  // The length 8 keeps the NUL after the version digits.
  std::string dex = std::string("dex\n035\0", 8);
  put(dex, 32, le(112, 4) + le(112, 4));
  // The skipped 4 bytes after each count are its table's offset, left at zero; the summary reports
  // just the counts.
  for (const auto& [at, value] : std::vector<std::pair<std::size_t, int>>{
           {56, 10}, {64, 4}, {72, 2}, {80, 1}, {88, 3}, {96, 1}}) {
    put(dex, at, le(value, 4));
  }
  put(dex, 111, std::string(1, '\0'));
  // The order of the mark's bytes tells the byte order of the fields. CPU type 0x01000007 is
  // printed in decimal, 16777223. The 64-bit header ends with one more field, here zero, which the
  // 32-bit one below lacks.
  const std::string macho64 = "\xcf\xfa\xed\xfe" + le(0x01000007, 4) + le(3, 4) + le(6, 4) + le(15, 4) +
                              le(1200, 4) + le(0x00200085, 4) + le(0, 4);
  const std::string macho32 =
      "\xfe\xed\xfa\xce" + be(18, 4) + be(0, 4) + be(8, 4) + be(4, 4) + be(512, 4) + be(0x1, 4);

  struct Case {
    const char* what;
    std::string name;
    std::string content;
    std::string expected;
  };
  // In a Java class the minor version comes before the major one: 3 and 0x34 read as 52.3. The
  // pool count is one more than its entries, so 0x10 means 15, and a count of 0 must give 0 and
  // not -1. The mark CA FE BA BE is shared with universal binaries, so the bytes after it have to
  // decide, whatever the extension.
  const std::vector<Case> cases{
      {"ELF64, little-endian", "libm.so", elf64,
       "Format: ELF64\nEndian: little\nType: 3\nMachine: 62\nVersion: 1\nEntry: 0x401a2b\n"
       "Program headers: offset=64 count=9 size=56\nSection headers: offset=8192 count=28 size=64\n"},
      {"ELF32, big-endian", "boot.o", elf32,
       "Format: ELF32\nEndian: big\nType: 1\nMachine: 8\nVersion: 1\nEntry: 0x80001000\n"
       "Program headers: offset=52 count=2 size=32\nSection headers: offset=4096 count=12 size=40\n"},
      {"PE32+ with its header past 4 KiB", "setup.exe", pe(4200, 0x20B, 108),
       "Format: PE/COFF\nMachine: 0x8664\nSections: 5\nTimestamp: 1700000000\nOptional header size: 240\n"
       "Optional header magic: 0x020b\nSubsystem: 2\nCharacteristics: 0x0022\n"},
      {"PE32", "tool.dll", pe(128, 0x10B, 92),
       "Format: PE/COFF\nMachine: 0x8664\nSections: 5\nTimestamp: 1700000000\nOptional header size: 240\n"
       "Optional header magic: 0x010b\nSubsystem: 2\nCharacteristics: 0x0022\n"},
      {"CA FE BA BE in a .dylib is a Java class", "libfoo.dylib", std::string("\xca\xfe\xba\xbe\0\x03\0\x34\0\x10", 10),
       "Format: Java class\nVersion: 52.3\nConstant pool entries: 15\n"},
      {"a class with no constant pool", "Empty.class", std::string("\xca\xfe\xba\xbe\0\0\0\x41\0\0", 10),
       "Format: Java class\nVersion: 65.0\nConstant pool entries: 0\n"},
      {"Android DEX", "classes.dex", dex,
       "Format: Android DEX\nVersion: 035\nFile size: 112 bytes\nHeader size: 112 bytes\nString IDs: 10\n"
       "Type IDs: 4\nProto IDs: 2\nField IDs: 1\nMethod IDs: 3\nClass defs: 1\n"},
      {"Mach-O 64-bit, little-endian", "libz.dylib", macho64,
       "Format: Mach-O 64-bit\nEndian: little\nCPU type: 16777223\nCPU subtype: 3\nFile type: 6\n"
       "Load commands: 15\nLoad commands size: 1200\nFlags: 0x200085\n"},
      {"Mach-O 32-bit, big-endian", "old.bundle", macho32,
       "Format: Mach-O 32-bit\nEndian: big\nCPU type: 18\nCPU subtype: 0\nFile type: 8\nLoad commands: 4\n"
       "Load commands size: 512\nFlags: 0x1\n"},
      {"a 64-bit universal binary counts its architectures as written", "multi.bundle",
       std::string("\xca\xfe\xba\xbf\0\0\0\x02", 8) + std::string(24, '\0'),
       "Format: Mach-O universal binary\nArchitectures: 2\n"},
  };
  const std::string heading = "Executable/binary module preview (best effort)\n\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto text = summary(c.name, c.content);
    // What follows the Type heading is worded by the host, so it is checked just for being there.
    EXPECT_TRUE(text.starts_with(heading + c.expected + "\nType\n\n")) << text;
    EXPECT_GT(text.size(), heading.size() + c.expected.size() + 8) << "the file type follows";
  }
  // One file has the MZ mark but noise for the rest, the other no mark at all. The extension still
  // gives the heading, and file information replaces the header fields.
  for (const auto& [name, content] : std::vector<std::pair<std::string, std::string>>{
           {"setup.exe", "MZ" + noise()}, {"plugin.so", noise()}}) {
    SCOPED_TRACE(name);
    const auto unknown = summary(name, content);
    EXPECT_TRUE(unknown.starts_with(heading + "MIME: ")) << unknown;
    EXPECT_NE(unknown.find("\nSize: " + std::to_string(content.size()) + " bytes\nType: "), std::string::npos) << unknown;
  }
  // An ELF without a module's extension is found by its MIME type.
  const std::string tool = readAll(test::findHostTool("true"));
  const auto text = summary("probe", tool);
  // Expects the host's `true` to be a 64-bit little-endian ELF of type 3. The prefix stops there,
  // as the later fields depend on how that tool was built.
  EXPECT_TRUE(text.starts_with(heading + "Format: ELF64\nEndian: little\nType: 3\n")) << text;
  EXPECT_NE(text.find("\n\nType\n\nELF 64-bit LSB"), std::string::npos) << text;
}

// These tests run over the sshd route alone, so each appears once, named by hostRouteName.
INSTANTIATE_TEST_SUITE_P(Sshd, BinarySummaryPreviewTest, ::testing::Values(test::Route::sshd), test::hostRouteName);

}  // namespace
}  // namespace vessa::binary_summaries_test
