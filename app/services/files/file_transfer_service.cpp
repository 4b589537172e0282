#include "services/files/file_transfer_service.h"

#include <algorithm>
#include <vector>

#include "core/text/base64.h"
#include "core/async/event_loop.h"
#include "core/io/sh_command.h"
#include "core/io/shell_quote.h"
#include "core/async/stream.h"

namespace vessa {

namespace {

constexpr std::size_t kUploadChunkBytes = 256 * 1024;

constexpr int kNotWritableStatus = 73;

// Reads the file from standard input. The temporary name comes from mktemp,
// so no one can place a link where the bytes go; a link at the target is
// removed first because mv would otherwise move into the directory it names.
// The stamp only groups an upload's temporary files, so a retry can sweep
// what a broken attempt left.
std::string uploadScript(const std::string& directory, const std::string& name,
                         const std::optional<std::string>& stamp) {
  const std::string notWritable = " || exit " + std::to_string(kNotWritableStatus);
  const std::string prefix = stamp ? ".upload." + *stamp + "." : ".upload.";
  const std::string sweep = stamp ? "rm -f \"$dir\"/" + shellQuote(prefix) + "*; " : "";
  return "umask 077; dir=" + shellQuote(directory) + "; target=\"$dir\"/" + shellQuote(name) +
         "; if [ -L \"$dir\" ]; then echo \"refusing a symbolic link at $dir\" >&2; exit 1; fi; "
         "mkdir -p \"$dir\"" + notWritable + "; " + sweep +
         "tmp=$(mktemp \"$dir\"/" + shellQuote(prefix) + "XXXXXXXXXX)" + notWritable + "; "
         "if ! cat > \"$tmp\"; then rm -f \"$tmp\"; exit 1; fi; "
         "if [ -L \"$target\" ]; then rm -f \"$target\"; fi; "
         "mv -f \"$tmp\" \"$target\" || { rm -f \"$tmp\"; exit 1; }";
}

constexpr std::string_view kWrittenMarker = "###VL_WRITTEN";
constexpr std::size_t kDownloadChunkBytes = 512 * 1024;
constexpr std::string_view kSizeMarker = "VL_SIZE:";
constexpr std::string_view kChunkEndMarker = "VL_CHUNK_END";

// "~/" stays outside the quotes so the host shell expands it.
std::string hostPathWord(const std::string& path) {
  return path.starts_with("~/") ? "\"$HOME\"/" + shellQuote(path.substr(2)) : shellQuote(path);
}

std::string sizeLine() {
  return "s=$(wc -c < \"$p\" 2>/dev/null | tr -d ' '); printf '" + std::string(kSizeMarker) + "%s\\n' \"$s\"";
}

std::string sizeScript(const std::string& path) {
  return "p=" + hostPathWord(path) + "; if [ -f \"$p\" ]; then " + sizeLine() + "; fi";
}

// The size again with every chunk, so a file that changes under the reader
// is noticed; base64 because a command's output arrives as text.
std::string chunkScript(const std::string& path, std::size_t index) {
  return "p=" + hostPathWord(path) + "; " + sizeLine() + "; dd if=\"$p\" bs=" + std::to_string(kDownloadChunkBytes) +
         " skip=" + std::to_string(index) + " count=1 2>/dev/null | base64; printf '%s\\n' '" +
         std::string(kChunkEndMarker) + "'";
}

std::optional<std::int64_t> reportedSize(std::string_view output) {
  const auto at = output.find(kSizeMarker);
  if (at == std::string_view::npos) return std::nullopt;
  const auto start = at + kSizeMarker.size();
  const auto end = output.find('\n', start);
  const std::string_view digits = output.substr(start, end == std::string_view::npos ? end : end - start);
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string writeInPlaceScript(const std::string& path) {
  auto target = hostPathWord(path);
  return "umask 077; p=" + target +
         "; if [ -L \"$p\" ]; then echo \"refusing a symbolic link at $p\" >&2; exit 1; fi; "
         "tmp=$(mktemp \"$p.XXXXXXXXXX\") || exit 1; "
         "if ! cat > \"$tmp\"; then rm -f \"$tmp\"; exit 1; fi; "
         "if [ -L \"$p\" ]; then rm -f \"$tmp\"; echo \"refusing a symbolic link at $p\" >&2; exit 1; fi; "
         "mv -f \"$tmp\" \"$p\" || { rm -f \"$tmp\"; exit 1; }; printf '%s\\n' '" +
         std::string(kWrittenMarker) + "'";
}

std::string sizeBucket(std::size_t bytes) {
  if (bytes < 64 * 1024) return "0-64k";
  if (bytes < 1024 * 1024) return "64k-1m";
  if (bytes < 10 * 1024 * 1024) return "1m-10m";
  return "10m+";
}

bool isFileNameStamp(const std::string& stamp) {
  return !stamp.empty() && stamp.size() <= 32 &&
         std::ranges::all_of(stamp, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

std::vector<Bytes> chunksOf(Bytes bytes) {
  std::vector<Bytes> chunks;
  for (std::size_t start = 0; start < bytes.size(); start += kUploadChunkBytes) {
    auto end = std::min(bytes.size(), start + kUploadChunkBytes);
    chunks.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                        bytes.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return chunks;
}

}  // namespace

FileTransferException::FileTransferException(std::string message, FileTransferErrorKind transferKind)
    : AppError(std::move(message)), transferKind_(transferKind) {}

Task<std::string> FileTransferService::uploadBytesToHost(std::shared_ptr<SshHandle> handle, Bytes bytes,
                                                         std::string directory, std::string name,
                                                         UploadOptions options) {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    throw ArgumentError("not a file name: " + name);
  }
  const std::string target = directory + "/" + name;
  const auto throwIfCancelled = [&] {
    if (options.isCancelled && options.isCancelled()) {
      throw FileTransferException("upload to " + target + " cancelled", FileTransferErrorKind::cancelled);
    }
  };
  if (!handle) {
    throw FileTransferException("upload to " + target + ": not connected", FileTransferErrorKind::notConnected);
  }
  throwIfCancelled();
  if (options.resumeStamp && !isFileNameStamp(*options.resumeStamp)) {
    throw ArgumentError("not an upload stamp: " + *options.resumeStamp);
  }
  const std::size_t total = bytes.size();
  const MonoTime started = EventLoop::current().clock().monotonicNow();
  std::shared_ptr<UploadSink> sink;
  std::optional<int> status;
  try {
    sink = co_await handle->openUploadSink(shCommand(uploadScript(directory, name, options.resumeStamp)));
    std::size_t sent = 0;
    if (options.onProgress) options.onProgress(0, total);
    for (Bytes& chunk : chunksOf(std::move(bytes))) {
      throwIfCancelled();
      sent += chunk.size();
      // Named: GCC 12 cannot keep a braced list alive across co_await.
      std::vector<Bytes> one;
      one.push_back(std::move(chunk));
      co_await sink->addStream(Stream<Bytes>::fromValues(std::move(one)));
      if (options.onProgress) options.onProgress(sent, total);
    }
    status = co_await sink->finish();
  } catch (const FileTransferException&) {
    if (sink) sink->abort();
    throw;
  } catch (const AppError& error) {
    if (sink) sink->abort();
    throw FileTransferException("upload to " + target + " failed: " + error.message());
  }
  if (status != 0) {
    auto reason = sink->stderrText();
    throw FileTransferException("upload to " + target + " failed" + (reason.empty() ? std::string() : ": " + reason),
                                status == kNotWritableStatus ? FileTransferErrorKind::notWritable
                                                             : FileTransferErrorKind::unknown);
  }
  if (options.onTelemetry) {
    const auto elapsed = EventLoop::current().clock().monotonicNow() - started;
    options.onTelemetry({.mode = "stream",
                         .sizeBucket = sizeBucket(total),
                         .dataMs = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(),
                         .retryCount = options.retryCount});
  }
  co_return target;
}

Task<Bytes> FileTransferService::downloadBytes(std::shared_ptr<SshHandle> handle, std::int64_t maxBytes,
                                               std::string path) {
  std::optional<std::int64_t> size;
  try {
    size = reportedSize(co_await handle->run(shCommand(sizeScript(path))));
  } catch (const AppError& error) {
    throw FileTransferException("reading " + path + " failed: " + error.message());
  }
  if (!size) throw FileTransferException("reading " + path + " failed: not a readable file");
  if (*size > maxBytes) {
    throw FileTransferException("File is too large to edit (maximum " + std::to_string(maxBytes) + " bytes)");
  }
  Bytes bytes;
  bytes.reserve(static_cast<std::size_t>(*size));
  const auto total = static_cast<std::size_t>(*size);
  for (std::size_t index = 0; index * kDownloadChunkBytes < total; ++index) {
    std::string output;
    try {
      output = co_await handle->run(shCommand(chunkScript(path, index)));
    } catch (const AppError& error) {
      throw FileTransferException("reading " + path + " failed: " + error.message());
    }
    if (reportedSize(output) != size) throw FileChunkException(path + " changed while it was read");
    const auto bodyStart = output.find('\n', output.find(kSizeMarker));
    const auto bodyEnd = output.rfind(kChunkEndMarker);
    if (bodyStart == std::string::npos || bodyEnd == std::string::npos || bodyEnd < bodyStart) {
      throw FileChunkException("chunk " + std::to_string(index) + " of " + path + " is incomplete");
    }
    std::string encoded;
    for (std::size_t i = bodyStart; i < bodyEnd; ++i) {
      if (output[i] != '\n' && output[i] != '\r') encoded += output[i];
    }
    const auto decoded = base64Decode(encoded);
    const std::size_t expected = std::min(kDownloadChunkBytes, total - index * kDownloadChunkBytes);
    if (!decoded || decoded->size() != expected) {
      throw FileChunkException("chunk " + std::to_string(index) + " of " + path + " is malformed");
    }
    bytes.insert(bytes.end(), decoded->begin(), decoded->end());
  }
  co_return bytes;
}

Task<void> FileTransferService::writeFileInPlace(std::shared_ptr<SshHandle> handle, std::string path,
                                                std::string text) {
  RunWithInputResult result;
  try {
    result = co_await handle->runWithInput(shCommand(writeInPlaceScript(path)), std::move(text));
  } catch (const AppError& error) {
    throw FileTransferException("writing " + path + " failed: " + error.message());
  }
  if (result.stdoutText.find(std::string(kWrittenMarker) + "\n") == std::string::npos) {
    throw FileTransferException("writing " + path + " failed" +
                                (result.stderrText.empty() ? std::string() : ": " + result.stderrText));
  }
}

}  // namespace vessa
