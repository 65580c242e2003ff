// Compact codec: see the note in the header.
#include "settings/compactcodec.h"

#include <algorithm>
#include <memory>
#include <string>

#include "core/association.h"
#include "core/resourcemap.h"
#include "core/selectionstring.h"
#include "platform/classlib/rwbstream.h"
#include "platform/classlib/rwobjectio.h"
#include "platform/classlib/rwstream.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/customsize.h"
#include "settings/devicefonts.h"
#include "settings/enumattribute.h"
#include "settings/formtray.h"
#include "settings/rangeattribute.h"
#include "settings/settingsclasses.h"
#include "settings/state.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "settings/vermaro.h"

// Writes a settings tree as a compact tagged byte record and reads it back against a schema of the
// model's defaults. Save puts a signature first and lets Writer recurse over the nodes. Restore
// checks the signature, and Reader rebuilds the tree, keeping the children the schema allows and
// copying in defaults for those absent. The mode chooses 16-bit or 32-bit fields and is not stored
// in the record, so Restore must be given the mode that Save used. SchemaFor caches the schemas,
// which Restore compares with but leaves out of the result. Tags, field order and length
// arithmetic appear in both Writer and Reader and must change together.
GCompactSchemaSource::~GCompactSchemaSource() = default;

namespace {

// These numbers are the bytes stored at the head of each record, so renumbering one makes existing
// records unreadable. They are separate from the class kinds below, which are not written by this
// code as such.
enum Tag : uint8_t {
  kEnd = 0,
  kComposite = 1,
  kState = 2,
  kValue = 3,
  kVermaro = 4,
  kRange = 5,
  kDisplayString = 6,
  kString = 7,
  kFormDatabase = 8,
  kEnum = 9,
  kFormAssignment = 10,
  kCustomSize = 11,
  kFontLists = 12,
  kFontList = 14,
  kAssociations = 15,
  kMappings = 16,
  kAssociation = 17,
  kMapping = 18,
  kVermaroEnhanced = 19,
  kVermaroEnhancedVer2 = 20,
  kSmallValue = 110,
};
// Values 0 to 20 are folded into the tag itself, which takes up tags 110 to 130. A new tag must
// stay outside that range, or Leaf would read it as a small value.
constexpr int16_t kSmallValueMax = 20;
constexpr int32_t kRecordVersion = 1;
// Stands in the version field of a font list item in place of kRecordVersion. FontListItem refuses
// any other number, which ends the list there.
constexpr int32_t kFontListVersion = 3;
// Nesting deeper than any model's settings tree is refused: the reader
// recurses per level.
constexpr int kMaxDepth = 64;

// The kinds that GetClassId answers. Writer::Node chooses the record form by them, and Accept
// compares them with the kind the schema expects under the same id.
constexpr RWClassID kCompositeKey = 757;
constexpr RWClassID kStateKey = 758;
constexpr RWClassID kEnumKey = 764;
constexpr RWClassID kRangeKey = 762;
constexpr RWClassID kValueKey = 763;
constexpr RWClassID kCustomSizeKey = 775;
constexpr RWClassID kStringKey = 776;
constexpr RWClassID kDisplayStringKey = 787;
constexpr RWClassID kVermaroKey = 792;
constexpr RWClassID kVermaroEnhancedKey = 797;
constexpr RWClassID kVermaroVer2Key = 1201;
constexpr RWClassID kFormDatabaseKey = 1012;
constexpr RWClassID kFontListsKey = 873;
constexpr RWClassID kFontListKey = 856;
constexpr RWClassID kAssociationsKey = 772;
constexpr RWClassID kMappingsKey = 1005;

// Association value kinds.
constexpr int16_t kTextValue = 0;
constexpr int16_t kNumberValue = 1;
constexpr int16_t kSelectionValue = 2;
// Used for an association value that fits none of the three simpler kinds. It is stored as a full
// object of the object stream and so keeps its own class.
constexpr int16_t kObjectValue = 9;

constexpr int32_t kSettingsGroup = 360;
// In mode 0 these children of group 360 are left out of the expected list. They are then neither
// accepted from a record of that group nor filled in from the defaults.
constexpr int32_t kPrinterLevelIds[] = {365, 366, 368, 283};
// A group with this id takes any child that could be read, and a child with this id is taken by
// any group except the closed one.
constexpr int32_t kFreeGroup = 1101;
// Nothing from a record is accepted into this group. Its expected children therefore stay unread,
// and the restored group holds copies of the schema's defaults.
constexpr int32_t kClosedGroup = 63;
constexpr int32_t kFreeChildId = 0x40000018;
constexpr int32_t kFontNamesGroup = 701;
// This id and the next mark sample entries that BuildSchema adds so that stored entries have
// something to match. Composite does not copy them in as defaults, otherwise each restored list
// would gain an empty entry.
constexpr int32_t kWatermarkTemplate = 380;
constexpr int32_t kCustomSizeTemplate = 0x40000019;

// Cell order of the colour grids (row, column).
struct Cell {
  int16_t row;
  int16_t column;
};
// The order of the cells is the order of the stored bytes. Reader::Grid passes the bytes to the
// constructors by position, so a reordered table would move settings to other cells. The table
// lengths 6, 8 and 10 must match the counts used there.
constexpr Cell kVermaroCells[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}};
constexpr Cell kEnhancedCells[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 2}, {3, 3}};
constexpr Cell kVer2Cells[] = {{0, 0}, {0, 1}, {0, 3}, {1, 0}, {1, 1}, {1, 3}, {2, 0}, {2, 1}, {2, 3}, {3, 2}};

