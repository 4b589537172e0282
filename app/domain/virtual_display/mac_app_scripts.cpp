#include "domain/virtual_display/mac_app_scripts.h"

#include "core/io/shell_quote.h"
#include "core/text/text_trim.h"

namespace vessa {

std::string stripAppSuffix(std::string_view name) {
  constexpr std::string_view suffix = ".app";
  if (name.ends_with(suffix)) name.remove_suffix(suffix.size());
  return std::string(name);
}

bool isMacAppBundlePath(std::string_view path) { return path.starts_with('/') && path.ends_with(".app"); }

std::string macAppOpenCommand(std::string_view bundlePath) {
  return "out=$(open " + shellQuote(bundlePath) +
         " 2>&1); status=$?; "
         "if [ \"$status\" -eq 0 ] && [ -z \"$out\" ]; then printf '%s' '###OK'; "
         "else printf '###ERR:open:%s\\n%s' \"$status\" \"$out\"; fi";
}

std::string macAppBundleIdCommand(std::string_view bundlePath) {
  return "if ! command -v mdls >/dev/null 2>&1; then printf '%s\\n' '###ERR:mdls-unavailable'; "
         "else mdls -name kMDItemCFBundleIdentifier -raw " +
         shellQuote(bundlePath) + " 2>/dev/null; fi";
}

std::optional<std::string> parseMacAppBundleIdRaw(std::string_view output) {
  std::size_t start = 0;
  while (start <= output.size()) {
    const auto end = output.find('\n', start);
    const auto line = trimWhiteSpace(output.substr(start, end == std::string_view::npos ? std::string_view::npos
                                                                                         : end - start));
    if (!line.empty()) {
      if (line == "(null)" || line.starts_with("###ERR")) return std::nullopt;
      return std::string(line);
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace vessa
