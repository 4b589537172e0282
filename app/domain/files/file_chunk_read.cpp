/*
 * Builds the shell command that reads one slice of a host file, and turns its output back into
 * bytes. Both halves share one form: VCOK, the file size and the slice length, then base64 text,
 * or else VCERR and a reason word, each field ended by a NUL. The parser accepts an answer only as
 * a whole, so a change to the script's output needs the same change in parseFileChunk.
 */
#include "domain/files/file_chunk_read.h"

#include "domain/files/nul_fields.h"

#include <charconv>
#include <optional>

#include "core/io/shell_quote.h"
#include "core/text/base64.h"
#include "domain/agent_cli/agent_path_prefix.h"
#include "domain/discovery/agent_session_discovery.h"

namespace vessa {

namespace {

// Each "<0>" becomes backslash-zero for printf, which writes the NUL byte:
// a NUL cannot travel inside the script itself.
constexpr std::string_view kChunkReadTemplate =
    "LC_ALL=C; export LC_ALL\n"
    "p=${VC_PATH:?}\n"
    "off=${VC_OFF:-0}\n"
    "len=${VC_LEN:-524288}\n"
    "[ -e \"$p\" ] || { printf \"VCERR<0>notfound<0>\"; exit 0; }\n"
    "[ -f \"$p\" ] || { printf \"VCERR<0>notfile<0>\"; exit 0; }\n"
    "[ -r \"$p\" ] || { printf \"VCERR<0>denied<0>\"; exit 0; }\n"
    "size=$(wc -c < \"$p\" | tr -d \" \")\n"
    "case \"$size\" in \"\"|*[!0-9]*) printf \"VCERR<0>malformed<0>\"; exit 0;; esac\n"
    "avail=$((size - off))\n"
    "[ \"$avail\" -lt 0 ] && avail=0\n"
    "if [ \"$avail\" -lt \"$len\" ]; then want=$avail; else want=$len; fi\n"
    "printf \"VCOK<0>%s<0>%s<0>\" \"$size\" \"$want\"\n"
    "if [ \"$want\" -gt 0 ]; then\n"
    "  b64() { if command -v openssl >/dev/null 2>&1; then openssl base64 -A; else base64; fi; }\n"
    "  if command -v tail >/dev/null 2>&1 && command -v head >/dev/null 2>&1; then\n"
    "    tail -c +$((off + 1)) \"$p\" 2>/dev/null | head -c \"$want\" | b64\n"
    "  else\n"
    "    dd if=\"$p\" bs=1 skip=\"$off\" count=\"$want\" 2>/dev/null | b64\n"
    "  fi\n"
    "fi\n";

// A marker in the template must not be followed by an octal digit: printf would read it as part of
// the same escape.
std::string chunkReadScript() {
  std::string script = agentPathPrefix();
  script.reserve(script.size() + kChunkReadTemplate.size());
  for (std::size_t i = 0; i < kChunkReadTemplate.size(); ++i) {
    if (kChunkReadTemplate.compare(i, 3, "<0>") == 0) {
      script += "\\0";
      // The loop's own increment skips the marker's third character.
      i += 2;
    } else {
      script += kChunkReadTemplate[i];
    }
  }
  return script;
}

// The whole field must be the number: an empty field, "12 ", "+5" or an overflowing value gives
// none.
std::optional<std::int64_t> nonNegativeInteger(std::string_view field) {
  std::int64_t value = 0;
  const auto* end = field.data() + field.size();
  const auto [stop, error] = std::from_chars(field.data(), end, value);
  if (field.empty() || error != std::errc() || stop != end || value < 0) return std::nullopt;
  return value;
}

bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

// The script clamps the length to what is left: size 600000 at offset 524288 announces 75712
// bytes. It passes the offset plus one to tail, which counts bytes from 1.
std::string readFileChunkCommand(std::int64_t length, std::int64_t offset, std::string_view path) {
  // Built and quoted once, on the first call; what differs between calls travels in the variables
  // before "sh -c".
  static const std::string quotedScript = shellQuote(chunkReadScript());
  return "VC_PATH=" + shellPathExpr(path) + " VC_OFF=" + std::to_string(offset) + " VC_LEN=" + std::to_string(length) +
         " sh -c " + quotedScript;
}

FileChunk parseFileChunk(std::string_view output, std::string_view path) {
  const auto fail = [&](FileChunkErrorKind kind) { return FileChunkException(kind, std::string(path)); };
  // Only the first three separators matter: what follows them is the data,
  // NULs included, which then fails to decode.
  const auto head = leadingNulFields(output);
  if (const auto reason = head.errorWord()) {
    if (*reason == "notfound") throw fail(FileChunkErrorKind::notFound);
    if (*reason == "notfile") throw fail(FileChunkErrorKind::notFile);
    if (*reason == "denied") throw fail(FileChunkErrorKind::denied);
    throw fail(FileChunkErrorKind::malformed);
  }
  const auto& fields = head.fields;
  if (head.count < 3 || fields[0] != "VCOK") throw fail(FileChunkErrorKind::malformed);
  const auto size = nonNegativeInteger(fields[1]);
  const auto length = nonNegativeInteger(fields[2]);
  if (!size || !length) throw fail(FileChunkErrorKind::malformed);

  std::string_view data = head.rest;
  std::string compact;
  for (const char c : data) {
    if (isWhiteSpace(c)) {
      // Wrapped base64 is copied without its white space, while unwrapped data is decoded in
      // place. `data` then views `compact`, which therefore has to outlive this loop.
      compact.reserve(data.size());
      for (const char kept : data) {
        if (!isWhiteSpace(kept)) compact += kept;
      }
      data = compact;
      break;
    }
  }
  FileChunk chunk{.bytes = {}, .size = *size, .length = *length};
  if (!data.empty()) {
    const auto decoded = base64Decode(data);
    if (!decoded) throw fail(FileChunkErrorKind::malformed);
    chunk.bytes.assign(decoded->begin(), decoded->end());
  }
  // Catches a short read, such as a file that shrank after it was measured: 75712 announced but
  // 70000 decoded is malformed, as is a missing body for a length above zero.
  if (static_cast<std::int64_t>(chunk.bytes.size()) != chunk.length) throw fail(FileChunkErrorKind::malformed);
  return chunk;
}

}  // namespace vessa