// An empty name passes, since it simply means that no module is named. A name such as "res.dll"
// passes too, while "..\res.dll" and "c:res.dll" fail. A double dot is refused anywhere in the
// name, not just as a path step.
bool IsBareName(const std::string& name) {
  if (name.size() > 255 || name == "." || name.find("..") != std::string::npos) return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
        c == '|')
      return false;
  return true;
}

void Dispose(MPersistentComponent* node) {
  if (node != nullptr) DeleteIfUnreferenced(node);
}

// A node being read: freed unless handed on, so that memory running out part
// way through a record leaks nothing.
class Held {
 public:
  explicit Held(MPersistentComponent* node) : node_(node) {}
  ~Held() { Dispose(node_); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  void Release() { node_ = nullptr; }

 private:
  MPersistentComponent* node_;
};

// Appends to the caller's vector and does not clear it, so Save can put the signature there first.
// A failure is reported in two ways: overflow_ makes the whole output worthless, while incomplete_
// means the bytes can be read but some nodes are absent.
class Writer {
 public:
  Writer(std::vector<uint8_t>& out, int32_t mode) : out_(out), mode_(mode) {}

  bool Overflowed() const { return overflow_; }
  // Some node had no record form: the rest of its composite was left out.
  bool Incomplete() const { return incomplete_; }

  void U8(uint8_t v) { out_.push_back(v); }
  // Numbers are stored low byte first, whatever the machine's own order: 0x1234 becomes 34 12.
  // Reader::U16 and Reader::I32 put them together the same way.
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void I32(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(u >> (8 * i)));
  }
  // Used for versions and ids, the parts whose width depends on the mode. Mode 0 keeps the low 16
  // bits only, and mode 1 keeps all 32. Values written directly with U16 or I32 have the same
  // width in both modes.
  void Field(int32_t v) {
    if (mode_ == 0) U16(static_cast<uint16_t>(v));
    else I32(v);
  }
  // Small values, plain values and strings go without a version to save space, so Leaf reads no
  // version for them. The flag here and the reads there must agree for each tag.
  void Head(uint8_t tag, int32_t id, bool withVersion = true) {
    U8(tag);
    if (withVersion) Field(kRecordVersion);
    Field(id);
  }
  // The length is stored twice, and Reader::String refuses the text unless both copies agree. No
  // terminator is written. The text "ab" therefore takes ten bytes: two 4-byte lengths and two
  // characters.
  void String(const std::string& text) {
    I32(static_cast<int32_t>(text.size()));
    I32(static_cast<int32_t>(text.size()));
    out_.insert(out_.end(), text.begin(), text.end());
  }

  // False when the node has no record form (or cannot be stored).
  bool Node(MPersistentComponent* node) {
    // GetClassId answers the kind, which may differ from the id a class is stored under, so
    // classes that share a kind share a record form. The static casts below rely on the kind to
    // tell the C++ type.
    const RWClassID key = node->GetClassId();
    switch (key) {
      case kCompositeKey:
        return Composite(node, kComposite);
      case kStateKey:
        return Composite(node, kState);
      case kEnumKey:
        return Composite(node, kEnum);
      case kFontListsKey:
        return List(node, kFontLists, &Writer::FontListRecord);
      case kAssociationsKey:
        return List(node, kAssociations, &Writer::AssociationRecord);
      case kMappingsKey:
        return List(node, kMappings, &Writer::MappingRecord);
      case kValueKey: {
        const int16_t v = static_cast<GValueAttribute*>(node)->GetValue();
        // The value 5 becomes tag 115 followed by the id, with no value bytes. The value 21 or -1
        // takes the longer form, with tag 3, the id and two bytes.
        if (v >= 0 && v <= kSmallValueMax) {
          Head(static_cast<uint8_t>(kSmallValue + v), node->GetId(), false);
        } else {
          Head(kValue, node->GetId(), false);
          U16(static_cast<uint16_t>(v));
        }
        return true;
      }
      case kRangeKey: {
        auto* r = static_cast<GRangeAttribute*>(node);
        Head(kRange, node->GetId());
        // The maximum goes before the minimum. The reader takes them in this order and then swaps
        // them for the constructor, which wants the minimum first.
        for (int16_t v : {r->GetMax(), r->GetMin(), r->GetStep(), r->GetValue()}) U16(static_cast<uint16_t>(v));
        return true;
      }
      case kStringKey: {
        const std::string& text = static_cast<GStringAttribute*>(node)->String();
        if (text.size() + 1 > 0xFFFF) {
          // n would wrap like a composite length: fail the whole save.
          overflow_ = true;
          return false;
        }
        Head(kString, node->GetId(), false);
        // The stored count includes the closing 0 byte, so "abc" is written with count 4 and an
        // empty text with count 1. That is why the check above tests size plus one against 16
        // bits.
        U16(static_cast<uint16_t>(text.size() + 1));
        out_.insert(out_.end(), text.begin(), text.end());
        U8(0);
        return true;
      }
      case kDisplayStringKey: {
        const GDisplayString& d = static_cast<GDisplayStringAttribute*>(node)->DisplayString();
        Head(kDisplayString, node->GetId());
        String(d.Text());
        U16(static_cast<uint16_t>(d.GetStringId()));
        String(d.ResourceModule());
        return true;
      }
      case kCustomSizeKey: {
        auto* c = static_cast<GCustomMediaSize*>(node);
        Head(kCustomSize, node->GetId());
        U16(static_cast<uint16_t>(c->GetMediaKey()));
        String(c->Name());
        U16(static_cast<uint16_t>(c->GetUnit()));
        I32(static_cast<int32_t>(c->GetSize().width));
        I32(static_cast<int32_t>(c->GetSize().height));
        return true;
      }
      case kVermaroKey:
        return Grid(node, kVermaro, kVermaroCells);
      case kVermaroEnhancedKey:
        return Grid(node, kVermaroEnhanced, kEnhancedCells);
      case kVermaroVer2Key:
        return Grid(node, kVermaroEnhancedVer2, kVer2Cells);
      // This record has no length. The assignments follow the two defaults one after another, and
      // an end tag closes them, so a reader has to understand each assignment to find the end.
      case kFormDatabaseKey: {
        auto* db = static_cast<GFormToTrayDatabase*>(node);
        Head(kFormDatabase, node->GetId());
        U16(static_cast<uint16_t>(db->GetDefaultMediaType()));
        U16(static_cast<uint16_t>(db->GetDefaultForm()));
        const GChildVector& items = db->Associations().Children();
        for (size_t i = 0; i < items.Size(); ++i) {
          auto* a = dynamic_cast<GFormToTrayAssociation*>(items.At(i));
          if (a == nullptr) continue;
          Head(kFormAssignment, a->GetId());
          U16(static_cast<uint16_t>(a->GetTrayKey()));
          U16(static_cast<uint16_t>(a->GetMediaType()));
          U16(static_cast<uint16_t>(a->GetFormKey()));
        }
        U8(kEnd);
        return true;
      }
      default:
        return false;
    }
  }

