#pragma once

// The host side of web previews, as commands built beside the parser of
// their answer: the start script (detection, rendering, the server), its
// stop and log commands, the probe that tells a server is up, and the
// script libraries some rendered pages load from the host.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/errors.h"

namespace vessa {

// The start script's success answer.
struct WebPreviewStartResult {
  int port = 0;
  int pid = 0;
  std::string kind = "static";
  // Path and query to open first, starting with "/".
  std::string path = "/";
  std::string logPath;

  bool operator==(const WebPreviewStartResult&) const = default;
};

// A start that failed: the script's reason word ("not-web", "tool",
// "vendor-mermaid", ...) or the page's own ("ready", "browser",
// "malformed", "unknown"), with the host log to show when one was named.
class WebPreviewStartException : public AppError {
 public:
  WebPreviewStartException(std::string reason, std::optional<std::string> logPath = std::nullopt);
  std::string_view kind() const noexcept override { return "web-preview-start"; }
  // "WebPreviewStartException(" + reason + ")".
  std::string text() const;

  const std::string& reason() const { return reason_; }
  const std::optional<std::string>& logPath() const { return logPath_; }

 private:
  std::string reason_;
  std::optional<std::string> logPath_;
};

// The folder a file's preview starts in: the text before the last "/",
// "/" for a bare name or a file directly under "/".
std::string webPreviewDir(std::string_view filePath);

// VC_DIR=... VC_FILE=... VC_PORT=... VC_TTL=1200 VC_STATIC=0|1 sh -c '<script>'.
std::string startWebPreviewServerCommand(bool forceStatic, std::string_view filePath, int port);
// The start script's text before quoting (path prefix, body, renderers,
// vendor digests), for the host script tests.
std::string webPreviewStartScript();

// Throws WebPreviewStartException for a VCERR answer and for anything that
// is not a well-formed VCOK answer ("malformed").
WebPreviewStartResult parseWebPreviewStartResult(std::string_view output);

// Ends the server and every process under it; never fails.
std::string stopWebPreviewServerCommand(int pid);
// The last 80 lines of the server's log.
std::string webPreviewLogCommand(std::string_view logPath);

// An HTTP/1.0 GET of `path` ("/" when empty) that a server answers and closes.
std::string webPreviewProbeRequest(std::string_view path);
// Whether the first bytes a server sent look like an answer: "HTTP/", or
// plain text.
bool looksLikeHttpResponse(std::string_view firstBytes);
// http://127.0.0.1:<localPort> with the path (and query) the server opens at.
std::string webPreviewLocalUri(int localPort, std::string_view path);

// A script library a rendered page loads from the host's vendor folder.
struct PreviewVendorAsset {
  std::string kind;
  std::string fileName;
  // SHA-256 of the copy this build ships, 64 lower-case hex digits; empty
  // when the build had no copy (the upload then fails its integrity check).
  std::string sha256;

  bool operator==(const PreviewVendorAsset&) const = default;
};

const std::vector<PreviewVendorAsset>& previewVendorAssets();
std::vector<PreviewVendorAsset> previewVendorAssetsForKind(std::string_view kind);
// Where the asset lies under the host's vendor folder: ".cache/vessalink/
// preview-vendor/<digest>/<file>" under `home`.
std::string previewVendorHostPath(std::string_view home, const PreviewVendorAsset& asset);
// Prints the host's HOME.
std::string previewVendorHomeCommand();
// Prints the file's SHA-256 with the first hashing tool the host has, and
// nothing when the file is missing or no tool exists.
std::string previewVendorDigestCommand(std::string_view hostPath);
// mkdir -p of the digest folder.
std::string previewVendorMakeFolderCommand(std::string_view hostFolder);

}  // namespace vessa
