/*
 * Turns a folder entry and a few facts into the finished look of its row: icon, tap and hints by
 * kind first, then the marks shared by all kinds.
 */
#include "state/files/file_row_look.h"

#include "domain/files/human_bytes.h"
#include "state/kit/file_type_icon.h"

namespace vessa {

bool isMacAppBundle(const ProjectFileEntry& entry) {
  // The length test keeps out a folder named just ".app".
  return entry.kind == ProjectFileKind::dir && entry.name.size() > 4 && entry.name.ends_with(".app");
}

FileRowLook fileRowLook(const ProjectFileEntry& entry, const FileRowFacts& facts, std::string_view locale) {
  FileRowLook look;
  const bool folder = entry.kind == ProjectFileKind::dir;
  // Tested before `folder` because a bundle is a folder too and would otherwise be entered on tap.
  if (facts.isAppBundle) {
    look.bundleImage = facts.hasBundleIcon;
    look.icon = KitIcon::apps;
    look.packageContentsHint = true;
    look.tap = FileRowTap::openBundle;
    look.longPressEnters = true;
  } else if (folder) {
    look.icon = KitIcon::folder;
    look.tap = FileRowTap::enter;
  } else {
    look.icon = fileTypeIcon(entry.name);
  }
  look.dimmed = !entry.readable || facts.busy;
  look.linkGlyph = entry.kind == ProjectFileKind::symlink;
  look.lockGlyph = !entry.readable;
  if (!folder && entry.size > 0) look.size = humanBytes(entry.size, locale);
  look.selected = facts.selected;
  return look;
}

}  // namespace vessa