 private:
  template <size_t N>
  bool Grid(MPersistentComponent* node, uint8_t tag, const Cell (&cells)[N]) {
    // The kind alone does not decide here: a node that reports a grid kind but is not a
    // GVermaroAttribute is treated as having no record form.
    auto* grid = dynamic_cast<GVermaroAttribute*>(node);
    if (grid == nullptr) return false;
    Head(tag, node->GetId());
    for (const Cell& c : cells) {
      // Starts at 0 so that a cell for which GetSetting stores nothing still yields a defined
      // byte.
      uint8_t v = 0;
      grid->GetSetting(c.row, c.column, &v);
      U8(v);
    }
    return true;
  }

  // A child without a record form ends this composite only: the composite
  // itself is still a complete record, so its parent goes on.
  bool Composite(MPersistentComponent* node, uint8_t tag) {
    auto* group = static_cast<GAttributeComposite*>(node);
    // The length is not known until the children are written, so two bytes are reserved and filled
    // in by Close. The place is kept as an index because the vector may move its storage as it
    // grows.
    const size_t placeholder = Open(tag, node->GetId());
    const GChildVector& children = group->Children();
    for (size_t i = 0; i < children.Size() && !overflow_; ++i) {
      MPersistentComponent* child = children.At(i);
      // An empty slot writes nothing and does not count as an incomplete save.
      if (child == nullptr) continue;
      if (!Node(child)) {
        incomplete_ = true;
        break;
      }
    }
    return Close(placeholder);
  }

  // Tag, version, id and a length placeholder; answers the placeholder's place.
  size_t Open(uint8_t tag, int32_t id) {
    Head(tag, id);
    const size_t placeholder = out_.size();
    U16(0);
    return placeholder;
  }
  // Fills the length (it counts itself, the children, the end tag and one
  // more byte) and writes the end tag. A length beyond 16 bits would wrap and
  // break every reader's skip, so it fails the whole save.
  bool Close(size_t placeholder) {
    // At this point the size covers the two length bytes and the children, and the 2 adds the end
    // tag and the extra byte. An empty composite gives 2 + 2 = 4. One small value in mode 0 takes
    // three bytes and gives 5 + 2 = 7.
    const size_t length = out_.size() - placeholder + 2;
    bool ok = true;
    if (length > GCompactCodec::kMaxCompositeLength) {
      overflow_ = true;
      ok = false;
    }
    out_[placeholder] = static_cast<uint8_t>(length);
    out_[placeholder + 1] = static_cast<uint8_t>(length >> 8);
    U8(kEnd);
    return ok;
  }

  using ItemWriter = bool (Writer::*)(MPersistentComponent*);
  bool List(MPersistentComponent* node, uint8_t tag, ItemWriter item) {
    const size_t placeholder = Open(tag, node->GetId());
    bool ok = true;
    std::unique_ptr<MComponentIterator> it(node->CreateIterator());
    while (it && it->Advance()) {
      MPersistentComponent* child = it->Current();
      if (child == nullptr) continue;
      // A list cannot pass over an item it is unable to write, so it stops there but is still
      // closed properly. The false result then also ends the enclosing composite and marks the
      // save incomplete.
      if (!(this->*item)(child)) {
        ok = false;
        break;
      }
    }
    return Close(placeholder) && ok;
  }

  bool FontListRecord(MPersistentComponent* node) {
    if (node->GetClassId() != kFontListKey) return false;
    U8(kFontList);
    Field(kFontListVersion);
    Object(node);
    return true;
  }

  bool AssociationRecord(MPersistentComponent* node) {
    auto* a = dynamic_cast<MPersistentAssociation*>(node);
    auto* key = a != nullptr ? dynamic_cast<GValueAttribute*>(a->GetKey()) : nullptr;
    // Only number keys can be stored, because the record has a 16-bit field for the key. Any other
    // key ends the list at this item.
    if (key == nullptr) return false;
    Head(kAssociation, node->GetId());
    U16(static_cast<uint16_t>(key->GetValue()));
    MPersistentComponent* value = a->GetValue();
    // The test of isA demands the exact class. A class derived from GStringAttribute or
    // GValueAttribute falls through to the object form, because the short forms would bring it
    // back as the plain base class.
    if (auto* text = dynamic_cast<GStringAttribute*>(value); text != nullptr && value->isA() == kStringKey) {
      U16(kTextValue);
      String(text->String());
    } else if (auto* number = dynamic_cast<GValueAttribute*>(value); number != nullptr && value->isA() == kValueKey) {
      U16(kNumberValue);
      U16(static_cast<uint16_t>(number->GetValue()));
    } else if (auto* selection = dynamic_cast<GSelectionString*>(value)) {
      U16(kSelectionValue);
      String(selection->GetString());
    } else {
      U16(kObjectValue);
      Object(value);
    }
    return true;
  }

