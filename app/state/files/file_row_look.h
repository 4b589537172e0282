#pragma once

// What one row of a folder list shows and does, decided from the entry
// alone so the row view only draws it.

#include <optional>
#include <string>
#include <string_view>

#include "domain/files/project_directory.h"
#include "state/kit/kit_icon.h"

namespace vessa {

// A macOS application bundle: a folder named "<something>.app" (the suffix
// is case-sensitive, as Finder's is).
bool isMacAppBundle(const ProjectFileEntry& entry);

enum class FileRowTap {
  // Opens the application on its host.
  openBundle,
  enter,
  // Selects the entry, then opens it: files, and links even to folders.
  selectAndOpen,
};

// What the row knows besides its entry.
struct FileRowFacts {
  bool selected = false;
  bool isAppBundle = false;
  bool hasBundleIcon = false;
  // Its bundle is being opened.
  bool busy = false;
};

struct FileRowLook {
  // The leading glyph; ignored while `bundleImage` is set.
  KitIcon icon = KitIcon::insertDriveFile;
  bool bundleImage = false;
  // Drawn at half opacity.
  bool dimmed = false;
  bool linkGlyph = false;
  bool lockGlyph = false;
  // In human units; none for folders and for sizes of 0.
  std::optional<std::string> size;
  bool selected = false;
  // The bundle's "Show package contents" hint.
  bool packageContentsHint = false;
  FileRowTap tap = FileRowTap::selectAndOpen;
  // A long press enters a bundle as a folder; nothing else takes one.
  bool longPressEnters = false;

  bool operator==(const FileRowLook&) const = default;
};

// `locale` is the catalogue's language tag, for the size's digits.
FileRowLook fileRowLook(const ProjectFileEntry& entry, const FileRowFacts& facts, std::string_view locale);

}  // namespace vessa
