// The job check of the test-side PCL XL decoder (XLCheck::kJob): what a strict
// interpreter of protocol class 2.0/2.1 refuses, each refusal named with the
// operator's offset.
//
// - Order: operators outside a session, data-source operators out of turn,
//   page operators outside a page, and anything but the block's own reads
//   inside an image, raster pattern, scan-line, font-header, character or
//   stream block.
// - Forms: every attribute must carry one of the data types the format
//   publishes for it (points and boxes in ubyte, uint16 or sint16; pen width,
//   miter length and page angle as integers; no colorimetric colour space; no
//   vendor attributes 7 to 9).
// - Data: operators that read embedded data get exactly one block, and its
//   length is what the attributes announce: image and pattern blocks hold
//   block height x row bytes padded to the pad multiple (uncompressed), decode
//   to exactly that (PackBits, delta row), or start a JPEG stream; dither
//   matrices hold their rows padded to 4 bytes; paths hold their points; font,
//   character and stream blocks the announced length. No other operator may be
//   followed by data.
// - Fonts: a character record's own sizes agree with its data (TrueType
//   classes 1 and 2: the size field is the record less its first 2 bytes;
//   bitmaps: the rows of the box, whole bytes each); a font header, read
//   across its ReadFontHeader blocks, is a format-0 header of a TrueType or
//   bitmap font whose segments lie inside it and end with the null segment,
//   and whose 'GT' table directory lies inside its segment.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace xltest {
namespace detail {

// Data-type tags.
enum : uint8_t {
  kUB = 0xC0, kU16 = 0xC1, kU32 = 0xC2, kS16 = 0xC3, kS32 = 0xC4, kR32 = 0xC5,
  kUBA = 0xC8, kU16A = 0xC9, kS16A = 0xCB, kR32A = 0xCD,
  kUBXY = 0xD0, kU16XY = 0xD1, kU32XY = 0xD2, kS16XY = 0xD3, kR32XY = 0xD5,
  kUBBox = 0xE0, kU16Box = 0xE1, kS16Box = 0xE3,
};

struct AttributeForms {
  uint8_t id;
  std::vector<uint8_t> types;  // empty: the attribute is refused
};

// The data types each attribute may take; an id not listed is refused.
inline const std::vector<AttributeForms>& FormTable() {
  static const std::vector<uint8_t> kPoint = {kUBXY, kU16XY, kS16XY};
  static const std::vector<uint8_t> kBox = {kUBBox, kU16Box, kS16Box};
  static const std::vector<uint8_t> kByte = {kUB};
  static const std::vector<uint8_t> kVendor = {kUB, kU16, kU32, kS16, kS32, kR32, kUBA};
  static const std::vector<AttributeForms> table = {
      {0x02, kByte}, {0x03, kByte}, {0x04, kByte}, {0x05, kByte}, {0x06, {kUBA}},
      {0x08, {kS16}}, {0x09, {kUB, kR32}}, {0x0B, {kUBA, kR32A}}, {0x0D, {kU16XY}},
      {0x0E, {kUBA, kR32A}}, {0x0F, kByte},
      // 0x11-0x15, the colorimetric colour space: refused.
      {0x11, {}}, {0x12, {}}, {0x13, {}}, {0x14, {}}, {0x15, {}},
      {0x16, kByte}, {0x17, {kR32}}, {0x18, {kR32}}, {0x19, {kR32}}, {0x1A, {kR32}},
      {0x1B, {kR32}}, {0x1C, {kR32}},
      {0x1D, kByte}, {0x1E, kByte}, {0x1F, kByte}, {0x20, kByte}, {0x21, kByte}, {0x22, kByte},
      {0x23, {kUBXY, kU16XY, kS16XY}}, {0x25, {kUB, kUBA}}, {0x26, kByte}, {0x27, {kUBA}},
      {0x28, kByte}, {0x29, {kUB, kS16}}, {0x2A, kPoint}, {0x2B, {kUBXY, kU16XY, kR32XY}},
      {0x2C, kByte}, {0x2D, kByte}, {0x2F, {kU16XY, kR32XY}}, {0x30, kByte}, {0x31, {kU16}},
      {0x32, {kU16XY}}, {0x33, kByte}, {0x34, kByte}, {0x35, kByte},
      {0x41, kByte}, {0x42, kBox}, {0x43, {kUB, kU16, kS16}}, {0x44, {kUBXY, kU16XY}},
      {0x45, kPoint}, {0x46, kByte}, {0x47, kByte}, {0x48, kByte}, {0x49, {kUB, kU16}},
      {0x4A, {kUBA, kU16A, kS16A}}, {0x4B, {kUB, kU16}}, {0x4C, kPoint}, {0x4D, {kUB, kU16}},
      {0x4E, kByte}, {0x4F, kPoint}, {0x50, kByte}, {0x51, kPoint}, {0x52, kPoint},
      {0x53, kByte}, {0x54, kByte},
      {0x62, kByte}, {0x63, {kU16, kU32}}, {0x64, kByte}, {0x65, kByte}, {0x67, {kU16XY, kU32XY}},
      {0x68, kByte}, {0x69, {kS16}}, {0x6B, {kU16, kU32}}, {0x6C, {kU16, kU32}},
      {0x6D, {kU16, kU32}}, {0x6E, kByte}, {0x73, {kU16}}, {0x78, kByte},
      {0x81, {kUBA}}, {0x82, kByte}, {0x86, kByte}, {0x88, kByte}, {0x89, {kU16XY, kR32XY}},
      {0x8A, {kUBA}}, {0x8B, {kUBA}}, {0x8C, {kU32}}, {0x8D, {kUBA}}, {0x8F, kByte},
      {0x91, {kU32}}, {0x92, {kU32}},
      {0x93, kVendor}, {0x94, kVendor}, {0x95, kVendor}, {0x96, kVendor}, {0x97, kVendor},
      {0x98, kVendor},
      // Vendor attributes 7 to 9: refused.
      {0x99, {}}, {0x9A, {}}, {0x9B, {}},
      {0xA1, {kS16, kR32}}, {0xA2, {kUB, kU16}}, {0xA3, {kU16, kU32}},
      {0xA4, {kUBXY, kU16XY, kR32XY}}, {0xA5, {kS16XY, kR32XY}}, {0xA6, {kUB, kU16, kR32}},
      {0xA7, {kU16}}, {0xA8, {kUBA}}, {0xA9, kByte}, {0xAA, {kU16}}, {0xAB, {kUBA, kU16A}},
      {0xAC, {kUBA}}, {0xAD, kByte}, {0xAF, {kUBA, kS16A}}, {0xB0, {kUBA, kS16A}},
      {0xB1, {kR32}},
  };
  return table;
}

// The table as one lookup, asked for every attribute of a job: the first
// entry of an id decides, as a walk of the table would.
inline bool FormAllowed(uint8_t id, uint8_t type) {
  static const std::array<std::bitset<256>, 256> allowed = [] {
    std::array<std::bitset<256>, 256> forms{};
    std::bitset<256> listed;
    for (const AttributeForms& f : FormTable()) {
      if (listed[f.id]) continue;
      listed[f.id] = true;
      for (uint8_t t : f.types) forms[f.id][t] = true;
    }
    return forms;
  }();
  return allowed[id][type];
}

// Where an operator may stand.
enum class Place {
  kSession,    // anywhere inside a session (Comment)
  kDataSource, // with the data source open, in a page or not
  kPage,       // inside a page only
  kOwn,        // the session, data source and page operators themselves
  kBlock,      // a read or end of its own block
};

inline Place PlaceOf(uint8_t code) {
  switch (code) {
    case 0x41: case 0x42: case 0x43: case 0x44: case 0x48: case 0x49:
      return Place::kOwn;
    case 0x47:
      return Place::kSession;
    // VendorUnique, EchoComment, Query, font and character download, font
    // removal, stream definition and removal.
    case 0x46: case 0x4A: case 0x4B: case 0x4F: case 0x52: case 0x55: case 0x5B: case 0x5F:
      return Place::kDataSource;
    case 0x50: case 0x51: case 0x53: case 0x54: case 0x5C: case 0x5D:
    case 0xB1: case 0xB2: case 0xB4: case 0xB5: case 0xB8: case 0xB9:
      return Place::kBlock;
    default:
      return Place::kPage;
  }
}

// Blocks opened by a begin operator: its reads and its end.
struct BlockKind {
  uint8_t begin;
  uint8_t read;
  uint8_t end;
  bool inPageOnly;
};
inline const BlockKind* BlockOf(uint8_t code) {
  static const BlockKind kBlocks[] = {
      {0xB0, 0xB1, 0xB2, true},   // image
      {0xB3, 0xB4, 0xB5, true},   // raster pattern
      {0xB6, 0xB9, 0xB8, true},   // scan lines
      {0x4F, 0x50, 0x51, false},  // font header
      {0x52, 0x53, 0x54, false},  // character
      {0x5B, 0x5C, 0x5D, false},  // stream
  };
  for (const BlockKind& b : kBlocks)
    if (b.begin == code || b.read == code || b.end == code) return &b;
  return nullptr;
}

inline bool Number(const XLOperation& op, uint8_t id, size_t index, double& out) {
  const XLAttribute* a = op.Find(id);
  if (a == nullptr || a->value.numbers.size() <= index) return false;
  out = a->value.numbers[index];
  return true;
}

inline uint64_t PaddedRowBytes(uint64_t width, uint64_t bitsPerPixel, uint64_t multiple) {
  const uint64_t bytes = (width * bitsPerPixel + 7) / 8;
  return multiple <= 1 ? bytes : (bytes + multiple - 1) / multiple * multiple;
}

// Bits of a ColorDepth or DitherMatrixDepth value, 0 for none.
inline uint64_t DepthBits(double depth) {
  if (depth == 0) return 1;
  if (depth == 1) return 4;
  if (depth == 2) return 8;
  return 0;
}

// PackBits: the decoded size, or -1 when a packet runs past the data.
inline int64_t PackBitsDecodedSize(const std::vector<uint8_t>& d) {
  int64_t size = 0;
  size_t i = 0;
  while (i < d.size()) {
    const auto h = static_cast<int8_t>(d[i++]);
    if (h >= 0) {
      if (d.size() - i < static_cast<size_t>(h) + 1) return -1;
      i += static_cast<size_t>(h) + 1;
      size += h + 1;
    } else if (h != -128) {
      if (i >= d.size()) return -1;
      ++i;
      size += 1 - h;
    }
  }
  return size;
}

// Delta row with a 2-byte length before each row: true when the data is
// exactly `rows` rows whose commands stay inside `rowBytes`.
inline bool DeltaRowFits(const std::vector<uint8_t>& d, uint64_t rows, uint64_t rowBytes, std::string& why) {
  size_t i = 0;
  for (uint64_t row = 0; row < rows; ++row) {
    if (d.size() - i < 2) return why = "delta-row block ends before its rows", false;
    const size_t length = d[i] | (d[i + 1] << 8);
    i += 2;
    if (d.size() - i < length) return why = "delta-row length past the block", false;
    const size_t end = i + length;
    uint64_t position = 0;
    while (i < end) {
      const uint8_t command = d[i++];
      const uint64_t count = (command >> 5) + 1;
      uint64_t offset = command & 31;
      if (offset == 31) {
        uint8_t more = 0;
        do {
          if (i >= end) return why = "delta-row offset past the row", false;
          more = d[i++];
          offset += more;
        } while (more == 0xFF);
      }
      position += offset;
      if (end - i < count) return why = "delta-row bytes past the row", false;
      i += count;
      position += count;
      if (position > rowBytes) return why = "delta-row command past the row's bytes", false;
    }
  }
  if (i != d.size()) return why = "delta-row block longer than its rows", false;
  return true;
}

// Raster data state of an open image or pattern.
struct Raster {
  uint64_t width = 0;
  uint64_t height = 0;
  uint64_t bitsPerPixel = 0;
  uint64_t nextLine = 0;
};

class JobChecker {
 public:
  explicit JobChecker(XLDecoded& decoded) : d_(decoded) {}

