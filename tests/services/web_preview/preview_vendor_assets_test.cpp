#include "services/web_preview/preview_vendor_assets.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "core/base/errors.h"
#include "core/memory/gobject_ptr.h"
#include "services/ssh/ssh_handle.h"
#include "support/file_helpers.h"
#include "support/loop_test.h"
#include "support/sshd_fixture.h"
#include "support/sshd_session.h"
#include "support/temp_dir.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

const std::string kLibrary = "window.renderDiagrams = function () { return 'drawn'; };\n";

std::string sha256Of(const std::string& bytes) {
  const GlibString digest(g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(bytes.data()),
                                                      bytes.size()));
  return digest.get();
}

void writeFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A host over the sshd fixture and a bundle folder of one mermaid library.
class PreviewVendorAssetsTest : public test::LoopTest {
 protected:
  void SetUp() override {
    if (!test::SshdFixture::available()) GTEST_SKIP() << "sshd is not installed";
    writeFile(bundleFolder() / "mermaid.min.js", kLibrary);
  }
  void TearDown() override {
    if (handle_) handle_->close();
  }

  void connect(test::SshdOptions options = {}) {
    sshd_.emplace(std::move(options));
    handle_ = run(test::connectToSshd(*sshd_, scratch_ / "keys"));
  }

  fs::path bundleFolder() const { return scratch_ / "bundle"; }
  PreviewVendorAsset asset(std::string digest = sha256Of(kLibrary)) const {
    return PreviewVendorAsset{.kind = "mermaid", .fileName = "mermaid.min.js", .sha256 = std::move(digest)};
  }
  PreviewVendorBundle bundle() const { return PreviewVendorBundle{.folder = bundleFolder(), .assets = {asset()}}; }
  // Where the host keeps the library: by digest under its home's cache.
  fs::path hostCopy() const {
    return sshd_->home() / ".cache/vessalink/preview-vendor" / sha256Of(kLibrary) / "mermaid.min.js";
  }

  std::string failureText(const std::string& kind, PreviewVendorBundle bundle) {
    const auto error = failureOf(ensurePreviewVendorAssets(handle_, kind, std::move(bundle)));
    const auto* appError = errorAs<AppError>(error);
    return appError != nullptr ? appError->message() : describeError(error);
  }

  // Every program of this computer but the ones a host could hash with.
  fs::path toolsWithoutHashing() {
    const auto tools = scratch_ / "tools";
    fs::create_directories(tools);
    const std::set<std::string> hidden = {"sha256sum", "shasum", "openssl", "perl", "python", "python3"};
    for (const char* directory : {"/usr/bin", "/bin"}) {
      for (const auto& entry : fs::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        if (hidden.contains(name) || name.rfind("python3", 0) == 0 || fs::exists(fs::symlink_status(tools / name))) {
          continue;
        }
        fs::create_symlink(entry.path(), tools / name);
      }
    }
    return tools;
  }

  test::TempDir scratch_;
  std::optional<test::SshdFixture> sshd_;
  std::shared_ptr<SshHandle> handle_;
};

TEST_F(PreviewVendorAssetsTest, a_copy_with_the_right_digest_is_left_as_it_is) {
  connect();
  writeFile(hostCopy(), kLibrary);
  const auto earlier = fs::file_time_type::clock::now() - std::chrono::hours(24 * 30);
  fs::last_write_time(hostCopy(), earlier);

  run(ensurePreviewVendorAssets(handle_, "mermaid", bundle()));

  EXPECT_EQ(fs::last_write_time(hostCopy()), earlier) << "the copy was written again";
  EXPECT_EQ(test::readWholeFile(hostCopy()), kLibrary);
}

TEST_F(PreviewVendorAssetsTest, a_missing_or_wrong_copy_is_written_at_its_digest_path) {
  struct Case {
    const char* name;
    std::optional<std::string> before;
  };
  connect();
  for (const Case& each : {Case{"missing", std::nullopt}, Case{"wrong", std::string("tampered();\n")}}) {
    SCOPED_TRACE(each.name);
    fs::remove_all(sshd_->home() / ".cache");
    if (each.before) writeFile(hostCopy(), *each.before);

    run(ensurePreviewVendorAssets(handle_, "mermaid", bundle()));

    EXPECT_EQ(test::readWholeFile(hostCopy()), kLibrary);
  }
}

TEST_F(PreviewVendorAssetsTest, refusals_name_what_is_wrong) {
  connect();
  EXPECT_EQ(failureText("plantuml", bundle()), "Unknown preview vendor kind: plantuml");
  EXPECT_EQ(failureText("mermaid", PreviewVendorBundle{.folder = bundleFolder(), .assets = {asset(sha256Of("other"))}}),
            "Bundled preview vendor asset failed integrity check");
  EXPECT_FALSE(fs::exists(sshd_->home() / ".cache")) << "nothing reaches the host for a bundle that fails its check";
}

TEST_F(PreviewVendorAssetsTest, a_host_that_cannot_hash_fails_after_the_upload) {
  connect(test::SshdOptions{.path = toolsWithoutHashing().string()});
  const std::string found = run(handle_->run("command -v sha256sum shasum openssl python3 python 2>/dev/null"));
  if (!found.empty()) GTEST_SKIP() << "the host's PATH still finds a hashing tool: " << found;

  EXPECT_EQ(failureText("mermaid", bundle()), "Preview vendor asset upload failed integrity check");
  EXPECT_EQ(test::readWholeFile(hostCopy()), kLibrary) << "the bytes were written all the same";
}

}  // namespace
}  // namespace vessa
