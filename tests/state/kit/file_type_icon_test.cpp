#include "state/kit/file_type_icon.h"

#include <gtest/gtest.h>

namespace vessa {
namespace {

TEST(FileTypeIcon, a_name_gets_the_glyph_of_its_type) {
  const struct {
    const char* name;
    KitIcon expected;
  } cases[] = {
      {"main.cpp", KitIcon::code},
      {"README.MD", KitIcon::description},
      {"photo.JPEG", KitIcon::image},
      {"backup.tar.gz", KitIcon::folderZip},
      {"report.pdf", KitIcon::pictureAsPdf},
      {"settings.yaml", KitIcon::tune},
      // A leading dot is a dotfile, not an extension.
      {".env", KitIcon::tune},
      {".gitignore", KitIcon::tune},
      {"Makefile", KitIcon::construction},
      {"Dockerfile", KitIcon::construction},
      // The whole name wins over its extension.
      {"CMakeLists.txt", KitIcon::construction},
      {"LICENSE", KitIcon::gavel},
      {"LICENSE-MIT", KitIcon::gavel},
      {"data.xyz", KitIcon::insertDriveFile},
      {".unknownrc", KitIcon::insertDriveFile},
      {"notes", KitIcon::insertDriveFile},
      {"", KitIcon::insertDriveFile},
      {"trailing.", KitIcon::insertDriveFile},
  };
  for (const auto& c : cases) EXPECT_EQ(fileTypeIcon(c.name), c.expected) << c.name;
}

}  // namespace
}  // namespace vessa