  bool MappingRecord(MPersistentComponent* node) {
    auto* m = dynamic_cast<GResourceMapping*>(node);
    if (m == nullptr) return false;
    Head(kMapping, node->GetId());
    U16(m->GetExternalCode());
    U16(static_cast<uint16_t>(m->GetInternalCode()));
    I32(m->GetStringId());
    return true;
  }

  // An object reference of the object stream (binary kind).
  void Object(const MPersistentComponent* node) {
    // Each object gets a stream of its own, and Reader::Object likewise opens a new one for each.
    // The object's bytes do not depend on the mode, as Field is not used for them.
    RWVectorSink sink;
    RWbostream stream(sink);
    RWWriteObject(stream, node);
    const std::vector<uint8_t>& bytes = sink.Bytes();
    out_.insert(out_.end(), bytes.begin(), bytes.end());
  }

  std::vector<uint8_t>& out_;
  int32_t mode_;
  bool overflow_ = false;
  bool incomplete_ = false;
};

// Outcome of reading a record inside a composite.
enum class ReadOutcome { kChild, kSkipped, kStop };

// Reads the input front to back with one shared position and a bad_ flag that stays set once a
// read runs past the end. Later reads then answer 0, which is also the end tag, so loops must test
// bad_ before they trust a tag. The position stays within the input, which keeps the subtraction
// of it from the size from wrapping.
class Reader {
 public:
  Reader(std::span<const uint8_t> in, int32_t mode) : in_(in), mode_(mode) {}

  bool Bad() const { return bad_; }
  size_t Position() const { return pos_; }

