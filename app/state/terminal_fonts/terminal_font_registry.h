#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/future.h"
#include "core/async/task.h"
#include "core/async/worker_pool.h"
#include "database/app_database.h"
#include "state/terminal_fonts/terminal_font_engine.h"

namespace vessa {

// Registers the imported font families, and the symbols font the
// application ships, with the font engine, so that terminals can name them.
// A family's faces reach fontconfig as private copies of their stored
// bytes (private_font_files.h). Main loop only; the application holds one
// (terminalFontRegistryProvider).
class TerminalFontRegistry : public std::enable_shared_from_this<TerminalFontRegistry> {
 public:
  static constexpr std::string_view kNerdSymbolsFamily = "Symbols Nerd Font Mono";

  // `dataFolder` holds the copies; `symbolsFont` is the shipped symbols
  // font file.
  TerminalFontRegistry(std::filesystem::path dataFolder, std::filesystem::path symbolsFont,
                       std::shared_ptr<TerminalFontEngine> engine);

  // The families registered so far; it only grows.
  const std::set<std::string>& loadedFamilies() const { return loadedFamilies_; }

  // Registers every stored family once. A failed load is forgotten, so the
  // next call starts afresh.
  Future<void> ensureLoaded(std::shared_ptr<AppDatabase> database);
  // Registers the symbols font once; a failure is logged, never retried,
  // and completes the load all the same.
  Future<void> ensureNerdSymbolsLoaded();
  // Registers `faces` as the family. Without force, a family already
  // registered is left alone and one being registered gives that pending
  // registration; with force, it registers again once the pending one has
  // ended, so faces added since become usable.
  Future<void> loadFamily(std::string family, std::vector<TerminalFontFace> faces, bool force);

 private:
  static Task<void> registerFamily(std::shared_ptr<TerminalFontRegistry> self, std::string family,
                                   std::vector<Blob> faces, Future<void> after);
  static Task<void> loadAll(std::shared_ptr<TerminalFontRegistry> self, std::shared_ptr<AppDatabase> database);
  static Task<void> loadNerdSymbols(std::shared_ptr<TerminalFontRegistry> self);
  static Task<void> pruneCopies(std::shared_ptr<TerminalFontRegistry> self);
  // Hands the files the engine has not seen yet to it, then refreshes it.
  void addFiles(const std::vector<std::filesystem::path>& files);

  std::filesystem::path dataFolder_;
  std::filesystem::path symbolsFont_;
  std::shared_ptr<TerminalFontEngine> engine_;
  std::set<std::string> loadedFamilies_;
  std::map<std::string, Future<void>, std::less<>> pending_;
  Future<void> allLoad_;      // invalid while none is pending or finished
  Future<void> symbolsLoad_;  // the same
  std::set<std::filesystem::path> addedFiles_;
  // Names of the copies written or found intact in this run, and how many
  // writes are under way: a prune only runs while none is.
  std::set<std::string> copyNames_;
  int writesInFlight_ = 0;
  // One thread, so a prune never overlaps a write queued before or after it.
  SerialWorker copies_;
};

}  // namespace vessa
