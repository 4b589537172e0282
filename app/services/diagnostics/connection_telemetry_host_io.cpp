/*
 * Does the file work of telemetry forwarding: it builds the installer and bridge programs, and
 * lists, reads, answers and watches the requests the bridge drops into the inbox. The bridge
 * publishes "<32 hex digits>.json" and polls for the same name with ".ack" added; the host lists
 * the inbox, reads a request and writes that answer. Both sides write under a ".tmp" name and
 * rename, so neither opens a half-written file. The functions here keep no state between calls: an
 * existing ".ack" is what marks a request as answered.
 */
#include "services/diagnostics/connection_telemetry_host_io.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "core/base/errors.h"
#include "core/io/file_io.h"
#include "core/io/shell_quote.h"
#include "core/memory/gobject_ptr.h"
#include "domain/diagnostics/connection_telemetry_envelope.h"

namespace vessa {

namespace fs = std::filesystem;

namespace {

// The length of uuid4().hex, from which the bridge makes its request names.
constexpr std::size_t kRequestNameLength = 32;

// The native home comes first in the loop, so its ".vessalink" is already checked when the host
// home's turns out to be a link to it and is skipped. Modes are changed through an open
// descriptor, not by path. The bridge is written to a temporary file beside its target, synced and
// then moved over it, so a device starts either the old or the new program whole. The inbox and
// bridge names are spelled out here and must match the constants in the header.
constexpr char kInstallerScript[] = R"PY(import os
import stat
import sys
import tempfile


def fail(reason):
    sys.stderr.write(reason + "\n")
    sys.exit(1)


def make_directory(path):
    try:
        os.mkdir(path, 0o700)
    except FileExistsError:
        pass


# Opened without following a link, so the checks and the mode change apply
# to the directory itself.
def private_directory(path, reason):
    try:
        fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW)
    except OSError:
        fail(reason)
    try:
        if os.fstat(fd).st_uid != os.getuid():
            fail(reason)
        os.fchmod(fd, 0o700)
        return stat.S_IMODE(os.fstat(fd).st_mode)
    finally:
        os.close(fd)


host_home, native_home = sys.argv[1], sys.argv[2]
native_root = os.path.join(native_home, ".vessalink")
for home in [native_home] + ([host_home] if host_home != native_home else []):
    if not os.path.isabs(home) or os.path.realpath(home) != home:
        fail("unsafe home")
    root = os.path.join(home, ".vessalink")
    make_directory(root)
    if home != native_home and os.path.islink(root) and os.path.realpath(root) == os.path.realpath(native_root):
        continue
    private_directory(root, "unsafe root")

inbox = os.path.join(native_root, "telemetry-inbox-v1")
make_directory(inbox)
if private_directory(inbox, "unsafe inbox") & 0o077:
    fail("inbox is not private")

host_root = os.path.join(host_home, ".vessalink")
bridge = sys.stdin.buffer.read()
fd, temporary = tempfile.mkstemp(prefix=".telemetry-forward-", dir=host_root)
try:
    with os.fdopen(fd, "wb") as out:
        out.write(bridge)
        out.flush()
        os.fchmod(out.fileno(), 0o700)
        os.fsync(out.fileno())
    os.replace(temporary, os.path.join(host_root, "telemetry-forward-v1"))
finally:
    if os.path.lexists(temporary):
        os.unlink(temporary)
)PY";

// Stops right after "INBOX = " so that telemetryForwardBridgeScript can append the path as a
// literal, then the body. The imports here serve that body.
constexpr char kBridgeHead[] = "#!/usr/bin/env python3\nimport json\nimport os\nimport signal\nimport stat\n"
                               "import sys\nimport time\nimport uuid\n\nINBOX = ";

constexpr char kBridgeBody[] = R"PY(
LIMIT = 65536
UNAVAILABLE = b'{"version":1,"status":"unavailable","code":"bridge_unavailable"}\n'
SIGNALS = (signal.SIGHUP, signal.SIGTERM, signal.SIGALRM)


class BridgeFailure(Exception):
    pass


def interrupted(signum, frame):
    raise BridgeFailure("signal %d" % signum)


def read_json(stream, reason):
    data = stream.read(LIMIT + 1)
    if len(data) > LIMIT:
        raise BridgeFailure(reason)
    json.loads(data.decode("utf-8"))
    return data


