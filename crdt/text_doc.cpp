/*
 * Keeps a text that several replicas can edit at once, exchanges changes as binary updates in the
 * Yjs manner, and holds an undo history. Each run of text is an item that sits in two structures:
 * a linked list in document order, deleted items included, and a vector per client in store_,
 * ordered by clock without gaps. Local edits, remote updates and undo all run inside transact,
 * which notes each client's clock, lets the change work on the items, and then calls commit.
 * Commit records undo steps, drops deleted content, merges neighbours and reports local changes,
 * in that order. Structs that arrive before what they depend on wait in pendingStructs_, and early
 * deletions in pendingDeletes_, until a later update is applied.
 */
#include "text_doc.h"

#include <algorithm>
#include <set>

namespace vessa::crdt {

namespace {

// Nesting depth comes from the input and skipAny recurses once per level, so this bounds the stack
// it can use.
constexpr int kMaxAnyDepth = 64;

// Seven bits a byte, lowest first, with the top bit set while more follow: 300 becomes 0xAC 0x02.
void writeVarUint(std::string& out, uint64_t value) {
  while (value > 0x7f) {
    out.push_back(static_cast<char>(0x80 | (value & 0x7f)));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

// The first byte has room for six bits of magnitude, because 0x40 carries the sign and 0x80 says
// that more follows; later bytes carry seven. So -1 is the single byte 0x41, and 100 is 0xA4 0x01.
void writeVarInt(std::string& out, int64_t value) {
  const bool negative = value < 0;
  uint64_t magnitude = negative ? static_cast<uint64_t>(-value) : static_cast<uint64_t>(value);
  out.push_back(static_cast<char>((magnitude > 0x3f ? 0x80 : 0) | (negative ? 0x40 : 0) | (magnitude & 0x3f)));
  magnitude >>= 6;
  while (magnitude > 0) {
    out.push_back(static_cast<char>((magnitude > 0x7f ? 0x80 : 0) | (magnitude & 0x7f)));
    magnitude >>= 7;
  }
}

void writeVarString(std::string& out, const std::string& utf8) {
  writeVarUint(out, utf8.size());
  out += utf8;
}

// A cursor over bytes it does not own, so the string must outlive it. Reads go through byte() or
// bytes(), which throw at the end of the data; pos therefore never passes data.size(), and the
// subtraction in bytes() cannot wrap.
struct Reader {
  const std::string& data;
  size_t pos = 0;

  bool done() const { return pos >= data.size(); }
  uint8_t byte() {
    if (pos >= data.size()) throw Error("update ends early");
    return static_cast<uint8_t>(data[pos++]);
  }
  uint64_t varUint() {
    uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
      // Nine bytes are accepted, shifts 0 to 56, so a value fits in 63 bits. The overflow checks
      // in parseUpdate rely on that.
      if (shift > 56) throw Error("number too large");
      const uint8_t b = byte();
      value |= static_cast<uint64_t>(b & 0x7f) << shift;
      if ((b & 0x80) == 0) return value;
    }
  }
  int64_t varInt() {
    uint8_t b = byte();
    uint64_t magnitude = b & 0x3f;
    const bool negative = (b & 0x40) != 0;
    for (int shift = 6; (b & 0x80) != 0; shift += 7) {
      // Six bits and at most eight times seven more make 62, so the negation below cannot
      // overflow.
      if (shift > 55) throw Error("number too large");
      b = byte();
      magnitude |= static_cast<uint64_t>(b & 0x7f) << shift;
    }
    return negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  }
  std::string bytes(uint64_t n) {
    // Compared with what is left rather than as pos + n, which a huge n could wrap round.
    if (n > data.size() - pos) throw Error("update ends early");
    std::string out = data.substr(pos, n);
    pos += n;
    return out;
  }
  std::string varString() { return bytes(varUint()); }
  // The encoded bytes of one varString, kept as read.
  std::string rawVarString() {
    // The slice starts at the length prefix, so writeContent can append it unchanged without
    // encoding it again.
    const size_t from = pos;
    bytes(varUint());
    return data.substr(from, pos - from);
  }
  // Moves past one value without building it; rawAny then cuts out the bytes passed over. The tag
  // decides how much follows: nothing, a number, a fixed count of bytes, a string, or a counted
  // list of further values.
  void skipAny(int depth) {
    if (depth > kMaxAnyDepth) throw Error("value nested too deep");
    const uint8_t tag = byte();
    switch (tag) {
      case 127: case 126: case 121: case 120: return;
      case 125: varInt(); return;
      case 124: bytes(4); return;
      case 123: case 122: bytes(8); return;
      case 119: case 116: varString(); return;
      case 118: {
        const uint64_t n = varUint();
        // The count needs no check of its own: each round reads at least one byte, so a false
        // count ends in a throw at the end of the data.
        for (uint64_t i = 0; i < n; ++i) {
          varString();
          skipAny(depth + 1);
        }
        return;
      }
      case 117: {
        const uint64_t n = varUint();
        for (uint64_t i = 0; i < n; ++i) skipAny(depth + 1);
        return;
      }
      default: throw Error("unknown value type " + std::to_string(tag));
    }
  }
  std::string rawAny() {
    const size_t from = pos;
    skipAny(0);
    return data.substr(from, pos - from);
  }
};

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Reads pairs of client and next expected clock. A vector that names no client still needs its
// count byte, and a client listed twice keeps the later clock.
std::map<uint64_t, uint64_t> readStateVector(const std::string& bytes) {
  Reader r{bytes};
  std::map<uint64_t, uint64_t> sv;
  const uint64_t n = r.varUint();
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t client = r.varUint();
    sv[client] = r.varUint();
  }
  return sv;
}

// The numbers match the low five bits of a struct's info byte. writeStructs puts the ContentKind
// value itself into those bits, so the enum has to agree with these cases.
Content readContent(Reader& r, uint8_t ref) {
  Content c;
  switch (ref) {
    case 1:
      c.kind = ContentKind::deleted;
      c.deletedLength = r.varUint();
      break;
    case 2:
    case 8: {
      c.kind = ref == 2 ? ContentKind::json : ContentKind::any;
      const uint64_t n = r.varUint();
      // An element takes at least one byte, so a count above the input's size cannot be true and
      // is refused before anything is stored.
      if (n > r.data.size()) throw Error("update ends early");
      for (uint64_t i = 0; i < n; ++i) c.elements.push_back(ref == 2 ? r.rawVarString() : r.rawAny());
      break;
    }
    case 3:
      c.kind = ContentKind::binary;
      c.raw = r.rawVarString();
      break;
    case 4:
      c.kind = ContentKind::string;
      // Strings are held as UTF-16 because clocks count UTF-16 units; an item's length must come
      // out the same on each replica.
      c.text = utf8ToUtf16(r.varString());
      break;
    case 5:
      c.kind = ContentKind::embed;
      c.raw = r.rawVarString();
      break;
    case 6:
      c.kind = ContentKind::format;
      c.raw = r.rawVarString();
      c.raw += r.rawVarString();
      break;
    // Refusing nested types here is what lets the rest of the code treat each parent as a named
    // root type.
    case 7: throw Error("unsupported content: nested shared types");
    case 9: throw Error("unsupported content: subdocuments");
    default: throw Error("unknown content type " + std::to_string(ref));
  }
  // An item without length would take up no clock, and the next item of its client would then have
  // the same id.
  if (c.length() == 0) throw Error("empty content");
  return c;
}

// Leaves out the first offset units, which the receiver already has. The kinds in the default
// branch have length 1, so no offset can fall inside them. If the cut separates a surrogate pair,
// utf16ToUtf8 turns the lone half into U+FFFD, which is still one unit, so the clocks stay right.
void writeContent(std::string& out, const Content& c, uint64_t offset) {
  switch (c.kind) {
    case ContentKind::deleted: writeVarUint(out, c.deletedLength - offset); break;
    case ContentKind::json:
    case ContentKind::any:
      writeVarUint(out, c.elements.size() - offset);
      for (size_t i = offset; i < c.elements.size(); ++i) out += c.elements[i];
      break;
    case ContentKind::string: writeVarString(out, utf16ToUtf8(c.text.substr(offset))); break;
    default: out += c.raw; break;
  }
}

struct ParsedUpdate {
  std::map<uint64_t, std::vector<Ref>> refs;
  DeleteSet deletes;
};

// Reads the whole update before the document is touched, so malformed input throws while the
// document is still unchanged.
ParsedUpdate parseUpdate(const std::string& update) {
  Reader r{update};
  ParsedUpdate parsed;
  const uint64_t clients = r.varUint();
  for (uint64_t ci = 0; ci < clients; ++ci) {
    const uint64_t count = r.varUint();
    const uint64_t client = r.varUint();
    // The input holds just the first clock of a client's run. Each following struct starts where
    // the one before it ended, skips included.
    uint64_t clock = r.varUint();
    if (count > update.size()) throw Error("update ends early");
    auto& refs = parsed.refs[client];
    for (uint64_t i = 0; i < count; ++i) {
      Ref ref;
      ref.id = {client, clock};
      const uint8_t info = r.byte();
      const uint8_t kind = info & 0x1f;
      if (kind == 0 || kind == 10) {
        ref.kind = kind == 0 ? Ref::Kind::gc : Ref::Kind::skip;
        ref.length = r.varUint();
        if (ref.length == 0) throw Error("empty struct");
      } else {
        // Braces guarantee left-to-right evaluation, so the client is read before the clock; as
        // function arguments the two reads could happen in either order.
        if (info & 0x80) ref.origin = Id{r.varUint(), r.varUint()};
        if (info & 0x40) ref.rightOrigin = Id{r.varUint(), r.varUint()};
        // The parent is written out only when no neighbour is named; otherwise integrateRef copies
        // it from the left or right item. The 0x20 flag may be set in both cases, but its string
        // follows only here.
        if ((info & 0xc0) == 0) {
          if (r.varUint() == 1) {
            ref.parentName = r.varString();
          } else {
            ref.parentId = Id{r.varUint(), r.varUint()};
          }
          if (info & 0x20) ref.parentSub = r.varString();
        }
        ref.content = readContent(r, kind);
        ref.length = ref.content.length();
        // An item of one client can only refer to that client's earlier clocks.
        for (const auto& o : {ref.origin, ref.rightOrigin, ref.parentId}) {
          // missingClient does not look at references to the struct's own client, so they have to
          // be ruled out here; otherwise the lookup in integrateRef would fail halfway through a
          // transaction.
          if (o && o->client == client && o->clock >= clock) throw Error("struct refers to its own future");
        }
      }
      // Both numbers fit in 63 bits, so the subtraction cannot wrap. After the check clock +
      // length stays within half the range, and the sums made elsewhere cannot overflow.
      if (ref.length > UINT64_MAX / 2 - clock) throw Error("clock overflow");
      clock += ref.length;
      refs.push_back(std::move(ref));
    }
  }
  const uint64_t dsClients = r.varUint();
  for (uint64_t ci = 0; ci < dsClients; ++ci) {
    const uint64_t client = r.varUint();
    const uint64_t n = r.varUint();
    if (n > update.size()) throw Error("update ends early");
    for (uint64_t i = 0; i < n; ++i) {
      const uint64_t clock = r.varUint();
      const uint64_t length = r.varUint();
      if (length > UINT64_MAX / 2 - clock) throw Error("clock overflow");
      // Empty ranges are dropped because commit looks up a range's last clock, clock + length - 1.
      if (length > 0) parsed.deletes.add(client, clock, length);
    }
  }
  return parsed;
}

}  // namespace

// --- text conversions

std::string utf16ToUtf8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    if (isHighSurrogate(text[i]) && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of i
      // skips the second half.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;  // a lone half, as a JavaScript encoder writes it
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    }
  }
  return out;
}

