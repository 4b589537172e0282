#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "domain/composer/composer_completion.h"

namespace vessa {
namespace {

constexpr int kPaths = 5000;

// A project listing as long as the host's cut: nested folders, mixed-case
// names and a few non-ASCII ones.
std::vector<std::string> projectListing() {
  const std::vector<std::string> folders = {"src/", "src/ui/composer/", "lib/", "tests/state/timeline/",
                                            "docs/Guides/", "assets/icons/src/", "third_party/zlib/contrib/"};
  const std::vector<std::string> names = {"main", "ComposerField", "timeline_items", "README", "parser", "übersicht"};
  const std::vector<std::string> extensions = {".cpp", ".h", ".md", ".json", ".dart"};
  std::vector<std::string> paths;
  paths.reserve(kPaths);
  for (int i = 0; paths.size() < kPaths; ++i) {
    paths.push_back(folders[static_cast<std::size_t>(i) % folders.size()] + names[static_cast<std::size_t>(i / 7) % names.size()] +
                    std::to_string(i) + extensions[static_cast<std::size_t>(i / 3) % extensions.size()]);
  }
  return paths;
}

// Goal: under 2 ms per keystroke. Each iteration is one keystroke of the
// word "@compfield" typed from its first letter to its last, over and over.
void BM_FilterFilesPerKeystroke(benchmark::State& state) {
  const auto paths = projectListing();
  const std::string_view word = "compfield";
  std::size_t typed = 0;
  for (auto _ : state) {
    typed = typed % word.size() + 1;
    auto found = filterFiles(paths, word.substr(0, typed));
    benchmark::DoNotOptimize(found);
  }
  state.SetItemsProcessed(state.iterations() * kPaths);
}
BENCHMARK(BM_FilterFilesPerKeystroke)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vessa
