// A Yjs-compatible document holding shared texts, with an undo history of
// chosen origins.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vessa::crdt {

struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Id {
  uint64_t client = 0;
  uint64_t clock = 0;
  bool operator==(const Id&) const = default;
};

// The values are the content numbers of the Yjs update format, so renumbering them would break
// reading and writing of updates. The gap at 7 is the format's nested shared type, which has no
// kind here.
enum class ContentKind : uint8_t { deleted = 1, json = 2, binary = 3, string = 4, embed = 5, format = 6, any = 8 };

// Only strings and deleted runs are understood; the other kinds are kept as
// their encoded bytes (per element where they split) and written back as read.
struct Content {
  ContentKind kind = ContentKind::deleted;
  uint64_t deletedLength = 0;
  std::u16string text;
  std::vector<std::string> elements;
  std::string raw;

  uint64_t length() const;
  // Goes by kind alone. A string whose item has been deleted still answers true, because
  // Item::deleted is a separate flag, so code that measures visible text has to check both.
  bool countable() const { return kind != ContentKind::deleted && kind != ContentKind::format; }
  Content splice(uint64_t offset);
  bool mergeWith(const Content& right);
};

struct Type;

struct Item {
  Id id;
  uint64_t length = 0;
  bool gc = false;
  // The links follow the live list and change as neighbours arrive, while origin and rightOrigin
  // name the neighbours an item had when it was first inserted, which is what lets Yjs replicas
  // settle on one order.
  Item* left = nullptr;
  Item* right = nullptr;
  std::optional<Id> origin;
  std::optional<Id> rightOrigin;
  Type* parent = nullptr;
  std::optional<std::string> parentSub;
  Content content;
  bool deleted = false;
  bool keep = false;
  std::optional<Id> redone;

  // Needs a length of at least 1. An item at clock 5 with length 3 covers 5, 6 and 7, so its last
  // id is 7.
  Id lastId() const { return {id.client, id.clock + length - 1}; }
  bool countable() const { return !gc && content.countable(); }
};

struct Type {
  std::string name;
  Item* start = nullptr;
  uint64_t length = 0;
  std::map<std::string, Item*> map;
};

struct Range {
  uint64_t clock = 0;
  uint64_t length = 0;
};

// Clients in the order they were first added, as the undo history replays them.
struct DeleteSet {
  std::vector<std::pair<uint64_t, std::vector<Range>>> clients;
  void add(uint64_t client, uint64_t clock, uint64_t length);
  void sortAndMerge();
  bool contains(Id id) const;
  // Looks at the client entries, not at their ranges, so a client entered with no ranges makes the
  // set count as non-empty.
  bool empty() const { return clients.empty(); }
  static DeleteSet merged(const DeleteSet& a, const DeleteSet& b);
};

// A struct as read from an update, before it is integrated.
struct Ref {
  enum class Kind { gc, skip, item } kind = Kind::item;
  Id id;
  uint64_t length = 0;
  std::optional<Id> origin;
  std::optional<Id> rightOrigin;
  // The Yjs format writes a parent, by name or by id, only when both origins are absent. Otherwise
  // it is taken from a neighbour, so both parent fields may be empty in a valid ref.
  std::optional<std::string> parentName;
  std::optional<Id> parentId;
  std::optional<std::string> parentSub;
  Content content;
};

class TextDoc {
 public:
  TextDoc(std::string textName, std::vector<std::string> trackedOrigins, uint64_t clientId);
  ~TextDoc();
  // A copy's raw Item and Type pointers would still lead into the source's storage. Deleting the
  // copies also leaves the class without a move.
  TextDoc(const TextDoc&) = delete;
  TextDoc& operator=(const TextDoc&) = delete;

  void setClientId(uint64_t clientId) { client_ = clientId; }
  uint64_t clientId() const { return client_; }

  std::u16string text() const;
  // Returns the stored count without walking the items, so whatever adds or removes visible
  // content has to keep Type::length in step.
  uint64_t length() const { return text_->length; }
  // Indices and lengths count UTF-16 code units. After "a" and one character outside the basic
  // plane, the next index is 3, not 2.
  void insert(uint64_t index, const std::u16string& text, const std::string& origin);
  void remove(uint64_t index, uint64_t length, const std::string& origin);
  void replace(uint64_t index, uint64_t length, const std::u16string& text, const std::string& origin);