  bool Run() {
    if (d_.header.empty()) return Fail(0, "no stream header");
    for (const XLOperation& op : d_.operations) {
      if (!Forms(op) || !Order(op) || !Data(op)) return false;
    }
    if (session_) return Fail(d_.operations.empty() ? 0 : d_.operations.back().offset, "stream ends inside a session");
    return true;
  }

 private:
  bool Fail(size_t offset, const std::string& why) {
    d_.ok = false;
    d_.error = why;
    d_.errorOffset = offset;
    return false;
  }
  bool Fail(const XLOperation& op, const std::string& why) {
    char code[8];
    std::snprintf(code, sizeof code, "%02X", op.code);
    return Fail(op.offset, "operator " + std::string(code) + ": " + why);
  }

  bool Forms(const XLOperation& op) {
    for (const XLAttribute& a : op.attributes) {
      if (!FormAllowed(a.id, a.value.type)) {
        char text[64];
        std::snprintf(text, sizeof text, "attribute %02X may not be of type %02X", a.id, a.value.type);
        return Fail(op, text);
      }
    }
    return true;
  }

  bool Order(const XLOperation& op) {
    const uint8_t c = op.code;
    if (block_ != nullptr) {
      if (c == block_->read) return true;
      if (c == block_->end) {
        block_ = nullptr;
        return true;
      }
      return Fail(op, "inside a block that takes only its reads and its end");
    }
    if (!session_ && c != 0x41 && c != 0x47) return Fail(op, "outside a session");
    switch (PlaceOf(c)) {
      case Place::kSession:
        return true;
      case Place::kDataSource:
        if (!dataSource_) return Fail(op, "without an open data source");
        break;
      case Place::kPage:
        if (!page_) return Fail(op, "outside a page");
        break;
      case Place::kBlock:
        return Fail(op, "read or end without its begin");
      case Place::kOwn:
        return Framing(op);
    }
    if (const BlockKind* block = BlockOf(c); block != nullptr && block->begin == c) {
      if (block->inPageOnly && !page_) return Fail(op, "outside a page");
      block_ = block;
    }
    return true;
  }

