#include "domain/files/file_preview.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/text/base64.h"
#include "support/host_script_harness.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

using namespace std::string_literals;

const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

std::string answer(std::int64_t size, const std::string& body) {
  return "VL_PREVIEW_SIZE:" + std::to_string(size) + "\n" + base64Encode(body) + "\nVL_PREVIEW_END\n";
}

TEST(FilePreviewHeadParsing, reads_the_head_and_refuses_what_does_not_agree) {
  EXPECT_EQ(parseFilePreviewHead(answer(5, "hello"), "/f", 8), (FilePreviewHead{"hello", 5, false}));
  EXPECT_EQ(parseFilePreviewHead(answer(20, "12345678"), "/f", 8), (FilePreviewHead{"12345678", 20, true}));
  EXPECT_EQ(parseFilePreviewHead("VL_PREVIEW_SIZE:0\n\nVL_PREVIEW_END\n", "/f", 8), (FilePreviewHead{"", 0, false}));

  struct Case {
    std::string output;
    FilePreviewErrorKind kind;
  };
  const std::vector<Case> cases{
      {"VL_PREVIEW_ERROR:notfound\n", FilePreviewErrorKind::notFound},
      {"VL_PREVIEW_ERROR:notfile\n", FilePreviewErrorKind::notFile},
      {"VL_PREVIEW_ERROR:denied\n", FilePreviewErrorKind::denied},
      {"VL_PREVIEW_ERROR:other\n", FilePreviewErrorKind::malformed},
      {"", FilePreviewErrorKind::malformed},
      {"VL_PREVIEW_SIZE:5\naGVsbG8=\n", FilePreviewErrorKind::malformed},
      {"VL_PREVIEW_SIZE:\naGVsbG8=\nVL_PREVIEW_END\n", FilePreviewErrorKind::malformed},
      {"VL_PREVIEW_SIZE:-5\naGVsbG8=\nVL_PREVIEW_END\n", FilePreviewErrorKind::malformed},
      {"VL_PREVIEW_SIZE:5\naGVsb*8=\nVL_PREVIEW_END\n", FilePreviewErrorKind::malformed},
      // A read that failed after the checks sends less than the head.
      {answer(5, "hel"), FilePreviewErrorKind::malformed},
      {answer(20, "1234"), FilePreviewErrorKind::malformed},
  };
  for (const auto& c : cases) {
    try {
      parseFilePreviewHead(c.output, "/srv/x.png", 8);
      ADD_FAILURE() << "accepted: " << c.output;
    } catch (const FilePreviewException& error) {
      EXPECT_EQ(error.errorKind(), c.kind) << c.output;
      EXPECT_EQ(error.path(), "/srv/x.png");
    }
  }
}

TEST(FilePreviewClassification, images_by_their_bytes_and_text_by_name_or_content) {
  struct Case {
    std::string name;
    FilePreviewHead head;
    FilePreviewKind kind;
    std::string mimeType;
  };
  const std::string jpeg = "\xff\xd8\xff\xe0" + std::string(16, 'j');
  const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg'/>";
  const std::string cutEuro = "price: 5 \xe2\x82";  // the head ends inside a character
  const std::vector<Case> cases{
      {"shot.png", {kPng, 16, false}, FilePreviewKind::image, "image/png"},
      {"shot.txt", {jpeg, 20, false}, FilePreviewKind::image, "image/jpeg"},
      {"GIF.bin", {"GIF89a....", 10, false}, FilePreviewKind::image, "image/gif"},
      {"a.webp", {"RIFF\x10\0\0\0WEBPVP8 "s, 16, false}, FilePreviewKind::image, "image/webp"},
      {"big.png", {kPng, 90000000, true}, FilePreviewKind::tooLarge, "image/png"},
      {"fake.png", {"not a picture", 13, false}, FilePreviewKind::text, "text/plain"},
      {"logo.svg", {svg, 41, false}, FilePreviewKind::svg, "image/svg+xml"},
      {"logo", {svg, 41, false}, FilePreviewKind::svg, "image/svg+xml"},
      {"logo.svg", {svg, 900000, true}, FilePreviewKind::text, "image/svg+xml"},
      {"README.md", {"# Title", 7, false}, FilePreviewKind::markdown, "text/markdown"},
      {"rows.csv", {"a,b\n1,2", 7, false}, FilePreviewKind::table, "text/csv"},
      {"page.htm", {"<p>x</p>", 8, false}, FilePreviewKind::html, "text/html"},
      {"empty.png", {"", 0, false}, FilePreviewKind::text, "text/plain"},
      {"build.log", {cutEuro, 900000, true}, FilePreviewKind::text, "text/plain"},
      {"blob", {std::string("\x01\x02\0\x03", 4), 4, false}, FilePreviewKind::binary, "application/octet-stream"},
      {"blob", {std::string("\x01\x02\0\x03", 4), 900000, true}, FilePreviewKind::tooLarge, "application/octet-stream"},
  };
  for (const auto& c : cases) {
    const FilePreview preview = buildFilePreview(c.name, c.head);
    EXPECT_EQ(preview.kind, c.kind) << c.name;
    EXPECT_EQ(preview.mimeType, c.mimeType) << c.name;
    EXPECT_EQ(preview.size, c.head.size) << c.name;
    EXPECT_EQ(preview.truncated, c.head.truncated) << c.name;
    EXPECT_EQ(preview.bytes, c.kind == FilePreviewKind::tooLarge ? std::string() : c.head.bytes) << c.name;
  }
}

