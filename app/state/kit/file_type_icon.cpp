#include "state/kit/file_type_icon.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

namespace vessa {
namespace {

std::string lowerAscii(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); });
  return lower;
}

constexpr std::array<std::pair<std::string_view, KitIcon>, 58> byExtension{{
    {"c", KitIcon::code},         {"cc", KitIcon::code},          {"cpp", KitIcon::code},
    {"cs", KitIcon::code},        {"css", KitIcon::code},         {"dart", KitIcon::code},
    {"go", KitIcon::code},        {"h", KitIcon::code},           {"hpp", KitIcon::code},
    {"html", KitIcon::code},      {"java", KitIcon::code},        {"js", KitIcon::code},
    {"jsx", KitIcon::code},       {"kt", KitIcon::code},          {"lua", KitIcon::code},
    {"m", KitIcon::code},         {"php", KitIcon::code},         {"py", KitIcon::code},
    {"rb", KitIcon::code},        {"rs", KitIcon::code},          {"sh", KitIcon::code},
    {"sql", KitIcon::code},       {"swift", KitIcon::code},       {"ts", KitIcon::code},
    {"tsx", KitIcon::code},       {"zsh", KitIcon::code},         {"csv", KitIcon::description},
    {"log", KitIcon::description}, {"md", KitIcon::description},  {"rst", KitIcon::description},
    {"txt", KitIcon::description}, {"bmp", KitIcon::image},       {"gif", KitIcon::image},
    {"heic", KitIcon::image},     {"jpeg", KitIcon::image},       {"jpg", KitIcon::image},
    {"png", KitIcon::image},      {"svg", KitIcon::image},        {"webp", KitIcon::image},
    {"7z", KitIcon::folderZip},   {"bz2", KitIcon::folderZip},    {"gz", KitIcon::folderZip},
    {"rar", KitIcon::folderZip},  {"tar", KitIcon::folderZip},    {"tgz", KitIcon::folderZip},
    {"xz", KitIcon::folderZip},   {"zip", KitIcon::folderZip},    {"pdf", KitIcon::pictureAsPdf},
    {"cfg", KitIcon::tune},       {"conf", KitIcon::tune},        {"env", KitIcon::tune},
    {"ini", KitIcon::tune},       {"json", KitIcon::tune},        {"lock", KitIcon::tune},
    {"plist", KitIcon::tune},     {"toml", KitIcon::tune},        {"yaml", KitIcon::tune},
    {"yml", KitIcon::tune},
}};

constexpr std::array<std::pair<std::string_view, KitIcon>, 16> byWholeName{{
    {".bashrc", KitIcon::tune},          {".dockerignore", KitIcon::tune},     {".editorconfig", KitIcon::tune},
    {".env", KitIcon::tune},             {".gitattributes", KitIcon::tune},    {".gitignore", KitIcon::tune},
    {".npmrc", KitIcon::tune},           {".profile", KitIcon::tune},          {".zshrc", KitIcon::tune},
    {"cmakelists.txt", KitIcon::construction}, {"dockerfile", KitIcon::construction}, {"gnumakefile", KitIcon::construction},
    {"makefile", KitIcon::construction}, {"copying", KitIcon::gavel},          {"licence", KitIcon::gavel},
    {"license", KitIcon::gavel},
}};

template <std::size_t N>
std::optional<KitIcon> lookUp(const std::array<std::pair<std::string_view, KitIcon>, N>& table, std::string_view key) {
  for (const auto& [name, icon] : table) {
    if (name == key) return icon;
  }
  return std::nullopt;
}

}  // namespace

KitIcon fileTypeIcon(std::string_view fileName) {
  const std::string name = lowerAscii(fileName);
  // Whole names first: "CMakeLists.txt" is a build file although it ends in ".txt".
  if (auto icon = lookUp(byWholeName, name)) return *icon;
  const auto dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) {
    if (auto icon = lookUp(byExtension, std::string_view(name).substr(dot + 1))) return *icon;
    return KitIcon::insertDriveFile;
  }
  // Licence files often carry a suffix ("LICENSE-MIT").
  for (std::string_view prefix : {"license", "licence", "copying"}) {
    if (name.starts_with(prefix)) return KitIcon::gavel;
  }
  return KitIcon::insertDriveFile;
}

}  // namespace vessa