  bool Framing(const XLOperation& op) {
    switch (op.code) {
      case 0x41:
        if (session_) return Fail(op, "a session inside a session");
        session_ = true;
        return true;
      case 0x48:
        if (dataSource_) return Fail(op, "data source already open");
        dataSource_ = true;
        return true;
      case 0x43:
        if (!dataSource_) return Fail(op, "page without an open data source");
        if (page_) return Fail(op, "page inside a page");
        page_ = true;
        colourStack_.assign(1, 1);
        return true;
      case 0x44:
        if (!page_) return Fail(op, "EndPage outside a page");
        page_ = false;
        return true;
      case 0x49:
        if (!dataSource_) return Fail(op, "no data source to close");
        if (page_) return Fail(op, "data source closed inside a page");
        dataSource_ = false;
        return true;
      case 0x42:
        if (page_ || dataSource_) return Fail(op, "session ended with a page or data source open");
        session_ = false;
        return true;
      default:
        return true;
    }
  }

  // Components of the current colour space: 3 for RGB and sRGB, else 1.
  uint64_t Components() const { return colourStack_.empty() ? 1 : colourStack_.back(); }

  bool Data(const XLOperation& op) {
    const uint8_t c = op.code;
    // Graphic state kept for raster sizes.
    if (c == 0x6A) {
      double space = 1;
      Number(op, 0x03, 0, space);
      if (!colourStack_.empty()) colourStack_.back() = (space == 2 || space == 6) ? 3 : 1;
    } else if (c == 0x61) {
      colourStack_.push_back(Components());
    } else if (c == 0x60 && colourStack_.size() > 1) {
      colourStack_.pop_back();
    }
    if (c == 0xB0 || c == 0xB3) return BeginRaster(op);

    int64_t expected = -1;  // -1: no data allowed; -2: checked below
    std::string why;
    switch (c) {
      case 0xB1:
      case 0xB4:
        if (!RasterBlock(op, why)) return Fail(op, why);
        expected = -2;
        break;
      case 0x6D: {
        double w = 0, h = 0, depth = 2, type = 0;
        if (!Number(op, 0x32, 0, w) || !Number(op, 0x32, 1, h)) break;
        Number(op, 0x33, 0, depth);
        Number(op, 0x22, 0, type);
        if (DepthBits(depth) == 0 || type != 0) return Fail(op, "dither matrix of unknown depth or data type");
        expected = static_cast<int64_t>(static_cast<uint64_t>(h) *
                                        PaddedRowBytes(static_cast<uint64_t>(w), DepthBits(depth), 4));
        break;
      }
      case 0x93: case 0x95: case 0x9B: case 0x9D: {
        double points = 0, type = 0;
        if (!Number(op, 0x4D, 0, points)) break;
        if (!Number(op, 0x50, 0, type) || type > 3) return Fail(op, "points of unknown type");
        if ((c == 0x93 || c == 0x95) && static_cast<uint64_t>(points) % 3 != 0)
          return Fail(op, "curve points not in threes");
        expected = static_cast<int64_t>(points) * 2 * (type < 2 ? 1 : 2);
        break;
      }
      case 0xB9: {
        if (op.dataBlocks != 1 || op.data.size() < 8) return Fail(op, "scan line without its data header");
        const uint64_t pairs = op.data[5] | (op.data[6] << 8);
        const uint8_t type = op.data[7];
        if (type != 0 && type != 2) return Fail(op, "scan-line pairs of unknown type");
        expected = static_cast<int64_t>(8 + pairs * (type == 0 ? 2 : 4));
        break;
      }
      case 0x4F: fontHeader_.clear(); break;
      case 0x50:
        Announced(op, 0xA7, expected);
        fontHeader_.insert(fontHeader_.end(), op.data.begin(), op.data.end());
        break;
      case 0x51:
        if (!FontHeader(why)) return Fail(op, why);
        break;
      case 0x53:
        Announced(op, 0xA3, expected);
        if (!CharRecord(op.data, why)) return Fail(op, why);
        break;
      case 0x5C: Announced(op, 0x8C, expected); break;
      case 0xBF:
        expected = -2;
        if (op.dataBlocks != 1) return Fail(op, "pass-through without its one data block");
        break;
      default:
        break;
    }
    if (expected == -2) return true;
    if (expected == -1) {
      if (op.dataBlocks != 0) return Fail(op, "data after an operator that reads none");
      return true;
    }
    if (op.dataBlocks != 1) return Fail(op, "expects exactly one data block");
    if (static_cast<int64_t>(op.data.size()) != expected) {
      return Fail(op, "data block of " + std::to_string(op.data.size()) + " bytes where " + std::to_string(expected) +
                          " are announced");
    }
    return true;
  }

