/*
 * Keeps each secret in a private JSON file of its own until the keyring is known to hold it.
 * Reads, writes, deletes and the check for stored secrets each run as a job on one shared worker,
 * and the job builds a SecretDirectory that holds the open directory and an exclusive lock until
 * the job ends. Writes and deletes put the new state in the key's file first, then promote copies
 * it to the keyring, reads it back, and empties the file if a value matched. Reads trust the file
 * first and ask the keyring only when no file names the key. Keyring failures during promotion are
 * noted and swallowed, while file failures are thrown.
 */
#include "data/keyring/secret_file_fallback.h"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "core/memory/gobject_ptr.h"
#include "core/text/json.h"
#include "core/base/log.h"
#include "core/async/worker_pool.h"
#include "platform/path_provider.h"

namespace vessa {
namespace {

namespace fs = std::filesystem;

constexpr char symlinkRefused[] = "Secret storage must not follow symlinks";
constexpr char directoryRefused[] = "Cannot create private secret directory";
constexpr char permissionsRefused[] = "Cannot secure secret storage permissions";
constexpr char invalidData[] = "Invalid secret fallback data";
constexpr char verificationFailed[] = "Secret fallback verification failed.";
constexpr char readFailed[] = "Cannot read secret fallback file";
constexpr char writeFailed[] = "Cannot write secret fallback file";
// A file with this text is not the same as no file: readSecure takes it as proof that the value
// was once moved into the keyring.
constexpr char emptyMap[] = "{}";

// Sole owner of a descriptor, with -1 for none. The destructor ignores the result of close, so
// writeAll, which needs that result, releases the descriptor and closes it itself.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    // The source is emptied before reset runs, so moving an object onto itself closes nothing and
    // puts the same number back.
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~FileDescriptor() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // The caller must close what this returns.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// What a file says about one key when it names it: the value, or null for a
// tombstone. A file that does not name the key gives no Entry at all.
struct Entry {
  std::optional<std::string> value;
  bool operator==(const Entry&) const = default;
};
using Record = std::optional<Entry>;

// In-process half of the serialisation: one operation at a time, in order.
SerialWorker& fallbackQueue() {
  // Built on first use and shared by all stores in the process, so stores over different base
  // directories also wait for each other.
  static SerialWorker worker;
  return worker;
}

// Uses the serialiser itself as the check: dump throws type_error on a string that is not valid
// UTF-8, so text that passes here can also go through encode.
bool isUtf8(const std::string& text) {
  try {
    (void)Json(text).dump();
    return true;
  } catch (const Json::type_error&) {
    return false;
  }
}

// For the key a, a value x gives {"a":"x"}, a tombstone gives {"a":null}, and no record gives {}.
// parseEntry reads these back to the same record.
std::string encode(const std::string& key, const Record& record) {
  if (!record) return emptyMap;
  Json map = Json::object();
  map[key] = record->value ? Json(*record->value) : Json(nullptr);
  return map.dump();
}

// Unparseable files are skipped by callers that only look.
std::optional<Json> parseQuietly(std::string_view text) {
  try {
    return parseJson(text);
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

// For the key a, {} gives no record, {"a":null} a tombstone, {"a":"x"} the value x, and {"a":5}
// throws. Other keys in the object are not looked at, so the shared legacy file can be read this
// way too.
Record parseEntry(std::string_view text, const std::string& key, const fs::path& path) {
  // The parser's own message would quote the file, which holds secrets.
  auto document = parseQuietly(text);
  if (!document || !document->is_object()) throw FormatError(std::string(invalidData) + ": " + path.string());
  auto found = document->find(key);
  if (found == document->end()) return std::nullopt;
  if (found->is_null()) return Entry{};
  if (found->is_string()) return Entry{found->get<std::string>()};
  throw FormatError(std::string(invalidData) + ": " + path.string());
}

// Opens a name relative to the directory's descriptor, so replacing the directory's path meanwhile
// changes nothing. O_NOFOLLOW turns a link into ELOOP, which gets its own message. The mode counts
// only when the flags contain O_CREAT.
FileDescriptor openIn(int directory, const std::string& name, int flags, const fs::path& path, std::string_view problem,
                      mode_t mode = 0) {
  int fd = -1;
  do {
    fd = ::openat(directory, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ELOOP) throw SecretStorageFileError(symlinkRefused, path);
    throw SecretStorageFileError(problem, path, errno);
  }
  return FileDescriptor(fd);
}

// Works on the open descriptor, so the file that is checked is the file that is changed. A mode of
// 0644 where 0600 is wanted leads to fchmod and a second fstat; the last check then catches a file
// system that accepts the change without applying it.
void tighten(int fd, mode_t wanted, const fs::path& path) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) throw SecretStorageFileError(permissionsRefused, path, errno);
  if ((info.st_mode & 0777) == wanted) return;
  if (::fchmod(fd, wanted) != 0 || ::fstat(fd, &info) != 0) {
    throw SecretStorageFileError(permissionsRefused, path, errno);
  }
  if ((info.st_mode & 0777) != wanted) throw SecretStorageFileError(permissionsRefused, path);
}

// Gives nothing on a read error but an empty string for an empty file. The empty string is not
// JSON, so parseEntry refuses it. A file of 5000 bytes typically arrives as 4096 and 904, and the
// read that returns 0 ends the loop.
std::optional<std::string> readAll(int fd) {
  std::string text;
  char buffer[4096];
  while (true) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0) return text;
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

// One write may take only part of the text. If 6 of 10 bytes are taken, the next call starts at
// offset 6 with the remaining 4.
void writeFully(int fd, const std::string& text, const fs::path& path) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      throw SecretStorageFileError(writeFailed, path, errno);
    }
    done += static_cast<std::size_t>(wrote);
  }
}

