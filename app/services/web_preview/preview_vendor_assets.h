#pragma once

// Puts the script libraries a rendered preview page loads into the host's
// vendor folder, once per digest: the host keeps them across previews, and
// a copy that is there with the right digest is not sent again.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/async/task.h"
#include "domain/web_preview/web_preview_commands.h"

namespace vessa {

class SshHandle;

// Where the bundled copies lie and which they are.
// This build's own copy of a library is missing or not the one it was built
// with (no draw.io viewer ships): no host can be given it.
class PreviewVendorBundleError : public StateError {
 public:
  using StateError::StateError;
  std::string_view kind() const noexcept override { return "preview-vendor-bundle"; }
};

struct PreviewVendorBundle {
  std::filesystem::path folder;
  std::vector<PreviewVendorAsset> assets;
};

// The application's own: its asset bundle's preview_vendor folder and the
// assets this build ships.
PreviewVendorBundle bundledPreviewVendor();

// Every asset of `kind` present on the host with its expected digest. Fails
// with "Unknown preview vendor kind: <kind>", "Host home directory is
// unavailable", "Bundled preview vendor asset failed integrity check" or
// "Preview vendor asset upload failed integrity check" (a host without any
// hashing tool always ends there).
Task<void> ensurePreviewVendorAssets(std::shared_ptr<SshHandle> handle, std::string kind);
Task<void> ensurePreviewVendorAssets(std::shared_ptr<SshHandle> handle, std::string kind, PreviewVendorBundle bundle);

}  // namespace vessa