  void Announced(const XLOperation& op, uint8_t id, int64_t& expected) {
    double n = 0;
    expected = Number(op, id, 0, n) ? static_cast<int64_t>(n) : 0;
  }

  static uint32_t BE16(const std::vector<uint8_t>& d, size_t at) { return (d[at] << 8) | d[at + 1]; }
  static uint64_t BE32(const std::vector<uint8_t>& d, size_t at) { return (uint64_t{BE16(d, at)} << 16) | BE16(d, at + 2); }

  static bool CharRecord(const std::vector<uint8_t>& d, std::string& why) {
    if (d.size() < 2) return why = "character record without its format and class", false;
    if (d[0] == 1 && (d[1] == 1 || d[1] == 2)) {
      const size_t header = d[1] == 1 ? 10 : 12;
      if (d.size() < header) return why = "TrueType character shorter than its header", false;
      if (BE16(d, 2) != d.size() - 2) return why = "TrueType character size field disagrees with its data", false;
      return true;
    }
    if (d[0] == 0 && d[1] == 0) {
      if (d.size() < 10) return why = "bitmap character shorter than its header", false;
      const uint64_t rows = uint64_t{BE16(d, 8)} * ((BE16(d, 6) + 7) / 8);
      if (d.size() != 10 + rows) return why = "bitmap character data disagrees with its box", false;
      return true;
    }
    return why = "character record of unknown format or class", false;
  }