// The head command on a fake host, as its shell runs it.
class FilePreviewHeadCommandTest : public ::testing::Test {
 protected:
  FilePreviewHead read(const std::string& path, std::int64_t headBytes = 8, bool unprivileged = false) {
    const auto command = filePreviewHeadCommand(path, headBytes);
    const auto result = unprivileged ? host_.runUnprivileged(test::HostShell::dash, command)
                                     : host_.run(test::HostShell::bashPosix, command);
    return parseFilePreviewHead(result.output, path, headBytes);
  }
  std::optional<FilePreviewErrorKind> refusal(const std::string& path, bool unprivileged = false) {
    try {
      read(path, 8, unprivileged);
    } catch (const FilePreviewException& error) {
      return error.errorKind();
    }
    return std::nullopt;
  }

  test::TempDir root_;
  test::FakeAgentHost host_{root_.path()};
};

TEST_F(FilePreviewHeadCommandTest, sends_the_size_and_head_of_any_path_as_one_word) {
  const auto plain = host_.writeFile("img/shot.png", kPng, 1700000000);
  EXPECT_EQ(read(plain.string(), 64), (FilePreviewHead{kPng, 16, false}));
  EXPECT_EQ(read(plain.string(), 8), (FilePreviewHead{kPng.substr(0, 8), 16, true}));
  EXPECT_EQ(read("~/img/shot.png", 64).bytes, kPng) << "a leading ~/ is the host's home";

  for (const std::string name : {"-n", "it's here", "$(touch pwned)", "a\"b;c `d`", "line\nbreak"}) {
    const auto odd = host_.writeFile("odd/" + name, "body " + name, 1700000000);
    EXPECT_EQ(read(odd.string(), 1024).bytes, "body " + name) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(host_.home() / "pwned"));
  EXPECT_FALSE(std::filesystem::exists(host_.home() / "odd" / "pwned"));
}

TEST_F(FilePreviewHeadCommandTest, names_why_the_host_cannot_send_a_file) {
  const auto secret = host_.writeFile("secret.png", kPng, 1700000000);
  std::filesystem::permissions(secret, std::filesystem::perms::none);
  std::filesystem::create_directories(host_.home() / "folder");

  EXPECT_EQ(refusal((host_.home() / "gone.png").string()), FilePreviewErrorKind::notFound);
  EXPECT_EQ(refusal((host_.home() / "folder").string()), FilePreviewErrorKind::notFile);
  if (test::findHostTool("setpriv").empty() && ::geteuid() == 0) GTEST_SKIP() << "needs setpriv to drop root";
  EXPECT_EQ(refusal(secret.string(), true), FilePreviewErrorKind::denied);
}

}  // namespace
}  // namespace vessa