// Strict on purpose: malformed bytes throw instead of being replaced, since a replacement could
// change the number of UTF-16 units and with it the clocks that follow.
std::u16string utf8ToUtf16(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const auto b0 = static_cast<uint8_t>(text[i]);
    uint32_t cp;
    size_t n;
    uint32_t min;
    if (b0 < 0x80) { cp = b0; n = 1; min = 0; }
    else if ((b0 & 0xE0) == 0xC0) { cp = b0 & 0x1f; n = 2; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { cp = b0 & 0x0f; n = 3; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { cp = b0 & 0x07; n = 4; min = 0x10000; }
    else throw Error("text is not UTF-8");
    if (i + n > text.size()) throw Error("text is not UTF-8");
    for (size_t k = 1; k < n; ++k) {
      const auto b = static_cast<uint8_t>(text[i + k]);
      if ((b & 0xC0) != 0x80) throw Error("text is not UTF-8");
      cp = (cp << 6) | (b & 0x3f);
    }
    // min catches encodings longer than needed: C0 80 decodes to 0, below the 0x80 that two bytes
    // must reach. Encoded surrogates and values past the Unicode range are refused as well.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) throw Error("text is not UTF-8");
    if (cp >= 0x10000) {
      // The reverse of the joining in utf16ToUtf8: 0x1F600 leaves 0xF600, which splits into D83D
      // and DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3ff)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += n;
  }
  return out;
}

// --- content

uint64_t Content::length() const {
  // This is the number of clocks the content takes up. Text counts UTF-16 units, so one letter and
  // one emoji outside the basic plane make 3.
  switch (kind) {
    case ContentKind::deleted: return deletedLength;
    case ContentKind::string: return text.size();
    case ContentKind::json:
    case ContentKind::any: return elements.size();
    default: return 1;
  }
}

// Keeps the first offset units and returns the rest. The offset must lie strictly inside the
// content, as the callers see to. Just the content is cut; the caller has to adjust the lengths of
// its items.
Content Content::splice(uint64_t offset) {
  Content right;
  right.kind = kind;
  switch (kind) {
    case ContentKind::deleted:
      right.deletedLength = deletedLength - offset;
      deletedLength = offset;
      break;
    case ContentKind::string:
      right.text = text.substr(offset);
      text.resize(offset);
      // A surrogate pair cut in two would make an invalid document; both
      // halves become replacement characters, as every Yjs replica does.
      if (!text.empty() && isHighSurrogate(text.back())) {
        text.back() = u'\uFFFD';
        right.text[0] = u'\uFFFD';
      }
      break;
    case ContentKind::json:
    case ContentKind::any:
      right.elements.assign(elements.begin() + static_cast<std::ptrdiff_t>(offset), elements.end());
      elements.resize(offset);
      break;
    default: throw Error("content cannot be split");
  }
  return right;
}

// Appends r's content and leaves the item's length to the caller. Kinds that are a single unit
// cannot be joined and give false.
bool Content::mergeWith(const Content& r) {
  if (kind != r.kind) return false;
  switch (kind) {
    case ContentKind::deleted: deletedLength += r.deletedLength; return true;
    case ContentKind::string: text += r.text; return true;
    case ContentKind::json:
    case ContentKind::any: elements.insert(elements.end(), r.elements.begin(), r.elements.end()); return true;
    default: return false;
  }
}

// --- delete sets

void DeleteSet::add(uint64_t client, uint64_t clock, uint64_t length) {
  // Ranges are appended as they come, unsorted and possibly overlapping; sortAndMerge puts them in
  // order. Clients keep the order of their first mention.
  for (auto& [c, ranges] : clients) {
    if (c == client) {
      ranges.push_back({clock, length});
      return;
    }
  }
  clients.push_back({client, {{clock, length}}});
}

void DeleteSet::sortAndMerge() {
  for (auto& [client, dels] : clients) {
    std::stable_sort(dels.begin(), dels.end(), [](const Range& a, const Range& b) { return a.clock < b.clock; });
    // j counts the ranges kept so far. Ranges that touch are joined too: {0,5}, {5,3}, {10,2}
    // become {0,8}, {10,2}.
    size_t j = 1;
    for (size_t i = 1; i < dels.size(); ++i) {
      Range& left = dels[j - 1];
      const Range right = dels[i];
      if (left.clock + left.length >= right.clock) {
        left.length = std::max(left.length, right.clock + right.length - left.clock);
      } else {
        dels[j++] = right;
      }
    }
    // j starts at 1 even for an empty list, so the smaller number is taken.
    dels.resize(std::min(j, dels.size()));
  }
}

bool DeleteSet::contains(Id id) const {
  for (const auto& [client, dels] : clients) {
    if (client != id.client) continue;
    for (const Range& r : dels) {
      if (r.clock <= id.clock && id.clock < r.clock + r.length) return true;
    }
  }
  return false;
}

DeleteSet DeleteSet::merged(const DeleteSet& a, const DeleteSet& b) {
  DeleteSet out = a;
  for (const auto& [client, dels] : b.clients) {
    for (const Range& r : dels) out.add(client, r.clock, r.length);
  }
  out.sortAndMerge();
  return out;
}

// --- document

struct TextDoc::Transaction {
  // Each client's clock when the transaction began. Whatever lies at or above it at commit is new,
  // which is how insertions are found for the undo step and for the outgoing update.
  std::map<uint64_t, uint64_t> beforeState;
  DeleteSet deletes;
  // The right halves of items split during the transaction; commit tries to join them again.
  std::vector<Item*> mergeStructs;
  bool textChanged = false;
  std::string origin;
  bool undoManager = false;
  // applyUpdate sets this to false, which keeps remote changes out of the undo history and out of
  // onLocalUpdate.
  bool local = true;
};

TextDoc::TextDoc(std::string textName, std::vector<std::string> trackedOrigins, uint64_t clientId)
    : client_(clientId), trackedOrigins_(std::move(trackedOrigins)) {
  text_ = rootType(textName);
}

TextDoc::~TextDoc() = default;

// Creates the type on first use, so the result is never null. The map holds it by unique_ptr,
// which keeps the raw pointers in text_ and in the items' parent fields valid as the map grows.
Type* TextDoc::rootType(const std::string& name) {
  auto& slot = types_[name];
  if (!slot) {
    slot = std::make_unique<Type>();
    slot->name = name;
  }
  return slot.get();
}

// The next clock expected from a client, 0 for one not seen yet. It looks at the last struct
// alone, which is enough because addStruct allows no gaps.
uint64_t TextDoc::state(uint64_t client) const {
  auto it = store_.find(client);
  if (it == store_.end() || it->second.empty()) return 0;
  const Item* last = it->second.back();
  return last->id.clock + last->length;
}

// Looking up an unknown client creates an empty vector for it, which is why state, writeUpdate and
// encodeStateVector allow for empty ones.
std::vector<Item*>& TextDoc::structsOf(uint64_t client) { return store_[client]; }

// The arena owns the items. Merging takes an item out of its client's vector but not out of the
// arena, so pointers kept in mergeStructs can still be read afterwards.
Item* TextDoc::newItem() {
  arena_.push_back(std::make_unique<Item>());
  return arena_.back().get();
}

namespace {
size_t findIndex(const std::vector<Item*>& structs, uint64_t clock) {
  // Finds the first struct that starts after clock and steps back one. With structs at 0 (length
  // 5) and 5 (length 3), clock 6 gives index 1, while clock 8 lies past the end and throws.
  auto it = std::upper_bound(structs.begin(), structs.end(), clock,
                             [](uint64_t c, const Item* s) { return c < s->id.clock; });
  if (it == structs.begin()) throw Error("unknown struct");
  const size_t index = static_cast<size_t>(it - structs.begin()) - 1;
  if (clock >= structs[index]->id.clock + structs[index]->length) throw Error("unknown struct");
  return index;
}
}  // namespace

// Cuts an item after diff units. An item at clock 10 with length 5 and diff 2 becomes 10 to 11 and
// 12 to 14, the right half having clock 11 as its origin, as if it had been typed after the left.
// The left half keeps its object and its place in the vector, while structs behind it move up by
// one, so callers holding an index must allow for that. The parent's length stays as it is.
Item* TextDoc::splitItem(Transaction& tr, std::vector<Item*>& structs, size_t index, uint64_t diff) {
  Item* left = structs[index];
  Item* right = newItem();
  right->id = {left->id.client, left->id.clock + diff};
  right->length = left->length - diff;
  right->left = left;
  right->origin = Id{left->id.client, left->id.clock + diff - 1};
  right->right = left->right;
  right->rightOrigin = left->rightOrigin;
  right->parent = left->parent;
  right->parentSub = left->parentSub;
  right->content = left->content.splice(diff);
  right->deleted = left->deleted;
  right->keep = left->keep;
  // The copy made by redo has the same units in the same order, so the right half's counterpart
  // starts diff units further on.
  if (left->redone) right->redone = Id{left->redone->client, left->redone->clock + diff};
  left->right = right;
  if (right->right) right->right->left = right;
  tr.mergeStructs.push_back(right);
  // The map points at the last item of a key, which is now the right half.
  if (right->parentSub && !right->right) right->parent->map[*right->parentSub] = right;
  left->length = diff;
  structs.insert(structs.begin() + static_cast<std::ptrdiff_t>(index) + 1, right);
  return right;
}

Item* TextDoc::getItem(Id id) {
  auto it = store_.find(id.client);
  if (it == store_.end()) throw Error("unknown struct");
  return it->second[findIndex(it->second, id.clock)];
}

// Returns the item that starts exactly at id, splitting the one that holds it if need be. A
// collected struct has no content to cut and comes back whole, so it may start earlier than asked.
Item* TextDoc::getItemCleanStart(Transaction& tr, Id id) {
  auto& structs = structsOf(id.client);
  const size_t index = findIndex(structs, id.clock);
  Item* s = structs[index];
  if (s->id.clock < id.clock && !s->gc) return splitItem(tr, structs, index, id.clock - s->id.clock);
  return s;
}

// The counterpart for ends: the item returned has id as its last unit. A split leaves the left
// half in the same object, so s is still the right answer after it.
Item* TextDoc::getItemCleanEnd(Transaction& tr, Id id) {
  auto& structs = structsOf(id.client);
  const size_t index = findIndex(structs, id.clock);
  Item* s = structs[index];
  if (id.clock != s->id.clock + s->length - 1 && !s->gc) splitItem(tr, structs, index, id.clock - s->id.clock + 1);
  return s;
}

// Keeps each client's vector free of gaps, which state and the binary search in findIndex depend
// on.
void TextDoc::addStruct(Item* item) {
  auto& structs = structsOf(item->id.client);
  if (state(item->id.client) != item->id.clock) throw Error("struct out of order");
  structs.push_back(item);
}

// YATA: places the item among the items inserted concurrently between its
// origins, so that every replica orders them alike.
void TextDoc::integrate(Transaction& tr, Item* item) {
  Type* parent = item->parent;
  // The scan is needed only if something already stands between the two intended neighbours, or if
  // the item would go to the front without its right neighbour being first. A local insert into
  // existing text has adjacent neighbours and skips it.
  if ((!item->left && (!item->right || item->right->left)) || (item->left && item->left->right != item->right)) {
    Item* left = item->left;
    Item* o;
    if (left) {
      o = left->right;
    } else if (item->parentSub) {
      auto it = parent->map.find(*item->parentSub);
      o = it == parent->map.end() ? nullptr : it->second;
      while (o && o->left) o = o->left;
    } else {
      o = parent->start;
    }
    // beforeOrigin collects all the items passed; conflicting holds those passed since left last
    // moved. The difference shows whether an item hangs on something already placed to the left.
    std::set<Item*> conflicting;
    std::set<Item*> beforeOrigin;
    while (o && o != item->right) {
      beforeOrigin.insert(o);
      conflicting.insert(o);
      if (item->origin == o->origin) {
        // Items with the same origin are ordered by client id. If clients 3 and 7 type at the same
        // spot, 3's text comes first, whether 7 is integrated after 3 or the other way round.
        if (o->id.client < item->id.client) {
          left = o;
          conflicting.clear();
        } else if (item->rightOrigin == o->rightOrigin) {
          break;
        }
      } else if (o->origin && beforeOrigin.count(getItem(*o->origin))) {
        // o was inserted after an item already passed. If that item lies before the current left,
        // o belongs to the group on the left and the new item goes behind it.
        if (!conflicting.count(getItem(*o->origin))) {
          left = o;
          conflicting.clear();
        }
      } else {
        // o's origin lies before the stretch scanned, so neither o nor what follows competes for
        // this place.
        break;
      }
      o = o->right;
    }
    item->left = left;
  }
  if (item->left) {
    // The right neighbour is taken afresh from the left one, because the scan may have moved left
    // away from the original right.
    item->right = item->left->right;
    item->left->right = item;
  } else {
    Item* r;
    if (item->parentSub) {
      auto it = parent->map.find(*item->parentSub);
      r = it == parent->map.end() ? nullptr : it->second;
      while (r && r->left) r = r->left;
    } else {
      r = parent->start;
      parent->start = item;
    }
    item->right = r;
  }
  if (item->right) {
    item->right->left = item;
  } else if (item->parentSub) {
    // The last item of a key is its current value, so the value it replaces is deleted.
    parent->map[*item->parentSub] = item;
    if (item->left) deleteItem(tr, item->left);
  }
  if (!item->parentSub && item->countable() && !item->deleted) parent->length += item->length;
  addStruct(item);
  // Content that arrives as deleted also goes into tr.deletes, like a deletion made in this
  // transaction.
  if (item->content.kind == ContentKind::deleted) {
    tr.deletes.add(item->id.client, item->id.clock, item->length);
    item->deleted = true;
  }
  if (parent == text_) tr.textChanged = true;
  // A keyed item with something to its right has already been overwritten, so it is deleted as
  // soon as it is in place.
  if (item->parentSub && item->right) deleteItem(tr, item);
}

// Only marks the item; it stays in the list so that later items can still refer to it. The early
// return keeps the parent's length from being reduced twice. The content survives until commit,
// which gives the undo history the chance to keep it.
void TextDoc::deleteItem(Transaction& tr, Item* item) {
  if (item->deleted || item->gc) return;
  if (item->countable() && !item->parentSub) item->parent->length -= item->length;
  item->deleted = true;
  tr.deletes.add(item->id.client, item->id.clock, item->length);
  if (item->parent == text_) tr.textChanged = true;
}

// Names the first other client whose struct this one needs and whose clock has not got that far.
// An empty result means that the lookups in integrateRef will find what they need.
std::optional<uint64_t> TextDoc::missingClient(const Ref& ref) const {
  for (const auto& o : {ref.origin, ref.rightOrigin, ref.parentId}) {
    if (o && o->client != ref.id.client && o->clock >= state(o->client)) return o->client;
  }
  return std::nullopt;
}

// offset is the number of leading units this document already holds. The caller makes sure that it
// is smaller than the ref's length and that missingClient found nothing missing.
void TextDoc::integrateRef(Transaction& tr, Ref& ref, uint64_t offset) {
  Item* item = newItem();
  item->id = ref.id;
  item->length = ref.length;
  if (ref.kind == Ref::Kind::gc) {
    item->gc = true;
    item->deleted = true;
    item->id.clock += offset;
    item->length -= offset;
    addStruct(item);
    return;
  }
  item->origin = ref.origin;
  item->rightOrigin = ref.rightOrigin;
  item->parentSub = ref.parentSub;
  item->content = ref.content;
  if (item->origin) {
    item->left = getItemCleanEnd(tr, *item->origin);
    // This changes the origin just when the left item is a collected struct, which is not split
    // and may reach past the clock named.
    item->origin = item->left->lastId();
  }
  if (item->rightOrigin) {
    item->right = getItemCleanStart(tr, *item->rightOrigin);
    item->rightOrigin = item->right->id;
  }
  bool toGc = false;
  // Next to a collected struct the parent and the place in the list are gone, so the new item can
  // only be collected too.
  if ((item->left && item->left->gc) || (item->right && item->right->gc)) {
    toGc = true;
  } else if (ref.parentName) {
    item->parent = rootType(*ref.parentName);
  } else if (ref.parentId) {
    // Nested types are refused when read, so a parent still held here was
    // collected on its way in; its children go with it.
    toGc = true;
  } else if (item->left) {
    item->parent = item->left->parent;
    item->parentSub = item->left->parentSub;
  } else if (item->right) {
    item->parent = item->right->parent;
    item->parentSub = item->right->parentSub;
  }
  if (!toGc && !item->parent) toGc = true;
  // With clocks 10 to 14 arriving and 10 and 11 already here, offset is 2: the item starts at 12,
  // follows the one ending at 11 and keeps its last three units.
  if (offset > 0) {
    item->id.clock += offset;
    item->left = getItemCleanEnd(tr, {item->id.client, item->id.clock - 1});
    item->origin = item->left->lastId();
    item->content = item->content.splice(offset);
    item->length -= offset;
    // The rest follows this client's item before it, so it lives where that
    // one does. A struct that names another parent contradicts the part
    // already here (no honest peer sends one), and kept it would sit in one
    // parent here and in the left's parent in every copy made from here.
    if (item->left->gc || item->left->parent != item->parent || item->left->parentSub != item->parentSub) toGc = true;
  }
  if (toGc) {
    // The placeholder takes the same clocks as the item it stands for; without it the client's
    // next struct would not fit on in addStruct.
    Item* gc = newItem();
    gc->id = item->id;
    gc->length = item->length;
    gc->gc = true;
    gc->deleted = true;
    addStruct(gc);
    return;
  }
  integrate(tr, item);
}

// Integrates every struct whose dependencies are present, in an order that
// keeps each client's clocks contiguous; the rest waits in pendingStructs_.
void TextDoc::integrateRefs(Transaction& tr, std::map<uint64_t, std::vector<Ref>> refs) {
  // i is the next ref to hand out. head and the stack point into refs, so these vectors must not
  // change size once the loop has started.
  struct Cursor {
    std::vector<Ref> refs;
    size_t i = 0;
  };
  std::map<uint64_t, Cursor> targets;
  for (auto& [client, list] : refs) {
    // Waiting refs and new ones were simply joined together, so they have to be put back in clock
    // order.
    std::stable_sort(list.begin(), list.end(), [](const Ref& a, const Ref& b) { return a.id.clock < b.id.clock; });
    targets[client].refs = std::move(list);
  }
  std::vector<uint64_t> ids;
  for (auto& [client, cursor] : targets) ids.push_back(client);
  std::map<uint64_t, std::vector<Ref>> rest;
  std::vector<Ref*> stack;
  auto nextTarget = [&]() -> Cursor* {
    while (!ids.empty()) {
      Cursor& c = targets[ids.back()];
      if (c.i < c.refs.size()) return &c;
      ids.pop_back();
    }
    return nullptr;
  };
  // Gives up on the stacked refs for this update. What follows a stuck ref in the same client
  // cannot go in either, since clocks must not have gaps, so the rest of that client's list is set
  // aside with it and the client is taken off ids.
  auto stackToRest = [&]() {
    for (Ref* ref : stack) {
      const uint64_t client = ref->id.client;
      auto it = targets.find(client);
      auto& dest = rest[client];
      if (it != targets.end() && it->second.i > 0 && &it->second.refs[it->second.i - 1] == ref) {
        for (size_t k = it->second.i - 1; k < it->second.refs.size(); ++k) dest.push_back(it->second.refs[k]);
        it->second.i = it->second.refs.size();
      } else {
        dest.push_back(*ref);
      }
      ids.erase(std::remove(ids.begin(), ids.end(), client), ids.end());
    }
    stack.clear();
  };
  Cursor* current = nextTarget();
  if (!current) return;
  Ref* head = &current->refs[current->i++];
  std::map<uint64_t, uint64_t> known;
  while (true) {
    // A skip only marks a gap and stores nothing. The struct after it then starts above the local
    // clock and ends up waiting.
    if (head->kind != Ref::Kind::skip) {
      auto k = known.find(head->id.client);
      const uint64_t localClock = k != known.end() ? k->second : state(head->id.client);
      // Earlier clocks of this same client have not arrived.
      if (localClock < head->id.clock) {
        stack.push_back(head);
        stackToRest();
      } else {
        const uint64_t offset = localClock - head->id.clock;
        auto missing = missingClient(*head);
        if (missing) {
          // Sets head aside and takes the next ref of the client it depends on. Once that one is
          // done, head is popped and tested again, so a chain of dependencies is worked off from
          // its far end. If that client has nothing left to offer, the whole stack has to wait.
          stack.push_back(head);
          auto t = targets.find(*missing);
          if (t == targets.end() || t->second.i >= t->second.refs.size()) {
            stackToRest();
          } else {
            head = &t->second.refs[t->second.i++];
            continue;
          }
        } else if (offset < head->length) {
          // A ref held in full already has an offset of at least its length and is passed over, so
          // applying an update twice adds nothing.
          integrateRef(tr, *head, offset);
          known[head->id.client] = head->id.clock + head->length;
        }
      }
    }
    if (!stack.empty()) {
      head = stack.back();
      stack.pop_back();
    } else if (current && current->i < current->refs.size()) {
      head = &current->refs[current->i++];
    } else {
      current = nextTarget();
      if (!current) break;
      head = &current->refs[current->i++];
    }
  }
  pendingStructs_ = std::move(rest);
}

// Deletes what is present and returns what is not. With a client's state at 10, the range {8,5}
// deletes clocks 8 and 9 and gives back {10,3} for a later update.
DeleteSet TextDoc::applyDeleteSet(Transaction& tr, const DeleteSet& ds) {
  DeleteSet unapplied;
  for (const auto& [client, dels] : ds.clients) {
    const uint64_t st = state(client);
    for (const Range& range : dels) {
      const uint64_t clock = range.clock;
      const uint64_t end = range.clock + range.length;
      if (clock >= st) {
        unapplied.add(client, clock, range.length);
        continue;
      }
      if (st < end) unapplied.add(client, st, end - st);
      auto& structs = structsOf(client);
      size_t index = findIndex(structs, clock);
      Item* s = structs[index];
      // Cuts at the start of the range so that the part before it survives. Items already deleted
      // need no cut.
      if (!s->deleted && s->id.clock < clock) {
        splitItem(tr, structs, index, clock - s->id.clock);
        ++index;
      }
      while (index < structs.size()) {
        s = structs[index++];
        if (s->id.clock >= end) break;
        if (!s->deleted) {
          // index has already moved past s, hence the minus one. After the cut s is just the part
          // inside the range.
          if (end < s->id.clock + s->length) splitItem(tr, structs, index - 1, end - s->id.clock);
          deleteItem(tr, s);
        }
      }
    }
  }
  return unapplied;
}

void TextDoc::applyUpdate(const std::string& update) {
  // Parsed first, so that a malformed update throws before the transaction starts.
  ParsedUpdate parsed = parseUpdate(update);
  transact("", false, [&](Transaction& tr) {
    tr.local = false;
    auto refs = std::move(parsed.refs);
    // Structs still waiting are tried again together with the new ones, since these may be what
    // they were waiting for.
    for (auto& [client, list] : pendingStructs_) {
      auto& dest = refs[client];
      dest.insert(dest.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
    }
    pendingStructs_.clear();
    integrateRefs(tr, std::move(refs));
    // Deletions come after the structs because they may name text that arrived in this same
    // update.
    DeleteSet deletes = DeleteSet::merged(pendingDeletes_, parsed.deletes);
    pendingDeletes_ = applyDeleteSet(tr, deletes);
  });
}

// Folds the struct at pos into its left neighbours for as long as they fit, then erases the
// absorbed entries in one go. From pos 5 with two merges, entries 4 and 5 go and entry 3 holds
// everything. Callers learn how many went by comparing the vector's size.
void TextDoc::tryMergeWithLefts(std::vector<Item*>& structs, size_t pos) {
  size_t i = pos;
  for (; i > 0; --i) {
    Item* right = structs[i];
    Item* left = structs[i - 1];
    // A visible and a deleted item must not be joined, as the result could carry just one state.
    if (left->deleted != right->deleted || left->gc != right->gc) break;
    bool merged = false;
    if (left->gc) {
      left->length += right->length;
      merged = true;
    } else if (right->origin == std::optional<Id>(left->lastId()) && left->right == right &&
               left->rightOrigin == right->rightOrigin && left->id.clock + left->length == right->id.clock &&
               !left->redone && !right->redone && left->content.kind == right->content.kind &&
               left->content.mergeWith(right->content)) {
      // mergeWith stands last in the condition because it already changes the left content. The
      // tests before it make sure that the right item directly continues the left one, in clocks
      // as well as in the list, so splitItem could restore the same two parts.
      if (right->keep) left->keep = true;
      left->right = right->right;
      if (left->right) left->right->left = left;
      left->length += right->length;
      if (right->parentSub) {
        auto it = right->parent->map.find(*right->parentSub);
        // The right item leaves the store, so a key that pointed to it must point to the item that
        // took it in.
        if (it != right->parent->map.end() && it->second == right) it->second = left;
      }
      merged = true;
    }
    if (!merged) break;
  }
  const size_t count = pos - i;
  if (count) {
    structs.erase(structs.begin() + static_cast<std::ptrdiff_t>(pos + 1 - count),
                  structs.begin() + static_cast<std::ptrdiff_t>(pos + 1));
  }
}

// Snapshots the clocks before running f, because commit compares against them to tell what is new.
// A client that first appears during f has no entry, which is read as clock 0.
template <class F>
void TextDoc::transact(const std::string& origin, bool undoManager, F&& f) {
  Transaction tr;
  tr.origin = origin;
  tr.undoManager = undoManager;
  for (const auto& [client, structs] : store_) tr.beforeState[client] = state(client);
  f(tr);
  commit(tr);
}

// The order of the steps counts. Deletions are sorted first; the undo history then marks what it
// needs with keep; only after that is other deleted content dropped. Merging follows, so that
// dropped items can join up, and the update is written last, from the merged structs.
void TextDoc::commit(Transaction& tr) {
  tr.deletes.sortAndMerge();
  const bool tracked =
      tr.undoManager || std::find(trackedOrigins_.begin(), trackedOrigins_.end(), tr.origin) != trackedOrigins_.end();
  if (tr.local && tracked && tr.textChanged) afterUndoableTransaction(tr);
  // Deleted text no undo step keeps is dropped, leaving only its length.
  for (const auto& [client, dels] : tr.deletes.clients) {
    auto it = store_.find(client);
    if (it == store_.end()) continue;
    for (const Range& r : dels) {
      for (size_t si = findIndex(it->second, r.clock); si < it->second.size(); ++si) {
        Item* s = it->second[si];
        if (s->id.clock >= r.clock + r.length) break;
        if (!s->gc && s->deleted && !s->keep && s->content.kind != ContentKind::deleted) {
          // The length is carried over, so no clock moves and other items can still refer to this
          // one.
          s->content = Content{};
          s->content.deletedLength = s->length;
        }
      }
    }
  }
  for (const auto& [client, dels] : tr.deletes.clients) {
    auto it = store_.find(client);
    if (it == store_.end()) continue;
    auto& structs = it->second;
    for (size_t di = dels.size(); di-- > 0;) {
      const Range& r = dels[di];
      // Starts one struct beyond the range, if there is one, so that a deleted neighbour on the
      // right can join as well.
      size_t si = std::min(structs.size() - 1, 1 + findIndex(structs, r.clock + r.length - 1));
      while (si > 0 && structs[si]->id.clock >= r.clock) {
        const size_t before = structs.size();
        tryMergeWithLefts(structs, si);
        // Moves past the struct just handled and those merged into it, whose entries are gone from
        // the vector.
        const size_t step = 1 + (before - structs.size());
        if (step > si) break;
        si -= step;
      }
    }
  }
  for (auto& [client, structs] : store_) {
    auto b = tr.beforeState.find(client);
    const uint64_t beforeClock = b == tr.beforeState.end() ? 0 : b->second;
    if (beforeClock == state(client)) continue;
    // Index 0 has nothing to its left, so the pass ends at 1. Starting from the struct at the old
    // clock lets new text join the text its client wrote before.
    const size_t first = std::max<size_t>(findIndex(structs, beforeClock), 1);
    for (size_t i = structs.size() - 1; i >= first && i < structs.size();) {
      const size_t before = structs.size();
      tryMergeWithLefts(structs, i);
      const size_t step = 1 + (before - structs.size());
      if (i < step) break;
      i -= step;
    }
  }
  for (size_t m = tr.mergeStructs.size(); m-- > 0;) {
    // The item may have been merged away by now, but its id still leads to the struct that holds
    // that clock.
    const Id id = tr.mergeStructs[m]->id;
    auto& structs = store_[id.client];
    size_t pos;
    try {
      pos = findIndex(structs, id.clock);
    } catch (const Error&) {
      continue;
    }
    if (pos + 1 < structs.size()) {
      const size_t before = structs.size();
      tryMergeWithLefts(structs, pos + 1);
      // More than one entry gone means that the struct at pos was itself folded to the left, so
      // there is nothing more to join.
      if (before - structs.size() > 1) continue;
    }
    if (pos > 0) tryMergeWithLefts(structs, pos);
  }
  if (tr.local && onLocalUpdate) {
    // A transaction that neither added clocks nor deleted anything, such as inserting an empty
    // string, sends no update.
    bool changed = !tr.deletes.empty();
    for (const auto& [client, structs] : store_) {
      auto b = tr.beforeState.find(client);
      if (state(client) != (b == tr.beforeState.end() ? 0 : b->second)) changed = true;
    }
    if (changed) {
      std::string out;
      writeUpdate(out, tr.beforeState, tr.deletes);
      onLocalUpdate(out);
    }
  }
}

// --- encoding

void TextDoc::writeStructs(std::string& out, uint64_t client, uint64_t clock) const {
  const auto& structs = store_.at(client);
  clock = std::max(clock, structs.front()->id.clock);
  const size_t start = findIndex(structs, clock);
  writeVarUint(out, structs.size() - start);
  writeVarUint(out, client);
  writeVarUint(out, clock);
  for (size_t i = start; i < structs.size(); ++i) {
    const Item* s = structs[i];
    // Just the first struct can be partly known to the receiver; the others are written whole.
    const uint64_t offset = i == start ? clock - s->id.clock : 0;
    if (s->gc) {
      out.push_back(0);
      writeVarUint(out, s->length - offset);
      continue;
    }
    // A cut struct names the unit before the cut as its origin, the same one splitItem would give
    // it: for clocks 10 to 14 sent from 12 on, that is 11.
    const std::optional<Id> origin = offset > 0 ? std::optional<Id>(Id{s->id.client, s->id.clock + offset - 1}) : s->origin;
    const uint8_t info = static_cast<uint8_t>(static_cast<uint8_t>(s->content.kind) | (origin ? 0x80 : 0) |
                                              (s->rightOrigin ? 0x40 : 0) | (s->parentSub ? 0x20 : 0));
    out.push_back(static_cast<char>(info));
    if (origin) {
      writeVarUint(out, origin->client);
      writeVarUint(out, origin->clock);
    }
    if (s->rightOrigin) {
      writeVarUint(out, s->rightOrigin->client);
      writeVarUint(out, s->rightOrigin->clock);
    }
    // Mirrors parseUpdate, which expects a parent only when neither neighbour is given.
    if (!origin && !s->rightOrigin) {
      writeVarUint(out, 1);
      writeVarString(out, s->parent->name);
      if (s->parentSub) writeVarString(out, *s->parentSub);
    }
    writeContent(out, s->content, offset);
  }
}

void TextDoc::writeUpdate(std::string& out, const std::map<uint64_t, uint64_t>& from, const DeleteSet& ds) const {
  // Clients are written in descending order here and in the delete set below, so the order in
  // which they were first seen does not affect the bytes.
  std::map<uint64_t, uint64_t, std::greater<>> clients;
  for (const auto& [client, structs] : store_) {
    if (structs.empty()) continue;
    auto f = from.find(client);
    const uint64_t clock = f == from.end() ? 0 : f->second;
    if (state(client) > clock) clients[client] = clock;
  }
  writeVarUint(out, clients.size());
  for (const auto& [client, clock] : clients) writeStructs(out, client, clock);
  std::vector<std::pair<uint64_t, std::vector<Range>>> sorted = ds.clients;
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  writeVarUint(out, sorted.size());
  for (const auto& [client, dels] : sorted) {
    writeVarUint(out, client);
    writeVarUint(out, dels.size());
    for (const Range& r : dels) {
      writeVarUint(out, r.clock);
      writeVarUint(out, r.length);
    }
  }
}

// Joins neighbouring deleted structs into one range: lengths 3 and 2 from clock 4 on give {4,5}.
// Since a client's clocks have no gaps, adding up the lengths is enough. Collected structs count
// as deleted.
DeleteSet TextDoc::deleteSetOfStore() const {
  DeleteSet ds;
  for (const auto& [client, structs] : store_) {
    for (size_t i = 0; i < structs.size(); ++i) {
      if (!structs[i]->deleted) continue;
      const uint64_t clock = structs[i]->id.clock;
      uint64_t length = structs[i]->length;
      while (i + 1 < structs.size() && structs[i + 1]->deleted) length += structs[++i]->length;
      ds.add(client, clock, length);
    }
  }
  return ds;
}

std::string TextDoc::encodeStateVector() const {
  std::string out;
  std::map<uint64_t, uint64_t, std::greater<>> sv;
  for (const auto& [client, structs] : store_) {
    if (!structs.empty()) sv[client] = state(client);
  }
  writeVarUint(out, sv.size());
  for (const auto& [client, clock] : sv) {
    writeVarUint(out, client);
    writeVarUint(out, clock);
  }
  return out;
}

// Structs are limited to those the peer lacks, but all deletions are sent, because a state vector
// holds clocks and cannot say which deletions the peer knows.
std::string TextDoc::encodeStateAsUpdate(const std::string& stateVector) {
  const auto sv = readStateVector(stateVector);
  std::string out;
  writeUpdate(out, sv, deleteSetOfStore());
  return out;
}

// --- local edits

// The items on both sides of `index` in the visible text, the one there
// split so that an item starts at it.
std::pair<Item*, Item*> TextDoc::seekIndex(Transaction& tr, uint64_t index) {
  // Deleted items and formats are stepped over without counting. For index 2 in "hello" the item
  // is split and "he" and "llo" are returned; for an index at the end the right side is null.
  Item* left = nullptr;
  Item* right = text_->start;
  uint64_t count = index;
  while (right && count > 0) {
    if (!right->deleted && right->content.kind != ContentKind::format) {
      if (count < right->length) getItemCleanStart(tr, {right->id.client, right->id.clock + count});
      count -= std::min(count, right->length);
    }
    left = right;
    right = right->right;
  }
  return {left, right};
}

void TextDoc::localRemove(Transaction& tr, uint64_t index, uint64_t length) {
  Item* right = seekIndex(tr, index).second;
  while (length > 0 && right) {
    if (!right->deleted &&
        (right->content.kind == ContentKind::string || right->content.kind == ContentKind::embed)) {
      // The last item is cut first, so deleteItem takes just the units still wanted; right is then
      // the left part of the cut.
      if (length < right->length) getItemCleanStart(tr, {right->id.client, right->id.clock + length});
      length -= std::min(length, right->length);
      deleteItem(tr, right);
    }
    right = right->right;
  }
}

void TextDoc::localInsert(Transaction& tr, uint64_t index, const std::u16string& text) {
  auto [seekLeft, seekRight] = seekIndex(tr, index);
  Item* left = seekLeft;
  Item* right = seekRight;
  // New text goes after deleted neighbours, where every Yjs replica puts it.
  while (right && right->deleted) {
    left = right;
    right = right->right;
  }
  Item* item = newItem();
  // Takes the next free clock of this client, so the item has to be integrated before another id
  // is drawn.
  item->id = {client_, state(client_)};
  item->content.kind = ContentKind::string;
  item->content.text = text;
  item->length = text.size();
  item->left = left;
  if (left) item->origin = left->lastId();
  item->right = right;
  if (right) item->rightOrigin = right->id;
  item->parent = text_;
  integrate(tr, item);
}

// An index equal to the length appends. Indexes count UTF-16 units.
void TextDoc::insert(uint64_t index, const std::u16string& text, const std::string& origin) {
  if (index > text_->length) throw Error("index out of range");
  transact(origin, false, [&](Transaction& tr) {
    if (!text.empty()) localInsert(tr, index, text);
  });
}

void TextDoc::remove(uint64_t index, uint64_t length, const std::string& origin) {
  // Written as a subtraction because index + length could wrap round; the first test keeps the
  // difference from going below zero.
  if (index > text_->length || length > text_->length - index) throw Error("range out of range");
  transact(origin, false, [&](Transaction& tr) {
    if (length > 0) localRemove(tr, index, length);
  });
}

void TextDoc::replace(uint64_t index, uint64_t length, const std::u16string& text, const std::string& origin) {
  if (index > text_->length || length > text_->length - index) throw Error("range out of range");
  // One transaction for both halves gives one update and keeps them in the same undo step. After
  // the removal the insertion passes over the deleted items, so the new text stands behind what it
  // replaces.
  transact(origin, false, [&](Transaction& tr) {
    if (length > 0) localRemove(tr, index, length);
    if (!text.empty()) localInsert(tr, index, text);
  });
}

// An embed takes up an index in seekIndex but adds nothing here, so offsets into this string match
// indexes only as long as there is no embed before them.
std::u16string TextDoc::text() const {
  std::u16string out;
  for (const Item* n = text_->start; n; n = n->right) {
    if (!n->deleted && n->content.kind == ContentKind::string) out += n->content.text;
  }
  return out;
}

// --- relative positions

std::string TextDoc::relativePosition(uint64_t index, bool associateLeft) {
  // A position is tied to a unit's id, not to a number, so it moves along with the text. In
  // "hello" with clocks 0 to 4, index 2 is tied to clock 2, or to clock 1 when it associates left.
  const int64_t assoc = associateLeft ? -1 : 0;
  std::optional<Id> at;
  bool found = false;
  if (assoc < 0) {
    // Nothing stands to the left of the start, so the text's name is written in place of an id.
    if (index == 0) found = true;
    else --index;
  }
  for (const Item* t = text_->start; t && !found; t = t->right) {
    if (!t->deleted && t->countable()) {
      if (t->length > index) {
        at = Id{t->id.client, t->id.clock + index};
        found = true;
        break;
      }
      index -= t->length;
    }
    // Left association at or past the last item falls back to that item's last unit.
    if (!t->right && assoc < 0) {
      at = t->lastId();
      found = true;
    }
  }
  std::string out;
  if (at) {
    writeVarUint(out, 0);
    writeVarUint(out, at->client);
    writeVarUint(out, at->clock);
  } else {
    out.push_back(1);
    writeVarString(out, text_->name);
  }
  writeVarInt(out, assoc);
  return out;
}

std::optional<uint64_t> TextDoc::resolveRelativePosition(const std::string& position) {
  Reader r{position};
  std::optional<Id> item;
  std::optional<std::string> name;
  switch (r.varUint()) {
    case 0: item = Id{r.varUint(), r.varUint()}; break;
    case 1: name = r.varString(); break;
    case 2:
      r.varUint();
      r.varUint();
      return std::nullopt;  // nested types are never held
    default: throw Error("unknown relative position");
  }
  // A position that ends without an association is read as 0, tied to the unit at it.
  const int64_t assoc = r.done() ? 0 : r.varInt();
  if (name) {
    if (*name != text_->name) return std::nullopt;
    // With no unit to hold on to, the sign decides: the end of the text, or its start when
    // associated left.
    return assoc >= 0 ? text_->length : 0;
  }
  // The unit has not arrived here yet, so there is nothing to resolve against.
  if (state(item->client) <= item->clock) return std::nullopt;
  // Follows text that undo or redo put back under new ids.
  Id next = *item;
  uint64_t diff = 0;
  Item* right = nullptr;
  while (true) {
    right = getItem(next);
    diff = next.clock - right->id.clock;
    if (!right->redone || right->gc) break;
    next = {right->redone->client, right->redone->clock + diff};
  }
  if (right->gc || right->parent != text_) return std::nullopt;
  // A deleted unit gives the place where it stood. Otherwise left association adds one, because
  // the position is behind its unit: clock 1 in "hello" gives 1 + 1 = 2, the index it was made
  // from.
  uint64_t index = (right->deleted || !right->countable()) ? 0 : diff + (assoc >= 0 ? 0 : 1);
  for (const Item* n = right->left; n; n = n->left) {
    if (!n->deleted && n->countable()) index += n->length;
  }
  return index;
}

// --- undo history

void TextDoc::iterateDeleted(Transaction& tr, const DeleteSet& ds, const std::function<void(Item*)>& f) {
  // Despite the name it walks any set of ranges; popStackItem passes insertions too. Items are cut
  // at both ends of a range, so f sees units inside it alone, except for collected structs, which
  // stay whole. Parts not present here are skipped.
  for (const auto& [client, dels] : ds.clients) {
    if (!store_.count(client)) continue;
    for (const Range& r : dels) {
      if (r.length == 0 || r.clock >= state(client)) continue;
      const uint64_t end = r.clock + r.length;
      getItemCleanStart(tr, {client, r.clock});
      auto& structs = store_[client];
      // Positions are held as an index, since a split inserts into this vector during the walk and
      // would invalidate iterators.
      size_t index = findIndex(structs, r.clock);
      do {
        Item* s = structs[index++];
        if (end < s->id.clock + s->length) getItemCleanStart(tr, {client, end});
        f(s);
      } while (index < structs.size() && structs[index]->id.clock < end);
    }
  }
}

void TextDoc::clearStack(Transaction& tr, std::vector<StackItem>& stack) {
  if (stack.empty()) return;
  for (const StackItem& item : stack) {
    // Takes back the keep marks that afterUndoableTransaction set, since these steps can no longer
    // be replayed.
    iterateDeleted(tr, item.deletions, [&](Item* s) {
      if (!s->gc && s->parent == text_) s->keep = false;
    });
  }
  stack.clear();
}

namespace {
// Merges a transaction's deletions into the open undo step. Yjs replicas
// share the range objects between the two sets, so a range of the
// transaction that absorbs its neighbours grows in the transaction too, and
// the transaction's update carries the grown range; this does the same, so
// that the updates are the same bytes.
DeleteSet mergeIntoStep(const DeleteSet& step, DeleteSet& transaction) {
  struct Entry {
    Range range;
    // Points at the transaction's own range, or is null for one that came from the step.
    Range* shared;
  };
  DeleteSet out;
  std::vector<uint64_t> order;
  for (const auto& [client, dels] : step.clients) order.push_back(client);
  for (const auto& [client, dels] : transaction.clients) {
    if (std::find(order.begin(), order.end(), client) == order.end()) order.push_back(client);
  }
  for (uint64_t client : order) {
    std::vector<Entry> dels;
    for (const auto& [c, ranges] : step.clients) {
      if (c == client) for (const Range& r : ranges) dels.push_back({r, nullptr});
    }
    for (auto& [c, ranges] : transaction.clients) {
      if (c == client) for (Range& r : ranges) dels.push_back({r, &r});
    }
    std::stable_sort(dels.begin(), dels.end(), [](const Entry& a, const Entry& b) { return a.range.clock < b.range.clock; });
    size_t j = 1;
    for (size_t i = 1; i < dels.size(); ++i) {
      Entry& left = dels[j - 1];
      const Entry right = dels[i];
      if (left.range.clock + left.range.length >= right.range.clock) {
        left.range.length = std::max(left.range.length, right.range.clock + right.range.length - left.range.clock);
        // With {4,1} from the transaction and {5,3} from the step, the joined range is {4,4} and
        // the transaction's grows to match. If the step's range comes first, the transaction's
        // stays as it was.
        if (left.shared) left.shared->length = left.range.length;
      } else {
        dels[j++] = right;
      }
    }
    dels.resize(std::min(j, dels.size()));
    for (const Entry& e : dels) out.add(client, e.range.clock, e.range.length);
  }
  // Has to come last: sorting moves the ranges that the shared pointers refer to.
  transaction.sortAndMerge();
  return out;
}
}  // namespace

void TextDoc::afterUndoableTransaction(Transaction& tr) {
  // Undoing is itself a change that can be reversed, so it is recorded on the redo stack; ordinary
  // edits and redo go on the undo stack. A fresh edit empties the redo stack, and an undo closes
  // the open step.
  auto& stack = undoing_ ? redoStack_ : undoStack_;
  if (undoing_) capturing_ = false;
  else if (!redoing_) clearStack(tr, redoStack_);
  DeleteSet insertions;
  for (const auto& [client, structs] : store_) {
    auto b = tr.beforeState.find(client);
    const uint64_t start = b == tr.beforeState.end() ? 0 : b->second;
    if (state(client) > start) insertions.add(client, start, state(client) - start);
  }
  // While a step is open, further edits are added to it, so letters typed one after another are
  // undone together.
  if (capturing_ && !stack.empty() && !undoing_ && !redoing_) {
    StackItem& last = stack.back();
    last.deletions = mergeIntoStep(last.deletions, tr.deletes);
    last.insertions = DeleteSet::merged(last.insertions, insertions);
  } else {
    stack.push_back({insertions, tr.deletes});
  }
  if (!undoing_ && !redoing_) capturing_ = true;
  // Must run before commit drops deleted content, because redoItem copies the text out of these
  // items.
  iterateDeleted(tr, tr.deletes, [&](Item* s) {
    if (!s->gc && s->parent == text_) s->keep = true;
  });
}

bool TextDoc::redoItem(Transaction& tr, Item* item) {
  // Already brought back once, so no second copy is made.
  if (item->redone) {
    getItemCleanStart(tr, *item->redone);
    return true;
  }
  // A deletion is never reversed in place, since other replicas have already recorded it. The
  // content is copied into a new item with a fresh id just before the deleted one, and redone
  // links old to new so that positions and later undo steps can follow.
  Item* redone = newItem();
  redone->id = {client_, state(client_)};
  redone->left = item->left;
  if (item->left) redone->origin = item->left->lastId();
  redone->right = item;
  redone->rightOrigin = item->id;
  redone->parent = text_;
  redone->parentSub = item->parentSub;
  redone->content = item->content;
  redone->length = item->content.length();
  redone->keep = true;
  item->redone = redone->id;
  integrate(tr, redone);
  return true;
}

// Pops steps until one has a visible effect and returns whether any had. The flag tells
// afterUndoableTransaction, which runs inside transact's commit, on which stack the reverse step
// belongs, so it has to be set before and cleared on both ways out.
bool TextDoc::popStackItem(std::vector<StackItem>& stack, bool undoing) {
  bool result = false;
  (undoing ? undoing_ : redoing_) = true;
  try {
    transact("", true, [&](Transaction& tr) {
      while (!stack.empty() && !result) {
        StackItem item = std::move(stack.back());
        stack.pop_back();
        // Both lists are filled before anything changes, because redoItem appends to the vectors
        // that iterateDeleted walks.
        std::vector<Item*> toRedo;
        std::vector<Item*> toDelete;
        iterateDeleted(tr, item.insertions, [&](Item* s) {
          if (s->gc) return;
          if (s->redone) {
            // Text this step inserted may have been deleted and restored since; the chain leads to
            // its present copy, which is what has to be deleted. diff carries the offset along
            // when the copy is part of a larger item.
            Id next = s->id;
            uint64_t diff = 0;
            Item* target = nullptr;
            while (true) {
              target = getItem(next);
              diff = next.clock - target->id.clock;
              if (!target->redone || target->gc) break;
              next = {target->redone->client, target->redone->clock + diff};
            }
            if (diff > 0) target = getItemCleanStart(tr, {target->id.client, target->id.clock + diff});
            s = target;
          }
          if (!s->gc && !s->deleted && s->parent == text_) toDelete.push_back(s);
        });
        iterateDeleted(tr, item.deletions, [&](Item* s) {
          // Text both inserted and deleted within the step was there neither before nor after it,
          // so it is not brought back.
          if (!s->gc && s->parent == text_ && !item.insertions.contains(s->id) &&
              std::find(toRedo.begin(), toRedo.end(), s) == toRedo.end()) {
            toRedo.push_back(s);
          }
        });
        bool performed = false;
        for (Item* s : toRedo) performed = redoItem(tr, s) || performed;
        for (size_t i = toDelete.size(); i-- > 0;) {
          deleteItem(tr, toDelete[i]);
          performed = true;
        }
        // A step whose changes others have already overtaken does nothing, and the loop goes on to
        // the next one, so a call is not spent without effect.
        result = performed;
      }
    });
  } catch (...) {
    (undoing ? undoing_ : redoing_) = false;
    throw;
  }
  (undoing ? undoing_ : redoing_) = false;
  return result;
}

// False means that nothing on the stack could still be undone; redo answers in the same way.
bool TextDoc::undo() { return popStackItem(undoStack_, true); }
bool TextDoc::redo() { return popStackItem(redoStack_, false); }

}  // namespace vessa::crdt
