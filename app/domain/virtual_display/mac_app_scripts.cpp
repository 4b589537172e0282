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

namespace {

constexpr std::string_view mdlsAttributes =
    "-name kMDItemDisplayName -name kMDItemLastUsedDate -name kMDItemCFBundleIdentifier";

std::string quotedShellWords(const std::vector<std::string>& values) {
  std::string words;
  for (const auto& value : values) words += " " + shellQuote(value);
  return words;
}

}  // namespace

std::string macAppSearchCommand() {
  const std::string query = shellQuote("kMDItemContentTypeTree == \"com.apple.application-bundle\"");
  // The first failing pass ends the collection, so a partial list is never
  // taken for the whole one.
  return "if ! command -v mdfind >/dev/null 2>&1; then printf '%s\\n' '###ERR:mdfind-unavailable'; else "
         "found=$(mdfind -onlyin " + shellQuote("/Applications") + " " + query + " 2>/dev/null || exit $?; "
         "if [ -d \"$HOME/Applications\" ]; then mdfind -onlyin \"$HOME/Applications\" " + query +
         " 2>/dev/null || exit $?; fi; "
         "mdfind -onlyin " + shellQuote("/System/Applications") + " " + query + " 2>/dev/null || exit $?); "
         "status=$?; if [ \"$status\" -eq 0 ]; then printf '%s\\n' \"$found\"; "
         "else printf '###ERR:mdfind:%s\\n' \"$status\"; fi; fi";
}

std::string macAppExclusionCommand(const std::vector<std::string>& paths) {
  const std::string plistBuddy = shellQuote("/usr/libexec/PlistBuddy");
  // grep first: only the few property lists that name either key pay for
  // a PlistBuddy start.
  return "set --" + quotedShellWords(paths) + "; "
         "if [ ! -x " + plistBuddy + " ] || ! command -v grep >/dev/null 2>&1; then "
         "printf '%s\\n' '###ERR:filter-unavailable'; else "
         "for app do plist=\"$app/Contents/Info.plist\"; "
         "[ -e \"$plist\" ] || continue; "
         "grep -qaE 'LSBackgroundOnly|LSUIElement' \"$plist\" 2>/dev/null || continue; "
         "value=$(" + plistBuddy + " -c 'Print :LSBackgroundOnly' \"$plist\" 2>/dev/null); "
         "case \"$value\" in true|1|YES|yes) printf '%s\\0' \"$app\"; continue;; esac; "
         "case \"$app\" in */*.app/*) "
         "value=$(" + plistBuddy + " -c 'Print :LSUIElement' \"$plist\" 2>/dev/null); "
         "case \"$value\" in true|1|YES|yes) printf '%s\\0' \"$app\";; esac;; esac; "
         "done; fi";
}

std::string macAppMdlsCommand(const std::vector<std::string>& paths) {
  return "if ! command -v mdls >/dev/null 2>&1; then printf '%s\\n' '###ERR:mdls-unavailable'; else "
         "out=$(mdls " + std::string(mdlsAttributes) + quotedShellWords(paths) + " 2>&1); status=$?; "
         "if [ \"$status\" -eq 0 ]; then printf '%s\\n' \"$out\"; "
         "else printf '###ERR:mdls:%s\\n%s\\n' \"$status\" \"$out\"; fi; fi";
}

std::string macAppEmptyMdlsCommand() {
  return "if ! command -v mdls >/dev/null 2>&1; then printf '%s\\n' '###ERR:mdls-unavailable'; else "
         "mdls " + std::string(mdlsAttributes) + " /dev/null >/dev/null 2>&1; printf '%s\\n' '###EMPTY'; fi";
}

std::string macDockCommand() {
  const std::string finder = shellQuote("/System/Library/CoreServices/Finder.app");
  const auto extract = [](std::string_view key) {
    return "$(plutil -extract \"persistent-apps.$i.tile-data." + std::string(key) +
           "\" raw -o - \"$dock\" 2>/dev/null)";
  };
  return "dock=$(mktemp) || exit 1; "
         "if ! defaults export com.apple.dock - >\"$dock\" 2>/dev/null; then "
         "rm -f \"$dock\"; printf '%s\\n' '###ERR:dock-unavailable'; else "
         "if [ -d " + finder + " ]; then printf 'file://%s\\t%s\\t%s\\n' " + finder +
         " Finder com.apple.finder; fi; "
         "count=$(plutil -extract persistent-apps raw -o - \"$dock\" 2>/dev/null) || count=0; "
         "case \"$count\" in ''|*[!0-9]*) count=0;; esac; "
         "i=0; while [ \"$i\" -lt \"$count\" ]; do "
         "url=" + extract("file-data._CFURLString") + "; label=" + extract("file-label") +
         "; id=" + extract("bundle-identifier") + "; "
         "printf '%s\\t%s\\t%s\\n' \"$url\" \"$label\" \"$id\"; i=$((i + 1)); done; "
         "rm -f \"$dock\"; fi";
}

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

namespace {

// Sets `$icon` to the bundle's icon file, or continues with the next bundle.
std::string iconFileOfApp(const std::string& plistBuddy) {
  return "name=$(" + plistBuddy + " -c 'Print :CFBundleIconFile' \"$app/Contents/Info.plist\" 2>/dev/null) "
         "|| continue; [ -n \"$name\" ] || continue; "
         "case \"$name\" in *.icns) ;; *) name=\"$name.icns\";; esac; "
         "icon=\"$app/Contents/Resources/$name\"; [ -f \"$icon\" ] || continue; ";
}

}  // namespace

std::string macAppIconCommand(const std::vector<std::string>& paths) {
  const std::string plistBuddy = shellQuote("/usr/libexec/PlistBuddy");
  return "set --" + quotedShellWords(paths) + "; "
         "if ! command -v sips >/dev/null 2>&1 || ! command -v base64 >/dev/null 2>&1 || [ ! -x " + plistBuddy +
         " ]; then printf '%s\\n' '###ERR:icon-tools-unavailable'; else "
         "for app do " + iconFileOfApp(plistBuddy) +
         "png=$(mktemp -t vessalink_icon 2>/dev/null) || continue; "
         "if sips -Z 128 -s format png \"$icon\" --out \"$png\" >/dev/null 2>&1; then "
         "printf '%s\\0' \"$app\"; base64 <\"$png\" | tr -d '\\r\\n'; printf '\\0'; fi; "
         "rm -f \"$png\"; done; fi";
}

std::string macAppIconStatCommand(const std::vector<std::string>& paths) {
  const std::string plistBuddy = shellQuote("/usr/libexec/PlistBuddy");
  return "set --" + quotedShellWords(paths) + "; "
         "if ! command -v stat >/dev/null 2>&1 || [ ! -x " + plistBuddy +
         " ]; then printf '%s\\n' '###ERR:icon-stat-unavailable'; else "
         "for app do " + iconFileOfApp(plistBuddy) +
         "mtime=$(stat -f %m \"$icon\" 2>/dev/null) || continue; [ -n \"$mtime\" ] || continue; "
         "printf '%s\\0%s\\0' \"$app\" \"$mtime\"; done; fi";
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
