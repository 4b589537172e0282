#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "platform/transport_bridge/native_iroh_bridge_api.h"

namespace vessa {

// Update, state-vector and relative-position bytes, opaque to the app.
using CrdtBytes = std::vector<uint8_t>;

// A failure the collaborative-document library reported, or its loader's.
class NativeCrdtError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Argument and reply encodings of the library's calls (the machine's byte
// order, little-endian on every machine the app runs on). Byte lists, texts
// and bools go through the transport bridge's codec.
class NativeCrdtBridgeWire {
 public:
  class Writer {
   public:
    Writer& u32(uint32_t value);
    Writer& u64(uint64_t value);
    Writer& flag(bool value);
    Writer& bytes(const CrdtBytes& value);
    Writer& text(std::string_view value);
    Writer& texts(const std::vector<std::string>& values);
    // The presence byte, then the list when present.
    Writer& optionalBytes(const std::optional<CrdtBytes>& value);
    const std::string& data() const { return output_.buffer(); }

   private:
    SseSerializer output_;
  };

  // Reads one reply payload front to back; a short or malformed payload
  // throws NativeCrdtError, so a library mismatch never reads past the end.
  class Reader {
   public:
    explicit Reader(std::string_view payload) : input_(payload) {}
    uint32_t u32();
    uint64_t u64();
    int32_t i32();
    bool flag();
    CrdtBytes byteList();
    // A byte-list reply that must be valid UTF-8.
    std::string text();
    std::optional<uint32_t> optionalU32();
    // Throws when bytes are left over.
    void finish() const;

   private:
    SseDeserializer input_;
  };

  // The payload after the tag byte; an error reply throws its message.
  static std::string_view payloadOf(std::string_view reply);
};

// The library's calls, looked up in the loaded file.
struct NativeCrdtLibrary;

// What the bridge asks of the machine: loading the file by name.
class NativeCrdtBridgePlatform {
 public:
  // The file in lib/ beside the running program, then the loader's own
  // search by name.
  static std::vector<std::string> defaultLibraryCandidates();
  // Tries each candidate in turn; throws NativeCrdtError with the loader's
  // message of the last attempt when none loads.
  static std::shared_ptr<const NativeCrdtLibrary> load(const std::vector<std::string>& candidates);
};

// The typed operations, one per library function id.
class NativeCrdtBridgeApi {
 public:
  virtual ~NativeCrdtBridgeApi() = default;
  // Loads the library and runs its initialiser once; later calls give the
  // same result, a failure included.
  virtual Future<void> initialize() = 0;
  virtual void applyUpdate(uint64_t doc, const CrdtBytes& update) = 0;
  virtual bool canRedo(uint64_t doc) = 0;
  virtual bool canUndo(uint64_t doc) = 0;
  // The reply holds one reference, which the caller releases.
  virtual uint64_t createDoc(const std::string& sharedTextName, const std::vector<std::string>& trackedOrigins) = 0;
  virtual CrdtBytes encodeStateAsUpdate(uint64_t doc, const CrdtBytes& stateVector) = 0;
  virtual CrdtBytes encodeStateVector(uint64_t doc) = 0;
  virtual std::string getString(uint64_t doc) = 0;
  virtual void insertAtUtf16(uint64_t doc, uint32_t index, const std::string& text, const std::string& origin) = 0;
  // Items arrive on the main loop; cancelling the listener stops delivery.
  virtual Stream<CrdtBytes> localUpdates(uint64_t doc) = 0;
  virtual bool redo(uint64_t doc) = 0;
  virtual CrdtBytes relativePositionFromUtf16Index(uint64_t doc, uint32_t index) = 0;
  virtual std::optional<uint32_t> relativePositionToUtf16Index(uint64_t doc, const CrdtBytes& position) = 0;
  virtual void removeRangeUtf16(uint64_t doc, uint32_t index, uint32_t length, const std::string& origin) = 0;
  virtual void replaceRangeUtf16(uint64_t doc, uint32_t index, uint32_t length, const std::string& text,
                                 const std::string& origin) = 0;
  virtual void stopCapturing(uint64_t doc) = 0;
  virtual bool undo(uint64_t doc) = 0;
  virtual void retainDoc(uint64_t doc) = 0;
  virtual void releaseDoc(uint64_t doc) = 0;
};

class NativeCrdtBridge final : public NativeCrdtBridgeApi {
 public:
  explicit NativeCrdtBridge(std::vector<std::string> libraryCandidates =
                                NativeCrdtBridgePlatform::defaultLibraryCandidates());
  ~NativeCrdtBridge() override;
  NativeCrdtBridge(const NativeCrdtBridge&) = delete;
  NativeCrdtBridge& operator=(const NativeCrdtBridge&) = delete;

  // The process's bridge, which the document objects use.
  static NativeCrdtBridge& shared();
  // Where the shared bridge looks for the library; only before its first use.
  static void setSharedLibraryCandidates(std::vector<std::string> candidates);

  // How many times loading was tried (at most once).
  int loadAttempts() const { return loadAttempts_; }
  bool isInitialized() const;

  Future<void> initialize() override;
  void applyUpdate(uint64_t doc, const CrdtBytes& update) override;
  bool canRedo(uint64_t doc) override;
  bool canUndo(uint64_t doc) override;
  uint64_t createDoc(const std::string& sharedTextName, const std::vector<std::string>& trackedOrigins) override;
  CrdtBytes encodeStateAsUpdate(uint64_t doc, const CrdtBytes& stateVector) override;
  CrdtBytes encodeStateVector(uint64_t doc) override;
  std::string getString(uint64_t doc) override;
  void insertAtUtf16(uint64_t doc, uint32_t index, const std::string& text, const std::string& origin) override;
  Stream<CrdtBytes> localUpdates(uint64_t doc) override;
  bool redo(uint64_t doc) override;
  CrdtBytes relativePositionFromUtf16Index(uint64_t doc, uint32_t index) override;
  std::optional<uint32_t> relativePositionToUtf16Index(uint64_t doc, const CrdtBytes& position) override;
  void removeRangeUtf16(uint64_t doc, uint32_t index, uint32_t length, const std::string& origin) override;
  void replaceRangeUtf16(uint64_t doc, uint32_t index, uint32_t length, const std::string& text,
                         const std::string& origin) override;
  void stopCapturing(uint64_t doc) override;
  bool undo(uint64_t doc) override;
  void retainDoc(uint64_t doc) override;
  void releaseDoc(uint64_t doc) override;

 private:
  const NativeCrdtLibrary& library() const;
  // The reply's payload after the tag, or the library's message thrown.
  std::string call(int32_t functionId, const NativeCrdtBridgeWire::Writer& arguments) const;
  void callAsync(int32_t functionId, const std::string& replyPort, const NativeCrdtBridgeWire::Writer& arguments) const;

  std::vector<std::string> candidates_;
  int loadAttempts_ = 0;
  Future<void> initialized_;
  std::shared_ptr<const NativeCrdtLibrary> library_;
  bool ready_ = false;
  int64_t initPort_ = 0;
};

}  // namespace vessa
