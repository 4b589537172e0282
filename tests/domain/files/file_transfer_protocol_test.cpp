#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/base/errors.h"
#include "domain/files/file_chunk_read.h"
#include "domain/files/file_stream_read.h"
#include "domain/files/file_transfer_errors.h"
#include "domain/files/file_upload_scripts.h"
#include "domain/files/file_write_scripts.h"
#include "domain/files/host_file_paths.h"

namespace vessa {
namespace {

using namespace std::string_literals;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

TEST(FileChunkAnswer, reads_the_size_the_length_and_the_data_whatever_its_wrapping) {
  struct Case {
    const char* name;
    std::string output;
    FileChunk chunk;
  };
  const std::vector<Case> cases = {
      {"one line", "VCOK\0"s "11\0" "5\0" "aGVsbG8=", {bytesOf("hello"), 11, 5}},
      {"wrapped by plain base64", "VCOK\0"s "6\0" "6\0" "aGVs\nbG8h\n", {bytesOf("hello!"), 6, 6}},
      {"white space of every kind", "VCOK\0"s "2\0" "2\0" " a\tG\r\nk=\f\v", {bytesOf("hi"), 2, 2}},
      {"an empty chunk", "VCOK\0"s "9\0" "0\0", {{}, 9, 0}},
      {"an empty chunk with a line end", "VCOK\0"s "0\0" "0\0" "\n", {{}, 0, 0}},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(parseFileChunk(each.output, "~/f"), each.chunk) << each.name;
  }
}

TEST(FileChunkAnswer, refusals_and_anything_but_a_whole_answer_fail_by_kind_with_the_path) {
  struct Case {
    const char* name;
    std::string output;
    FileChunkErrorKind kind;
  };
  const std::vector<Case> cases = {
      {"missing", "VCERR\0notfound\0"s, FileChunkErrorKind::notFound},
      {"missing, without the last separator", "VCERR\0notfound"s, FileChunkErrorKind::notFound},
      {"no regular file", "VCERR\0notfile\0"s, FileChunkErrorKind::notFile},
      {"not readable", "VCERR\0denied\0"s, FileChunkErrorKind::denied},
      {"a size that is no number", "VCERR\0malformed\0"s, FileChunkErrorKind::malformed},
      {"an unknown reason", "VCERR\0busy\0"s, FileChunkErrorKind::malformed},
      {"no reason", "VCERR"s, FileChunkErrorKind::malformed},
      {"nothing", "", FileChunkErrorKind::malformed},
      {"a greeting before the marker", "Welcome\nVCOK\0"s "5\0" "5\0" "aGVsbG8=", FileChunkErrorKind::malformed},
      {"too few fields", "VCOK\0"s "5\0" "5", FileChunkErrorKind::malformed},
      {"a negative size", "VCOK\0"s "-5\0" "0\0", FileChunkErrorKind::malformed},
      {"a signed length", "VCOK\0"s "5\0" "+0\0", FileChunkErrorKind::malformed},
      {"a size with a unit", "VCOK\0"s "5k\0" "0\0", FileChunkErrorKind::malformed},
      {"an empty size", "VCOK\0"s "\0" "0\0", FileChunkErrorKind::malformed},
      {"no base64", "VCOK\0"s "5\0" "5\0" "aGVsb*8=", FileChunkErrorKind::malformed},
      {"a NUL inside the data", "VCOK\0"s "5\0" "5\0" "aGVs\0bG8=", FileChunkErrorKind::malformed},
      {"fewer bytes than the length", "VCOK\0"s "5\0" "5\0" "aGVs", FileChunkErrorKind::malformed},
      {"more bytes than the length", "VCOK\0"s "5\0" "3\0" "aGVsbG8=", FileChunkErrorKind::malformed},
      {"data for an empty chunk", "VCOK\0"s "5\0" "0\0" "aGk=", FileChunkErrorKind::malformed},
  };
  for (const auto& each : cases) {
    try {
      parseFileChunk(each.output, "~/notes/a.md");
      ADD_FAILURE() << "accepted: " << each.name;
    } catch (const FileChunkException& error) {
      EXPECT_EQ(error.chunkKind(), each.kind) << each.name;
      EXPECT_EQ(error.path(), "~/notes/a.md");
    }
  }
}

// The answer as the stream delivers it: whole, byte by byte, or in pieces
// of seven, the reading is the same.
std::vector<std::vector<std::string>> cutsOf(const std::string& answer) {
  std::vector<std::vector<std::string>> cuts(3);
  cuts[0].push_back(answer);
  for (const char c : answer) cuts[1].emplace_back(1, c);
  for (std::size_t at = 0; at < answer.size(); at += 7) cuts[2].push_back(answer.substr(at, 7));
  return cuts;
}

TEST(FileStreamAnswer, reads_the_raw_bytes_between_the_two_sizes_however_they_arrive) {
  const std::string data = "raw\0bytes \n\xff\x00 VCEND"s;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"VCOK\0"s + std::to_string(data.size()) + "\0"s + data + "\0VCEND\0"s + std::to_string(data.size()) + "\0"s,
       data},
      {"VCOK\0" "0\0\0VCEND\0" "0\0"s, ""},
  };
  for (const auto& [answer, expected] : cases) {
    for (const auto& pieces : cutsOf(answer)) {
      FileStreamReader reader("~/f");
      Bytes read;
      for (const auto& piece : pieces) reader.add(piece, read);
      reader.finish();
      EXPECT_EQ(std::string(read.begin(), read.end()), expected) << pieces.size() << " pieces";
      EXPECT_EQ(reader.size(), static_cast<std::int64_t>(expected.size()));
    }
  }
}

