#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

namespace vessa::test {

// A transcript on a test host, changed the ways an agent or the user would
// change it.
class HostTranscriptFile {
 public:
  explicit HostTranscriptFile(std::filesystem::path path) : path_(std::move(path)) {}

  const std::filesystem::path& path() const { return path_; }
  // In place, folders made as needed.
  void write(const std::string& bytes) const {
    std::filesystem::create_directories(path_.parent_path());
    std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes;
  }
  void append(const std::string& bytes) const { std::ofstream(path_, std::ios::binary | std::ios::app) << bytes; }
  // A new file under the same name.
  void replace(const std::string& bytes) const {
    const auto next = path_.string() + ".new";
    std::ofstream(next, std::ios::binary) << bytes;
    std::filesystem::rename(next, path_);
  }

 private:
  std::filesystem::path path_;
};

}  // namespace vessa::test
