/*
 * Serves reads from an in-memory JSON object and carries changes to the file on a worker. The
 * public methods forward to the static coroutines of State, which load the file on first use, look
 * up or change the map, and for a change wait in save until the writer has stored it. The writer
 * gives the worker its own copy of the map, and writePreferences puts that copy in place through a
 * temporary file. Reads end in valueAs, which checks the stored type; sets begin with
 * requireStorable, so a refused value touches neither map nor file.
 */
#include "data/preferences/preference_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "core/io/file_io.h"
#include "core/base/errors.h"
#include "core/base/log.h"
#include "core/async/worker_pool.h"
#include "platform/path_provider.h"

namespace vessa {
namespace {

using Json = nlohmann::ordered_json;

// What the worker found in the file. No values and no failure: no file yet.
struct LoadOutcome {
  std::optional<Json> values;
  std::string failure;
};

std::string systemMessage(int error) { return std::generic_category().message(error); }

// Reports failures as text instead of throwing, so load can log them and carry on with an empty
// map. A file of zero bytes is a failure too, since the parser rejects empty input; only a file
// that does not exist counts as a new store.
LoadOutcome readPreferences(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    return {std::nullopt, "cannot open " + file.string() + ": " + systemMessage(errno)};
  }
  std::string text;
  char buffer[16384];
  while (true) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close may change errno.
      int error = errno;
      ::close(fd);
      return {std::nullopt, "cannot read " + file.string() + ": " + systemMessage(error)};
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  try {
    auto values = Json::parse(text);
    if (!values.is_object()) return {std::nullopt, file.string() + " does not hold a JSON object"};
    return {std::move(values), {}};
  } catch (const Json::exception& error) {
    return {std::nullopt, file.string() + " is not valid JSON: " + error.what()};
  }
}

[[noreturn]] void failSave(const std::string& what, const std::filesystem::path& file, int error) {
  throw PlatformError("preferences_save_failed", what + ": " + systemMessage(error), file.string());
}

void writeAll(int fd, const std::string& text, const std::filesystem::path& file) {
  if (!writeAllToFd(fd, text)) failSave("cannot write " + file.string(), file, errno);
}

// Replaces the file whole: a reader, or the next start after a crash, sees
// the old content or the new, never part of it.
void writePreferences(const std::filesystem::path& file, const Json& values, bool moveDamagedAside) {
  auto directory = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  createPrivateDirectories(directory);
  std::string text = values.dump(2) + "\n";
  // In the target's own directory, so the final rename stays within one file system. For
  // "prefs.json" the pattern is ".prefs.json.XXXXXX"; mkostemp fills in the X's in place, and
  // temporary holds the real name from then on.
  std::string temporary = (directory / ("." + file.filename().string() + ".XXXXXX")).string();
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) failSave("cannot create a file in " + directory.string(), file, errno);
  try {
    if (::fchmod(fd, 0600) != 0) failSave("cannot restrict " + temporary, file, errno);
    writeAll(fd, text, temporary);
    // The content must reach storage before the rename, or a crash could leave the final name on
    // an incomplete file.
    if (::fsync(fd) != 0) failSave("cannot flush " + temporary, file, errno);
    int closed = ::close(fd);
    // Cleared before the result is checked, so the handler below does not close the number again;
    // another thread may have been given it by then.
    fd = -1;
    if (closed != 0) failSave("cannot close " + temporary, file, errno);
    // Done only once the new content is complete, so a failed write leaves the unreadable file
    // where it was. ENOENT means there is nothing left to keep.
    if (moveDamagedAside) {
      auto kept = file.string() + ".corrupt";
      if (::rename(file.c_str(), kept.c_str()) != 0 && errno != ENOENT) {
        failSave("cannot keep the unreadable file as " + kept, file, errno);
      }
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) failSave("cannot replace " + file.string(), file, errno);
  } catch (...) {
    if (fd >= 0) ::close(fd);
    ::unlink(temporary.c_str());
    throw;
  }
  // Makes the rename itself durable; the content already is.
  syncDirectory(directory);
}

