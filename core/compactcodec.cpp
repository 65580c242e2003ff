// Compact codec: see the note in the header.
#include "core/compactcodec.h"

#include <algorithm>
#include <memory>
#include <string>

#include "platform/classlib/rwstream.h"
#include "settings/attributecomposite.h"
#include "settings/customsize.h"
#include "settings/enumattribute.h"
#include "settings/formtray.h"
#include "settings/rangeattribute.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "settings/vermaro.h"

GCompactSchemaSource::~GCompactSchemaSource() = default;

namespace {

// These values are the first byte of each stored record, so changing one makes existing data
// unreadable.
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
  kVermaroEnhanced = 19,
  kVermaroEnhancedVer2 = 20,
  kSmallValue = 110,
};
// Values 0 to 20 are folded into the tag itself, which takes up tags 110 to 130; a new tag must
// stay out of that range.
constexpr int16_t kSmallValueMax = 20;
constexpr int32_t kRecordVersion = 1;

// Class ids as GetClassId returns them. Writer::Node picks its static_cast by them, so each must
// match the class it is cast to.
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

constexpr int32_t kSettingsGroup = 360;
// With two-byte fields (mode 0) these children of group 360 are left out of the expected list: a
// stored one is dropped and a missing one gets no default.
constexpr int32_t kPrinterLevelIds[] = {365, 366, 368, 283};
// The next four ids steer Reader::Accept: group 1101 takes children of any kind, group 63 takes
// none from the data, and a child with id 0x40000018 is taken by every group but 63. Group 701
// takes any plain string attribute.
constexpr int32_t kFreeGroup = 1101;
constexpr int32_t kClosedGroup = 63;
constexpr int32_t kFreeChildId = 0x40000018;
constexpr int32_t kFontNamesGroup = 701;
// The two templates sit in the schema so that stored entries with their ids are recognised. They
// are never copied into a result as defaults.
constexpr int32_t kWatermarkTemplate = 380;
constexpr int32_t kCustomSizeTemplate = 0x40000019;

// Cell order of the colour grids (row, column).
struct Cell {
  int16_t row;
  int16_t column;
};
// The order of the cells is the order of the stored bytes, and Reader::Grid hands the bytes to the
// constructors in that same order. The lengths 6, 8 and 10 are repeated there too.
constexpr Cell kVermaroCells[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}};
constexpr Cell kEnhancedCells[] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 2}, {3, 3}};
constexpr Cell kVer2Cells[] = {{0, 0}, {0, 1}, {0, 3}, {1, 0}, {1, 1}, {1, 3}, {2, 0}, {2, 1}, {2, 3}, {3, 2}};

void Dispose(MPersistentComponent* node) {
  if (node != nullptr) DeleteIfUnreferenced(node);
}

// Appends records to a byte vector, low byte first. A record is a tag, a version for some tags, an
// id and then its data. In mode 0, a composite with id 7 holding value 5 under id 9 becomes 01, 01
// 00, 07 00, length 07 00, then 73 09 00 for the child and 00 as end tag.
class Writer {
 public:
  Writer(std::vector<uint8_t>& out, int32_t mode) : out_(out), mode_(mode) {}

  bool Overflowed() const { return overflow_; }

