/*
 * Turns stored font bytes into files on disk and feeds those to the engine, keeping track of what
 * is pending, loaded and already added. ensureLoaded groups the stored faces by family and sends
 * each group through loadFamily, whose registerFamily task writes the copies on the serial worker
 * and then calls addFiles. Once all families have succeeded, leftover copies are pruned. Tasks
 * hold a shared pointer to the registry while they run, whereas completion callbacks hold a weak
 * one.
 */
#include "state/terminal_fonts/terminal_font_registry.h"

#include <utility>

#include "core/base/errors.h"
#include "core/base/log.h"
#include "state/terminal_fonts/private_font_files.h"

namespace vessa {

TerminalFontRegistry::TerminalFontRegistry(std::filesystem::path dataFolder, std::filesystem::path symbolsFont,
                                           std::shared_ptr<TerminalFontEngine> engine)
    : dataFolder_(std::move(dataFolder)), symbolsFont_(std::move(symbolsFont)), engine_(std::move(engine)) {}

Future<void> TerminalFontRegistry::loadFamily(std::string family, std::vector<TerminalFontFace> faces, bool force) {
  const auto pending = pending_.find(family);
  if (!force) {
    if (loadedFamilies_.contains(family)) return Future<void>::fromValue();
    if (pending != pending_.end()) return pending->second;
  }
  // Left invalid when nothing is pending, which registerFamily takes as leave to start at once.
  Future<void> after = pending != pending_.end() ? pending->second : Future<void>();
  std::vector<Blob> bytes;
  bytes.reserve(faces.size());
  for (auto& face : faces) bytes.push_back(std::move(face.bytes));
  Future<void> registration = registerFamily(shared_from_this(), family, std::move(bytes), std::move(after)).start();
  pending_.insert_or_assign(family, registration);
  registration.onCompleteWith([weak = weak_from_this(), family](const Future<void>& done) {
    const auto self = weak.lock();
    if (!self) return;
    const auto entry = self->pending_.find(family);
    // A forced load may have replaced the entry: if B was queued behind A, the end of A must leave
    // B's entry in place.
    if (entry != self->pending_.end() && entry->second == done) self->pending_.erase(entry);
  });
  return registration;
}

Task<void> TerminalFontRegistry::registerFamily(std::shared_ptr<TerminalFontRegistry> self, std::string family,
                                                std::vector<Blob> faces, Future<void> after) {
  // Waits for the earlier registration to end, even in failure, so its error does not stop this
  // one.
  if (after.valid()) co_await after.settled();
  auto write = [dataFolder = self->dataFolder_, faces = std::move(faces)] {
    std::vector<std::filesystem::path> files;
    for (const auto& bytes : faces) files.push_back(writePrivateFontFile(dataFolder, bytes));
    return files;
  };
  ++self->writesInFlight_;
  std::vector<std::filesystem::path> files;
  // The exception is held until the counter has been lowered; otherwise one failed write would
  // keep pruneCopies from ever running.
  std::exception_ptr failure;
  try {
    files = co_await self->copies_.run(std::move(write));
  } catch (...) {
    failure = std::current_exception();
  }
  --self->writesInFlight_;
  if (failure) std::rethrow_exception(failure);
  // Recorded before the engine sees the files, so a prune keeps these copies even if the engine
  // refuses one.
  for (const auto& file : files) self->copyNames_.insert(file.filename().string());
  self->addFiles(files);
  // Reached only when every file was added, so a failed family is not taken for loaded and can be
  // tried again.
  self->loadedFamilies_.insert(std::move(family));
}

void TerminalFontRegistry::addFiles(const std::vector<std::filesystem::path>& files) {
  bool added = false;
  std::exception_ptr failure;
  for (const auto& file : files) {
    // If a forced load brings three paths and two were added before, only the third goes to the
    // engine.
    if (addedFiles_.contains(file)) continue;
    try {
      engine_->addFontFile(file);
    } catch (...) {
      failure = std::current_exception();
      // Files after the failed one are not tried. They are not in addedFiles_ either, so a later
      // call takes them up again.
      break;
    }
    addedFiles_.insert(file);
    added = true;
  }
  // What was added before a failure is usable all the same.
  if (added) engine_->refresh();
  if (failure) std::rethrow_exception(failure);
}

Future<void> TerminalFontRegistry::ensureLoaded(std::shared_ptr<AppDatabase> database) {
  if (allLoad_.valid()) return allLoad_;
  Future<void> load = loadAll(shared_from_this(), std::move(database)).start();
  allLoad_ = load;
  load.onCompleteWith([weak = weak_from_this()](const Future<void>& done) {
    const auto self = weak.lock();
    // A successful load stays in allLoad_ and answers later calls. The comparison keeps an old
    // failure from clearing a newer load.
    if (self && done.hasError() && self->allLoad_ == done) self->allLoad_ = Future<void>();
  });
  return load;
}

Task<void> TerminalFontRegistry::loadAll(std::shared_ptr<TerminalFontRegistry> self,
                                         std::shared_ptr<AppDatabase> database) {
  auto faces = co_await database->loadTerminalFontFaces();
  std::vector<std::string> families;
  std::map<std::string, std::vector<TerminalFontFace>> facesOf;
  for (auto& face : faces) {
    auto& group = facesOf[face.family];
    // An empty group means the family is met for the first time; the vector keeps the order of the
    // stored faces, which the map would sort by name.
    if (group.empty()) families.push_back(face.family);
    group.push_back(std::move(face));
  }
  std::vector<Future<void>> registrations;
  for (const auto& family : families) {
    registrations.push_back(self->loadFamily(family, std::move(facesOf[family]), false));
  }
  std::exception_ptr failure;
  // Every registration is waited for before the first error is thrown, so one bad family does not
  // cut the others short. The error also skips the prune, as the failed family's copies may be
  // missing from copyNames_.
  for (const auto& registration : registrations) {
    co_await registration.settled();
    if (!failure && registration.hasError()) failure = registration.error();
  }
  if (failure) std::rethrow_exception(failure);
  co_await pruneCopies(self);
}

// Copies of faces replaced or removed in earlier runs would otherwise stay
// on disk for good.
Task<void> TerminalFontRegistry::pruneCopies(std::shared_ptr<TerminalFontRegistry> self) {
  // A write under way has not put its names into copyNames_ yet, so a prune now could delete its
  // files.
  if (self->writesInFlight_ > 0) co_return;
  // The worker gets its own copy of the names, since the main loop may add to the set meanwhile.
  auto prune = [dataFolder = self->dataFolder_, keep = self->copyNames_] { prunePrivateFontFiles(dataFolder, keep); };
  co_await self->copies_.run(std::move(prune));
}

Future<void> TerminalFontRegistry::ensureNerdSymbolsLoaded() {
  if (!symbolsLoad_.valid()) symbolsLoad_ = loadNerdSymbols(shared_from_this()).start();
  return symbolsLoad_;
}

Task<void> TerminalFontRegistry::loadNerdSymbols(std::shared_ptr<TerminalFontRegistry> self) {
  try {
    // The disk is touched on a worker thread. With the error code, a path that cannot be examined
    // counts as not a regular file instead of throwing a filesystem error.
    auto check = [file = self->symbolsFont_] {
      std::error_code error;
      if (!std::filesystem::is_regular_file(file, error)) throw FormatError("font file not found: " + file.string());
    };
    co_await WorkerPool::shared().run(std::move(check));
    self->addFiles({self->symbolsFont_});
    self->loadedFamilies_.insert(std::string(kNerdSymbolsFamily));
  } catch (...) {
    logLine("Failed to load Nerd Font symbols: " + describeError(std::current_exception()));
  }
}

}  // namespace vessa