// Answers a value only when the stored JSON type matches T. Anything else falls through to
// nullopt, so a bool never reads as an int, nor an int as a double.
template <class T>
std::optional<T> valueAs(const Json& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    if (value.is_string()) return value.get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (value.is_boolean()) return value.get<bool>();
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    // The parser reads non-negative numbers as unsigned.
    if (value.is_number_unsigned()) {
      auto number = value.get<std::uint64_t>();
      // 9223372036854775807 still fits and is returned; 9223372036854775808 does not, and reads as
      // nullopt instead of wrapping to a negative number.
      if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return static_cast<std::int64_t>(number);
      }
    } else if (value.is_number_integer()) {
      return value.get<std::int64_t>();
    }
  } else if constexpr (std::is_same_v<T, double>) {
    if (value.is_number_float()) return value.get<double>();
  } else {
    static_assert(std::is_same_v<T, std::vector<std::string>>);
    if (!value.is_array()) return std::nullopt;
    std::vector<std::string> list;
    list.reserve(value.size());
    for (const auto& item : value) {
      // One item of another type rejects the whole list, so a caller never gets a shortened one.
      if (!item.is_string()) return std::nullopt;
      list.push_back(item.get<std::string>());
    }
    return list;
  }
  return std::nullopt;
}

// The file must stay loadable, so a value JSON cannot carry is refused when
// it is set rather than found when it is written.
void requireStorable(const std::string& key, const Json& value) {
  // JSON has no NaN or infinity; the file would hold null instead.
  if (value.is_number_float() && !std::isfinite(value.get<double>())) {
    throw ArgumentError("preference " + key + " must be a finite number");
  }
  // dump throws on text that is not UTF-8, so dumping key and value and dropping the result tests
  // both. A lone 0xFF byte in either ends in the ArgumentError.
  try {
    (void)Json(key).dump();
    (void)value.dump();
  } catch (const Json::exception&) {
    throw ArgumentError("preference " + key + " is not valid UTF-8 text");
  }
}

}  // namespace

// Held by shared_ptr and passed by value into every coroutine, so running tasks keep it alive
// after the store object is gone. The worker's jobs receive copies of the path and the map and
// never touch these members, which is why no lock is needed.
struct JsonFilePreferenceStore::State {
  std::filesystem::path file;
  // Starts as an object, not null, so lookups and keys work on an empty store. The ordered type
  // keeps insertion order: a key set again stays in place, one removed and set again goes to the
  // end.
  Json values = Json::object();
  bool loaded = false;
  std::optional<Future<void>> loading;
  // The file could not be read: kept until a change, then moved aside.
  bool fileDamaged = false;
  bool writerRunning = false;
  // Completes when the changes made since the last write was taken are stored.
  std::optional<Completer<void>> pendingWrite;
  // Last, so it is joined before the rest goes.
  SerialWorker worker;

  explicit State(std::filesystem::path path) : file(std::move(path)) {}

  static Task<void> ensureLoaded(std::shared_ptr<State> self) {
    if (self->loaded) co_return;
    // The first caller starts the load, and those arriving before it ends await the same future,
    // so the file is read once.
    if (!self->loading) self->loading = load(self).start();
    co_await *self->loading;
  }

  static Task<void> load(std::shared_ptr<State> self) {
    auto read = [file = self->file] { return readPreferences(file); };
    auto outcome = co_await self->worker.run(std::move(read));
    if (!outcome.failure.empty()) {
      logFailure("preferences", "load failed", outcome.failure);
      self->fileDamaged = true;
    } else if (outcome.values) {
      // Changes cannot have happened yet: they all wait for the load.
      self->values = std::move(*outcome.values);
    }
    // Set after a failure as well: the store then works from the empty map and does not try the
    // file again.
    self->loaded = true;
  }

  template <class T>
  static Task<std::optional<T>> get(std::shared_ptr<State> self, std::string key) {
    if (!self->loaded) co_await ensureLoaded(self);
    // Nothing suspends between the lookup and the use of the iterator; a change made in between
    // could invalidate it.
    auto found = self->values.find(key);
    if (found == self->values.end()) co_return std::nullopt;
    co_return valueAs<T>(*found);
  }

  static Task<void> set(std::shared_ptr<State> self, std::string key, Json value) {
    requireStorable(key, value);
    if (!self->loaded) co_await ensureLoaded(self);
    // Changed before the write, so reads see it at once. A failed save does not undo it, and the
    // next write carries it.
    self->values[key] = std::move(value);
    co_await save(self);
  }

  static Task<void> remove(std::shared_ptr<State> self, std::string key) {
    if (!self->loaded) co_await ensureLoaded(self);
    // A key that is not there causes no write, so an unreadable file is not moved aside for it
    // either.
    if (self->values.erase(key) == 0) co_return;
    co_await save(self);
  }

  static Task<std::vector<std::string>> keys(std::shared_ptr<State> self) {
    if (!self->loaded) co_await ensureLoaded(self);
    std::vector<std::string> names;
    names.reserve(self->values.size());
    for (const auto& item : self->values.items()) names.push_back(item.key());
    co_return names;
  }