  bool Bytes(uint8_t* out, size_t n) {
    // The test compares what is left with n instead of adding n to the position, so a large n
    // cannot wrap round. On failure neither the output nor the position changes.
    if (bad_ || in_.size() - pos_ < n) {
      bad_ = true;
      return false;
    }
    std::copy_n(in_.data() + pos_, n, out);
    pos_ += n;
    return true;
  }
  uint8_t U8() {
    uint8_t v = 0;
    Bytes(&v, 1);
    return v;
  }
  uint16_t U16() {
    uint8_t b[2] = {};
    Bytes(b, 2);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
  }
  int16_t I16() { return static_cast<int16_t>(U16()); }
  int32_t I32() {
    uint8_t b[4] = {};
    Bytes(b, 4);
    return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
                                (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
  }
  // Mode 0 widens without a sign: a stored FFFF reads back as 65535, not -1.
  int32_t Field() { return mode_ == 0 ? static_cast<int32_t>(U16()) : I32(); }
  std::string String() {
    // Taken as unsigned, so a negative length becomes a huge one and fails the test against the
    // bytes left.
    const auto length = static_cast<uint32_t>(I32());
    const auto again = static_cast<uint32_t>(I32());
    if (bad_ || length != again || length > in_.size() - pos_) {
      bad_ = true;
      return {};
    }
    std::string text(reinterpret_cast<const char*>(in_.data() + pos_), length);
    pos_ += length;
    return text;
  }
  // Reads a composite's uint16 length and answers where the record ends (just
  // after its end tag); false when it cannot lie within the input.
  bool Length(size_t* end) {
    // The stored length counts one byte more than the record has, hence the 1 taken off. With the
    // length field at position 20 and a length of 7, the record ends at 26. The smallest length is
    // 4, for a record with no children.
    const size_t lengthPos = pos_;
    const uint16_t length = U16();
    if (bad_) return false;
    *end = lengthPos + length - 1;
    if (length < 4 || *end > in_.size()) {
      bad_ = true;
      return false;
    }
    return true;
  }

  // The list roots (tags 12, 15, 16). A record that cannot be read ends the
  // list; the items before it are kept.
  MPersistentComponent* ListRoot(uint8_t tag) {
    const int32_t version = Field();
    const int32_t id = Field();
    size_t end = 0;
    // The end is needed only to check that the list lies within the input. The loop below runs by
    // tags, as a list root has no siblings to skip to.
    if (!Length(&end) || version != kRecordVersion) return nullptr;
    MPersistentComponent* list = nullptr;
    if (tag == kFontLists) list = new GDeviceFontListComposite;
    else if (tag == kAssociations) list = new MAssociationList(id);
    else list = new GResourceMappingList(id);
    for (;;) {
      const uint8_t itemTag = U8();
      if (bad_ || itemTag == kEnd) break;
      bool ok = false;
      if (tag == kFontLists && itemTag == kFontList) ok = FontListItem(static_cast<GDeviceFontListComposite*>(list));
      else if (tag == kAssociations && itemTag == kAssociation) ok = AssociationItem(static_cast<MAssociationList*>(list));
      else if (tag == kMappings && itemTag == kMapping) ok = MappingItem(static_cast<GResourceMappingList*>(list));
      if (!ok) break;
    }
    // A broken item has ended the list but must not spoil what was read before it, so the failure
    // is cleared before the list is handed out.
    bad_ = false;
    return list;
  }

  bool SeekTo(size_t position) {
    if (position > in_.size()) {
      bad_ = true;
      return false;
    }
    pos_ = position;
    return true;
  }

  // A composite record (tag 1, 2 or 9) against schema node S.
  ReadOutcome Composite(uint8_t tag, MPersistentComponent* schema, MPersistentComponent** result, int depth = 0) {
    *result = nullptr;
    const int32_t version = Field();
    const int32_t id = Field();
    size_t end = 0;
    // Without a believable length there is no place to go on from. kStop passes this up through
    // every enclosing composite, and Restore then answers null.
    if (!Length(&end)) return ReadOutcome::kStop;
    if (depth >= kMaxDepth) {
      // The length allows the whole record to be passed over without recursing into it, so its
      // siblings can still be read.
      SeekTo(end);
      return ReadOutcome::kSkipped;
    }
    // The root record is read against the schema root itself.
    MPersistentComponent* d = nullptr;
    // A nested record is looked up from the schema node of the group that holds it, not from the
    // schema's root. A root record may name the schema root itself or something FindById finds
    // below it, so a subtree saved on its own can be restored too.
    if (schema != nullptr) d = depth == 0 && schema->GetId() == id ? schema : schema->FindById(id);
    if (version != kRecordVersion || d == nullptr) {
      // Unknown here (another model's group, another version): only this
      // record goes, its siblings are still read.
      SeekTo(end);
      return ReadOutcome::kSkipped;
    }

    struct Expected {
      int32_t id;
      RWClassID key;
      bool read;
    };
    // The two vectors run in step: defaults[i] is the schema node described by expected[i]. A
    // child that is left out must be left out of both.
    std::vector<Expected> expected;
    std::vector<MPersistentComponent*> defaults;
    if (auto* group = dynamic_cast<GAttributeComposite*>(d)) {
      const GChildVector& children = group->Children();
      for (size_t i = 0; i < children.Size(); ++i) {
        MPersistentComponent* c = children.At(i);
        if (c == nullptr) continue;
        if (mode_ == 0 && d->GetId() == kSettingsGroup &&
            std::find(std::begin(kPrinterLevelIds), std::end(kPrinterLevelIds), c->GetId()) !=
                std::end(kPrinterLevelIds))
          continue;
        expected.push_back({c->GetId(), c->GetClassId(), false});
        defaults.push_back(c);
      }
    }

    // The tag of the record, not the class of the schema node, decides what is built.
    GAttributeComposite* out = tag == kEnum    ? new GEnumAttribute(id)
                               : tag == kState ? new GState(id)
                                               : new GAttributeComposite(id);
    Held holdOut(out);
    for (;;) {
      const uint8_t childTag = U8();
      if (bad_) break;
      if (childTag == kEnd) break;
      MPersistentComponent* child = nullptr;
      if (childTag == kComposite || childTag == kState || childTag == kEnum) {
        // The child is read against d, so each level narrows the schema. A skipped child leaves
        // the position at its end, and the loop goes on with the next sibling.
        const ReadOutcome r = Composite(childTag, d, &child, depth + 1);
        if (r == ReadOutcome::kStop) break;
        if (r == ReadOutcome::kSkipped) continue;
      } else if (childTag == kFontLists || childTag == kAssociations || childTag == kMappings) {
        // Lists are read only as a root; inside a group they carry a length,
        // so they are passed over like any record the schema does not know.
        Field();
        Field();
        size_t listEnd = 0;
        if (!Length(&listEnd) || !SeekTo(listEnd)) break;
        continue;
      } else {
        // Cleared for each leaf, because it tells whether this one left the position in the middle
        // of a record. In that case the next byte is no tag, and the way on is to jump to the end
        // of the composite.
        lost_ = false;
        child = Leaf(childTag);
        if (child == nullptr) {
          // A known record of another version was read whole: only it goes.
          if (!bad_ && !lost_ && IsLeafTag(childTag)) continue;
          // An unknown tag has no length to skip by: the rest of this composite goes.
          if (!bad_) SeekTo(end);
          break;
        }
      }
      Accept(out, child, expected);
    }
    if (bad_) return ReadOutcome::kStop;
    // Runs after a shortened read as well, so children lost behind an unknown tag come back as
    // defaults. Defaults are appended after the children from the record, and the order of the
    // result may therefore differ from the schema's.
    for (size_t i = 0; i < expected.size(); ++i) {
      const Expected& e = expected[i];
      if (e.read || e.id == kWatermarkTemplate || e.id == kCustomSizeTemplate) continue;
      // A copy is needed because the schema stays in the cache and serves later restores, while
      // the caller may change the tree it gets.
      out->Insert(defaults[i]->DeepCopy());
    }
    holdOut.Release();
    *result = out;
    return ReadOutcome::kChild;
  }

  template <typename E>
  void Accept(GAttributeComposite* out, MPersistentComponent* child, std::vector<E>& expected) {
    // Takes over the child: it is either inserted in the group or disposed of, and the caller must
    // not use it afterwards. The element type is a template parameter because Expected is local to
    // Composite.
    const int32_t groupId = out->GetId();
    const int32_t childId = child->GetId();
    const RWClassID key = child->GetClassId();
    bool accepted = false;
    E* slot = nullptr;
    if (groupId != kClosedGroup) {
      for (E& e : expected)
        if (e.id == childId && e.key == key) slot = &e;
      // A matching slot is not used up by the first child, so several entries with the same
      // template id are all accepted. Nested groups reach this test only after Composite has found
      // them in the schema, so the free rules mainly widen what leaves may appear.
      accepted = slot != nullptr || childId == kFreeChildId || (groupId == kFontNamesGroup && key == kStringKey) ||
                 groupId == kFreeGroup || childId == kFreeGroup;
    }
    if (!accepted) {
      Dispose(child);
      return;
    }
    out->Insert(child);
    // Marks by id alone, without the kind. A child let in by one of the free rules thus also holds
    // back a default that has the same id but another kind.
    for (E& e : expected)
      if (e.id == childId) e.read = true;
  }

  // A leaf record; null for an unknown tag or an unreadable record.
  MPersistentComponent* Leaf(uint8_t tag) {
    // The value is the distance from the first tag: 115 gives 5. These tags are tested ahead of
    // the switch because they form a range.
    if (tag >= kSmallValue && tag <= kSmallValue + kSmallValueMax) {
      const int32_t id = Field();
      return bad_ ? nullptr : new GValueAttribute(static_cast<int16_t>(tag - kSmallValue), id);
    }
    switch (tag) {
      case kValue: {
        const int32_t id = Field();
        const int16_t v = I16();
        return bad_ ? nullptr : new GValueAttribute(v, id);
      }
      case kVermaro:
      case kVermaroEnhanced:
      case kVermaroEnhancedVer2:
        return Grid(tag);
      case kRange: {
        const int32_t version = Field();
        const int32_t id = Field();
        const int16_t maximum = I16();
        const int16_t minimum = I16();
        const int16_t step = I16();
        const int16_t value = I16();
        if (bad_ || version != kRecordVersion) return nullptr;
        // The record holds the maximum first, the constructor takes the minimum first. Both are
        // 16-bit numbers, so the compiler would not notice a mix-up.
        return new GRangeAttribute(minimum, maximum, step, value, id);
      }
      case kDisplayString: {
        const int32_t version = Field();
        const int32_t id = Field();
        const std::string text = String();
        const int16_t stringId = I16();
        std::string module = String();
        if (bad_ || version != kRecordVersion) return nullptr;
        // A resource module is a bare name inside the driver's directory;
        // anything else (paths, drives, streams) is dropped.
        if (!IsBareName(module)) module.clear();
        return new GDisplayStringAttribute(id, stringId, text.c_str(), module.c_str());
      }
      case kString: {
        const int32_t id = Field();
        const uint16_t n = U16();
        // The count is checked before any text is touched. A count of 0 has no text and no closing
        // byte, and a count of 1 has the closing byte only; both give an empty text.
        if (bad_ || n > in_.size() - pos_) {
          bad_ = true;
          return nullptr;
        }
        std::string text;
        if (n >= 2) text.assign(reinterpret_cast<const char*>(in_.data() + pos_), n - 1);
        pos_ += n;
        // The text ends at its first 0 byte.
        text.resize(std::char_traits<char>::length(text.c_str()));
        return new GStringAttribute(text, id);
      }
      case kFormDatabase:
        return FormDatabase();
      case kCustomSize: {
        const int32_t version = Field();
        const int32_t id = Field();
        const int16_t key = I16();
        const std::string name = String();
        const uint16_t unit = U16();
        const int32_t width = I32();
        const int32_t height = I32();
        if (bad_ || version != kRecordVersion) return nullptr;
        return new GCustomMediaSize(key, name.c_str(), unit, static_cast<uint32_t>(width),
                                    static_cast<uint32_t>(height), id);
      }
      default:
        return nullptr;
    }
  }

 private:
  MPersistentComponent* Grid(uint8_t tag) {
    const int32_t version = Field();
    const int32_t id = Field();
    // Bytes to read for each grid, equal to the number of cells the writer visits. The version is
    // tested only after all of them are read, so that a grid of another version leaves the
    // position at the next record.
    const size_t n = tag == kVermaro ? 6 : tag == kVermaroEnhanced ? 8 : 10;
    uint8_t b[10] = {};
    Bytes(b, n);
    if (bad_ || version != kRecordVersion) return nullptr;
    if (tag == kVermaro) return new GVermaroAttribute(id, b[0], b[1], b[2], b[3], b[4], b[5]);
    if (tag == kVermaroEnhanced) return new GVermaroEnhancedAttribute(id, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]);
    return new GVermaroEnhancedAttributeVer2(id, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9]);
  }

  MPersistentComponent* FormDatabase() {
    const int32_t version = Field();
    const int32_t id = Field();
    const int16_t mediaType = I16();
    const int16_t form = I16();
    if (bad_ || version != kRecordVersion) return nullptr;
    auto* db = new GFormToTrayDatabase(id);
    // Every early return below, including those for a damaged record, frees the half-filled
    // database. Release hands it over only once the end tag has been seen.
    Held holdDb(db);
    // The stored defaults are the database's own, not the constructor's.
    db->SetDefaults(mediaType, form);
    for (;;) {
      const uint8_t tag = U8();
      if (bad_ || tag == kEnd) break;
      if (tag != kFormAssignment) {
        lost_ = true;  // the record's end is unknown
        return nullptr;
      }
      const int32_t v = Field();
      // The assignment's id is read to move past it and is otherwise unused.
      Field();
      const int16_t tray = I16();
      const int16_t type = I16();
      const int16_t key = I16();
      if (bad_) break;
      if (v != kRecordVersion) continue;  // read whole: only this assignment goes
      // The record holds tray, media type and form key, but the call takes the form key before the
      // media type. All three are 16-bit numbers, so the order needs care.
      db->SetAssignment(tray, key, type);
    }
    if (bad_) return nullptr;
    holdDb.Release();
    return db;
  }

  bool FontListItem(GDeviceFontListComposite* lists) {
    const int32_t version = Field();
    if (bad_ || version != kFontListVersion) return false;
    auto* list = Object<GDeviceFontList>();
    if (list == nullptr) return false;
    lists->InsertList(list);
    return true;
  }

  bool AssociationItem(MAssociationList* list) {
    const int32_t version = Field();
    const int32_t id = Field();
    const int16_t key = I16();
    const int16_t kind = I16();
    // No item is built until its fixed part has been read and its version checked. A false result
    // makes ListRoot stop, because items carry no length to skip by.
    if (bad_ || version != kRecordVersion) return false;
    (void)id;  // a read association has id 0
    MPersistentComponent* value = nullptr;
    switch (kind) {
      case kTextValue: {
        const std::string text = String();
        if (!bad_) value = new GStringAttribute(text, 0);
        break;
      }
      case kNumberValue: {
        const int16_t v = I16();
        if (!bad_) value = new GValueAttribute(v, 0);
        break;
      }
      case kSelectionValue: {
        const std::string text = String();
        if (!bad_) value = new GSelectionString(text, key, 0);
        break;
      }
      case kObjectValue:
        value = Object<MPersistentComponent>();
        break;
      default:
        break;
    }
    // Covers an unknown value kind as well as a failed read. The key is wrapped only after this
    // test, so there is nothing to free here.
    if (value == nullptr) return false;
    list->Add(new MPersistentAssociation(new GValueAttribute(key, 0), value, 0));
    return true;
  }

  bool MappingItem(GResourceMappingList* list) {
    const int32_t version = Field();
    const int32_t id = Field();
    const uint16_t external = U16();
    const int16_t internal = I16();
    const int32_t stringId = I32();
    if (bad_ || version != kRecordVersion) return false;
    auto* mapping = new GResourceMapping(stringId, external, internal, id);
    // A result of 0 means the list did not take the mapping, so it is freed here. The item still
    // counts as read, and the list goes on with the next one.
    if (list->AddUniqueMapping(mapping) == 0) Dispose(mapping);
    return true;
  }

  // An object reference of the object stream, restoring settings classes only.
  template <typename T>
  T* Object() {
    if (bad_) return nullptr;
    // The object stream sees only the bytes not yet read. How many of them the object used is
    // learnt afterwards from the source and added to the position, since the object carries no
    // length in this record.
    RWMemorySource source(in_.subspan(pos_));
    RWbistream stream(source);
    // The filter must be set before the read, as it decides which classes the object stream may
    // create from the class ids in the input.
    stream.SetClassFilter(SettingsClassFilter());
    T* object = RWReadObjectAs<T>(stream);
    if (object == nullptr || stream.fail()) {
      if (object != nullptr) RWDisposeUnheld(object);
      bad_ = true;
      return nullptr;
    }
    pos_ += static_cast<size_t>(source.Position());
    return object;
  }

  // Tells a leaf tag that Leaf knows from an unknown one, since Leaf answers null for both. An
  // assignment's tag is not listed because it has meaning only inside a form database. A new leaf
  // tag must be added here as well.
  static bool IsLeafTag(uint8_t tag) {
    return (tag >= kValue && tag <= kFormDatabase) || tag == kCustomSize || tag == kVermaroEnhanced ||
           tag == kVermaroEnhancedVer2 || (tag >= kSmallValue && tag <= kSmallValue + kSmallValueMax);
  }

  std::span<const uint8_t> in_;
  size_t pos_ = 0;
  bool lost_ = false;  // a record was left at a position that is not its end
  int32_t mode_;
  bool bad_ = false;
};