// The secrets directory, opened and locked for one operation. Every file is
// reached through the directory's descriptor without following links, so a
// link swapped in along the way is refused rather than written through.
class SecretDirectory {
 public:
  explicit SecretDirectory(const fs::path& base);

  SecureReadResult readSecure(const std::string& key, SecureKeyring& keyring);
  void writeSecure(const std::string& key, const std::string& value, SecureKeyring& keyring);
  void deleteSecure(const std::string& key, SecureKeyring& keyring);
  bool hasStoredSecrets() const;

 private:
  fs::path pathOf(const std::string& name) const { return path_ / name; }
  // False when nothing is there; a link is refused.
  bool exists(const std::string& name) const;
  void refuseLink(const std::string& name) const { (void)exists(name); }
  Record readMap(const std::string& name, const std::string& key) const;
  Record readRecord(const std::string& key, const std::string& name);
  void writeAll(const std::string& name, const std::string& text);
  void promote(const std::string& name, const Entry& entry, const std::string& key, SecureKeyring& keyring);
  std::optional<std::string> readQuietly(const std::string& name) const;

  // Needed to create and open the directory, and afterwards only for error messages; the files
  // themselves are reached through directory_.
  fs::path path_;
  FileDescriptor directory_;
  // Closing it releases the lock, on every way out.
  FileDescriptor lock_;
};

// The order matters: the directory is checked, opened and tightened before the lock file inside it
// is touched. A finished object therefore holds both the directory and the lock, which the other
// methods rely on. A throw partway closes whatever was opened.
SecretDirectory::SecretDirectory(const fs::path& base) : path_(base / LinuxSecretFallbackStore::directoryName) {
  createPrivateDirectories(base);
  struct stat info {};
  if (::lstat(path_.c_str(), &info) == 0) {
    if (S_ISLNK(info.st_mode)) throw SecretStorageFileError(symlinkRefused, path_);
  } else if (errno == ENOENT) {
    // Another process may create the directory between the lstat and this call. The failure counts
    // only if no real directory is there afterwards, and errno is saved first because lstat can
    // overwrite it.
    if (::mkdir(path_.c_str(), 0700) != 0) {
      int error = errno;
      if (::lstat(path_.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        throw SecretStorageFileError(directoryRefused, path_, error);
      }
    }
  } else {
    throw SecretStorageFileError(directoryRefused, path_, errno);
  }
  // The flags repeat the check at the moment of opening, so a link or plain file put there after
  // the lstat makes the open fail.
  int fd = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) throw SecretStorageFileError(symlinkRefused, path_);
    throw SecretStorageFileError(directoryRefused, path_, errno);
  }
  directory_.reset(fd);
  // mkdir's mode passes through the umask, and an older directory may be looser.
  tighten(directory_.get(), 0700, path_);

  const std::string lockName = LinuxSecretFallbackStore::lockFileName;
  refuseLink(lockName);
  // The file carries no data and is never deleted here. If it were, one process could hold a lock
  // on the removed file while another locks a new one of the same name, and both would go ahead.
  lock_ = openIn(directory_.get(), lockName, O_WRONLY | O_APPEND | O_CREAT, pathOf(lockName),
                 "Cannot open secret storage lock", 0600);
  tighten(lock_.get(), 0600, pathOf(lockName));
  // Waits without a time limit until the other holder closes its descriptor; a signal can end the
  // wait early, and then it starts again.
  while (::flock(lock_.get(), LOCK_EX) != 0) {
    if (errno != EINTR) throw SecretStorageFileError("Cannot lock secret storage", pathOf(lockName), errno);
  }
}