TEST(FileStreamAnswer, a_refusal_a_changed_size_and_a_broken_answer_fail_by_kind) {
  struct Case {
    const char* name;
    std::string answer;
    FileChunkErrorKind kind;
  };
  const std::vector<Case> cases = {
      {"missing", "VCERR\0notfound\0"s, FileChunkErrorKind::notFound},
      {"missing, cut before its last separator", "VCERR\0notfound"s, FileChunkErrorKind::notFound},
      {"no regular file", "VCERR\0notfile\0"s, FileChunkErrorKind::notFile},
      {"not readable", "VCERR\0denied\0"s, FileChunkErrorKind::denied},
      {"grown while read", "VCOK\0" "3\0abc\0VCEND\0" "9\0"s, FileChunkErrorKind::changed},
      {"shrunk while read", "VCOK\0" "9\0abc\0VCEND\0" "3\0"s, FileChunkErrorKind::changed},
      {"nothing", "", FileChunkErrorKind::malformed},
      {"a greeting first", "hi\nVCOK\0" "1\0a\0VCEND\0" "1\0"s, FileChunkErrorKind::malformed},
      {"a size that is no number", "VCOK\0" "1x\0a\0VCEND\0" "1\0"s, FileChunkErrorKind::malformed},
      {"a negative size", "VCOK\0-1\0\0VCEND\0-1\0"s, FileChunkErrorKind::malformed},
      {"cut inside the bytes", "VCOK\0" "5\0ab"s, FileChunkErrorKind::malformed},
      {"no size after the bytes", "VCOK\0" "1\0a"s, FileChunkErrorKind::malformed},
      {"a broken trailer", "VCOK\0" "1\0aXVCEND\0" "1\0"s, FileChunkErrorKind::malformed},
      {"output after the trailer", "VCOK\0" "1\0a\0VCEND\0" "1\0more"s, FileChunkErrorKind::malformed},
      {"a header that never ends", "VCOK\0"s + std::string(100, '1'), FileChunkErrorKind::malformed},
  };
  for (const auto& each : cases) {
    for (const auto& pieces : cutsOf(each.answer)) {
      FileStreamReader reader("~/big.log");
      Bytes read;
      try {
        for (const auto& piece : pieces) reader.add(piece, read);
        reader.finish();
        ADD_FAILURE() << "accepted: " << each.name;
      } catch (const FileChunkException& error) {
        EXPECT_EQ(error.chunkKind(), each.kind) << each.name << " in " << pieces.size() << " pieces";
        EXPECT_EQ(error.path(), "~/big.log");
      }
    }
  }
}

TEST(FileChunkCommand, names_the_path_for_the_host_shell_and_writes_each_nul_as_an_escape) {
  const std::string command = readFileChunkCommand(524288, 1048576, "~/it's here");
  EXPECT_TRUE(command.starts_with("VC_PATH=\"$HOME\"'/it'\\''s here' VC_OFF=1048576 VC_LEN=524288 sh -c '"))
      << command;
  EXPECT_EQ(command.find('\0'), std::string::npos);
  EXPECT_EQ(command.find("<0>"), std::string::npos);
  EXPECT_NE(command.find("printf \"VCOK\\0%s\\0%s\\0\""), std::string::npos);
  EXPECT_TRUE(readFileChunkCommand(0, 0, "/srv/a b").starts_with("VC_PATH='/srv/a b' VC_OFF=0 VC_LEN=0 sh -c '"));
}

