#include "services/files/picked_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "core/base/errors.h"
#include "core/async/worker_pool.h"

namespace vessa {
namespace {

std::vector<std::uint8_t> readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw PlatformError("read_failed", "Could not open the picked file");
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw PlatformError("read_failed", "Could not read the picked file");
  return bytes;
}

Task<std::vector<std::uint8_t>> readOnWorker(std::string path) {
  auto read = [path = std::move(path)] { return readWhole(path); };
  co_return co_await WorkerPool::shared().run(std::move(read));
}

}  // namespace

Task<std::vector<PickedFile>> pickedLocalFiles(std::vector<std::string> paths) {
  auto readSizes = [paths] {
    std::vector<std::int64_t> found;
    for (const auto& path : paths) {
      std::error_code error;
      const auto size = std::filesystem::file_size(path, error);
      found.push_back(error ? 0 : static_cast<std::int64_t>(size));
    }
    return found;
  };
  const std::vector<std::int64_t> sizes = co_await WorkerPool::shared().run(std::move(readSizes));
  std::vector<PickedFile> files;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const auto& path = paths[i];
    const auto slash = path.rfind('/');
    files.push_back({.name = slash == std::string::npos ? path : path.substr(slash + 1),
                     .openRead = [path] { return readOnWorker(path); },
                     .path = path,
                     .size = sizes[i]});
  }
  co_return files;
}

}  // namespace vessa