// An error other than ENOENT throws, so an entry that cannot be examined is not mistaken for an
// absent one. The link itself is examined and not its target, so a dangling link is refused too.
bool SecretDirectory::exists(const std::string& name) const {
  struct stat info {};
  if (::fstatat(directory_.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return false;
    throw SecretStorageFileError(readFailed, pathOf(name), errno);
  }
  if (S_ISLNK(info.st_mode)) throw SecretStorageFileError(symlinkRefused, pathOf(name));
  return true;
}

// A missing file and a file that does not name the key both give no record. Callers that need the
// difference ask exists.
Record SecretDirectory::readMap(const std::string& name, const std::string& key) const {
  if (!exists(name)) return std::nullopt;
  auto path = pathOf(name);
  // Non-blocking, so a FIFO put in its place cannot stall the queue.
  auto fd = openIn(directory_.get(), name, O_RDONLY | O_NONBLOCK, path, readFailed);
  struct stat info {};
  // The type is taken from the open descriptor, so it describes exactly what is read below even if
  // the name has been replaced.
  if (::fstat(fd.get(), &info) != 0) throw SecretStorageFileError(readFailed, path, errno);
  if (!S_ISREG(info.st_mode)) throw SecretStorageFileError("Secret fallback file is not a regular file", path);
  tighten(fd.get(), 0600, path);
  auto text = readAll(fd.get());
  if (!text) throw SecretStorageFileError(readFailed, path, errno);
  return parseEntry(*text, key, path);
}

// A key's own file settles the matter even when it holds {}. The legacy file is never rewritten
// here, so consulting it regardless would bring back secrets that have since been promoted or
// deleted.
Record SecretDirectory::readRecord(const std::string& key, const std::string& name) {
  if (exists(name)) return readMap(name, key);
  auto legacy = readMap(LinuxSecretFallbackStore::legacyFileName, key);
  // The copy gives the key its own file, which promote can later empty without touching the legacy
  // one. A legacy null is copied as a tombstone.
  if (legacy) writeAll(name, encode(key, legacy));
  return legacy;
}

// Replaces the whole file in one step: another process sees the old text or the new, never a part.
// The flush comes before the rename, so after a crash the name does not point at content that
// never reached the disk. A failure up to the rename removes the temporary file and leaves the old
// one in place.
void SecretDirectory::writeAll(const std::string& name, const std::string& text) {
  const std::string temporary = name + ".tmp";
  const auto path = pathOf(name);
  const auto temporaryPath = pathOf(temporary);
  refuseLink(name);
  // Left by a write that stopped before its rename; the lock says nobody is writing it now.
  if (exists(temporary) && ::unlinkat(directory_.get(), temporary.c_str(), 0) != 0 && errno != ENOENT) {
    throw SecretStorageFileError(writeFailed, temporaryPath, errno);
  }
  // O_EXCL insists on a new file, so a leftover must be gone by now or this fails.
  auto fd = openIn(directory_.get(), temporary, O_WRONLY | O_CREAT | O_EXCL, temporaryPath, writeFailed, 0600);
  try {
    tighten(fd.get(), 0600, temporaryPath);
    writeFully(fd.get(), text, temporaryPath);
    if (::fsync(fd.get()) != 0) throw SecretStorageFileError(writeFailed, temporaryPath, errno);
    // Released before closing, so the destructor does not close the same number again if close
    // reports an error and this throws.
    if (::close(fd.release()) != 0) throw SecretStorageFileError(writeFailed, temporaryPath, errno);
    if (::renameat(directory_.get(), temporary.c_str(), directory_.get(), name.c_str()) != 0) {
      throw SecretStorageFileError(writeFailed, path, errno);
    }
  } catch (...) {
    ::unlinkat(directory_.get(), temporary.c_str(), 0);
    throw;
  }
  // Makes the rename itself durable; the content already is.
  ::fsync(directory_.get());
}

// A keyring that stays away would log the same line on every read; each
// key's failure is told once until it changes or a promotion succeeds.
void noteKeptInFile(const std::string& key, std::optional<std::string> reason) {
  static std::mutex mutex;
  static std::map<std::string, std::string> lastReason;
  {
    std::lock_guard lock(mutex);
    if (!reason) {
      lastReason.erase(key);
      return;
    }
    // A first failure "locked" is inserted and logged, a second "locked" returns here, and a
    // following "missing" replaces it and is logged.
    auto [known, inserted] = lastReason.try_emplace(key, *reason);
    if (!inserted && known->second == *reason) return;
    known->second = *reason;
  }
  logFailure("secret store", "keeping " + key + " in its fallback file", *reason);
}

// Failures of the keyring and of the file write both end in a note, so writeSecure and
// deleteSecure succeed once the file holds the new state.
void SecretDirectory::promote(const std::string& name, const Entry& entry, const std::string& key,
                              SecureKeyring& keyring) {
  // Whatever goes wrong, the file keeps the secret (or the tombstone) and the
  // next read of the key tries again.
  try {
    if (entry.value) {
      keyring.write(key, *entry.value);
    } else {
      keyring.remove(key);
    }
    // One comparison serves both cases: after a write the keyring must return the same text, after
    // a remove it must return nothing. The file is emptied only past this point, so until then it
    // remains a full copy.
    if (keyring.read(key) != entry.value) {
      noteKeptInFile(key, "the keyring did not read back what was stored");
      return;
    }
    // A tombstone stays, so later reads still answer deleted and retry the keyring delete.
    if (entry.value) writeAll(name, emptyMap);
    noteKeptInFile(key, std::nullopt);
  } catch (...) {
    noteKeptInFile(key, describeError(std::current_exception()));
  }
}

// The file can name the key, say nothing about it, or be damaged. Only the first case is answered
// without the keyring's value; the other two depend on what the keyring read gives.
SecureReadResult SecretDirectory::readSecure(const std::string& key, SecureKeyring& keyring) {
  const auto name = LinuxSecretFallbackStore::fileNameFor(key);
  Record record;
  std::exception_ptr damaged;
  try {
    record = readRecord(key, name);
  } catch (...) {
    // Reported below, unless the keyring has the key and the file can be healed.
    damaged = std::current_exception();
  }
  if (record) {
    promote(name, *record, key, keyring);
    // Answers from the record, so the result is the same whether or not the promotion worked:
    // {true, none} for a tombstone, {false, x} for a value x.
    return {!record->value.has_value(), record->value};
  }
  // An emptied file is left by a promotion: the keyring holds the value.
  const bool keptInKeyring = !damaged && exists(name);
  std::optional<std::string> value;
  try {
    value = keyring.read(key);
  } catch (const KeyringValueUnreadable&) {
    // Passed on ahead of the PlatformError handler, so it cannot turn into an absent answer there.
    throw;
  } catch (const PlatformError& error) {
    // The emptied file proves that a value exists. Calling it absent could lead a caller to create
    // a new secret in place of the old one.
    if (keptInKeyring) throw KeyringValueUnreadable(error.code(), error.message(), error.details());
    // Never stored here, so not in the keyring either: absent. A secret made
    // now (a new device's key) is kept in its file until a keyring answers.
    if (!damaged) return {false, std::nullopt};
    // Neither source could answer. The caller gets the keyring's error, and the damaged file stays
    // as it is.
    throw;
  }
  if (damaged) {
    // The keyring answered but has no such key, so the file may still hold the only copy: it is
    // left alone and its error is reported.
    if (!value) std::rethrow_exception(damaged);
    // With the value found in the keyring the file's content is no longer needed, and {} records
    // where the value lives. If this write fails, the read fails too.
    writeAll(name, emptyMap);
  }
  return {false, std::move(value)};
}

// The value is staged and read back before the keyring is touched. Comparing whole records also
// catches a file that no longer names the key.
void SecretDirectory::writeSecure(const std::string& key, const std::string& value, SecureKeyring& keyring) {
  const auto name = LinuxSecretFallbackStore::fileNameFor(key);
  const Entry staged{value};
  writeAll(name, encode(key, staged));
  if (readMap(name, key) != Record(staged)) throw StateError(verificationFailed);
  promote(name, staged, key, keyring);
}

// The tombstone is on disk before the keyring is asked to remove anything, so a crash or a refusal
// in between still reads as deleted. It also hides an entry for the key in the legacy file.
void SecretDirectory::deleteSecure(const std::string& key, SecureKeyring& keyring) {
  const auto name = LinuxSecretFallbackStore::fileNameFor(key);
  const Entry tombstone{};
  writeAll(name, encode(key, tombstone));
  promote(name, tombstone, key, keyring);
}

// Unlike readMap, this changes no permissions and does not throw for a missing file, a link or a
// read error; all of them give nothing.
std::optional<std::string> SecretDirectory::readQuietly(const std::string& name) const {
  struct stat info {};
  if (::fstatat(directory_.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  FileDescriptor fd(::openat(directory_.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  return readAll(fd.get());
}

// Only string values count: {"a":"x"} does, while {} and {"a":null} do not. Files that cannot be
// read or parsed are passed over.
bool SecretDirectory::hasStoredSecrets() const {
  std::vector<std::string> names;
  // fdopendir takes over the descriptor it is given and closedir closes it, so the listing needs
  // one of its own and not directory_.
  int listFd = ::openat(directory_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) throw SecretStorageFileError(readFailed, path_, errno);
  DIR* listing = ::fdopendir(listFd);
  if (listing == nullptr) {
    int error = errno;
    ::close(listFd);
    throw SecretStorageFileError(readFailed, path_, error);
  }
  while (auto* item = ::readdir(listing)) names.emplace_back(item->d_name);
  ::closedir(listing);

  const std::string legacyName = LinuxSecretFallbackStore::legacyFileName;
  for (const auto& name : names) {
    // The ending also leaves out the lock file and temporary files, whose names end in .json.tmp.
    if (!name.ends_with(".json") || name == legacyName) continue;
    auto text = readQuietly(name);
    auto document = text ? parseQuietly(*text) : std::nullopt;
    if (!document || !document->is_object()) continue;
    for (const auto& item : document->items()) {
      if (item.value().is_string()) return true;
    }
  }

  auto legacyText = readQuietly(legacyName);
  auto legacy = legacyText ? parseQuietly(*legacyText) : std::nullopt;
  if (!legacy || !legacy->is_object()) return false;
  for (const auto& item : legacy->items()) {
    if (!item.value().is_string()) continue;
    struct stat info {};
    auto ownFile = LinuxSecretFallbackStore::fileNameFor(item.key());
    // Same precedence as readRecord: a legacy value counts only while its key has no file of its
    // own. If that file exists and holds {}, the secret has already moved to the keyring.
    if (::fstatat(directory_.get(), ownFile.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return true;
  }
  return false;
}

// Runs while the job is being built, so a null keyring fails before anything is queued and the job
// can dereference it unchecked.
std::shared_ptr<SecureKeyring> requireKeyring(std::shared_ptr<SecureKeyring> keyring) {
  if (!keyring) throw ArgumentError("the secret fallback store needs a keyring to promote into");
  return keyring;
}

void requireText(const std::string& text, const char* what) {
  if (!isUtf8(text)) throw ArgumentError(std::string(what) + " is not valid UTF-8 text");
}

// Arguments are taken by value and then moved into the job, so nothing refers back to the store or
// the caller. base() is called here and not in the job, which receives only the resulting path.
// The lock covers the whole job, keyring calls included.
Task<SecureReadResult> readSecureIn(LinuxSecretFallbackStore::BaseDirectory base, std::string key,
                                    std::shared_ptr<SecureKeyring> keyring) {
  auto job = [directory = base(), key = std::move(key), keyring = requireKeyring(std::move(keyring))] {
    SecretDirectory secrets(directory);
    return secrets.readSecure(key, *keyring);
  };
  co_return co_await fallbackQueue().run(std::move(job));
}

Task<void> writeSecureIn(LinuxSecretFallbackStore::BaseDirectory base, std::string key, std::string value,
                         std::shared_ptr<SecureKeyring> keyring) {
  // Checked before queueing, since encode would otherwise fail inside the job. The message says
  // which argument is wrong without quoting it.
  requireText(key, "a secret key");
  requireText(value, "a secret value");
  auto job = [directory = base(), key = std::move(key), value = std::move(value),
              keyring = requireKeyring(std::move(keyring))] {
    SecretDirectory secrets(directory);
    secrets.writeSecure(key, value, *keyring);
  };
  co_await fallbackQueue().run(std::move(job));
}

Task<void> deleteSecureIn(LinuxSecretFallbackStore::BaseDirectory base, std::string key,
                          std::shared_ptr<SecureKeyring> keyring) {
  requireText(key, "a secret key");
  auto job = [directory = base(), key = std::move(key), keyring = requireKeyring(std::move(keyring))] {
    SecretDirectory secrets(directory);
    secrets.deleteSecure(key, *keyring);
  };
  co_await fallbackQueue().run(std::move(job));
}

// Uses the same constructor as the other operations, so even this check creates a missing
// directory and waits for the lock.
Task<bool> hasStoredSecretsIn(LinuxSecretFallbackStore::BaseDirectory base) {
  auto job = [directory = base()] {
    SecretDirectory secrets(directory);
    return secrets.hasStoredSecrets();
  };
  co_return co_await fallbackQueue().run(std::move(job));
}

// With the path /d/f and error 13 on Linux the text ends in ": /d/f (Permission denied)"; with
// error 0 the bracketed part is left out.
std::string describe(std::string_view problem, const fs::path& path, int osError) {
  std::string text(problem);
  text.append(": ").append(path.string());
  if (osError != 0) text.append(" (").append(std::generic_category().message(osError)).append(")");
  return text;
}

}  // namespace

// The base class is initialised first, so describe still sees the full path before it is moved
// into path_.
SecretStorageFileError::SecretStorageFileError(std::string_view problem, std::filesystem::path path, int osError)
    : AppError(describe(problem, path, osError)), path_(std::move(path)), osError_(osError) {}

LinuxSecretFallbackStore::LinuxSecretFallbackStore(BaseDirectory baseDirectory)
    : baseDirectory_(std::move(baseDirectory)) {}

Task<SecureReadResult> LinuxSecretFallbackStore::readSecure(std::string key,
                                                            std::shared_ptr<SecureKeyring> keyring) const {
  return readSecureIn(baseDirectory_, std::move(key), std::move(keyring));
}

Task<void> LinuxSecretFallbackStore::writeSecure(std::string key, std::string value,
                                                 std::shared_ptr<SecureKeyring> keyring) const {
  return writeSecureIn(baseDirectory_, std::move(key), std::move(value), std::move(keyring));
}

Task<void> LinuxSecretFallbackStore::deleteSecure(std::string key, std::shared_ptr<SecureKeyring> keyring) const {
  return deleteSecureIn(baseDirectory_, std::move(key), std::move(keyring));
}

Task<bool> LinuxSecretFallbackStore::hasStoredSecrets() const { return hasStoredSecretsIn(baseDirectory_); }

// Hashing gives a name of 73 characters without slashes, whatever the key contains. Another scheme
// would leave existing files unreachable, because reads look them up by this name.
std::string LinuxSecretFallbackStore::fileNameFor(std::string_view key) {
  const GlibString digest(
      g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(key.data()), key.size()));
  return std::string("key-") + digest.get() + ".json";
}

std::shared_ptr<LinuxSecretFallbackStore> defaultLinuxSecretFallback() {
  // The store is made once, but the lambda works out the directory anew for each operation.
  static const auto store = std::make_shared<LinuxSecretFallbackStore>(
      [] { return PathProvider::fromEnvironment().applicationSupportDirectory(); });
  return store;
}

Task<bool> linuxSecretFallbackInUse() { return linuxSecretFallbackInUse(defaultLinuxSecretFallback()); }

// No store counts as not in use. Holding the pointer by value keeps the store alive across the
// await.
Task<bool> linuxSecretFallbackInUse(std::shared_ptr<const LinuxSecretFallbackStore> fallback) {
  if (!fallback) co_return false;
  co_return co_await fallback->hasStoredSecrets();
}

}  // namespace vessa