  void applyUpdate(const std::string& update);
  std::string encodeStateVector() const;
  std::string encodeStateAsUpdate(const std::string& stateVector);

  std::string relativePosition(uint64_t index, bool associateLeft);
  std::optional<uint64_t> resolveRelativePosition(const std::string& position);

  bool undo();
  bool redo();
  bool canUndo() const { return !undoStack_.empty(); }
  bool canRedo() const { return !redoStack_.empty(); }
  void stopCapturing() { capturing_ = false; }

  // Called with the update of each transaction made through this object's
  // editing operations (never for applyUpdate).
  std::function<void(const std::string&)> onLocalUpdate;

 private:
  struct Transaction;
  struct StackItem {
    // A step is held as id ranges, not as text, so bringing back deleted text depends on the items
    // that held it.
    DeleteSet insertions;
    DeleteSet deletions;
  };

  uint64_t state(uint64_t client) const;
  Type* rootType(const std::string& name);
  std::vector<Item*>& structsOf(uint64_t client);
  Item* newItem();
  Item* splitItem(Transaction& tr, std::vector<Item*>& structs, size_t index, uint64_t diff);
  Item* getItem(Id id);
  Item* getItemCleanStart(Transaction& tr, Id id);
  Item* getItemCleanEnd(Transaction& tr, Id id);
  void addStruct(Item* item);
  void integrate(Transaction& tr, Item* item);
  void deleteItem(Transaction& tr, Item* item);
  std::optional<uint64_t> missingClient(const Ref& ref) const;
  void integrateRef(Transaction& tr, Ref& ref, uint64_t offset);
  void integrateRefs(Transaction& tr, std::map<uint64_t, std::vector<Ref>> refs);
  DeleteSet applyDeleteSet(Transaction& tr, const DeleteSet& ds);
  void commit(Transaction& tr);
  void afterUndoableTransaction(Transaction& tr);
  void iterateDeleted(Transaction& tr, const DeleteSet& ds, const std::function<void(Item*)>& f);
  bool popStackItem(std::vector<StackItem>& stack, bool undoing);
  bool redoItem(Transaction& tr, Item* item);
  void clearStack(Transaction& tr, std::vector<StackItem>& stack);
  void tryMergeWithLefts(std::vector<Item*>& structs, size_t pos);
  std::pair<Item*, Item*> seekIndex(Transaction& tr, uint64_t index);
  void localInsert(Transaction& tr, uint64_t index, const std::u16string& text);
  void localRemove(Transaction& tr, uint64_t index, uint64_t length);
  void writeStructs(std::string& out, uint64_t client, uint64_t clock) const;
  void writeUpdate(std::string& out, const std::map<uint64_t, uint64_t>& from, const DeleteSet& ds) const;
  DeleteSet deleteSetOfStore() const;
  template <class F>
  void transact(const std::string& origin, bool undoManager, F&& f);

  uint64_t client_;
  std::vector<std::string> trackedOrigins_;
  std::map<std::string, std::unique_ptr<Type>> types_;
  // length() reads through this pointer without a null check, so it must point at a live Type from
  // construction on.
  Type* text_;
  std::map<uint64_t, std::vector<Item*>> store_;
  // Items sit behind unique_ptr, so growing this vector moves the owners and not the items, and
  // raw Item pointers stay valid. Dropping an element leaves any pointer to it dangling.
  std::vector<std::unique_ptr<Item>> arena_;
  // Yjs updates may arrive in any order. Structs and deletions that refer to something not yet
  // received wait here between updates.
  std::map<uint64_t, std::vector<Ref>> pendingStructs_;
  DeleteSet pendingDeletes_;
  std::vector<StackItem> undoStack_;
  std::vector<StackItem> redoStack_;
  bool capturing_ = false;
  bool undoing_ = false;
  bool redoing_ = false;
};

std::string utf16ToUtf8(const std::u16string& text);
// Refuses malformed UTF-8.
std::u16string utf8ToUtf16(const std::string& text);

}  // namespace vessa::crdt
