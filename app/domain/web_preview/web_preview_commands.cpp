/*
 * Composes the shell commands that start, stop and inspect a preview server, and reads the answer
 * the start command prints. That answer is a row of NUL-separated fields, which becomes either a
 * result or a WebPreviewStartException. The result's pid feeds the stop command, and a log path
 * from either outcome feeds the log command. A second group places renderer files in a cache
 * folder named by their digest and checks what is already there. Nothing is run here; the caller
 * executes the commands and passes their output back.
 */
#include "domain/web_preview/web_preview_commands.h"

#include <charconv>

#include "core/io/shell_quote.h"
#include "domain/agent_cli/agent_path_prefix.h"
#include "web_preview_embedded.h"

namespace vessa {

namespace {

constexpr int kWebPreviewTtlSeconds = 1200;
constexpr std::string_view kVendorFolder = ".cache/vessalink/preview-vendor";

void replaceAll(std::string& text, std::string_view token, std::string_view replacement) {
  if (token.empty()) return;
  // The search resumes behind the inserted text, so a replacement containing the token is not
  // expanded again and cannot loop forever.
  for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + replacement.size())) {
    text.replace(at, token.size(), replacement);
  }
}

std::string buildStartScript() {
  std::string body(web_preview_embedded::startScriptBody);
  // printf turns "\0" into the NUL byte that separates the answer's fields.
  replaceAll(body, "<0>", "\\0");
  for (const auto& vendor : web_preview_embedded::vendorDigests) {
    replaceAll(body, "<vendor-" + std::string(vendor.fileName) + ">", vendor.sha256);
  }
  // Inserted last, so that a "<0>" or vendor token inside the program's own text stays as written.
  replaceAll(body, "<renderer-program>", web_preview_embedded::rendererProgram);
  return agentPathPrefix() + body;
}

// Gives at least one part, and a closing NUL adds an empty last one: "VCOK", "8080" and "42", each
// followed by NUL, make four parts.
std::vector<std::string_view> splitAtNul(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t nul = text.find('\0', start);
    if (nul == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, nul - start));
    start = nul + 1;
  }
}

std::optional<int> parseInt(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be the number: "80 ", "+80" and a value too large for int all give none.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

WebPreviewStartException::WebPreviewStartException(std::string reason, std::optional<std::string> logPath)
    : AppError("Web preview did not start: " + reason), reason_(std::move(reason)), logPath_(std::move(logPath)) {}

std::string WebPreviewStartException::text() const { return "WebPreviewStartException(" + reason_ + ")"; }

std::string webPreviewDir(std::string_view filePath) {
  const std::size_t slash = filePath.rfind('/');
  // "/a/b.html" gives "/a"; a file directly under the root, or a name without a slash, gives "/".
  if (slash == std::string_view::npos || slash == 0) return "/";
  return std::string(filePath.substr(0, slash));
}

std::string webPreviewStartScript() {
  static const std::string script = buildStartScript();
  return script;
}

std::string startWebPreviewServerCommand(bool forceStatic, std::string_view filePath, int port) {
  // The values travel as environment variables in front of sh, which keeps the script text the
  // same for every file. Both paths and the script are quoted, since the outer shell parses this
  // line first.
  return "VC_DIR=" + shellQuote(webPreviewDir(filePath)) + " VC_FILE=" + shellQuote(filePath) +
         " VC_PORT=" + std::to_string(port) + " VC_TTL=" + std::to_string(kWebPreviewTtlSeconds) +
         " VC_STATIC=" + (forceStatic ? "1" : "0") + " sh -c " + shellQuote(webPreviewStartScript());
}

WebPreviewStartResult parseWebPreviewStartResult(std::string_view output) {
  const auto parts = splitAtNul(output);
  // An empty first field, or output without any NUL, goes straight to the malformed case at the
  // end.
  if (parts.size() >= 2 && !parts[0].empty()) {
    if (parts[0] == "VCERR") {
      std::optional<std::string> logPath;
      if (parts.size() >= 3 && !parts[2].empty()) logPath = std::string(parts[2]);
      throw WebPreviewStartException(parts[1].empty() ? "unknown" : std::string(parts[1]), std::move(logPath));
    }
    if (parts[0] == "VCOK" && parts.size() >= 3) {
      const auto port = parseInt(parts[1]);
      const auto pid = parseInt(parts[2]);
      if (port && pid) {
        WebPreviewStartResult result;
        result.port = *port;
        result.pid = *pid;
        // Absent or empty kind and path fields leave the result's defaults in place.
        if (parts.size() > 3 && !parts[3].empty()) result.kind = std::string(parts[3]);
        if (parts.size() > 4 && !parts[4].empty()) result.path = std::string(parts[4]);
        if (parts.size() > 5) result.logPath = std::string(parts[5]);
        return result;
      }
    }
  }
  // Also reached by a VCOK answer whose port or pid is not a plain number.
  throw WebPreviewStartException("malformed");
}

std::string stopWebPreviewServerCommand(int pid) {
  // Children first, so none is re-parented out of reach before it is found.
  static const std::string script =
      "vc_stop() { pgrep -P \"$1\" 2>/dev/null | while read -r vc_child; do vc_stop \"$vc_child\"; done; "
      "kill \"$1\" 2>/dev/null; }; vc_stop \"$1\"";
  // The word "sh" after the script fills $0, which makes the pid $1. The closing "|| true" gives
  // success even when the process has already gone.
  return "sh -c " + shellQuote(script) + " sh " + std::to_string(pid) + " >/dev/null 2>&1 || true";
}

std::string webPreviewLogCommand(std::string_view logPath) {
  return "tail -n 80 " + shellQuote(logPath) + " 2>/dev/null || true";
}

std::string webPreviewProbeRequest(std::string_view path) {
  // HTTP/1.0 with Connection: close asks the server to end the connection after its answer, so the
  // reader need not work out the body's length.
  return "GET " + std::string(path.empty() ? std::string_view("/") : path) +
         " HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

bool looksLikeHttpResponse(std::string_view firstBytes) {
  if (firstBytes.empty()) return false;
  // With a full "HTTP/" start, the bytes after it no longer matter.
  if (firstBytes.size() > 4 && firstBytes.substr(0, 5) == "HTTP/") return true;
  // Otherwise plain ASCII text passes, which also admits a short first read such as "HT". A single
  // control byte such as 0x16, or any byte above 126, is enough to refuse.
  for (const char c : firstBytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && byte != '\n' && byte != '\r' && (byte < 32 || byte > 126)) return false;
  }
  return true;
}

std::string webPreviewLocalUri(int localPort, std::string_view path) {
  std::string withSlash(path);
  if (withSlash.empty() || withSlash.front() != '/') withSlash.insert(0, "/");
  const std::size_t question = withSlash.find('?');
  std::string pathPart = withSlash.substr(0, question);
  // A path of nothing but slashes shrinks to one, with the query kept: "//?a=1" becomes "/?a=1".
  if (pathPart.find_first_not_of('/') == std::string::npos) pathPart = "/";
  std::string uri = "http://127.0.0.1:" + std::to_string(localPort) + pathPart;
  if (question != std::string::npos) uri += withSlash.substr(question);
  return uri;
}

const std::vector<PreviewVendorAsset>& previewVendorAssets() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::vector<PreviewVendorAsset> assets = [] {
    auto digestOf = [](std::string_view fileName) {
      for (const auto& vendor : web_preview_embedded::vendorDigests) {
        if (vendor.fileName == fileName) return std::string(vendor.sha256);
      }
      // A file name missing from the embedded digests gets an empty digest rather than an error.
      return std::string();
    };
    std::vector<PreviewVendorAsset> list;
    for (const auto& [kind, fileName] : {std::pair<std::string_view, std::string_view>{"openapi", "redoc.standalone.js"},
                                         {"graphviz", "viz.js"},
                                         {"graphviz", "viz.full.render.js"},
                                         {"mermaid", "mermaid.min.js"},
                                         {"drawio", "drawio-viewer-static.min.js"}}) {
      list.push_back({std::string(kind), std::string(fileName), digestOf(fileName)});
    }
    return list;
  }();
  return assets;
}