// The kinds Restore can read as the outermost record: three groups and three lists. Save tests
// this first, so it does not write a lone leaf that could not be read back.
bool HasRootForm(RWClassID key) {
  return key == kCompositeKey || key == kStateKey || key == kEnumKey || key == kFontListsKey ||
         key == kAssociationsKey || key == kMappingsKey;
}

// The result is an uncounted tree whose root has id 0, which SchemaFor puts under a counted
// pointer. It joins the model's defaults with groups and sample entries that those defaults may
// lack but a stored record may hold.
MPersistentComponent* BuildSchema(const GCompactSchemaSource* context) {
  // Owned here until complete: memory running out part way leaks nothing.
  std::unique_ptr<GAttributeComposite> root(new GAttributeComposite(0));
  if (context != nullptr) root->Insert(context->NewDefaultSettings());
  root->Insert(new GAttributeComposite(kFreeGroup));
  std::unique_ptr<GAttributeComposite> held(new GAttributeComposite(0x4000005C));
  GAttributeComposite* extra = held.get();
  MPersistentComponent* node =
      context != nullptr ? context->FindConfigurationNode(AttributeId::QuickSetTemplate) : nullptr;
  if (node != nullptr) {
    std::unique_ptr<MPersistentComponent> copy(node->DeepCopy());
    // The copy is what a stored group with id 0 inside 0x4000005C is matched against. The two
    // attributes added next make ids 376 and 1124 acceptable in it, and supply an empty text and 0
    // when a record lacks them.
    copy->SetId(0);
    copy->Insert(new GStringAttribute("", 376));
    copy->Insert(new GValueAttribute(0, 1124));
    extra->Insert(copy.release());
  }
  root->Insert(held.release());
  // The sample mark lists the ids and kinds a stored mark may have. Its values also serve as
  // defaults: a stored mark without 386 gets "Arial", and one without 390 gets 20.
  if (MPersistentComponent* marks = root->FindById(AttributeId::WatermarkList)) {
    std::unique_ptr<GAttributeComposite> mark(new GAttributeComposite(kWatermarkTemplate));
    for (auto [text, id] : {std::pair{"", 384}, {"", 385}, {"Arial", 386}}) mark->Insert(new GStringAttribute(text, id));
    for (int32_t id : {387, 388, 389}) mark->Insert(new GValueAttribute(0, id));
    mark->Insert(new GValueAttribute(20, 390));
    for (int32_t id : {392, 393, 394, 396, 397, 403, 398, 399, 400, 1112}) mark->Insert(new GValueAttribute(0, id));
    marks->Insert(mark.release());
  }
  if (MPersistentComponent* sizes = root->FindById(AttributeId::UserCustomSizes))
    sizes->Insert(new GCustomMediaSize(0, "", 0, 0, 0, kCustomSizeTemplate));
  return root.release();
}

}  // namespace

