// What the host writes of media, compressed, design and medical files the
// app cannot show: each summary over the sshd fixture, on files the test
// builds byte by byte, with stand-ins for the tools this machine lacks.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/io/shell_quote.h"
#include "services/files/preview_host_fixture.h"
#include "support/command_output.h"
#include "support/file_helpers.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Default byte limit handed to preview(). 524288 is 512 * 1024, the "first 512 KB" that the
// compressed-text heading names. Tests that check cutting pass a smaller head instead.
constexpr std::int64_t kHead = 524288;

// The wider encoders are built from the narrower ones, so byte order is decided only in le16 and
// be16. `v >> 8 & 0xff` shifts before it masks. Bits above the sixteenth are dropped silently:
// le16(0x12345) gives 45 23.
std::string le16(unsigned v) { return {char(v & 0xff), char(v >> 8 & 0xff)}; }
std::string le32(std::uint32_t v) { return le16(v & 0xffff) + le16(v >> 16); }
std::string le64(std::uint64_t v) { return le32(std::uint32_t(v)) + le32(std::uint32_t(v >> 32)); }
std::string be16(unsigned v) { return {char(v >> 8 & 0xff), char(v & 0xff)}; }
std::string be32(std::uint32_t v) { return be16(v >> 16) + be16(v & 0xffff); }
std::string be64(std::uint64_t v) { return be32(std::uint32_t(v >> 32)) + be32(std::uint32_t(v)); }

// A RIFF chunk, padded to even length as the format wants.
std::string chunk(const std::string& name, const std::string& body) {
  // The length field counts the body without its pad byte. The body "odd" is written as length 3
  // followed by four bytes, so a reader that steps on by the bare length lands one byte short of
  // the next chunk.
  return name + le32(std::uint32_t(body.size())) + body + (body.size() % 2 ? "\0"s : "");
}
std::string wave(const std::vector<std::string>& chunks) {
  std::string body = "WAVE";
  for (const auto& c : chunks) body += c;
  // The RIFF length covers the "WAVE" tag and the chunks, but not the eight bytes of the RIFF
  // header itself.
  return "RIFF" + le32(std::uint32_t(body.size())) + body;
}
std::string waveFormat(unsigned codec, unsigned channels, std::uint32_t rate, unsigned bits) {
  // Bytes per second, from which bit rate and duration follow. For 44100 Hz, 2 channels and 16
  // bits it is 176400, so the summary says 1411200 bps, and 17640 data bytes last 0.100 seconds.
  const std::uint32_t byteRate = rate * channels * bits / 8;
  return chunk("fmt ", le16(codec) + le16(channels) + le32(rate) + le32(byteRate) + le16(channels * bits / 8) +
                           le16(bits));
}

// STREAMINFO as the first (and last) metadata block.
std::string flac(std::uint32_t rate, unsigned channels, unsigned bits, std::uint64_t samples) {
  // Four fields share one big-endian 64-bit word: 20 bits of rate, 3 of channels less one, 5 of
  // bits less one and 36 of sample count. A count of 2^36 or more would spill into the bit depth.
  // 96000 samples at 48000 Hz give the expected 2.000 seconds.
  const std::uint64_t packed = std::uint64_t(rate) << 44 | std::uint64_t(channels - 1) << 41 |
                               std::uint64_t(bits - 1) << 36 | samples;
  // The byte 0x80 marks the last metadata block, of type 0, and the next three give its length,
  // 0x22 = 34. That must equal what follows: 10 filler bytes, the 8 packed ones and 16 of
  // checksum. The `s` suffix keeps the literal from ending at its first zero byte.
  return "fLaC\x80\0\0\x22"s + std::string(10, '\x10') + be64(packed) + std::string(16, '\xab');
}

// Frame sizes are plain big-endian, as ID3v2.3 has them. The 2.4 tag in these tests wants
// synchsafe sizes, which are the same bytes as long as a body stays below 128; its single frame
// has 12.
std::string id3Frame(const std::string& id, const std::string& body) {
  return id + be32(std::uint32_t(body.size())) + "\0\0"s + body;
}
// An ID3v2 tag of the given frames and padding; its size is synchsafe.
std::string id3(unsigned minor, const std::string& frames, std::size_t padding) {
  const auto size = frames.size() + padding;
  // Seven bits go into each byte. The 218 bytes of frames in song.mp3 become 0 0 1 90; read as a
  // plain integer that would be 346, far enough to take in the genre frame placed after the tag.
  const std::string synchsafe{char(size >> 21 & 0x7f), char(size >> 14 & 0x7f), char(size >> 7 & 0x7f),
                              char(size & 0x7f)};
  return "ID3"s + char(minor) + "\0\0"s + synchsafe + frames + std::string(padding, '\0');
}
std::string utf16WithBom(const std::u16string& text) {
  // The mark FF FE announces little-endian units, so the loop has to append with le16.
  std::string out = "\xff\xfe";
  for (const char16_t c : text) out += le16(c);
  return out;
}