  // Joins the batch that has not been taken yet, or opens one. If a is set, and b and c are set
  // while the write for a is running, b and c share one future and a single second write.
  static Task<void> save(std::shared_ptr<State> self) {
    if (!self->pendingWrite) self->pendingWrite.emplace();
    // Obtained before the writer is spawned, since the writer resets pendingWrite when it takes
    // the batch.
    auto stored = self->pendingWrite->future();
    if (!self->writerRunning) {
      self->writerRunning = true;
      spawn(writeWhilePending(self), "preferences writer");
    }
    co_await stored;
  }

  // One write at a time; changes made meanwhile share the next write, which
  // carries the whole map as it is then, so the last change always wins.
  static Task<void> writeWhilePending(std::shared_ptr<State> self) {
    while (self->pendingWrite) {
      Completer<void> batch = *self->pendingWrite;
      // Reset before the map is copied and the write awaited: a change made during the write is
      // not in that copy and must open a new batch.
      self->pendingWrite.reset();
      bool moveDamagedAside = self->fileDamaged;
      auto write = [file = self->file, values = self->values, moveDamagedAside] {
        writePreferences(file, values, moveDamagedAside);
      };
      std::exception_ptr failure;
      try {
        co_await self->worker.run(std::move(write));
      } catch (...) {
        // Only this batch fails; the loop goes on, and a later batch still gets its own attempt.
        failure = std::current_exception();
      }
      if (failure) {
        logFailure("preferences", "save failed", failure);
        batch.completeError(failure);
      } else {
        // Cleared only after a successful write, so after a failed one the next attempt moves the
        // file aside again.
        if (moveDamagedAside) self->fileDamaged = false;
        batch.complete();
      }
    }
    // Nothing suspends between the last check of pendingWrite and this line, so save cannot add a
    // batch that no writer would take.
    self->writerRunning = false;
  }
};

JsonFilePreferenceStore::JsonFilePreferenceStore(std::filesystem::path file)
    : state_(std::make_shared<State>(std::move(file))) {}

JsonFilePreferenceStore::~JsonFilePreferenceStore() = default;

std::shared_ptr<JsonFilePreferenceStore> JsonFilePreferenceStore::shared(const std::filesystem::path& file) {
  static std::map<std::filesystem::path, std::weak_ptr<JsonFilePreferenceStore>> stores;
  // Makes different spellings meet in one entry: "data/./prefs.json" and "data/prefs.json" share a
  // store.
  auto key = file.lexically_normal();
  if (auto existing = stores[key].lock()) return existing;
  // The map holds weak pointers, so it does not keep a store alive. This also drops the empty
  // entry that the lookup above has just inserted for key.
  std::erase_if(stores, [](const auto& entry) { return entry.second.expired(); });
  auto store = std::make_shared<JsonFilePreferenceStore>(key);
  stores[key] = store;
  return store;
}

Task<std::optional<std::string>> JsonFilePreferenceStore::getString(std::string key) {
  return State::get<std::string>(state_, std::move(key));
}

Task<std::optional<bool>> JsonFilePreferenceStore::getBool(std::string key) {
  return State::get<bool>(state_, std::move(key));
}

Task<std::optional<std::int64_t>> JsonFilePreferenceStore::getInt(std::string key) {
  return State::get<std::int64_t>(state_, std::move(key));
}

Task<std::optional<double>> JsonFilePreferenceStore::getDouble(std::string key) {
  return State::get<double>(state_, std::move(key));
}

Task<std::optional<std::vector<std::string>>> JsonFilePreferenceStore::getStringList(std::string key) {
  return State::get<std::vector<std::string>>(state_, std::move(key));
}

Task<void> JsonFilePreferenceStore::setString(std::string key, std::string value) {
  return State::set(state_, std::move(key), Json(std::move(value)));
}

Task<void> JsonFilePreferenceStore::setBool(std::string key, bool value) {
  return State::set(state_, std::move(key), Json(value));
}

Task<void> JsonFilePreferenceStore::setInt(std::string key, std::int64_t value) {
  return State::set(state_, std::move(key), Json(value));
}

Task<void> JsonFilePreferenceStore::setDouble(std::string key, double value) {
  // Stays a floating-point number even when whole: 3.0 is written as "3.0", not "3", so getDouble
  // still accepts it after a restart.
  return State::set(state_, std::move(key), Json(value));
}

Task<void> JsonFilePreferenceStore::setStringList(std::string key, std::vector<std::string> value) {
  return State::set(state_, std::move(key), Json(std::move(value)));
}

Task<void> JsonFilePreferenceStore::remove(std::string key) { return State::remove(state_, std::move(key)); }

Task<std::vector<std::string>> JsonFilePreferenceStore::keys() { return State::keys(state_); }

}  // namespace vessa