GCompactCodec::GCompactCodec() = default;
// Only the cached schemas are taken over, and the copy shares them through counted pointers. The
// field width is set afresh by each Save or Restore that accepts its mode.
GCompactCodec::GCompactCodec(const GCompactCodec& other) : schemas_(other.schemas_) {}
GCompactCodec::~GCompactCodec() = default;

// The pointer handed back belongs to the cache. A caller must finish with it before further calls
// on this codec, as a later one may push the schema out.
MPersistentComponent* GCompactCodec::SchemaFor(const GCompactSchemaSource* context) {
  // The generation is part of the key, so a context that changes its generation gets a new schema
  // instead of the one built before. All calls without a context share one entry.
  const SchemaId key{context != nullptr ? context->SchemaKey() : nullptr,
                     context != nullptr ? context->SchemaGeneration() : 0};
  for (auto& entry : schemas_)
    if (entry.first == key) return entry.second.Get();
  // Building a schema builds the model's defaults: the context's own cache
  // builds it once for every codec that serves the context.
  GCompactCodec* shared = context != nullptr ? context->SchemaCache() : nullptr;
  // The context's own codec may be this very one, and the test against this keeps it from calling
  // itself without end. It then builds the schema below. A schema from the shared cache is held by
  // both caches.
  MPersistentComponent* schema = shared != nullptr && shared != this ? shared->SchemaFor(context) : nullptr;
  // A spooler serves many printers over its life; keep the latest few models.
  if (schemas_.size() >= kMaxSchemas) schemas_.erase(schemas_.begin());
  schemas_.emplace_back(key, GCountedPtr(schema != nullptr ? schema : BuildSchema(context)));
  return schemas_.back().second.Get();
}