  bool FontHeader(std::string& why) const {
    const std::vector<uint8_t>& d = fontHeader_;
    if (d.size() < 8 || d[0] != 0) return why = "font header not of format 0", false;
    if (d[4] != 1 && d[4] != 254) return why = "font header neither TrueType nor bitmap", false;
    size_t at = 8;
    while (at + 6 <= d.size()) {
      const uint32_t id = BE16(d, at);
      const uint64_t length = BE32(d, at + 2);
      if (id == 0xFFFF) {
        if (length != 0 || at + 6 != d.size()) return why = "null segment not empty or not last", false;
        return true;
      }
      if (at + 6 + length > d.size()) return why = "font segment past the header", false;
      if (id == 0x4754 && !TableDirectory(d, at + 6, length, why)) return false;
      at += 6 + length;
    }
    return why = "font header without its null segment", false;
  }

  static bool TableDirectory(const std::vector<uint8_t>& d, size_t start, uint64_t length, std::string& why) {
    if (length < 12) return why = "GT segment shorter than its offset table", false;
    const uint64_t tables = BE16(d, start + 4);
    if (12 + 16 * tables > length) return why = "GT table directory past its segment", false;
    for (uint64_t i = 0; i < tables; ++i) {
      const size_t entry = start + 12 + 16 * i;
      if (BE32(d, entry + 8) + BE32(d, entry + 12) > length) return why = "GT table past its segment", false;
    }
    return true;
  }

