#include "platform/assets.h"

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/base/errors.h"
#include "core/async/worker_pool.h"

namespace vessa {

std::filesystem::path assetsDirectory() {
  if (const char* configured = std::getenv("VESSA_ASSETS_DIR"); configured != nullptr && *configured != '\0') {
    return configured;
  }
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&assetsDirectory), &info) != 0 && info.dli_fname != nullptr) {
    auto library = std::filesystem::weakly_canonical(info.dli_fname);
    return library.parent_path().parent_path() / "assets";
  }
  return std::filesystem::current_path() / "assets";
}

Task<std::string> loadAssetText(std::string relative) {
  auto path = std::filesystem::path(relative).lexically_normal();
  if (path.empty() || path.is_absolute() || *path.begin() == "..") {
    throw ArgumentError("asset path leaves the assets directory: " + relative);
  }
  auto file = assetsDirectory() / path;
  auto read = [file, relative]() -> std::string {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw FormatError("asset not found: " + relative);
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad()) throw FormatError("asset unreadable: " + relative);
    return text.str();
  };
  co_return co_await WorkerPool::shared().run(std::move(read));
}

}  // namespace vessa