namespace {
constexpr size_t kTypicalSaveBytes = 2048;
}  // namespace

// Answers 1 only when the whole tree was written. On 0 the vector may be empty, after a refused
// mode, an unsuitable root or an overflow, or may hold a readable record that lacks some nodes. A
// caller who needs the difference must look at the vector too.
int32_t GCompactCodec::Save(const MPersistentComponent* tree, std::vector<uint8_t>* out, int32_t mode) {
  out->clear();
  if (mode != 0 && mode != 1) return 0;
  shortFields_ = mode == 0 ? 1 : 0;
  // Restore reads a composite or list root only: nothing else is worth storing.
  if (tree == nullptr || !HasRootForm(tree->GetClassId())) return 0;
  // A job's settings take a kilobyte or two: one block for the whole record
  // instead of one for each doubling.
  out->reserve(kTypicalSaveBytes);
  out->assign(kSignatureLength, kSignatureByte);
  Writer writer(*out, mode);
  const bool ok = writer.Node(const_cast<MPersistentComponent*>(tree));
  if (writer.Overflowed()) {
    // A wrapped length would break every reader's skip: store nothing.
    out->clear();
    return 0;
  }
  return ok && !writer.Incomplete() ? 1 : 0;
}

int32_t GCompactCodec::Save(const MPersistentComponent* tree, RWvostream& stream, int32_t mode) {
  std::vector<uint8_t> bytes;
  const int32_t result = Save(tree, &bytes, mode);
  // An incomplete record is still put on the stream, and the 0 returned is the only sign of it.
  // After an overflow the vector is empty and the stream stays untouched.
  if (!bytes.empty()) stream.put(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return result;
}

MPersistentComponent* GCompactCodec::Restore(std::span<const uint8_t> bytes, const GCompactSchemaSource* context,
                                             int32_t mode) {
  if (mode != 0 && mode != 1) return nullptr;
  shortFields_ = mode == 0 ? 1 : 0;
  MPersistentComponent* schema = SchemaFor(context);
  if (bytes.size() < kSignatureLength) return nullptr;
  for (size_t i = 0; i < kSignatureLength; ++i)
    if (bytes[i] != kSignatureByte) return nullptr;
  Reader reader(bytes, mode);
  reader.SeekTo(kSignatureLength);
  const uint8_t tag = reader.U8();
  if (reader.Bad()) return nullptr;
  // Lists describe themselves and need no schema, so they are read without it and get no defaults.
  if (tag == kFontLists || tag == kAssociations || tag == kMappings) return reader.ListRoot(tag);
  if (tag != kComposite && tag != kState && tag != kEnum) return nullptr;
  MPersistentComponent* tree = nullptr;
  // A root that is skipped, because its id is not in the schema or its version differs, counts as
  // a failure: there is no sibling to go on with.
  if (reader.Composite(tag, schema, &tree) != ReadOutcome::kChild || reader.Bad()) {
    Dispose(tree);
    return nullptr;
  }
  return tree;
}

MPersistentComponent* GCompactCodec::Restore(RWvistream& stream, const GCompactSchemaSource* context, int32_t mode) {
  // Takes everything left in the stream, since the record does not announce its full size in
  // front. Whatever follows the record is consumed too, so it should be the last thing in the
  // stream.
  const uint64_t remaining = stream.Remaining();
  std::vector<uint8_t> bytes(static_cast<size_t>(remaining));
  if (!bytes.empty()) stream.get(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
  if (stream.fail()) return nullptr;
  return Restore(std::span<const uint8_t>(bytes), context, mode);
}
