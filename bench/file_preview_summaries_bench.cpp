// Host summaries and a task tick in rendered markdown over the benchmarks'
// loopback sshd. Each iteration runs the measured path and its anchor over
// the same handle, so both see the same host and the same load:
// - the preview of a zip of 5,000 members, against `unzip -l` of it alone;
// - the preview of a SQLite file of 200 tables, against the summary's two
//   queries alone;
// - a task ticked in a markdown file of 1,000,000 bytes, from the tick to
//   the re-read preview, against the gateway's write of the same bytes
//   plus a read of the preview. The file stays under the whole-file limit
//   (1 MiB), so the preview holds all of it and the tick may apply.
//
// - the first answer of a 2 MiB log's text preview, beside the same command
//   with the summaries' functions cut out and a bare head through base64,
//   which tells what the summaries' text costs a preview that uses none.
//
// Goals: each summary within 1.5x its anchor, the tick within 2x.
// The reported time is the measured path's; the counters give the medians
// of both and their ratio.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench_sshd.h"
#include "core/io/shell_quote.h"
#include "domain/file_preview/progressive_preview.h"
#include "domain/files/file_preview.h"
#include "domain/files/file_preview_script.h"
#include "services/files/file_transfer_service.h"
#include "services/files/project_file_service.h"
#include "services/ssh/ssh_session_connector.h"
#include "state/file_preview/editor_file_gateway.h"
#include "state/file_preview/markdown_preview_edits.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct SshdAndHandle {
  std::unique_ptr<test::SshdFixture> sshd;
  std::shared_ptr<SshHandle> handle;
};

std::optional<SshdAndHandle> connect(benchmark::State& state, HostBenchLoop& loop) {
  auto sshd = startSshd(state);
  if (!sshd) return std::nullopt;
  SshSessionConnector connector(benchHostKeys(*sshd));
  auto handle = loop.run(connector.connect(sshd->hostConfig(), sshd->privateKey()));
  return SshdAndHandle{std::move(sshd), std::move(handle)};
}

void closeHandle(HostBenchLoop& loop, const std::shared_ptr<SshHandle>& handle) {
  handle->close();
  loop.waitFor(handle->done());
}

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double medianOf(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Milliseconds of each iteration, for the measured path and its anchor.
struct PairedTimes {
  std::vector<double> measured;
  std::vector<double> anchor;

  void add(benchmark::State& state, double measuredMs, double anchorMs) {
    measured.push_back(measuredMs);
    anchor.push_back(anchorMs);
    state.SetIterationTime(measuredMs / 1000);
  }
  void report(benchmark::State& state) const {
    const double m = medianOf(measured);
    const double a = medianOf(anchor);
    state.counters["median_ms"] = m;
    state.counters["anchor_median_ms"] = a;
    state.counters["ratio"] = a > 0 ? m / a : 0;
  }
};

// Fixtures are written by Python's standard library on this computer, the
// same files the host then reads through the loopback.
bool runPython(const std::string& program, const fs::path& file) {
  const std::string command = "python3 -c " + shellQuote(program) + " " + shellQuote(file.string());
  return std::system(command.c_str()) == 0;
}

// The preview of a summarised file and one anchor command, alternating
// which goes first so neither always meets a warm cache.
void measureSummary(benchmark::State& state, HostBenchLoop& loop, const SshdAndHandle& host, const std::string& name,
                    const std::string& heading, const std::string& anchorCommand) {
  const std::string path = (host.sshd->home() / name).string();
  PairedTimes times;
  bool previewFirst = true;
  for (auto _ : state) {
    double previewMs = 0;
    double anchorMs = 0;
    for (int leg = 0; leg < 2; ++leg) {
      const auto start = Clock::now();
      if ((leg == 0) == previewFirst) {
        const FilePreview preview = loop.run(ProjectFileService::readFilePreview(host.handle, name, path));
        previewMs = msSince(start);
        if (preview.kind != FilePreviewKind::text || !preview.text || !preview.text->starts_with(heading)) {
          state.SkipWithError("the preview is not the summary");
        }
      } else {
        const std::string out = loop.run(host.handle->run(anchorCommand));
        anchorMs = msSince(start);
        if (out.empty()) state.SkipWithError("the anchor printed nothing");
      }
    }
    previewFirst = !previewFirst;
    times.add(state, previewMs, anchorMs);
  }
  times.report(state);
}

constexpr const char* kZipProgram = R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(5000):
        z.writestr("src/module%02d/file%04d.txt" % (i % 50, i), "member %d\n" % i)
)PY";

void BM_FilePreviewZip5000Members(benchmark::State& state) {
  HostBenchLoop loop;
  auto host = connect(state, loop);
  if (!host) return;
  const fs::path file = host->sshd->home() / "members.zip";
  if (!runPython(kZipProgram, file)) {
    state.SkipWithError("python3 could not write the zip");
    return;
  }
  measureSummary(state, loop, *host, "members.zip", "Archive contents (first 240 lines)\n\nArchive:  ",
                 "unzip -l " + shellQuote(file.string()));
  closeHandle(loop, host->handle);
}
BENCHMARK(BM_FilePreviewZip5000Members)->Unit(benchmark::kMillisecond)->Iterations(30)->UseManualTime();