std::vector<PreviewVendorAsset> previewVendorAssetsForKind(std::string_view kind) {
  std::vector<PreviewVendorAsset> matching;
  for (const auto& asset : previewVendorAssets()) {
    if (asset.kind == kind) matching.push_back(asset);
  }
  return matching;
}

std::string previewVendorHostPath(std::string_view home, const PreviewVendorAsset& asset) {
  std::string path(home);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Trailing slashes are gone by now, so "/home/u/" and "/home/u" give the same path, and the root
  // does not get a second slash.
  if (path != "/") path += '/';
  path += kVendorFolder;
  // With the digest as a folder name, a renderer with new content gets a new path and does not
  // collide with an older copy.
  path += '/' + asset.sha256 + '/' + asset.fileName;
  return path;
}

// printf adds no line feed, so the output is the home folder exactly.
std::string previewVendorHomeCommand() { return "printf '%s' \"$HOME\""; }

// Tries the tools in turn and prints only the digest. sha256sum adds a blank and a dash, cut at
// the first blank; openssl puts a label before "= ", which is cut too. A missing file or no usable
// tool prints nothing.
std::string previewVendorDigestCommand(std::string_view hostPath) {
  // The file is read on standard input, so no tool escapes its name in the
  // output; the path travels as $1, so the script is the same for every file.
  static const std::string script =
      "[ -f \"$1\" ] || exit 0; vc_sum=; "
      "if command -v sha256sum >/dev/null 2>&1; then vc_sum=$(sha256sum <\"$1\"); "
      "elif command -v shasum >/dev/null 2>&1; then vc_sum=$(shasum -a 256 <\"$1\"); "
      "elif command -v openssl >/dev/null 2>&1; then vc_sum=$(openssl dgst -sha256 <\"$1\"); vc_sum=${vc_sum##*= }; "
      "else for vc_py in python3 python; do if command -v \"$vc_py\" >/dev/null 2>&1; then "
      "vc_sum=$(\"$vc_py\" -c 'import hashlib,sys;print(hashlib.sha256(open(sys.argv[1],\"rb\").read()).hexdigest())' \"$1\"); "
      "break; fi; done; fi; "
      "[ -n \"$vc_sum\" ] && printf '%s\\n' \"${vc_sum%% *}\"";
  return "sh -c " + shellQuote(script) + " sh " + shellQuote(hostPath) + " 2>/dev/null || true";
}

std::string previewVendorMakeFolderCommand(std::string_view hostFolder) {
  // With -p, missing parents are created and an existing folder is not an error.
  return "mkdir -p " + shellQuote(hostFolder);
}

}  // namespace vessa