  void U8(uint8_t v) { out_.push_back(v); }
  void U16(uint16_t v) {
    U8(static_cast<uint8_t>(v));
    U8(static_cast<uint8_t>(v >> 8));
  }
  void I32(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(u >> (8 * i)));
  }
  // Versions and ids take two bytes in mode 0 and four in mode 1. Mode 0 keeps the low 16 bits, so
  // only ids from 0 to 65535 come back unchanged.
  void Field(int32_t v) {
    if (mode_ == 0) U16(static_cast<uint16_t>(v));
    else I32(v);
  }
  void Head(uint8_t tag, int32_t id, bool withVersion = true) {
    U8(tag);
    if (withVersion) Field(kRecordVersion);
    Field(id);
  }
  // The length is written twice because Reader::String rejects the data when the two copies
  // differ. No 0 byte follows the text.
  void String(const std::string& text) {
    I32(static_cast<int32_t>(text.size()));
    I32(static_cast<int32_t>(text.size()));
    out_.insert(out_.end(), text.begin(), text.end());
  }

  // False when the node has no record form (or cannot be stored).
  bool Node(MPersistentComponent* node) {
    const RWClassID key = node->GetClassId();
    switch (key) {
      case kCompositeKey:
      case kEnumKey:
        return Composite(node, key == kEnumKey ? kEnum : kComposite);
      case kValueKey: {
        const int16_t v = static_cast<GValueAttribute*>(node)->GetValue();
        // A value of 5 is stored as tag 115 and the id, with no value bytes. Negative and larger
        // values take the plain form, where -1 is stored as 0xFFFF and read back as signed.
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
        // The maximum goes before the minimum here, while the GRangeAttribute constructor takes
        // the minimum first; Reader::Leaf swaps them back.
        for (int16_t v : {r->GetMax(), r->GetMin(), r->GetStep(), r->GetValue()}) U16(static_cast<uint16_t>(v));
        return true;
      }
      case kStringKey: {
        const std::string& text = static_cast<GStringAttribute*>(node)->String();
        // The 16-bit length counts the closing 0 byte, so the longest text is 65534 bytes. The
        // test comes before anything is written, so a refused string leaves no half record behind.
        if (text.size() + 1 > 0xFFFF) return false;
        Head(kString, node->GetId(), false);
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
      case kFormDatabaseKey: {
        auto* db = static_cast<GFormToTrayDatabase*>(node);
        Head(kFormDatabase, node->GetId());
        U16(static_cast<uint16_t>(db->GetDefaultMediaType()));
        U16(static_cast<uint16_t>(db->GetDefaultForm()));
        const GChildVector& items = db->Associations().Children();
        // This record has no length field: assignments follow one another until the end tag.
        // Children of another class, and null ones, are skipped.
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
    auto* grid = dynamic_cast<GVermaroAttribute*>(node);
    if (grid == nullptr) return false;
    Head(tag, node->GetId());
    for (const Cell& c : cells) {
      // Starts at 0 so that a cell GetSetting does not fill is stored as 0 and the byte count
      // stays fixed.
      uint8_t v = 0;
      grid->GetSetting(c.row, c.column, &v);
      U8(v);
    }
    return true;
  }

  bool Composite(MPersistentComponent* node, uint8_t tag) {
    auto* group = static_cast<GAttributeComposite*>(node);
    Head(tag, node->GetId());
    // The length is known only after the children are written, so two bytes are reserved here and
    // filled in below.
    const size_t placeholder = out_.size();
    U16(0);
    bool ok = true;
    const GChildVector& children = group->Children();
    for (size_t i = 0; i < children.Size(); ++i) {
      MPersistentComponent* child = children.At(i);
      if (child == nullptr) continue;
      // The first child that cannot be stored ends the loop, but the length and end tag are still
      // written. The bytes then form a complete record of the children before it, although the
      // result is false.
      if (!Node(child)) {
        ok = false;
        break;
      }
    }
    // One more than the bytes from the length field through the end tag. An empty composite gives
    // 4: two length bytes, the end tag still to come, and one. The reader subtracts that one
    // again.
    const size_t length = out_.size() - placeholder + 2;
    if (length > GCompactCodec::kMaxCompositeLength) {
      overflow_ = true;
      ok = false;
    }
    out_[placeholder] = static_cast<uint8_t>(length);
    out_[placeholder + 1] = static_cast<uint8_t>(length >> 8);
    U8(kEnd);
    return ok;
  }

  std::vector<uint8_t>& out_;
  int32_t mode_;
  bool overflow_ = false;
};

// Outcome of reading a record inside a composite.
enum class Read { kChild, kSkipped, kStop };

// Reads the records back and builds a tree, guided by a schema tree of known nodes and their
// defaults. After a read past the end, bad_ stays set and further reads give 0, so callers may
// read several fields and test Bad or bad_ once before using them.
class Reader {
 public:
  Reader(std::span<const uint8_t> in, int32_t mode) : in_(in), mode_(mode) {}

  bool Bad() const { return bad_; }
  size_t Position() const { return pos_; }

  bool Bytes(uint8_t* out, size_t n) {
    // Compares with the bytes left instead of adding n to pos_, which could wrap. pos_ never
    // exceeds the size, so the subtraction cannot go below zero.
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
  int32_t Field() { return mode_ == 0 ? static_cast<int32_t>(U16()) : I32(); }
  std::string String() {
    const auto length = static_cast<uint32_t>(I32());
    const auto again = static_cast<uint32_t>(I32());
    // A negative stored length turns into a huge unsigned one and fails here, before any memory is
    // taken for it.
    if (bad_ || length != again || length > in_.size() - pos_) {
      bad_ = true;
      return {};
    }
    std::string text(reinterpret_cast<const char*>(in_.data() + pos_), length);
    pos_ += length;
    return text;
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
  Read Composite(uint8_t tag, MPersistentComponent* schema, MPersistentComponent** result, bool root = false) {
    *result = nullptr;
    const int32_t version = Field();
    const int32_t id = Field();
    const size_t lengthPos = pos_;
    const uint16_t length = U16();
    if (bad_) return Read::kStop;
    // The record ends just after its end tag.
    const size_t end = lengthPos + length - 1;
    // 4 is the length of an empty composite. With its length field at 20, such a record ends at
    // 23: bytes 20 and 21 hold the length and 22 the end tag.
    if (length < 4 || end > in_.size()) {
      bad_ = true;
      return Read::kStop;
    }
    // The root record is read against the schema root itself.
    MPersistentComponent* d = nullptr;
    // A nested record is looked up only below its parent's schema node, since the recursive call
    // passes d. The root may also match a node deeper in the schema.
    if (schema != nullptr) d = root && schema->GetId() == id ? schema : schema->FindById(id);
    // A record that is not understood is stepped over by its length, and its parent goes on with
    // the next one.
    if (version != kRecordVersion || tag == kState || d == nullptr) {
      SeekTo(end);
      return Read::kSkipped;
    }

    struct Expected {
      int32_t id;
      RWClassID key;
      bool read;
    };
    // Both vectors are filled in step, so one index names the same child in each.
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

    // The stored tag picks the class, not the schema. If the two disagree, the parent's Accept
    // drops the result and the parent copies its default instead.
    GAttributeComposite* out =
        tag == kEnum ? new GEnumAttribute(id) : new GAttributeComposite(id);
    for (;;) {
      const uint8_t childTag = U8();
      // A failed read also gives 0, the value of the end tag, so bad_ has to be tested first.
      if (bad_) break;
      if (childTag == kEnd) break;
      MPersistentComponent* child = nullptr;
      if (childTag == kComposite || childTag == kState || childTag == kEnum) {
        const Read r = Composite(childTag, d, &child);
        // kStop is returned only with bad_ set, so this leads to the disposal of out below.
        if (r == Read::kStop) break;
        if (r == Read::kSkipped) continue;
      } else {
        // Leaf records carry no length, so one that cannot be read cannot be skipped by itself.
        // The children that are lost this way are made up from defaults below.
        child = Leaf(childTag);
        if (child == nullptr) {
          // Unknown tag or unreadable record: the rest of this composite goes.
          if (!bad_) SeekTo(end);
          break;
        }
      }
      Accept(out, child, expected);
    }
    // Damaged data discards the whole subtree, and each enclosing composite does the same, so no
    // partly read tree gets out.
    if (bad_) {
      Dispose(out);
      return Read::kStop;
    }
    // Gives each expected child that was not read its default. It is a deep copy because the
    // schema is cached and serves later restores too.
    for (size_t i = 0; i < expected.size(); ++i) {
      const Expected& e = expected[i];
      if (e.read || e.id == kWatermarkTemplate || e.id == kCustomSizeTemplate) continue;
      out->Insert(defaults[i]->DeepCopy());
    }
    *result = out;
    return Read::kChild;
  }

  template <typename E>
  void Accept(GAttributeComposite* out, MPersistentComponent* child, std::vector<E>& expected) {
    // Takes over child: it is either inserted into out or disposed of, so the caller must not use
    // it afterwards.
    const int32_t groupId = out->GetId();
    const int32_t childId = child->GetId();
    const RWClassID key = child->GetClassId();
    bool accepted = false;
    E* slot = nullptr;
    if (groupId != kClosedGroup) {
      // Id and class must both match. A slot is not used up, so several children with one id, such
      // as many custom sizes made after one template, are all taken.
      for (E& e : expected)
        if (e.id == childId && e.key == key) slot = &e;
      accepted = slot != nullptr || childId == kFreeChildId || (groupId == kFontNamesGroup && key == kStringKey) ||
                 groupId == kFreeGroup || childId == kFreeGroup;
    }
    if (!accepted) {
      Dispose(child);
      return;
    }
    out->Insert(child);
    // Marks by id alone. A child let in by another rule therefore also keeps out a default with
    // the same id, even one of a different class.
    for (E& e : expected)
      if (e.id == childId) e.read = true;
  }

  // A leaf record; null for an unknown tag or an unreadable record.
  MPersistentComponent* Leaf(uint8_t tag) {
    if (tag >= kSmallValue && tag <= kSmallValue + kSmallValueMax) {
      const int32_t id = Field();
      // The value is the distance from the base tag: tag 115 gives 5.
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
        // A wrong version returns null without setting bad_, so only the rest of the enclosing
        // composite is given up. A read past the end sets bad_ and fails the whole restore.
        if (bad_ || version != kRecordVersion) return nullptr;
        return new GRangeAttribute(minimum, maximum, step, value, id);
      }
      case kDisplayString: {
        const int32_t version = Field();
        const int32_t id = Field();
        const std::string text = String();
        const int16_t stringId = I16();
        std::string module = String();
        if (bad_ || version != kRecordVersion) return nullptr;
        // A resource module is a bare module name; anything else is dropped.
        if (module.find_first_of("/\\:") != std::string::npos || module == "." || module == "..") module.clear();
        return new GDisplayStringAttribute(id, stringId, text.c_str(), module.c_str());
      }
      case kString: {
        const int32_t id = Field();
        const uint16_t n = U16();
        if (bad_ || n > in_.size() - pos_) {
          bad_ = true;
          return nullptr;
        }
        std::string text;
        // n counts the closing 0 byte, so 0 and 1 both mean an empty text and 5 means four
        // characters. All n bytes are passed over, even when the text ends earlier.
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
    // The stored defaults are the database's own, not the constructor's.
    db->SetDefaults(mediaType, form);
    for (;;) {
      const uint8_t tag = U8();
      if (bad_ || tag == kEnd) break;
      // With no length to skip by, a foreign tag gives up the database. bad_ stays clear, so the
      // enclosing composite moves to its own end and uses its defaults.
      if (tag != kFormAssignment) {
        Dispose(db);
        return nullptr;
      }
      const int32_t v = Field();
      // The stored assignment id is read only to move past it.
      Field();
      const int16_t tray = I16();
      const int16_t type = I16();
      const int16_t key = I16();
      if (bad_ || v != kRecordVersion) break;
      // The record holds tray, type, key, but SetAssignment takes the key before the type.
      db->SetAssignment(tray, key, type);
    }
    if (bad_) {
      Dispose(db);
      return nullptr;
    }
    return db;
  }

  std::span<const uint8_t> in_;
  size_t pos_ = 0;
  int32_t mode_;
  bool bad_ = false;
};

// Builds the tree that stored data is checked against: the context's default settings, the free
// group, and a group around a copy of configuration node 375. Without a context there are no
// default settings and no such copy.
MPersistentComponent* BuildSchema(const GCompactSchemaSource* context) {
  auto* root = new GAttributeComposite(0);
  if (context != nullptr) root->Insert(context->NewDefaultSettings());
  root->Insert(new GAttributeComposite(kFreeGroup));
  auto* extra = new GAttributeComposite(0x4000005C);
  MPersistentComponent* node = context != nullptr ? context->FindConfigurationNode(375) : nullptr;
  if (node != nullptr) {
    // Works on a copy because the id is changed and children are added, which must not reach the
    // context's own node.
    MPersistentComponent* copy = node->DeepCopy();
    copy->SetId(0);
    copy->Insert(new GStringAttribute("", 376));
    copy->Insert(new GValueAttribute(0, 1124));
    extra->Insert(copy);
  }
  root->Insert(extra);
  if (MPersistentComponent* marks = root->FindById(378)) {
    // These children are also the defaults for any stored watermark: one saved without child 390
    // gets the value 20, and one without 386 gets "Arial".
    auto* mark = new GAttributeComposite(kWatermarkTemplate);
    for (auto [text, id] : {std::pair{"", 384}, {"", 385}, {"Arial", 386}}) mark->Insert(new GStringAttribute(text, id));
    for (int32_t id : {387, 388, 389}) mark->Insert(new GValueAttribute(0, id));
    mark->Insert(new GValueAttribute(20, 390));
    for (int32_t id : {392, 393, 394, 396, 397, 403, 398, 399, 400, 1112}) mark->Insert(new GValueAttribute(0, id));
    marks->Insert(mark);
  }
  if (MPersistentComponent* sizes = root->FindById(276))
    sizes->Insert(new GCustomMediaSize(0, "", 0, 0, 0, kCustomSizeTemplate));
  return root;
}

}  // namespace

GCompactCodec::GCompactCodec() = default;
GCompactCodec::~GCompactCodec() = default;

// Builds a schema once for each key and keeps it, so contexts that return the same key share the
// first one's defaults. The codec holds the reference; callers must not delete the result.
MPersistentComponent* GCompactCodec::SchemaFor(const GCompactSchemaSource* context) {
  const void* key = context != nullptr ? context->SchemaKey() : nullptr;
  auto it = schemas_.find(key);
  if (it == schemas_.end()) it = schemas_.emplace(key, GCountedPtr(BuildSchema(context))).first;
  return it->second.Get();
}

// Returns 1 only when the whole tree was stored. A bad mode leaves out untouched and a null tree
// leaves just the signature. If some node has no record form, the result is 0 but out keeps the
// records written up to it.
int32_t GCompactCodec::Save(const MPersistentComponent* tree, std::vector<uint8_t>* out, int32_t mode) {
  if (mode != 0 && mode != 1) return 0;
  shortFields_ = mode == 0 ? 1 : 0;
  out->clear();
  out->assign(kSignatureLength, kSignatureByte);
  if (tree == nullptr) return 0;
  Writer writer(*out, mode);
  const bool ok = writer.Node(const_cast<MPersistentComponent*>(tree));
  if (writer.Overflowed()) {
    // A wrapped length would break every reader's skip: store nothing.
    out->clear();
    return 0;
  }
  return ok ? 1 : 0;
}

int32_t GCompactCodec::Save(const MPersistentComponent* tree, RWvostream& stream, int32_t mode) {
  std::vector<uint8_t> bytes;
  const int32_t result = Save(tree, &bytes, mode);
  // Goes by the bytes, not the result: an incomplete tree is still written to the stream, while a
  // bad mode or an overflow writes nothing.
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
  // Only a composite or an enum can be the root here, although Save also accepts a single leaf.
  if (reader.Bad() || (tag != kComposite && tag != kEnum)) return nullptr;
  MPersistentComponent* tree = nullptr;
  // A root that was skipped, for an unknown id or another version, gives null just as damaged data
  // does. Bytes after the root record are not looked at. The tree handed back shares no nodes with
  // the cached schema.
  if (reader.Composite(tag, schema, &tree, true) != Read::kChild || reader.Bad()) {
    Dispose(tree);
    return nullptr;
  }
  return tree;
}

MPersistentComponent* GCompactCodec::Restore(RWvistream& stream, const GCompactSchemaSource* context, int32_t mode) {
  // Takes everything left in the stream, so nothing stored after the tree can be read from it
  // later.
  const uint64_t remaining = stream.Remaining();
  std::vector<uint8_t> bytes(static_cast<size_t>(remaining));
  if (!bytes.empty()) stream.get(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
  if (stream.fail()) return nullptr;
  return Restore(std::span<const uint8_t>(bytes), context, mode);
}
