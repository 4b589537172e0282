#include "domain/files/file_upload_scripts.h"

#include <charconv>

#include "core/base/errors.h"
#include "core/io/shell_quote.h"
#include "domain/files/host_file_paths.h"

namespace vessa {

namespace {

// In the app's private area folders are made 0700 and files 0600.
std::string umaskFor(std::string_view directory) { return isPrivateHostPath(directory) ? "umask 077; " : ""; }

std::string sizeOf(const std::string& temporary) {
  return "s=$(wc -c < " + temporary + " 2>/dev/null | tr -d \" \"); ";
}

// True once the file is at the final path. A link there is removed first
// and a folder there refused: mv would move the file into the folder.
std::string moveIntoPlace(const std::string& temporary, const std::string& finalPath) {
  return "{ if [ -L " + finalPath + " ]; then rm -f " + finalPath + "; fi; [ ! -d " + finalPath + " ] && mv -f " +
         temporary + " " + finalPath + " 2>/dev/null; }";
}

std::optional<std::int64_t> integerField(std::string_view field) {
  std::int64_t value = 0;
  const auto* end = field.data() + field.size();
  const auto [stop, error] = std::from_chars(field.data(), end, value);
  if (field.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace

UploadContract parseUploadContract(std::string_view text) {
  const auto start = text.find("VCUP_");
  if (start == std::string_view::npos) throw FormatError("Missing upload contract");
  const std::string_view rest = text.substr(start);
  const auto firstEnd = rest.find('\0');
  UploadContract contract{.size = std::nullopt, .status = std::string(rest.substr(0, firstEnd))};
  if (firstEnd != std::string_view::npos) {
    const std::string_view after = rest.substr(firstEnd + 1);
    contract.size = integerField(after.substr(0, after.find('\0')));
  }
  if (contract.status == "VCUP_RESUME" && !contract.size) throw FormatError("Missing upload size");
  return contract;
}

std::string disambiguateName(std::string_view name, const std::set<std::string>& existing) {
  if (!existing.contains(std::string(name))) return std::string(name);
  const auto dot = name.rfind('.');
  const bool hasExtension = dot != std::string_view::npos && dot != 0;
  const std::string_view stem = hasExtension ? name.substr(0, dot) : name;
  const std::string_view extension = hasExtension ? name.substr(dot) : std::string_view();
  for (std::size_t n = 1;; ++n) {
    std::string candidate = std::string(stem) + "-" + std::to_string(n) + std::string(extension);
    if (!existing.contains(candidate)) return candidate;
  }
}

std::set<std::string> parseFolderNames(std::string_view output) {
  std::set<std::string> names;
  std::size_t start = 0;
  while (start < output.size()) {
    auto end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(start, end - start);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
      line.remove_suffix(1);
    }
    if (!line.empty() && line != "." && line != "..") names.emplace(line);
    start = end + 1;
  }
  return names;
}

bool isResumeStamp(std::string_view stamp) {
  if (stamp.empty()) return false;
  for (const char c : stamp) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                         c == '-';
    if (!allowed) return false;
  }
  return true;
}

std::string_view uploadModeName(UploadMode mode) noexcept {
  return mode == UploadMode::duplex ? "duplex" : "fallback";
}

std::string toString(UploadMode mode) { return "UploadMode." + std::string(uploadModeName(mode)); }

std::string uploadSizeBucket(std::uint64_t bytes) {
  if (bytes < 262144) return "lt_256_kib";
  if (bytes < 1048576) return "256_kib_to_1_mib";
  if (bytes < 4194304) return "1_mib_to_4_mib";
  if (bytes < 16777216) return "4_mib_to_16_mib";
  return "gte_16_mib";
}

std::string uploadFolderScript(std::string_view directory) {
  return umaskFor(directory) + "mkdir -p " + shellQuote(directory);
}

std::string uploadResumeProbeScript(const UploadPaths& paths) {
  const std::string temporary = shellQuote(paths.temporary);
  std::string script = "LC_ALL=C; export LC_ALL; " + umaskFor(paths.directory) + "mkdir -p " +
                       shellQuote(paths.directory) + " 2>/dev/null || { printf \"VCUP_NOWRITE\\0\"; exit 0; }; ";
  if (paths.legacyTemporary) script += "rm -f " + shellQuote(*paths.legacyTemporary) + " 2>/dev/null; ";
  script += "if [ -L " + temporary + " ]; then rm -f " + temporary + " 2>/dev/null; fi; ";
  script += "if [ -e " + temporary + " ]; then " + sizeOf(temporary) +
            "case \"$s\" in \"\"|*[!0-9]*) printf \"VCUP_BADSIZE\\0\";; "
            "*) printf \"VCUP_RESUME\\0%s\\0\" \"$s\";; esac; "
            "elif ( set -C; : > " + temporary + " ) 2>/dev/null; then printf \"VCUP_RESUME\\0%s\\0\" 0; "
            "else printf \"VCUP_NOWRITE\\0\"; fi";
  return script;
}

std::string duplexUploadScript(const UploadPaths& paths, std::size_t size) {
  const std::string temporary = shellQuote(paths.temporary);
  return "LC_ALL=C; export LC_ALL; " + umaskFor(paths.directory) + "mkdir -p " + shellQuote(paths.directory) +
         " 2>/dev/null || exit 73; if cat >> " + temporary + "; then " + sizeOf(temporary) + "if [ \"$s\" = \"" +
         std::to_string(size) + "\" ]; then if " + moveIntoPlace(temporary, shellQuote(paths.finalPath)) +
         "; then printf \"VCUP_DONE\\0%s\\0\" \"$s\"; else printf \"VCUP_MVFAIL\\0%s\\0\" \"$s\"; fi; "
         "else printf \"VCUP_SIZE\\0%s\\0\" \"$s\"; fi; else " + sizeOf(temporary) +
         "printf \"VCUP_WRITE\\0%s\\0\" \"$s\"; fi";
}

std::string streamUploadPreflightScript(const UploadPaths& paths) {
  return "if ! command -v openssl >/dev/null 2>&1; then printf VCUP_NOOSSL; elif ( " + umaskFor(paths.directory) +
         "set -C; : > " + shellQuote(paths.temporary) +
         " ) 2>/dev/null; then printf VCUP_OK; else printf VCUP_NOWRITE; fi";
}

std::string uploadBlockScript(std::string_view base64, std::string_view temporary) {
  return "printf %s '" + std::string(base64) + "' | openssl base64 -d -A >> " + shellQuote(temporary);
}

std::string streamUploadFinishScript(const UploadPaths& paths, std::size_t size) {
  const std::string temporary = shellQuote(paths.temporary);
  return sizeOf(temporary) + "if [ \"$s\" = \"" + std::to_string(size) + "\" ]; then " +
         moveIntoPlace(temporary, shellQuote(paths.finalPath)) +
         " && printf VCUP_DONE || printf VCUP_MVFAIL; else rm -f " +
         temporary + " 2>/dev/null; printf VCUP_SIZE; fi";
}

std::string listFolderScript(std::string_view directory) { return "ls -1a " + shellQuote(directory) + " 2>/dev/null"; }

std::string removeUploadTemporaryScript(std::string_view temporary) {
  return "rm -f " + shellQuote(temporary) + " 2>/dev/null";
}

}  // namespace vessa
