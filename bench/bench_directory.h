/*
 * Creates a uniquely named directory under the system's temporary path on construction and deletes
 * it with its contents on destruction, ignoring removal errors.
 */
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace vessa::bench {

// A private directory for one benchmark's files, removed afterwards.
class BenchDirectory {
 public:
  BenchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vessa-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~BenchDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  BenchDirectory(const BenchDirectory&) = delete;
  BenchDirectory& operator=(const BenchDirectory&) = delete;

  bool valid() const { return !path_.empty(); }
  // Check valid() first: when creation failed, path_ is empty and file("a") is just "a", relative
  // to the working directory.
  std::filesystem::path file(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace vessa::bench