// A DICOM element in explicit little-endian form; the long-length form for
// the representations that have one.
std::string dicomElement(unsigned group, unsigned element, const std::string& vr, std::string value) {
  // Values are padded to even length, with a zero byte for UI and a space otherwise, and the pad
  // is counted in the length. The 19-character transfer syntax is stored as 20 bytes and "1.5" as
  // 4; the expected summaries show both without the pad.
  if (value.size() % 2) value += vr == "UI" ? '\0' : ' ';
  const auto head = le16(group) + le16(element) + vr;
  // These representations have two reserved zero bytes and a 32-bit length after the name. The
  // others go straight on to a 16-bit length, so their values must stay below 65536 bytes.
  if (vr == "OB" || vr == "OW" || vr == "SQ" || vr == "UN" || vr == "UT") {
    return head + "\0\0"s + le32(std::uint32_t(value.size())) + value;
  }
  return head + le16(unsigned(value.size())) + value;
}
// No padding happens here: callers must pass values of even length, as "CT", "Doe^Jane" and the
// le16 numbers are.
std::string dicomImplicit(unsigned group, unsigned element, const std::string& value) {
  return le16(group) + le16(element) + le32(std::uint32_t(value.size())) + value;
}

// A classic TIFF directory entry.
struct TiffEntry {
  unsigned tag, type;
  std::uint32_t count;
  std::string value;  // inline bytes, or the data stored after the directory
};
// Lays out the header, one directory at offset 8 and then the values too long to sit in their
// entry. Type and count are written as given and not checked against the value, so each entry's
// author has to keep them in step.
std::string tiffLittle(const std::vector<TiffEntry>& entries) {
  std::string out = "II*\0"s + le32(8) + le16(unsigned(entries.size()));
  std::string data;
  // First offset after the 8-byte header, the 2-byte entry count, 12 bytes per entry and the
  // 4-byte link to a next directory. With eight entries it is 110: the three bit depths go there,
  // and the 14-byte model at 116.
  const std::uint32_t dataAt = 8 + 2 + std::uint32_t(entries.size()) * 12 + 4;
  for (const auto& e : entries) {
    out += le16(e.tag) + le16(e.type) + le32(e.count);
    // A value of up to four bytes is stored in the entry itself, left-justified and zero-filled; a
    // longer one leaves its offset there. "Cam\0" just fits.
    if (e.value.size() <= 4) {
      out += e.value + std::string(4 - e.value.size(), '\0');
    } else {
      out += le32(dataAt + std::uint32_t(data.size()));
      data += e.value;
    }
  }
  // The zero says that no further directory follows. It has to come before the data, because
  // dataAt counts its four bytes.
  return out + le32(0) + data;
}

class MediaSummaryPreviewTest : public test::FilePreviewOnHostTest {
 protected:
  // The text of what the host sent, which must be a text-family answer.
  std::string summary(const std::string& name, const std::string& content, std::int64_t head = kHead) {
    // The size checked below is that of the stored file, not of the summary. The truncated flag is
    // expected to stay false even where a small head shortens the summary, so callers must compare
    // the text itself to see a cut.
    const auto shown = preview(name, content, head);
    EXPECT_EQ(shown.kind, FilePreviewKind::text) << name;
    EXPECT_FALSE(shown.truncated) << name;
    EXPECT_EQ(shown.size, std::int64_t(content.size())) << name;
    return shown.text.value_or("");
  }
  // The bytes a Debian tool writes of `content`, run as `tool -c`.
  std::string packed(const std::string& tool, const std::string& content) {
    const auto in = dir_.path() / "plain.in";
    const auto out = dir_.path() / "packed.out";
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before the tool starts. Both file names are reused, and each call overwrites the one before.
    std::ofstream(in, std::ios::binary) << content;
    const auto command = tool + " -c < " + shellQuote(in.string()) + " > " + shellQuote(out.string());
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return test::readWholeFile(out);
  }
  // The file information lines, with the type the host's file gives.
  std::string fileInfo(const std::string& name) const {
    // Reads the file under preview/, so the preview of that name has to come first; file_size
    // throws if the file is missing. No newline is added after either command, as the output of
    // `file` brings its own.
    const auto quoted = shellQuote(path(name));
    return "MIME: " + test::commandOutput("LC_ALL=C file -b --mime-type " + quoted) +
           "Size: " + std::to_string(fs::file_size(path(name))) + " bytes\nType: " +
           test::commandOutput("LC_ALL=C file -b " + quoted);
  }
  // Removing a shim that was never written does nothing and does not throw, so a test may call
  // this without keeping track.
  void unshim(const std::string& name) { fs::remove(home_ / ".vessalink/bin" / name); }
  std::string path(const std::string& name) const { return (home_ / "preview" / name).string(); }
};

