/*
 * Checks each bundled library against its recorded digest, asks the host for the digest of its
 * copy and uploads where the two differ. Assets are handled one at a time, so a failure leaves the
 * earlier ones in place and the next call can skip them. Bundled files are read on the shared
 * worker pool; the host is reached through commands on the SSH handle.
 */
#include "services/web_preview/preview_vendor_assets.h"

#include <fstream>
#include <iterator>
#include <utility>

#include "core/async/worker_pool.h"
#include "core/base/errors.h"
#include "core/text/ascii_text.h"
#include "platform/assets.h"
#include "services/files/file_transfer_service.h"
#include "services/ssh/ssh_handle.h"

namespace vessa {
namespace {

Task<Bytes> readBundledVendorAsset(std::filesystem::path file) {
  auto read = [file]() -> Bytes {
    std::ifstream in(file, std::ios::binary);
    // A copy the build left out or cannot read is no better than a bad one.
    if (!in) throw PreviewVendorBundleError("Bundled preview vendor asset failed integrity check");
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw PreviewVendorBundleError("Bundled preview vendor asset failed integrity check");
    return bytes;
  };
  co_return co_await WorkerPool::shared().run(std::move(read));
}

std::string lowerCaseDigest(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

// Trimmed and lowered so that the text can be compared as it stands; the recorded digest must
// therefore be in lower case.
Task<std::string> hostVendorDigest(std::shared_ptr<SshHandle> handle, std::string hostPath) {
  const std::string answer = co_await handle->run(previewVendorDigestCommand(hostPath));
  co_return lowerCaseDigest(trimAsciiSpace(answer));
}

// Cuts at the last slash: "/home/u/v/a.js" gives "/home/u/v".
std::string vendorParentFolder(const std::string& path) { return path.substr(0, path.rfind('/')); }

}  // namespace

PreviewVendorBundle bundledPreviewVendor() {
  return PreviewVendorBundle{.folder = assetsDirectory() / "preview_vendor", .assets = previewVendorAssets()};
}

Task<void> ensurePreviewVendorAssets(std::shared_ptr<SshHandle> handle, std::string kind) {
  co_await ensurePreviewVendorAssets(std::move(handle), std::move(kind), bundledPreviewVendor());
}

Task<void> ensurePreviewVendorAssets(std::shared_ptr<SshHandle> handle, std::string kind, PreviewVendorBundle bundle) {
  std::vector<PreviewVendorAsset> assets;
  for (const auto& asset : bundle.assets) {
    if (asset.kind == kind) assets.push_back(asset);
  }
  // Comes before any command, so an unknown kind fails without touching the host.
  if (assets.empty()) throw StateError("Unknown preview vendor kind: " + kind);
  const std::string homeAnswer = co_await handle->run(previewVendorHomeCommand());
  const std::string home(trimAsciiSpace(homeAnswer));
  // Target paths are built on this folder, so an empty or relative answer stops here.
  if (home.empty() || home.front() != '/') throw StateError("Host home directory is unavailable");

  for (const auto& asset : assets) {
    Bytes bytes = co_await readBundledVendorAsset(bundle.folder / asset.fileName);
    const std::string bundledDigest = co_await FileTransferService::computeSha256(bytes);
    // Checked even when the host already has a good copy, and an asset with no recorded digest is
    // refused outright.
    if (asset.sha256.empty() || bundledDigest != asset.sha256) {
      throw PreviewVendorBundleError("Bundled preview vendor asset failed integrity check");
    }
    const std::string target = previewVendorHostPath(home, asset);
    const std::string present = co_await hostVendorDigest(handle, target);
    if (present == asset.sha256) continue;

    co_await handle->run(previewVendorMakeFolderCommand(vendorParentFolder(target)));
    // The write holds the handle's stream lease while it runs.
    co_await FileTransferService::writeFileInPlace(handle, std::move(bytes), target);
    // Hashing the file on the host again checks the bytes that arrived, not merely that the write
    // returned.
    const std::string written = co_await hostVendorDigest(handle, target);
    if (written != asset.sha256) throw StateError("Preview vendor asset upload failed integrity check");
  }
}

}  // namespace vessa