constexpr const char* kSqliteProgram = R"PY(
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
for i in range(200):
    db.execute("create table t%03d (id integer primary key, name text not null, amount real, note text)" % i)
    db.execute("insert into t%03d (name, amount, note) values (?, ?, ?)" % i, ("row", i * 1.5, "n"))
db.commit()
db.close()
)PY";

void BM_FilePreviewSqlite200Tables(benchmark::State& state) {
  HostBenchLoop loop;
  auto host = connect(state, loop);
  if (!host) return;
  const fs::path file = host->sshd->home() / "tables.sqlite";
  if (!runPython(kSqliteProgram, file)) {
    state.SkipWithError("python3 could not write the database");
    return;
  }
  const std::string quoted = shellQuote(file.string());
  const std::string anchor = "sqlite3 -readonly " + quoted +
                             " \"select type || ': ' || name from sqlite_master where type in "
                             "('table', 'view', 'index', 'trigger') order by type, name limit 200;\"; "
                             "sqlite3 -readonly " +
                             quoted + " .schema | head -n 220";
  measureSummary(state, loop, *host, "tables.sqlite", "SQLite database preview\n\nObjects\n\n", anchor);
  closeHandle(loop, host->handle);
}
BENCHMARK(BM_FilePreviewSqlite200Tables)->Unit(benchmark::kMillisecond)->Iterations(30)->UseManualTime();

constexpr std::size_t kMarkdownBytes = 1000000;

// Sections of a heading, a paragraph with marks and a link, and two tasks
// (the first open, the second done), padded to exactly kMarkdownBytes.
std::string plannedNotes(int& sections) {
  std::string text = "# Release notes\n\n";
  sections = 0;
  for (;;) {
    const std::string n = std::to_string(sections);
    const std::string section = "## Section " + n + "\n\nThe worker **" + n +
                                "** finished its batch; see [the log](logs/batch-" + n +
                                ".txt) for `details`.\n\n- [ ] check batch " + n + "\n- [x] file batch " + n +
                                "\n\n";
    if (text.size() + section.size() + 64 > kMarkdownBytes) break;
    text += section;
    ++sections;
  }
  text += std::string(kMarkdownBytes - text.size() - 1, 'z');
  text += '\n';
  return text;
}

// A task ticked over the real gateway, then the file read again as the
// preview reloads it; the anchor writes the untouched bytes back through
// the same gateway (so the next tick starts from them) and reads the
// preview. Ticks must come first: the anchor's write undoes them.
void BM_FilePreviewMarkdownTaskToggle1MB(benchmark::State& state) {
  HostBenchLoop loop;
  auto host = connect(state, loop);
  if (!host) return;
  int sections = 0;
  const std::string original = plannedNotes(sections);
  const std::string name = "notes.md";
  const std::string path = (host->sshd->home() / name).string();
  std::ofstream(path, std::ios::binary) << original;

  auto gateway = std::make_shared<EditorFileGateway>(
      [handle = host->handle](std::string, bool) -> Task<std::shared_ptr<SshHandle>> { co_return handle; });
  std::shared_ptr<const ProgressivePreview> value;
  bool reloadAsked = false;
  bool failed = false;
  MarkdownPreviewEditHost editHost;
  editHost.current = [&value] { return value; };
  editHost.save = [gateway, path](Bytes bytes, std::string expected) -> Task<MarkdownSaveResult> {
    co_return co_await markdownSaveResultOf(gateway->writeBytes(std::move(bytes), std::move(expected), "h", path),
                                            path);
  };
  editHost.reload = [&reloadAsked] { reloadAsked = true; };
  editHost.notice = [&failed](MarkdownEditNotice) { failed = true; };
  editHost.confirmDelete = [](MarkdownDeleteKind, std::string) { return Future<bool>::fromValue(false); };
  auto edits = std::make_shared<MarkdownPreviewEdits>(std::move(editHost));

  auto load = [&] {
    value = std::make_shared<ProgressivePreview>(
        ProgressivePreview::initial(name, loop.run(ProjectFileService::readFilePreview(host->handle, name, path))));
  };
  // The open task of the middle section.
  const int ordinal = 2 * (sections / 2);
  const std::string ticked = "- [x] check batch " + std::to_string(sections / 2) + "\n";
  auto tick = [&] {
    reloadAsked = false;
    auto written = edits->toggleTask(ordinal, true);
    loop.waitFor(written);
    if (!written.value() || !reloadAsked) return false;
    load();
    return true;
  };
  Bytes originalBytes(original.begin(), original.end());
  std::string tickedSha;
  auto writeBack = [&] {
    auto write = gateway->writeBytes(originalBytes, tickedSha, "h", path).start();
    loop.waitFor(write);
    write.value();
    return loop.run(ProjectFileService::readFilePreview(host->handle, name, path));
  };

  // One tick and write-back outside the figures: the gateway's first write
  // checks the link, and the ticked bytes give the anchor's expected hash.
  load();
  if (!value->complete || !tick()) {
    state.SkipWithError("the first tick was not written");
    return;
  }
  const std::string tickedText = value->preview.text.value_or("");
  tickedSha = loop.run(FileTransferService::computeSha256(Bytes(tickedText.begin(), tickedText.end())));
  value = std::make_shared<ProgressivePreview>(ProgressivePreview::initial(name, writeBack()));

  PairedTimes times;
  for (auto _ : state) {
    auto start = Clock::now();
    const bool written = tick();
    const double tickMs = msSince(start);
    if (!written || failed || !value->complete || value->preview.text->find(ticked) == std::string::npos) {
      state.SkipWithError("the tick did not reach the re-read preview");
      break;
    }
    start = Clock::now();
    FilePreview reread = writeBack();
    const double anchorMs = msSince(start);
    if (!reread.text || reread.text->size() != kMarkdownBytes || reread.truncated) {
      state.SkipWithError("the written-back file was not previewed whole");
      break;
    }
    value = std::make_shared<ProgressivePreview>(ProgressivePreview::initial(name, std::move(reread)));
    times.add(state, tickMs, anchorMs);
  }
  times.report(state);
  state.counters["file_bytes"] = static_cast<double>(kMarkdownBytes);
  closeHandle(loop, host->handle);
}
BENCHMARK(BM_FilePreviewMarkdownTaskToggle1MB)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

