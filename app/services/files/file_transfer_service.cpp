#include "services/files/file_transfer_service.h"

#include <algorithm>
#include <vector>

#include "core/sh_command.h"
#include "core/shell_quote.h"
#include "core/stream.h"

namespace vessa {

namespace {

constexpr std::size_t kUploadChunkBytes = 256 * 1024;

// Reads the file from standard input. The temporary name comes from mktemp,
// so no one can place a link where the bytes go; a link at the target is
// removed first because mv would otherwise move into the directory it names.
std::string uploadScript(const std::string& directory, const std::string& name) {
  return "umask 077; dir=" + shellQuote(directory) + "; target=\"$dir\"/" + shellQuote(name) +
         "; if [ -L \"$dir\" ]; then echo \"refusing a symbolic link at $dir\" >&2; exit 1; fi; "
         "mkdir -p \"$dir\" || exit 1; tmp=$(mktemp \"$dir/.upload.XXXXXXXXXX\") || exit 1; "
         "if ! cat > \"$tmp\"; then rm -f \"$tmp\"; exit 1; fi; "
         "if [ -L \"$target\" ]; then rm -f \"$target\"; fi; "
         "mv -f \"$tmp\" \"$target\" || { rm -f \"$tmp\"; exit 1; }";
}

constexpr std::string_view kWrittenMarker = "###VL_WRITTEN";

std::string writeInPlaceScript(const std::string& path) {
  auto target = path.starts_with("~/") ? "\"$HOME\"/" + shellQuote(path.substr(2)) : shellQuote(path);
  return "umask 077; p=" + target +
         "; if [ -L \"$p\" ]; then echo \"refusing a symbolic link at $p\" >&2; exit 1; fi; "
         "tmp=$(mktemp \"$p.XXXXXXXXXX\") || exit 1; "
         "if ! cat > \"$tmp\"; then rm -f \"$tmp\"; exit 1; fi; "
         "if [ -L \"$p\" ]; then rm -f \"$tmp\"; echo \"refusing a symbolic link at $p\" >&2; exit 1; fi; "
         "mv -f \"$tmp\" \"$p\" || { rm -f \"$tmp\"; exit 1; }; printf '%s\\n' '" +
         std::string(kWrittenMarker) + "'";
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

Task<std::string> FileTransferService::uploadBytesToHost(std::shared_ptr<SshHandle> handle, Bytes bytes,
                                                         std::string directory, std::string name) {
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    throw ArgumentError("not a file name: " + name);
  }
  std::shared_ptr<UploadSink> sink;
  std::optional<int> status;
  try {
    sink = co_await handle->openUploadSink(shCommand(uploadScript(directory, name)));
    auto chunks = Stream<Bytes>::fromValues(chunksOf(std::move(bytes)));
    co_await sink->addStream(std::move(chunks));
    status = co_await sink->finish();
  } catch (const AppError& error) {
    if (sink) sink->abort();
    throw FileTransferException("upload to " + directory + "/" + name + " failed: " + error.message());
  }
  if (status != 0) {
    auto reason = sink->stderrText();
    throw FileTransferException("upload to " + directory + "/" + name + " failed" +
                                (reason.empty() ? std::string() : ": " + reason));
  }
  co_return directory + "/" + name;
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