TEST_P(MediaSummaryPreviewTest, sound_and_video_headers_are_read_when_no_media_tool_is_there) {
  const std::string heading = "Audio/video media preview (best effort)\n\n";
  // The first byte of each text body selects its encoding: 0 for Latin-1, 1 for UTF-16 with a
  // mark, 3 for UTF-8. The summary must give all of them as UTF-8. The TXXX body has 129 bytes, so
  // a reader that took its size as synchsafe would lose its place before the artist. "\0002024" is
  // one zero byte and then 2024, since an octal escape ends after three digits.
  const std::string mp3Frames = id3Frame("TIT2", "\0Caf\xe9"s) +
                                id3Frame("TXXX", "\0ignored "s + std::string(120, 'x')) +
                                id3Frame("TPE1", "\1"s + utf16WithBom(u"\u00dcn\u00efcode")) +
                                id3Frame("TALB", "\3Album \xe2\x82\xac \0"s) + id3Frame("TYER", "\0002024"s);
  struct Case {
    std::string name, content, body;
  };
  // phone.wav has no data chunk, so its summary ends at the bit rate, with no duration. The ftyp
  // box of clip.mp4 counts its own size field: 4 + 8 + 4 + 12 = 28. The literal "\xaf" "code" is
  // split because the c would otherwise be read as another hex digit.
  const std::vector<Case> cases{
      {"tone.wav",
       wave({chunk("junk", "odd"), waveFormat(1, 2, 44100, 16), chunk("data", std::string(17640, '\0'))}),
       "Format: WAVE audio\nCodec: PCM\nChannels: 2\nSample rate: 44100 Hz\nBits per sample: 16\n"
       "Bit rate: 1411200 bps\nDuration: 0.100 seconds\nAudio data: 17640 bytes\n"},
      {"phone.wav", wave({waveFormat(7, 1, 8000, 8)}),
       "Format: WAVE audio\nCodec: mu-law\nChannels: 1\nSample rate: 8000 Hz\nBits per sample: 8\n"
       "Bit rate: 64000 bps\n"},
      {"take.flac", flac(48000, 1, 24, 96000),
       "Format: FLAC audio\nChannels: 1\nSample rate: 48000 Hz\nBits per sample: 24\nSamples: 96000\n"
       "Duration: 2.000 seconds\n"},
      // The genre frame lies just past the tag's synchsafe end, among the audio.
      {"song.mp3", id3(3, mp3Frames, 0) + id3Frame("TCON", "\0Noise"s) + "\xff\xfb\x90\x00"s,
       "Format: MP3/ID3 audio\nID3 version: 2.3.0\nTitle: Caf\xc3\xa9\nArtist: \xc3\x9cn\xc3\xaf" "code\n"
       "Album: Album \xe2\x82\xac\nYear: 2024\n"},
      {"bare.mp3", id3(4, id3Frame("TXXX", "\0only custom"s), 16),
       "Format: MP3/ID3 audio\nID3 version: 2.4.0\nMetadata: no common text frames found\n"},
      {"voice.opus", "OggS\0\2"s + std::string(22, '\0') + "OpusHead\1\2" + std::string(16, '\0'),
       "Format: Ogg media\nCodec: Opus\n"},
      {"clip.mp4", be32(28) + "ftypisom\0\0\2\0isomiso2mp41"s + be32(8) + "free",
       "Format: ISO BMFF audio/video container\nBrand: isom\nCompatible brands: isom, iso2, mp41\n"},
      {"film.mkv", "\x1a\x45\xdf\xa3"s + std::string(32, '\0'), "Format: Matroska/WebM media\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(summary(c.name, c.content), heading + c.body) << c.name;

  const std::string words = "not really sound, only words\n";
  // Kept in a variable because the order in which the arguments of EXPECT_EQ are evaluated is not
  // fixed, and fileInfo needs the file that this call previews.
  const auto unknown = summary("words.mp3", words);
  EXPECT_EQ(unknown, heading + fileInfo("words.mp3"))
      << "bytes no parser knows get the file's information";
}

TEST_P(MediaSummaryPreviewTest, the_first_media_tool_that_answers_writes_the_summary) {
  const std::string heading = "Audio/video media preview (best effort)\n\n";
  // A valid WAVE file, which the header parser could read by itself. What answers below therefore
  // shows the order of the tools and not a failure to parse.
  const auto tone = wave({waveFormat(1, 1, 8000, 16), chunk("data", std::string(1600, '\0'))});
  // Prints each argument on a line of its own, so the comparison pins the exact command line, its
  // order and the path.
  shim("ffprobe", "printf '%s\\n' \"$@\"\n");
  EXPECT_EQ(summary("tone.wav", tone),
            heading + "-v\nerror\n-show_entries\nformat=format_name,duration,bit_rate,size:stream=index,codec_type,"
                      "codec_name,width,height,sample_rate,channels,bit_rate\n-of\ndefault=noprint_wrappers=1\n" +
                path("tone.wav") + "\n");

  // A tool that fails, or says nothing, is passed over; what answers is cut
  // to 180 lines.
  shim("ffprobe", "echo 'Invalid data found when processing input'; exit 1\n");
  shim("mediainfo", "exit 0\n");
  // Third in line, after a tool that prints but exits 1 and one that exits 0 without a word.
  // Neither may leave anything in the answer. Of these 300 lines the first 180 are expected.
  shim("exiftool", "i=1; while [ $i -le 300 ]; do echo \"Tag $i : value\"; i=$((i+1)); done\n");
  std::string tags;
  for (int i = 1; i <= 180; ++i) tags += "Tag " + std::to_string(i) + " : value\n";
  EXPECT_EQ(summary("tone.wav", tone), heading + tags);

  for (const char* tool : {"ffprobe", "mediainfo", "exiftool"}) unshim(tool);
  // 127 is the shell's status for a command it cannot find. With both interpreters out of the way
  // even this well-formed header goes unread, and the file's information is all that is left.
  shim("python3", "exit 127\n");
  shim("python", "exit 127\n");
  const auto bare = summary("tone.wav", tone);
  EXPECT_EQ(bare, heading + fileInfo("tone.wav"))
      << "without an interpreter the file's information answers";
}

TEST_P(MediaSummaryPreviewTest, compressed_text_is_sent_decompressed_up_to_the_head) {
  // Must be longer than the 4096-byte head used below, or the first comparison would not test a
  // cut.
  std::string log;
  for (int i = 0; log.size() < 20000; ++i) log += "step " + std::to_string(i) + " finished\n";
  const std::string whole = "Compressed text preview (first 512 KB)\n\n" + log;
  for (const char* tool : {"gzip", "bzip2", "xz", "zstd", "lz4"}) {
    // The `s` suffixes make these string comparisons; two plain character pointers would be
    // compared by address. xz and lz4 serve as their own extensions.
    const std::string extension = tool == "gzip"s ? "gz" : tool == "bzip2"s ? "bz2" : tool == "zstd"s ? "zst" : tool;
    const auto content = packed(tool, log);
    // The heading counts towards the head, so the log gets 4096 bytes less the heading's length.
    // The heading still says 512 KB, as its wording does not follow the head asked for.
    EXPECT_EQ(summary("build.log." + extension, content, 4096), whole.substr(0, 4096)) << tool;
    EXPECT_EQ(summary("build.log." + extension, content), whole) << tool;
  }
}

TEST_P(MediaSummaryPreviewTest, compressed_drawings_come_as_svg_whole_up_to_the_limit_then_as_their_head) {
  // Returns a drawing of exactly `size` bytes. The loop leaves room for the 7-byte closing line,
  // and up to three spaces fill what a 4-byte element cannot. The opening tag has 40 bytes, so
  // 1048576 takes one space and 1048577 two. Below 47 bytes the subtraction would wrap around.
  const auto drawing = [](std::size_t size) {
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\">";
    while (svg.size() + 4 + 7 <= size) svg += "<g/>";
    svg += std::string(size - 7 - svg.size(), ' ');
    return svg + "</svg>\n";
  };
  // One mebibyte exactly, and below it one byte more: the pair holds the limit from both sides. It
  // applies to the decompressed size, not to the small gzip file.
  const auto atLimit = drawing(1048576);
  const auto overLimit = drawing(1048577);
  // Every name mktemp hands out is logged, to see each one gone afterwards.
  const auto made = home_ / "mktemp.log";
  // Runs the real tool by its full path, since the bare name could find this shim again. The name
  // must still be printed for the caller, after it has been logged.
  shim("mktemp", "t=$(" + test::findHostTool("mktemp").string() + " \"$@\") || exit\necho \"$t\" >> " +
                     shellQuote(made.string()) + "\necho \"$t\"\n");

  // The head of 65536 does not shorten this one: the drawing is sixteen times as long and must
  // arrive whole, as half an SVG could not be drawn.
  const auto whole = preview("map.svgz", packed("gzip", atLimit), 65536);
  EXPECT_EQ(whole.kind, FilePreviewKind::svg);
  EXPECT_EQ(whole.mime, "image/svg+xml");
  EXPECT_FALSE(whole.truncated);
  EXPECT_EQ(whole.text, atLimit);

  const auto gzipped = packed("gzip", overLimit);
  // One byte over the limit and the same head now applies. The kind falls back to text while the
  // MIME type stays SVG, and the size reported is that of the compressed file.
  const auto cut = preview("map.svg.gz", gzipped, 65536);
  EXPECT_EQ(cut.kind, FilePreviewKind::text);
  EXPECT_EQ(cut.mime, "image/svg+xml");
  EXPECT_TRUE(cut.truncated);
  EXPECT_EQ(cut.size, std::int64_t(gzipped.size()));
  EXPECT_EQ(cut.text, overLimit.substr(0, 65536));

  const auto notGzip = preview("map.svgz", "plain words, not gzip\n", 65536);
  EXPECT_EQ(notGzip.mime, "text/plain") << "nothing decompressed lets later rules answer";
  EXPECT_EQ(notGzip.text, "plain words, not gzip\n");

  std::ifstream log(made);
  int names = 0;
  for (std::string name; std::getline(log, name); ++names) {
    EXPECT_TRUE(fs::path(name).filename().string().starts_with("vessalink-svgz-")) << name;
    EXPECT_FALSE(fs::exists(name)) << name << " is left behind";
  }
  // The count keeps the loop from passing on an empty log. The file that is not gzip is among the
  // three, so its temporary copy must be removed as well.
  EXPECT_EQ(names, 3) << "one decompressed copy for each compressed drawing";
}

TEST_P(MediaSummaryPreviewTest, app_packages_send_their_thumbnail_or_else_their_listing) {
  const std::string jpeg = "\xff\xd8\xff\xe0\0\x10JFIF\0\1\1\0\0\1\0\1\0\0\xff\xd9"s;
  const std::string png = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89"s;
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> members;
    std::string mime, image;  // an empty image: the listing answers
  };
  // talk.key has a thumbnail only beneath Old/, so a search that matched the end of a member's
  // path would wrongly show it. budget.numbers has none at all. Both must fall back to the
  // listing.
  const std::vector<Case> cases{
      {"letter.pages", {{"Index/Document.iwa", "doc"}, {"QuickLook/Thumbnail.jpg", jpeg}}, "image/jpeg", jpeg},
      {"budget.numbers", {{"Index/Document.iwa", "doc"}}, "", ""},
      {"talk.key", {{"Index/Document.iwa", "doc"}, {"Old/QuickLook/Thumbnail.jpg", jpeg}}, "", ""},
      {"screen.sketch", {{"document.json", "{}"}, {"previews/preview.png", png}}, "image/png", png},
  };
  for (const auto& c : cases) {
    const auto stage = dir_.path() / ("stage-" + c.name);
    for (const auto& [member, bytes] : c.members) {
      fs::create_directories((stage / member).parent_path());
      std::ofstream(stage / member, std::ios::binary) << bytes;
    }
    const auto zip = dir_.path() / (c.name + ".zip");
    // Zipping from inside the stage directory makes member names relative, as the lookup by path
    // needs. The archive itself lies outside the stage, so it cannot take itself in.
    const auto command = "cd " + shellQuote(stage.string()) + " && zip -q -r " + shellQuote(zip.string()) + " .";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const auto shown = preview(c.name, test::readWholeFile(zip), kHead);
    if (!c.image.empty()) {
      EXPECT_EQ(shown.kind, FilePreviewKind::image) << c.name;
      EXPECT_EQ(shown.mime, c.mime) << c.name;
      EXPECT_EQ(shown.imageBytes, c.image) << c.name;
      continue;
    }
    EXPECT_EQ(shown.kind, FilePreviewKind::text) << c.name;
    const auto text = shown.text.value_or("");
    EXPECT_TRUE(text.starts_with("Archive contents (first 240 lines)\n\nArchive:  ")) << c.name << ": " << text;
    for (const auto& [member, bytes] : c.members) EXPECT_NE(text.find(member), std::string::npos) << c.name;
  }
}

TEST_P(MediaSummaryPreviewTest, dicom_shows_its_listed_tags_and_never_the_patient) {
  const std::string heading = "Medical/scientific image preview (best effort)\n\n";
  // The transfer syntax given here is explicit little-endian, and the implicit file below carries
  // the same group. A reader that relied on it there would take length bytes for a representation,
  // so it has to judge by the elements themselves.
  const auto meta = dicomElement(2, 0x0001, "OB", "\0\1"s) + dicomElement(2, 0x0010, "UI", "1.2.840.10008.1.2.1");
  const auto patient = dicomElement(0x10, 0x10, "PN", "Doe^Jane") + dicomElement(0x10, 0x20, "LO", "ID4711") +
                       dicomElement(0x10, 0x30, "DA", "19700101");
  // An odd value is followed by a pad byte before the next element.
  const auto oddPrivate = le16(9) + le16(0x10) + "LO" + le16(3) + "abc\0"s;
  // The private element in here is written by hand with length 3 and four bytes of value, because
  // dicomElement would have counted the pad. A reader that skips only three bytes misses the
  // modality after it.
  const auto explicitVr = std::string(128, '\0') + "DICM" + meta + oddPrivate + dicomElement(8, 0x60, "CS", "MR") +
                          patient +
                          dicomElement(0x18, 0x50, "DS", "1.5") + dicomElement(0x28, 0x10, "US", le16(512)) +
                          dicomElement(0x28, 0x11, "US", le16(256)) + dicomElement(0x28, 0x30, "DS", "0.5\\0.5") +
                          dicomElement(0x7fe0, 0x10, "OW", std::string(64, '\x7f'));
  // Past the file meta group, implicit elements carry no representation.
  const auto implicitVr = std::string(128, '\0') + "DICM" + meta + dicomImplicit(8, 0x60, "CT") +
                          dicomImplicit(0x10, 0x10, "Doe^Jane") + dicomImplicit(0x28, 0x10, le16(512)) +
                          dicomImplicit(0x28, 0x100, le16(16));
  // Lacks the 128 zero bytes and the "DICM" mark. The summary then has to come from dcmdump, or
  // from the file's information where that is absent.
  const auto noPreamble = meta + dicomElement(8, 0x60, "CS", "MR") + patient;
  // The listing includes the patient's name and a comment line on purpose; the expected body has
  // neither, which shows that the output is filtered tag by tag and not passed through.
  const std::string dcmdump =
      "cat <<'EOF'\n# Dicom-File-Format\n(0002,0010) UI =LittleEndianExplicit   #  20, 1 TransferSyntaxUID\n"
      "(0008,0060) CS [MR]                    #   2, 1 Modality\n"
      "(0010,0010) PN [Doe^Jane]              #   8, 1 PatientName\n"
      "(0028,0010) US 512                     #   2, 1 Rows\nEOF\n";
  struct Case {
    std::string what, content, dcmdump, body;  // no dcmdump: none on the host; no body: the file's information
  };
  const std::vector<Case> cases{
      {"explicit representations", explicitVr, "",
       "Format: DICOM\nTransfer syntax: 1.2.840.10008.1.2.1\nModality: MR\nSlice thickness: 1.5\nRows: 512\n"
       "Columns: 256\nPixel spacing: 0.5\\0.5\n"},
      {"implicit representations", implicitVr, "",
       "Format: DICOM\nTransfer syntax: 1.2.840.10008.1.2.1\nModality: CT\nRows: 512\nBits allocated: 16\n"},
      {"only patient tags", std::string(128, '\0') + "DICM" + patient, "",
       "Format: DICOM\nMetadata: no common non-patient tags found\n"},
      {"no preamble, dcmdump filtered", noPreamble, dcmdump,
       "(0002,0010) UI =LittleEndianExplicit   #  20, 1 TransferSyntaxUID\n"
       "(0008,0060) CS [MR]                    #   2, 1 Modality\n"
       "(0028,0010) US 512                     #   2, 1 Rows\n"},
      {"no preamble, no dcmdump", noPreamble, "", ""},
  };
  for (const auto& c : cases) {
    // Set for each case anew, since a shim stays until it is removed: the last case would
    // otherwise still see the dcmdump of the one before.
    if (c.dcmdump.empty()) unshim("dcmdump");
    else shim("dcmdump", c.dcmdump);
    const auto text = summary("scan.dcm", c.content);
    EXPECT_EQ(text, heading + (c.body.empty() ? fileInfo("scan.dcm") : c.body)) << c.what;
    // Looks redundant beside the exact comparison, but where the file's information answers, the
    // expected text itself comes from the host. There this search is what would notice a patient's
    // data.
    for (const char* secret : {"Doe", "Jane", "ID4711", "19700101"}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << c.what << " shows " << secret;
    }
  }
}

TEST_P(MediaSummaryPreviewTest, camera_images_typed_as_images_stay_text_summaries) {
  const std::string heading = "Media/design asset preview (best effort)\n\n";
  const auto classic = tiffLittle({
      {256, 3, 1, le16(4000)},
      {257, 4, 1, le32(3000)},
      {258, 3, 3, le16(8) + le16(8) + le16(8)},
      {271, 2, 4, "Cam\0"s},
      {272, 2, 14, "EOS Test Body\0"s},
      {282, 5, 1, le32(72) + le32(1)},
      {33432, 2, 6, "(c) me"},
      {50706, 1, 4, "\1\4\0\0"s},
  });
  // BigTIFF has 8-byte counts and offsets and 20-byte entries. Offset 84 is 16 of header + 8 of
  // entry count + 3 * 20, where the software name begins; another entry would move it to 104. The
  // 32-bit width stands in the first half of its 8-byte value field, hence the zeros after it.
  const auto bigTiff = "MM\0\x2b\0\x08\0\0"s + be64(16) + be64(3) +  // three entries at 16
                       be16(256) + be16(4) + be64(1) + be32(6000) + be32(0) +
                       be16(257) + be16(16) + be64(1) + be64(4000) +
                       be16(305) + be16(2) + be64(13) + be64(84) + "Tool 13.1 RC\0"s;
  // The box length 24 covers the size, "ftyp", the major brand, the version and two compatible
  // brands. Brands are four characters, so the space in "crx " belongs to the code and stays in
  // the summary.
  const auto cr3 = be32(24) + "ftypcrx \0\0\0\1crx isom"s + std::string(40, '\0');
  struct Case {
    std::string name, content, mime, body;
  };
  const std::vector<Case> cases{
      {"shot.tif", classic, "image/tiff",
       "Format: TIFF/RAW image\nEndian: little\nIFD entries: 8\nImage width: 4000\nImage height: 3000\n"
       "Bits per sample: 8, 8, 8\nMake: Cam\nModel: EOS Test Body\nDNG version: 1.4.0.0\n"},
      {"scan.dng", bigTiff, "image/tiff",
       "Format: BigTIFF/RAW image\nEndian: big\nIFD entries: 3\nImage width: 6000\nImage height: 4000\n"
       "Software: Tool 13.1 RC\n"},
      {"raw.cr3", cr3, "", "Format: ISO BMFF camera/media container\nBrand: crx \nCompatible brands: crx isom\n"},
      {"empty.tif", tiffLittle({{282, 5, 1, le32(72) + le32(1)}}), "image/tiff",
       "Format: TIFF/RAW image\nEndian: little\nIFD entries: 1\nMetadata: no common tags found in first IFD\n"},
  };
  for (const auto& c : cases) {
    const auto shown = preview(c.name, c.content, kHead);
    EXPECT_EQ(shown.kind, FilePreviewKind::text) << c.name;
    if (!c.mime.empty()) {
      EXPECT_EQ(shown.mime, c.mime) << c.name;
    }
    EXPECT_EQ(shown.text, heading + c.body) << c.name;
  }

  // What no header parser reads goes to the host's media tools, the file's
  // information when it has none.
  const std::string words = "hello, not an image\n";
  const auto unread = summary("odd.tif", words);
  EXPECT_EQ(unread, heading + fileInfo("odd.tif"));
  // Prints the last path component of the first argument, so the line comes out right only if the
  // file is passed first.
  shim("exiftool", "echo \"File Name : ${1##*/}\"\n");
  EXPECT_EQ(summary("odd.tif", words), heading + "File Name : odd.tif\n");
}

TEST_P(MediaSummaryPreviewTest, design_and_scientific_headers_are_read_out) {
  // Height comes before width in the header, while the summary gives width first: 600 and 800 here
  // read "800 x 600".
  const auto psd = [](unsigned version, unsigned channels, std::uint32_t height, std::uint32_t width, unsigned depth,
                      unsigned mode) {
    return "8BPS" + be16(version) + std::string(6, '\0') + be16(channels) + be32(height) + be32(width) + be16(depth) +
           be16(mode) + std::string(40, '\0');
  };
  // Builds the same header in either byte order, so both files share one expected body and differ
  // only in the Endian line. The 352 bytes are the 348 of the header and four more before the
  // voxels.
  const auto nifti1 = [](bool little) {
    std::string h(352, '\0');
    // Replaces as many bytes as it is given, so the total size and the later offsets stay put.
    const auto put = [&](std::size_t at, const std::string& bytes) { h.replace(at, bytes.size(), bytes); };
    const auto i16 = little ? le16 : be16;
    const auto u32 = little ? le32 : be32;
    const auto f32 = [&](float v) {
      std::uint32_t bits;
      // Copies the bit pattern; a cast would convert the number and turn 0.1 into 0.
      std::memcpy(&bits, &v, 4);
      return u32(bits);
    };
    put(0, u32(348));
    // The first number says how many dimensions count. With 3, the shape is 64 x 64 x 30 and the
    // ones after it are left out.
    for (int i = 0; i < 8; ++i) put(40 + 2 * i, i16(std::vector<unsigned>{3, 64, 64, 30, 1, 1, 1, 1}[i]));
    put(70, i16(16));
    put(72, i16(32));
    // The first slot is not a spacing, so the three shown start at the second. 0.1f is not exact
    // in binary and must still be printed as 0.1.
    for (int i = 0; i < 8; ++i) put(76 + 4 * i, f32(std::vector<float>{1, 0.1f, 2.5f, 3, 1, 1, 1, 1}[i]));
    put(108, f32(352));
    put(344, "n+1\0"s);
    return h;
  };
  std::string nifti2(544, '\0');
  const auto put2 = [&](std::size_t at, const std::string& bytes) { nifti2.replace(at, bytes.size(), bytes); };
  put2(0, le32(540));
  // Eight bytes, from offset 4 up to the datatype at 12. The zero after "n+2" ends the part that
  // the summary shows.
  put2(4, "n+2\0\r\n\x1a\n"s);
  put2(12, le16(512));
  put2(14, le16(16));
  // Dimensions are 64-bit here, and the spacings below are doubles, again with the first slot
  // apart. A count of 4 takes in the 5 and the spacing 0.5.
  for (int i = 0; i < 8; ++i) put2(16 + 8 * i, le64(std::vector<std::uint64_t>{4, 10, 20, 30, 5, 1, 1, 1}[i]));
  for (int i = 0; i < 8; ++i) {
    const double v = std::vector<double>{0, 1.25, 1.25, 2, 0.5, 0, 0, 0}[i];
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    put2(104 + 8 * i, le64(bits));
  }
  // The voxel offset is a 64-bit integer in NIfTI-2, where NIfTI-1 stores it as a float.
  put2(168, le64(544));

  const std::string design = "Media/design asset preview (best effort)\n\n";
  const std::string medical = "Medical/scientific image preview (best effort)\n\n";
  const std::string niftiBody =
      "Shape: 64 x 64 x 30\nDimensions: 3\nDatatype: 16 (float32)\nBits per voxel: 32\n"
      "Voxel spacing: 0.1, 2.5, 3\nVoxel data offset: 352\nMagic: n+1\n";
  const std::string xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF/></x:xmpmeta>\n";
  struct Case {
    std::string name, content, text;  // no text: the file's information
  };
  // brain.nii.gz must be decompressed before its header can be read. Colour mode 5 has no name in
  // the summary and shows as Unknown. short.nii is too small for either NIfTI header and gets the
  // file's information.
  const std::vector<Case> cases{
      {"poster.psd", psd(1, 4, 600, 800, 8, 3),
       design + "Format: Photoshop document\nVersion: 1\nSize: 800 x 600\nChannels: 4\nDepth: 8\n"
                "Color mode: 3 (RGB)\n"},
      {"mural.psb", psd(2, 5, 30000, 20000, 16, 4),
       design + "Format: Photoshop large document\nVersion: 2\nSize: 20000 x 30000\nChannels: 5\nDepth: 16\n"
                "Color mode: 4 (CMYK)\n"},
      {"odd.psd", psd(1, 1, 1, 1, 8, 5), design + "Format: Photoshop document\nVersion: 1\nSize: 1 x 1\nChannels: 1\n"
                                                  "Depth: 8\nColor mode: 5 (Unknown)\n"},
      {"photo.xmp", xmp, design + "Format: XMP sidecar\n\n" + xmp},
      // strings leaves out the binary bytes and runs shorter than four.
      {"logo.eps", "%!PS-Adobe-3.0 EPSF-3.0\n\x01\x02\x03\xc5" "ab\x00\x01%%Title: logo\n"s,
       design + "Format: PostScript/Illustrator document\n\n%!PS-Adobe-3.0 EPSF-3.0\n%%Title: logo\n"},
      {"brain.nii", nifti1(true), medical + "Format: NIfTI-1\nEndian: little\n" + niftiBody},
      {"brain.nii.gz", packed("gzip", nifti1(false)), medical + "Format: NIfTI-1\nEndian: big\n" + niftiBody},
      {"series.nii", nifti2,
       medical + "Format: NIfTI-2\nEndian: little\nShape: 10 x 20 x 30 x 5\nDimensions: 4\nDatatype: 512 (uint16)\n"
                 "Bits per voxel: 16\nVoxel spacing: 1.25, 1.25, 2, 0.5\nVoxel data offset: 544\nMagic: n+2\n"},
      {"short.nii", std::string(100, '\x01'), ""},
  };
  for (const auto& c : cases) {
    // Previewed before the comparison, as fileInfo in the expected value needs the file in place.
    const auto text = summary(c.name, c.content);
    EXPECT_EQ(text, c.text.empty() ? medical + fileInfo(c.name) : c.text) << c.name;
  }
}

TEST_P(MediaSummaryPreviewTest, fonts_are_named_by_the_first_tool_that_knows_them) {
  // An empty result is taken to mean that the font is not installed, and the test is skipped
  // instead of failing.
  const auto font = test::readWholeFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
  if (font.empty()) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  const std::string top = "Font preview (best effort)\n\nMIME: font/sfnt\nSize: " + std::to_string(font.size()) +
                          " bytes\n\n";
  EXPECT_EQ(summary("sans.ttf", font),
            top + "Family: DejaVu Sans\nStyle: Book\nFull name: DejaVu Sans\nPostScript: DejaVuSans\n");

  // Makes fc-scan fail as if it were missing, so that otfinfo is asked next. Its shim prints the
  // arguments it got, which pins the `-i` and the path.
  shim("fc-scan", "exit 127\n");
  shim("otfinfo", "printf 'Family: Shim Sans\\nargs: %s\\n' \"$*\"\n");
  EXPECT_EQ(summary("sans.ttf", font), top + "Family: Shim Sans\nargs: -i " + path("sans.ttf") + "\n");

  unshim("otfinfo");
  // With neither font tool answering, only the type from `file` is left below the same MIME and
  // size lines.
  const auto typeOnly = summary("sans.ttf", font);
  EXPECT_TRUE(typeOnly.starts_with(top + "Type: TrueType Font data")) << typeOnly;
  EXPECT_EQ(typeOnly.find("Family:"), std::string::npos);
}

// Linux hosts have no plutil and no security: the stand-ins print what the
// real tools print, and the whole answer is cut to the head.
TEST_P(MediaSummaryPreviewTest, property_lists_and_profiles_come_decoded_by_the_hosts_tools) {
  const std::string plist =
      "<?xml version=\"1.0\"?>\n<plist><dict><key>CFBundleName</key><string>Demo</string></dict></plist>\n";
  // About 7900 bytes in 400 lines: well past the small heads below, and more lines than the 180
  // allowed to media tools, so the full comparison shows that no such line limit applies here.
  std::string filler;
  for (int i = 0; i < 400; ++i) filler += "<!-- filler " + std::to_string(i) + " -->\n";
  // Lint refuses names containing "broken" and accepts others. Conversion demands the exact
  // arguments and exits 64 otherwise, so a changed command line fails the test. The text put in
  // must end with a newline, or the closing EOF would not stand alone on its line.
  shim("plutil",
       "case $1 in -lint) case $2 in *broken*) exit 1;; esac; exit 0;; esac\n"
       "[ \"$1 $2 $3 $4\" = '-convert xml1 -o -' ] || exit 64\ncat <<'EOF'\n" + plist + filler + "EOF\n");
  shim("security", "[ \"$1 $2 $3\" = 'cms -D -i' ] || exit 64\nprintf '<plist><key>TeamName</key></plist>\\n'\n");
  const std::string binary = "bplist00\xd1\x01\x02"s;
  const std::string heading = "Property list preview (best effort)\n\n";
  EXPECT_EQ(summary("Info.plist", binary), heading + plist + filler);
  // The heading is part of the 300 bytes, as it is with compressed text.
  EXPECT_EQ(summary("Info.plist", binary, 300), (heading + plist + filler).substr(0, 300));
  EXPECT_EQ(summary("App.entitlements", binary, 200), (heading + plist + filler).substr(0, 200));
  EXPECT_EQ(summary("broken.plist", "<plist>not closed\n"), "<plist>not closed\n")
      << "a list plutil refuses is shown as the text it is";
  EXPECT_EQ(summary("dev.mobileprovision", "\x30\x80\x06\x09"s),
            "Provisioning profile preview (best effort)\n\n<plist><key>TeamName</key></plist>\n");
}

// A TEST_P suite runs only for the parameters given here, so each test above runs once, over the
// sshd route, and hostRouteName supplies the last part of its name.
INSTANTIATE_TEST_SUITE_P(Sshd, MediaSummaryPreviewTest, ::testing::Values(test::Route::sshd), test::hostRouteName);

}  // namespace
}  // namespace vessa
