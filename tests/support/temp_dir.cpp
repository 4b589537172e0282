/*
 * Makes a uniquely named directory with mkdtemp, which fills in the trailing Xs in place, and
 * deletes the tree on destruction, ignoring errors there.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

namespace vessa::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vessa-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace vessa::test
