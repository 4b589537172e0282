#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/task.h"

namespace vessa {

// The small key-value store for boot snapshots and flags. Main loop only; no
// call blocks the loop, but a read may wait on slow storage, so callers bound
// reads with withTimeout and fall back to a default. Reading a key that holds
// another type (an int read as a double too) yields nullopt, as does a key
// that is not there.
class PreferenceStore {
 public:
  virtual ~PreferenceStore() = default;

  virtual Task<std::optional<std::string>> getString(std::string key) = 0;
  virtual Task<std::optional<bool>> getBool(std::string key) = 0;
  virtual Task<std::optional<std::int64_t>> getInt(std::string key) = 0;
  virtual Task<std::optional<double>> getDouble(std::string key) = 0;
  virtual Task<std::optional<std::vector<std::string>>> getStringList(std::string key) = 0;

  // A set or remove is visible to reads at once; the task completes when it
  // is stored, and fails when storing it failed.
  virtual Task<void> setString(std::string key, std::string value) = 0;
  virtual Task<void> setBool(std::string key, bool value) = 0;
  virtual Task<void> setInt(std::string key, std::int64_t value) = 0;
  virtual Task<void> setDouble(std::string key, double value) = 0;
  virtual Task<void> setStringList(std::string key, std::vector<std::string> value) = 0;
  virtual Task<void> remove(std::string key) = 0;

  // In the order the keys were first set.
  virtual Task<std::vector<std::string>> keys() = 0;
};

// Keeps everything in one JSON object in one file. The file is read once, on
// first use; a missing file is an empty store. A file that cannot be read or
// parsed is logged, treated as empty and left alone until the next change,
// which first moves it aside to "<file>.corrupt". Each change rewrites the
// whole file (private temporary file, fsync, rename), so a crash leaves the
// old or the new content, never a mix; rapid changes share one write.
class JsonFilePreferenceStore final : public PreferenceStore {
 public:
  explicit JsonFilePreferenceStore(std::filesystem::path file);
  // The process's one store of `file`: start-up reads the boot snapshots
  // before the provider container exists, and two stores of one file would
  // each keep their own copy and overwrite the other's changes. Main thread.
  static std::shared_ptr<JsonFilePreferenceStore> shared(const std::filesystem::path& file);
  // Writes still queued go on to completion on the store's worker.
  ~JsonFilePreferenceStore() override;
  JsonFilePreferenceStore(const JsonFilePreferenceStore&) = delete;
  JsonFilePreferenceStore& operator=(const JsonFilePreferenceStore&) = delete;

  Task<std::optional<std::string>> getString(std::string key) override;
  Task<std::optional<bool>> getBool(std::string key) override;
  Task<std::optional<std::int64_t>> getInt(std::string key) override;
  Task<std::optional<double>> getDouble(std::string key) override;
  Task<std::optional<std::vector<std::string>>> getStringList(std::string key) override;

  Task<void> setString(std::string key, std::string value) override;
  Task<void> setBool(std::string key, bool value) override;
  Task<void> setInt(std::string key, std::int64_t value) override;
  Task<void> setDouble(std::string key, double value) override;
  Task<void> setStringList(std::string key, std::vector<std::string> value) override;
  Task<void> remove(std::string key) override;

  Task<std::vector<std::string>> keys() override;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace vessa