  bool BeginRaster(const XLOperation& op) {
    if (op.dataBlocks != 0) return Fail(op, "data after an operator that reads none");
    double mapping = 0, depth = 0, width = 0, height = 0;
    if (!Number(op, 0x64, 0, mapping) || !Number(op, 0x62, 0, depth) || !Number(op, 0x6C, 0, width) ||
        !Number(op, 0x6B, 0, height)) {
      return Fail(op, "raster without mapping, depth, width or height");
    }
    const uint64_t bits = DepthBits(depth);
    if (bits == 0 || (mapping != 0 && mapping != 1)) return Fail(op, "raster of unknown depth or mapping");
    raster_ = Raster{static_cast<uint64_t>(width), static_cast<uint64_t>(height),
                     mapping == 0 ? bits * Components() : bits, 0};
    return true;
  }

  bool RasterBlock(const XLOperation& op, std::string& why) {
    double start = 0, rows = 0, mode = 0, pad = 4;
    if (!Number(op, 0x6D, 0, start) || !Number(op, 0x63, 0, rows) || !Number(op, 0x65, 0, mode))
      return why = "raster read without start line, block height or compression", false;
    Number(op, 0x6E, 0, pad);
    if (pad != 1 && pad != 2 && pad != 4) return why = "pad multiple other than 1, 2 or 4", false;
    const auto first = static_cast<uint64_t>(start);
    const auto count = static_cast<uint64_t>(rows);
    if (first < raster_.nextLine || first + count > raster_.height)
      return why = "rows overlap earlier rows or lie past the raster's height", false;
    raster_.nextLine = first + count;
    if (op.dataBlocks != 1) return why = "raster read without its one data block", false;
    const uint64_t rowBytes = PaddedRowBytes(raster_.width, raster_.bitsPerPixel, static_cast<uint64_t>(pad));
    const uint64_t size = count * rowBytes;
    switch (static_cast<int>(mode)) {
      case 0:
        if (op.data.size() != size) {
          why = "uncompressed block of " + std::to_string(op.data.size()) + " bytes for " + std::to_string(size);
          return false;
        }
        return true;
      case 1: {
        const int64_t decoded = PackBitsDecodedSize(op.data);
        if (decoded != static_cast<int64_t>(size)) {
          why = "PackBits block decodes to " + std::to_string(decoded) + " bytes for " + std::to_string(size);
          return false;
        }
        return true;
      }
      case 2:
        if (op.data.size() < 4 || op.data[0] != 0xFF || op.data[1] != 0xD8)
          return why = "JPEG block without its start marker", false;
        return true;
      case 3:
        return DeltaRowFits(op.data, count, rowBytes, why);
      default:
        return why = "unknown compression", false;
    }
  }

  XLDecoded& d_;
  bool session_ = false;
  bool dataSource_ = false;
  bool page_ = false;
  const BlockKind* block_ = nullptr;
  std::vector<uint64_t> colourStack_ = {1};
  std::vector<uint8_t> fontHeader_;
  Raster raster_;
};

inline bool CheckJob(XLDecoded& decoded) {
  if (!decoded.ok) return false;
  return JobChecker(decoded).Run();
}

}  // namespace detail
}  // namespace xltest