TEST(UploadContractAnswer, reads_the_status_and_the_size_from_the_first_marker_on) {
  struct Case {
    const char* name;
    std::string text;
    UploadContract contract;
  };
  const std::vector<Case> cases = {
      {"a resume offset", "VCUP_RESUME\0"s "4096\0", {4096, "VCUP_RESUME"}},
      {"after other output", "motd\nVCUP_DONE\0"s "12\0", {12, "VCUP_DONE"}},
      {"a word alone", "VCUP_NOWRITE\0"s, {std::nullopt, "VCUP_NOWRITE"}},
      {"without any separator", "VCUP_OK", {std::nullopt, "VCUP_OK"}},
      {"an empty size", "VCUP_WRITE\0\0"s, {std::nullopt, "VCUP_WRITE"}},
      {"a size that does not parse", "VCUP_SIZE\0"s "12x\0", {std::nullopt, "VCUP_SIZE"}},
      {"a negative size", "VCUP_RESUME\0"s "-1\0", {-1, "VCUP_RESUME"}},
      {"the first of two contracts", "VCUP_DONE\0"s "1\0VCUP_SIZE\0" "2\0", {1, "VCUP_DONE"}},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(parseUploadContract(each.text), each.contract) << each.name;
  }
  for (const auto& [text, message] : std::vector<std::pair<std::string, std::string>>{
           {"", "Missing upload contract"},
           {"VCUP", "Missing upload contract"},
           {"VCUP_RESUME\0"s, "Missing upload size"},
           {"VCUP_RESUME\0?\0"s, "Missing upload size"}}) {
    try {
      parseUploadContract(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const FormatError& error) {
      EXPECT_EQ(error.message(), message);
    }
  }
}

TEST(UploadNames, a_taken_name_gets_the_smallest_free_number_before_its_extension) {
  struct Case {
    std::string name;
    std::set<std::string> existing;
    std::string chosen;
  };
  const std::vector<Case> cases = {
      {"a.txt", {}, "a.txt"},
      {"a.txt", {"b.txt"}, "a.txt"},
      {"a.txt", {"a.txt", "a-1.txt"}, "a-2.txt"},
      {"a.txt", {"a.txt", "a-2.txt"}, "a-1.txt"},
      {"report.pdf", {"report.pdf"}, "report-1.pdf"},
      {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar-1.gz"},
      {"Makefile", {"Makefile"}, "Makefile-1"},
      {".profile", {".profile"}, ".profile-1"},
      {".env.local", {".env.local"}, ".env-1.local"},
      {"trailing.", {"trailing."}, "trailing-1."},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(disambiguateName(each.name, each.existing), each.chosen) << each.name;
  }
  EXPECT_EQ(parseFolderNames(".\n..\na.txt  \n\nsub dir\r\n.hidden\n"),
            (std::set<std::string>{"a.txt", "sub dir", ".hidden"}));
}

TEST(UploadNames, a_resume_stamp_is_one_plain_word) {
  for (const char* stamp : {"1712345678901", "img_2-A", "r"}) EXPECT_TRUE(isResumeStamp(stamp)) << stamp;
  for (const char* stamp : {"", "a/b", "a b", "..", "a.b", "é", "a\nb", "$(x)"}) {
    EXPECT_FALSE(isResumeStamp(stamp)) << stamp;
  }
}

TEST(UploadTelemetry, sizes_fall_into_coarse_buckets) {
  const std::vector<std::pair<std::uint64_t, std::string>> cases = {
      {0, "lt_256_kib"},           {262143, "lt_256_kib"},         {262144, "256_kib_to_1_mib"},
      {1048575, "256_kib_to_1_mib"}, {1048576, "1_mib_to_4_mib"},  {4194304, "4_mib_to_16_mib"},
      {16777215, "4_mib_to_16_mib"}, {16777216, "gte_16_mib"},
  };
  for (const auto& [bytes, bucket] : cases) EXPECT_EQ(uploadSizeBucket(bytes), bucket) << bytes;
  EXPECT_EQ(toString(UploadMode::duplex), "UploadMode.duplex");
  EXPECT_EQ(toString(UploadMode::fallback), "UploadMode.fallback");
}

TEST(HostFilePaths, joins_and_splits_as_the_scripts_name_paths) {
  EXPECT_EQ(joinHostPath("/", "a"), "/a");
  EXPECT_EQ(joinHostPath("/srv", "a"), "/srv/a");
  EXPECT_EQ(joinHostPath("~", "a"), "~/a");
  const std::vector<std::pair<std::string, std::string>> directories = {
      {"/srv/app/a.ts", "/srv/app"}, {"/a", "/"}, {"a.txt", "."}, {"~/x", "~"}, {"dir/", "dir"}};
  for (const auto& [path, directory] : directories) EXPECT_EQ(hostPathDirectory(path), directory) << path;
  EXPECT_EQ(editorTemporaryName(1712345678901234, 0xab), ".vessalink.tmp.17123456789012340000ab");
  EXPECT_EQ(uploadTemporaryName("a.png", 1712345678901, 0xfffffe), ".a.png.vessalink-upload-1712345678901fffffe.tmp");
  EXPECT_EQ(stampedUploadTemporaryName("a.png", "s1"), ".a.png.vessalink-upload-raw-v1-s1.tmp");
  EXPECT_EQ(legacyStampedUploadTemporaryName("a.png", "s1"), ".a.png.vessalink-upload-s1.tmp");
  for (int i = 0; i < 100; ++i) EXPECT_LT(temporaryNameRandom(), kTemporaryNameRandomLimit);
  EXPECT_EQ(compareAndSwapLockPath("~/a.md"), "~/a.md.vessalink-cas.lock");
}

TEST(HostFilePaths, the_private_area_is_any_vessalink_folder) {
  for (const char* path : {"~/.vessalink", "~/.vessalink/bin", "/home/u/.vessalink/pasted", "/p/.vessalink"}) {
    EXPECT_TRUE(isPrivateHostPath(path)) << path;
  }
  for (const char* path : {"~", "/home/u/src", "/p/.vessalink-old", "/p/x.vessalink", "vessalink"}) {
    EXPECT_FALSE(isPrivateHostPath(path)) << path;
  }
}

TEST(InPlaceWriteAnswer, each_marker_gives_its_kind_and_text_in_this_order) {
  struct Case {
    std::string output;
    std::optional<FileTransferErrorKind> kind;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"VCUP_DONE", std::nullopt, ""},
      {"VCUP_CONFLICT", FileTransferErrorKind::conflict, "File changed on the host since it was opened"},
      {"VCUP_SYMLINK", FileTransferErrorKind::conflict, "Refusing to replace a symbolic link"},
      {"VCUP_LOCKED", FileTransferErrorKind::conflict, "Another device is writing this file right now"},
      {"VCUP_CONFLICTVCUP_DONE", FileTransferErrorKind::conflict, "File changed on the host since it was opened"},
      {"VCUP_SIZE", FileTransferErrorKind::verify, "FileTransferException(FileTransferErrorKind.verify)"},
      {"VCUP_MVFAIL", FileTransferErrorKind::verify, "FileTransferException(FileTransferErrorKind.verify)"},
      {"", FileTransferErrorKind::verify, "FileTransferException(FileTransferErrorKind.verify)"},
  };
  for (const auto& each : cases) {
    try {
      checkInPlaceWriteCommit(each.output);
      EXPECT_FALSE(each.kind) << each.output;
    } catch (const FileTransferException& error) {
      ASSERT_TRUE(each.kind) << each.output;
      EXPECT_EQ(error.transferKind(), *each.kind) << each.output;
      EXPECT_EQ(error.message(), each.message);
    }
  }
  EXPECT_TRUE(inPlaceWritePreflightPassed("VCUP_OKVCUP_OSSL"));
  EXPECT_FALSE(inPlaceWritePreflightPassed("VCUP_NOWRITEVCUP_OSSL"));
  EXPECT_TRUE(isSha256Hex(std::string(64, 'a')));
  EXPECT_FALSE(isSha256Hex(std::string(64, 'A')));
  EXPECT_FALSE(isSha256Hex(std::string(63, 'a')));
}

TEST(FileTransferErrors, kinds_keep_their_order_and_text_forms) {
  const std::vector<std::pair<FileTransferErrorKind, std::string>> transfer = {
      {FileTransferErrorKind::noDecoder, "noDecoder"}, {FileTransferErrorKind::notWritable, "notWritable"},
      {FileTransferErrorKind::verify, "verify"},       {FileTransferErrorKind::cancelled, "cancelled"},
      {FileTransferErrorKind::notConnected, "notConnected"}, {FileTransferErrorKind::conflict, "conflict"},
      {FileTransferErrorKind::unknown, "unknown"}};
  for (std::size_t i = 0; i < transfer.size(); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(transfer[i].first), i);
    EXPECT_EQ(toString(transfer[i].first), "FileTransferErrorKind." + transfer[i].second);
  }
  EXPECT_EQ(FileTransferException(FileTransferErrorKind::cancelled).message(),
            "FileTransferException(FileTransferErrorKind.cancelled)");
  EXPECT_EQ(FileTransferException(FileTransferErrorKind::conflict, "File changed").message(), "File changed");
  EXPECT_EQ(FileChunkException(FileChunkErrorKind::changed, "~/a.log").message(),
            "FileChunkException(FileChunkErrorKind.changed, ~/a.log)");
  EXPECT_EQ(static_cast<int>(FileChunkErrorKind::changed), 4);
}

}  // namespace
}  // namespace vessa
