#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/async/clock.h"
#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/async/task.h"
#include "database/app_database.h"
#include "services/files/picked_file.h"
#include "state/terminal_fonts/terminal_font_engine.h"
#include "state/terminal_fonts/terminal_font_operations.h"
#include "state/terminal_fonts/terminal_font_registry.h"
#include "support/temp_dir.h"

extern char** environ;

// The four DejaVu Sans Mono faces imported as the appearance settings do,
// from the picked paths to the import's result (read, checked, stored in a
// fresh SQLite file, copied, handed to fontconfig and measured), beside
// fc-scan reading the same four files in a child process, alternating in
// one run. Needs no display.
namespace vessa {
namespace {

const std::vector<std::string> kFaces = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Oblique.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-BoldOblique.ttf",
};

using Clock = std::chrono::steady_clock;

double millisSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

template <class T>
T finish(EventLoop& loop, Future<T> future) {
  while (!future.isCompleted()) loop.iterate(true);
  if (future.hasError()) std::rethrow_exception(future.error());
  if constexpr (!std::is_void_v<T>) return future.value();
}

// fc-scan over the faces, its listing thrown away; -1 when it could not run.
double fcScanMillis() {
  std::vector<char*> args{const_cast<char*>("/usr/bin/fc-scan")};
  for (const auto& face : kFaces) args.push_back(const_cast<char*>(face.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &files, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return millisSince(start);
}

// Pango's default map reads a configuration loaded afresh from the system's
// files, as a newly started application has it, so the faces earlier
// iterations added are not in it; the map's first configuration comes back.
class FreshSystemFonts {
 public:
  FreshSystemFonts() : map_(PANGO_FC_FONT_MAP(pango_cairo_font_map_get_default())) {
    if (FcConfig* previous = pango_fc_font_map_get_config(map_)) previous_ = FcConfigReference(previous);
    FcConfig* config = FcInitLoadConfigAndFonts();
    pango_fc_font_map_set_config(map_, config);
    FcConfigDestroy(config);
    // A running application has laid out text before it imports.
    benchmark::DoNotOptimize(checkTerminalFontMetrics("Monospace"));
  }
  ~FreshSystemFonts() {
    pango_fc_font_map_set_config(map_, previous_);
    if (previous_ != nullptr) FcConfigDestroy(previous_);
  }
  FreshSystemFonts(const FreshSystemFonts&) = delete;
  FreshSystemFonts& operator=(const FreshSystemFonts&) = delete;

 private:
  PangoFcFontMap* map_;
  FcConfig* previous_ = nullptr;
};

double medianOf(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const auto middle = samples.size() / 2;
  return samples.size() % 2 == 1 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
}

void BM_TerminalFontImportFourFaces(benchmark::State& state) {
  for (const auto& face : kFaces) {
    if (!std::filesystem::is_regular_file(face)) return state.SkipWithError("DejaVu Sans Mono is not installed");
  }
  if (!PANGO_IS_FC_FONT_MAP(pango_cairo_font_map_get_default())) {
    return state.SkipWithError("Pango does not use fontconfig");
  }
  EventLoop loop(std::make_shared<SystemClock>());
  std::vector<double> imports;
  std::vector<double> scans;
  std::size_t faces = 0;
  for (auto _ : state) {
    test::TempDir directory;
    auto database = std::make_shared<AppDatabase>(directory / AppDatabase::fileName);
    finish(loop, database->ready());
    auto registry = std::make_shared<TerminalFontRegistry>(directory / "data", directory / "no-symbols.ttf",
                                                           std::make_shared<TerminalFontEngine>());
    {
      FreshSystemFonts fonts;
      const auto start = Clock::now();
      auto picked = finish(loop, pickedLocalFiles(kFaces).start());
      const auto result = finish(loop, importTerminalFontFiles(database, registry, std::move(picked)).start());
      const double ms = millisSince(start);
      faces = result.faceCount;
      if (faces != kFaces.size() || !result.rejections.empty()) {
        return state.SkipWithError("the import did not take all four faces");
      }
      imports.push_back(ms);
      state.SetIterationTime(ms / 1000);
    }
    finish(loop, database->close().start());
    const double scan = fcScanMillis();
    if (scan < 0) return state.SkipWithError("fc-scan did not run");
    scans.push_back(scan);
  }
  const double importMedian = medianOf(imports);
  const double scanMedian = medianOf(scans);
  state.counters["import_median_ms"] = importMedian;
  state.counters["fc_scan_median_ms"] = scanMedian;
  state.counters["import_per_fc_scan"] = scanMedian > 0 ? importMedian / scanMedian : 0;
  state.counters["faces"] = static_cast<double>(faces);
}
BENCHMARK(BM_TerminalFontImportFourFaces)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

}  // namespace
}  // namespace vessa