// The preview command without the summaries' function definitions: the
// text from the last shared function's end to the dispatch. Empty when the
// command no longer has that shape.
std::string commandWithoutSummaries(const std::string& command) {
  const std::size_t shared = command.find("emit_package_preview() {");
  const std::size_t cut = shared == std::string::npos ? shared : command.find("\n}\n", shared);
  const std::size_t dispatch = command.find("case $lower_p in\n  *.doc|*.dot)");
  if (cut == std::string::npos || dispatch == std::string::npos || dispatch < cut) return {};
  return command.substr(0, cut + 3) + command.substr(dispatch);
}

// Each iteration runs the three in turn, rotating which goes first.
void BM_FilePreview2MiBLogScriptText(benchmark::State& state) {
  HostBenchLoop loop;
  auto host = connect(state, loop);
  if (!host) return;
  std::string log;
  while (log.size() < (std::size_t{2} << 20)) log += "12:00:01 worker " + std::to_string(log.size()) + " finished\n";
  std::ofstream(host->sshd->home() / "build.log", std::ios::binary) << log;
  const std::string path = (host->sshd->home() / "build.log").string();
  const std::string lean = commandWithoutSummaries(readFilePreviewCommand(65536, path, 65536));
  if (lean.empty()) {
    state.SkipWithError("the preview command has no summaries to cut");
    return;
  }
  const std::string head = "head -c 65536 " + shellQuote(path) + " | openssl base64 -A";
  std::vector<double> full;
  std::vector<double> cut;
  std::vector<double> bare;
  int first = 0;
  for (auto _ : state) {
    for (int leg = 0; leg < 3; ++leg) {
      const int which = (first + leg) % 3;
      const auto start = Clock::now();
      if (which == 0) {
        const FilePreview preview =
            loop.run(ProjectFileService::readFilePreview(host->handle, "build.log", path, 65536, 65536));
        full.push_back(msSince(start));
        state.SetIterationTime(full.back() / 1000);
        if (!preview.textBytes || preview.textBytes->size() != 65536) state.SkipWithError("not the log's head");
      } else if (which == 1) {
        const std::string output = loop.run(host->handle->run(lean));
        const FilePreview preview = buildFilePreview("build.log", parseFilePreview(output, path));
        cut.push_back(msSince(start));
        if (!preview.textBytes || preview.textBytes->size() != 65536) state.SkipWithError("the cut command failed");
      } else {
        if (loop.run(host->handle->run(head)).size() < 65536) state.SkipWithError("head came short");
        bare.push_back(msSince(start));
      }
    }
    first = (first + 1) % 3;
  }
  const double m = medianOf(full);
  const double c = medianOf(cut);
  const double a = medianOf(bare);
  state.counters["median_ms"] = m;
  state.counters["no_summaries_median_ms"] = c;
  state.counters["anchor_median_ms"] = a;
  state.counters["ratio"] = a > 0 ? m / a : 0;
  state.counters["no_summaries_ratio"] = a > 0 ? c / a : 0;
  state.counters["command_bytes"] = static_cast<double>(readFilePreviewCommand(65536, path, 65536).size());
  state.counters["no_summaries_bytes"] = static_cast<double>(lean.size());
  closeHandle(loop, host->handle);
}
BENCHMARK(BM_FilePreview2MiBLogScriptText)->Unit(benchmark::kMillisecond)->Iterations(30)->UseManualTime();

}  // namespace
}  // namespace vessa
