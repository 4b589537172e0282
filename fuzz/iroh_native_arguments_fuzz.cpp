// Throws argument buffers of any shape at the transport library's argument
// reader, read the way the operation the first byte picks lists its
// arguments. A read may only fail with MalformedArguments; whatever it
// returns must lie inside the buffer, account for exactly the bytes it took,
// and every text must be strict UTF-8 by a second, independent check.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "transport/iroh_native_interface.h"
#include "transport/native_codec.h"
#include "fuzz/well_formed_utf8.h"

namespace {

using vessa::transport::ArgumentReader;
using vessa::transport::MalformedArguments;

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

enum class Kind { handle, bytes, u32, u16, u8, boolean, byteLists, u16List, sink };

struct Operation {
  std::string name;
  std::vector<Kind> arguments;
};

Kind kindNamed(std::string_view name) {
  if (name == "EndpointHandle" || name == "ConnectionHandle" || name == "BiStreamHandle") return Kind::handle;
  if (name == "bytes") return Kind::bytes;
  if (name == "u32") return Kind::u32;
  if (name == "u16") return Kind::u16;
  if (name == "u8") return Kind::u8;
  if (name == "bool") return Kind::boolean;
  if (name == "list<bytes>") return Kind::byteLists;
  if (name == "list<u16>") return Kind::u16List;
  if (name.starts_with("sink<")) return Kind::sink;
  std::fprintf(stderr, "the operation table has an argument kind this target does not know: %.*s\n",
               static_cast<int>(name.size()), name.data());
  std::abort();
}

// The operation lines of the shared table, in table order; the record lines
// after them do not start with a number.
std::vector<Operation> parseOperations() {
  std::vector<Operation> operations;
  std::string_view rest = vessa::iroh_native::kOperationTable;
  while (!rest.empty()) {
    const std::string_view line = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
    if (line.empty() || line[0] < '0' || line[0] > '9') continue;
    const std::size_t nameStart = line.find(':') + 1;
    const std::size_t kindsStart = line.find(':', nameStart) + 1;
    const std::size_t payloadStart = line.find(':', kindsStart) + 1;
    require(nameStart > 0 && kindsStart > 0 && payloadStart > 0, "an operation line has its four fields");
    Operation operation{std::string(line.substr(nameStart, kindsStart - 1 - nameStart)), {}};
    std::string_view kinds = line.substr(kindsStart, payloadStart - 1 - kindsStart);
    while (!kinds.empty()) {
      const std::string_view kind = kinds.substr(0, kinds.find(','));
      operation.arguments.push_back(kindNamed(kind));
      kinds.remove_prefix(std::min(kinds.size(), kind.size() + 1));
    }
    operations.push_back(std::move(operation));
  }
  require(!operations.empty(), "the operation table lists operations");
  return operations;
}

const std::vector<Operation>& operations() {
  static const std::vector<Operation> parsed = parseOperations();
  return parsed;
}

using vessa::fuzz::isWellFormedUtf8;

// Checks what the reader hands back against the buffer it reads: every view
// must start where the bytes before it end, and every argument must take
// exactly the bytes its values stand for.
class Checked {
 public:
  Checked(const uint8_t* data, std::size_t size) : reader_(data, size), data_(data), size_(size) {}

  // Bytes read as a text instead: the same layout, so only the UTF-8 check
  // can tell the two reads apart.
  void read(Kind kind, bool bytesAsText) {
    switch (kind) {
      case Kind::handle:
        (void)reader_.u64();
        return took(8);
      case Kind::u32:
        (void)reader_.u32();
        return took(4);
      case Kind::u16:
        (void)reader_.u16();
        return took(2);
      case Kind::u8:
        (void)reader_.u8();
        return took(1);
      case Kind::boolean:
        (void)reader_.boolean();
        return took(1);
      case Kind::bytes:
        if (bytesAsText) return textRead();
        return view(reader_.bytes());
      case Kind::byteLists: {
        const std::size_t start = consumed_;
        const auto lists = reader_.byteLists();
        took(4);
        for (const auto& list : lists) view(list);
        require(lists.size() <= consumed_ - start, "a byte-list count within the bytes it took");
        return;
      }
      case Kind::u16List: {
        const auto values = reader_.u16List();
        took(4 + 2 * values.size());
        return;
      }
      case Kind::sink:
        return sinkRead();
    }
  }

  void expectEnd() {
    reader_.expectEnd();
    require(consumed_ == size_, "a buffer that ends where its arguments end");
  }

 private:
  void took(std::size_t count) {
    consumed_ += count;
    require(consumed_ <= size_, "reads within the buffer");
  }
  void view(std::span<const uint8_t> bytes) {
    took(4);
    require(bytes.empty() || bytes.data() == data_ + consumed_, "a view that starts after its length");
    took(bytes.size());
    viewed_ += bytes.size();
    require(viewed_ <= size_, "views no larger than the buffer together");
  }
  // The same bytes read once more as a text: refused exactly when they are
  // not UTF-8.
  void textRead() {
    ArgumentReader probe = reader_;
    const std::span<const uint8_t> raw = probe.bytes();
    const bool wellFormed = isWellFormedUtf8({reinterpret_cast<const char*>(raw.data()), raw.size()});
    try {
      const std::string text = reader_.text();
      require(wellFormed, "a text that is UTF-8");
      took(4 + text.size());
    } catch (const MalformedArguments&) {
      require(!wellFormed, "UTF-8 refused as a text");
      throw;
    }
  }

  // A port is its text when that is 1 to 18 decimal digits, else refused.
  void sinkRead() {
    ArgumentReader probe = reader_;
    const std::string text = probe.text();
    const bool digits = !text.empty() && text.size() <= 18 &&
                        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    try {
      const int64_t port = reader_.sinkPort();
      require(digits, "a sink port read from its digits only");
      int64_t expected = 0;
      for (const char c : text) expected = expected * 10 + (c - '0');
      require(port == expected, "a sink port that is the value of its digits");
      took(4 + text.size());
    } catch (const MalformedArguments&) {
      require(!digits, "a sink port refused with digits only");
      throw;
    }
  }

  ArgumentReader reader_;
  const uint8_t* data_;
  std::size_t size_;
  std::size_t consumed_ = 0;
  std::size_t viewed_ = 0;
};

struct Outcome {
  // How many arguments were read before the end or a refusal.
  std::size_t read = 0;
  bool accepted = false;
};

Outcome readAll(const Operation& operation, const uint8_t* data, std::size_t size, bool bytesAsText) {
  Checked checked(data, size);
  Outcome outcome;
  try {
    for (const Kind kind : operation.arguments) {
      checked.read(kind, bytesAsText);
      ++outcome.read;
    }
    checked.expectEnd();
    outcome.accepted = true;
  } catch (const MalformedArguments&) {
  } catch (const std::exception& error) {
    std::fprintf(stderr, "a read of %s threw something else: %s\n", operation.name.c_str(), error.what());
    std::abort();
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto& table = operations();
  // The first byte is the operation's number, wrapped round the table.
  const Operation& operation = table[(data[0] + table.size() - 1) % table.size()];
  const uint8_t* arguments = data + 1;
  const std::size_t length = size - 1;

  const Outcome asBytes = readAll(operation, arguments, length, false);
  const Outcome asText = readAll(operation, arguments, length, true);
  // Reading bytes as a text adds a refusal and nothing else.
  require(asText.read <= asBytes.read, "a text read that gets no further than a bytes read");
  require(!asText.accepted || asBytes.accepted, "a buffer taken as texts but refused as bytes");
  return 0;
}