def exchange(files):
    info = os.lstat(INBOX)
    if (not stat.S_ISDIR(info.st_mode) or info.st_uid != os.getuid() or info.st_mode & 0o077
            or os.path.realpath(INBOX) != INBOX):
        raise BridgeFailure("unsafe inbox")
    body = read_json(sys.stdin.buffer, "request too large")
    request = os.path.join(INBOX, uuid.uuid4().hex + ".json")
    files.extend([request, request + ".ack", request + ".ack.tmp", request + ".tmp"])
    fd = os.open(request + ".tmp", os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o600)
    with os.fdopen(fd, "wb") as out:
        out.write(body)
    os.rename(request + ".tmp", request)
    while True:
        try:
            fd = os.open(request + ".ack", os.O_RDONLY | os.O_NOFOLLOW)
            break
        except FileNotFoundError:
            time.sleep(0.05)
    with os.fdopen(fd, "rb") as answer:
        return read_json(answer, "ack too large")


def main():
    files = []
    for signum in SIGNALS:
        signal.signal(signum, interrupted)
    signal.alarm(12)
    status = 0
    try:
        answer = exchange(files)
        sys.stdout.buffer.write(answer)
        sys.stdout.buffer.flush()
    except Exception:
        sys.stdout.buffer.write(UNAVAILABLE)
        sys.stdout.buffer.flush()
        status = 1
    finally:
        # Nothing may cut the clean-up short.
        signal.alarm(0)
        for signum in SIGNALS:
            signal.signal(signum, signal.SIG_IGN)
        for path in files:
            try:
                os.unlink(path)
            except OSError:
                pass
    return status


sys.exit(main())
)PY";

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

// lstat makes a dangling link count as present. A path that cannot be inspected counts as absent.
bool presentInAnyForm(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// The suffix follows the whole name, ".json" included: "<digits>.json.ack" is what the bridge
// polls for.
fs::path companion(const fs::path& inbox, const std::string& name, const char* suffix) {
  return inbox / (name + suffix);
}

// Closes the descriptor on every path out.
struct Descriptor {
  explicit Descriptor(int fd) : fd(fd) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  // A copy would close the same descriptor a second time.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd;
};

// Examines the open file rather than its path, so renaming things in the inbox cannot change what
// is checked. A size equal to the limit passes.
bool regularWithin(int fd, std::size_t limit) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::size_t>(info.st_size) <= limit;
}

class GioInboxMonitor final : public TelemetryInboxMonitor {
 public:
  GioInboxMonitor(GObjectPtr<GFileMonitor> monitor, std::function<void()> onChange)
      : monitor_(std::move(monitor)), onChange_(std::move(onChange)) {
    // The handler holds a bare `this`, so the destructor has to disconnect it.
    g_signal_connect(monitor_.get(), "changed", G_CALLBACK(&GioInboxMonitor::changed), this);
  }
  ~GioInboxMonitor() override {
    // Disconnected first: if something else still holds a reference to the monitor, a later signal
    // would otherwise reach a destroyed object.
    g_signal_handlers_disconnect_by_data(monitor_.get(), this);
    g_file_monitor_cancel(monitor_.get());
  }

 private:
  // The bridge's temporary file and its rename both report here, as do the answer files written
  // below, so onChange can run several times for one request and must allow for that.
  static void changed(GFileMonitor*, GFile*, GFile*, GFileMonitorEvent event, gpointer data) {
    // A rename inside the directory is how the bridge publishes a request.
    if (event == G_FILE_MONITOR_EVENT_CREATED || event == G_FILE_MONITOR_EVENT_MOVED_IN ||
        event == G_FILE_MONITOR_EVENT_RENAMED) {
      static_cast<GioInboxMonitor*>(data)->onChange_();
    }
  }

  GObjectPtr<GFileMonitor> monitor_;
  std::function<void()> onChange_;
};

}  // namespace

fs::path telemetryInboxDirectory(const fs::path& nativeHome) {
  return nativeHome / ".vessalink" / kTelemetryInboxDirectory;
}

std::string telemetryForwardInstallerScript() { return kInstallerScript; }

std::string telemetryForwardInstallCommand(const std::string& hostFileHome, const std::string& nativeHome) {
  // Passing the program with -c leaves standard input free for the bridge text, which the
  // installer reads from there.
  return "python3 -c " + shellQuote(kInstallerScript) + " " + shellQuote(hostFileHome) + " " +
         shellQuote(nativeHome);
}

// `nativeHome` has to be the canonical path: the bridge compares INBOX with its real path and
// answers "unavailable" when they differ.
std::string telemetryForwardBridgeScript(const std::string& nativeHome) {
  // A JSON string literal is a Python string literal too, whatever the path holds.
  return std::string(kBridgeHead) + toJsonText(Json(telemetryInboxDirectory(nativeHome).string())) + "\n" +
         kBridgeBody;
}

bool isTelemetryRequestPath(std::string_view path) {
  constexpr std::string_view suffix = ".json";
  // 1 + 32 + 5 = 38 characters. The slash is part of the match, so a bare file name is refused and
  // callers pass a whole path.
  const std::size_t tail = 1 + kRequestNameLength + suffix.size();
  if (path.size() < tail) return false;
  const std::string_view end = path.substr(path.size() - tail);
  if (end[0] != '/' && end[0] != '\\') return false;
  const std::string_view digits = end.substr(1, kRequestNameLength);
  return std::all_of(digits.begin(), digits.end(), isLowerHex) && end.substr(1 + kRequestNameLength) == suffix;
}

std::optional<std::vector<std::string>> listTelemetryInboxRequests(const fs::path& inbox) {
  std::error_code error;
  // symlink_status does not follow the link, so an inbox that is itself a link gives none.
  if (!fs::is_directory(fs::symlink_status(inbox, error))) return std::nullopt;
  std::vector<std::string> names;
  fs::directory_iterator entries(inbox, error);
  if (error) return std::nullopt;
  for (const auto& entry : entries) {
    std::error_code statusError;
    // is_regular_file follows links, so the second test is what drops a link to a regular file.
    if (!entry.is_regular_file(statusError) || entry.is_symlink(statusError)) continue;
    if (isTelemetryRequestPath(entry.path().string())) names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting gives the same files the same order on each pass. The
  // names are random, so it is not the order of arrival.
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<Json> readTelemetryInboxRequest(const fs::path& inbox, const std::string& name) {
  // An answer still waiting for the bridge to collect it must not make a later pass handle the
  // request again.
  if (presentInAnyForm(companion(inbox, name, ".ack"))) return std::nullopt;
  const fs::path path = inbox / name;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // O_NONBLOCK keeps the open from hanging if the path has become a FIFO since lstat;
  // regularWithin then refuses it.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.fd < 0 || !regularWithin(file.fd, kTelemetryForwardLimit)) return std::nullopt;
  // The spare byte shows an overlong file: filling it means more than the limit was there.
  std::string text(kTelemetryForwardLimit + 1, '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    const ssize_t got = ::read(file.fd, text.data() + filled, text.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  // Checked again because the file may have grown while it was being read.
  if (filled > kTelemetryForwardLimit || !regularWithin(file.fd, kTelemetryForwardLimit)) return std::nullopt;
  text.resize(filled);
  try {
    Json request = parseJson(text);
    if (!request.is_object()) return std::nullopt;
    return request;
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

bool telemetryInboxRequestPresent(const fs::path& inbox, const std::string& name) {
  struct stat info {};
  return ::lstat((inbox / name).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool writeTelemetryInboxAnswer(const fs::path& inbox, const std::string& name, std::string_view answer) {
  const fs::path temporary = companion(inbox, name, ".ack.tmp");
  const fs::path target = companion(inbox, name, ".ack");
  // The bridge deletes its request when it gives up; an answer written after that would stay in
  // the inbox with nobody to remove it.
  if (!presentInAnyForm(inbox / name) || presentInAnyForm(temporary) || presentInAnyForm(target)) return false;
  bool written = false;
  {
    // O_EXCL settles a race the check above cannot: one of two writers creates the temporary, and
    // the other returns without unlinking a file that is not its own. The block closes the
    // descriptor before the rename.
    Descriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.fd < 0) return false;
    written = writeAllToFd(file.fd, answer) && ::fsync(file.fd) == 0;
  }
  // On failure the temporary is removed, as its presence would make the check above refuse every
  // later attempt.
  if (written && ::rename(temporary.c_str(), target.c_str()) == 0) return true;
  ::unlink(temporary.c_str());
  return false;
}

std::unique_ptr<TelemetryInboxMonitor> TelemetryInboxMonitor::watch(const fs::path& directory,
                                                                    std::function<void()> onChange) {
  GObjectPtr<GFile> file(g_file_new_for_path(directory.c_str()));
  GError* rawError = nullptr;
  // WATCH_MOVES is what makes GIO report moves as MOVED_IN and RENAMED, which the handler tests
  // for. Signals arrive in the thread-default main context of the thread that calls this.
  GObjectPtr<GFileMonitor> monitor(
      g_file_monitor_directory(file.get(), G_FILE_MONITOR_WATCH_MOVES, nullptr, &rawError));
  GErrorPtr error(rawError);
  if (!monitor) {
    throw PlatformError("inbox_watch_failed", error && error->message ? error->message : "cannot watch the inbox");
  }
  return std::make_unique<GioInboxMonitor>(std::move(monitor), std::move(onChange));
}

}  // namespace vessa
