// Test-side PCL XL decoder: turns a byte stream (little-endian binding) into
// operators with their typed attributes and embedded data, so generator tests
// can check what was written without comparing every byte. It is written from
// the format's tag, attribute and operator tables and shares no code with the
// writer it checks.
//
// A whole job is checked the way a strict interpreter reads it (XLCheck::kJob,
// the default): operator order (session, data source, page, image and font
// blocks), the data types each attribute may take in protocol class 2.0/2.1,
// and every embedded data block against what its operator announces. Single
// writer outputs are decoded with XLCheck::kSyntax.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace xltest {

// A typed value: its data-type tag and its numbers in order (array elements,
// x then y, or x1 y1 x2 y2). Integers are exact in a double.
struct XLValue {
  uint8_t type = 0;
  std::vector<double> numbers;

  std::string Text() const {
    std::string s;
    for (double n : numbers) s.push_back(static_cast<char>(static_cast<uint8_t>(n)));
    return s;
  }
};

struct XLAttribute {
  uint8_t id = 0;
  XLValue value;
};

struct XLOperation {
  uint8_t code = 0;
  std::vector<XLAttribute> attributes;
  std::vector<uint8_t> data;  // embedded data (or vendor data) that follows the operator
  size_t offset = 0;          // where the operator byte lies in the stream
  int dataBlocks = 0;         // embedded data blocks (0xFA/0xFB) that followed it

  const XLAttribute* Find(uint8_t id) const {
    for (const XLAttribute& a : attributes)
      if (a.id == id) return &a;
    return nullptr;
  }
  // "41 89:D1 86:C0 8F:C0": the operator, then id:type of each attribute.
  std::string Signature() const {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02X", code);
    std::string s = buf;
    for (const XLAttribute& a : attributes) {
      std::snprintf(buf, sizeof buf, " %02X:%02X", a.id, a.value.type);
      s += buf;
    }
    return s;
  }
};

enum class XLCheck {
  kSyntax,  // tags, values, operators and data lengths only
  kJob,     // a whole job as an interpreter takes it (see the note at the top)
};

struct XLDecoded {
  bool ok = true;
  std::string error;
  size_t errorOffset = 0;
  std::string header;  // the header line without its line feed, when present
  std::vector<XLOperation> operations;
};

namespace detail {

inline bool IsOperator(uint8_t b) {
  static const uint8_t ranges[][2] = {
      {0x41, 0x44}, {0x46, 0x4C}, {0x4F, 0x56}, {0x58, 0x58}, {0x5B, 0x82},
      {0x84, 0x86}, {0x91, 0x99}, {0x9B, 0x9B}, {0x9D, 0xA3}, {0xA8, 0xAA},
      {0xB0, 0xB6}, {0xB8, 0xB9}, {0xBF, 0xBF}};
  for (const auto& r : ranges)
    if (b >= r[0] && b <= r[1]) return true;
  return false;
}

// Element width and signedness/realness of a data-type tag's base type.
struct BaseType {
  int width;
  bool isSigned;
  bool isReal;
};
inline bool BaseOf(uint8_t tag, BaseType& out, int& arity, bool& isArray) {
  const uint8_t low = tag & 0x07;
  static const BaseType kBase[6] = {{1, false, false}, {2, false, false}, {4, false, false},
                                    {2, true, false},  {4, true, false},  {4, true, true}};
  if (low > 5) return false;
  out = kBase[low];
  isArray = false;
  switch (tag & 0xF8) {
    case 0xC0: arity = 1; return true;
    case 0xC8: arity = 0; isArray = true; return true;
    case 0xD0: arity = 2; return true;
    case 0xE0: arity = 4; return true;
    default: return false;
  }
}

class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  bool AtEnd() const { return pos_ >= n_; }
  size_t Pos() const { return pos_; }
  size_t Left() const { return n_ - pos_; }
  bool Byte(uint8_t& b) {
    if (pos_ >= n_) return false;
    b = p_[pos_++];
    return true;
  }
  bool Bytes(size_t count, std::vector<uint8_t>& out) {
    if (count > Left()) return false;
    out.assign(p_ + pos_, p_ + pos_ + count);
    pos_ += count;
    return true;
  }
  bool Number(const BaseType& t, double& out) {
    if (static_cast<size_t>(t.width) > Left()) return false;
    uint32_t v = 0;
    for (int i = 0; i < t.width; ++i) v |= static_cast<uint32_t>(p_[pos_ + i]) << (8 * i);
    pos_ += static_cast<size_t>(t.width);
    if (t.isReal) {
      float f;
      std::memcpy(&f, &v, 4);
      out = f;
    } else if (t.isSigned) {
      out = t.width == 2 ? static_cast<double>(static_cast<int16_t>(v))
                         : static_cast<double>(static_cast<int32_t>(v));
    } else {
      out = v;
    }
    return true;
  }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
};

}  // namespace detail

namespace detail {
bool CheckJob(XLDecoded& decoded);
}  // namespace detail

inline XLDecoded XLTokenize(const uint8_t* bytes, size_t length, XLCheck check = XLCheck::kJob) {
  XLDecoded out;
  detail::Reader r(bytes, length);
  auto fail = [&out, &r](const char* why) {
    out.ok = false;
    out.error = why;
    out.errorOffset = r.Pos();
    return out;
  };

  if (length > 0 && bytes[0] == ')') {
    uint8_t b = 0;
    while (r.Byte(b) && b != 0x0A) out.header.push_back(static_cast<char>(b));
    if (b != 0x0A) return fail("header without line feed");
  }

  std::vector<XLAttribute> pending;
  bool haveValue = false;
  XLValue value;
  while (!r.AtEnd()) {
    const size_t at = r.Pos();
    uint8_t b;
    r.Byte(b);
    detail::BaseType base;
    int arity = 0;
    bool isArray = false;
    if (detail::BaseOf(b, base, arity, isArray)) {
      if (haveValue) return fail("value not followed by an attribute id");
      value = XLValue{b, {}};
      size_t count = static_cast<size_t>(arity);
      if (isArray) {
        uint8_t countTag;
        double n;
        if (!r.Byte(countTag)) return fail("array without count");
        if (countTag != 0xC0 && countTag != 0xC1) return fail("array count of bad type");
        detail::BaseType countType{countTag == 0xC0 ? 1 : 2, false, false};
        if (!r.Number(countType, n)) return fail("truncated array count");
        count = static_cast<size_t>(n);
      }
      // Room for the elements present at most (a count may lie).
      value.numbers.reserve(std::min(count, length - r.Pos()));
      for (size_t i = 0; i < count; ++i) {
        double n;
        if (!r.Number(base, n)) return fail("truncated value");
        value.numbers.push_back(n);
      }
      haveValue = true;
    } else if (b == 0xF8) {
      uint8_t id;
      if (!r.Byte(id)) return fail("truncated attribute id");
      if (!haveValue) return fail("attribute id without a value");
      if (pending.empty()) pending.reserve(8);
      pending.push_back({id, std::move(value)});
      haveValue = false;
    } else if (b == 0xFA || b == 0xFB) {
      double n;
      detail::BaseType lenType{b == 0xFA ? 4 : 1, false, false};
      if (!r.Number(lenType, n)) return fail("truncated data length");
      if (out.operations.empty() || haveValue || !pending.empty())
        return fail("embedded data not after an operator");
      std::vector<uint8_t> data;
      if (!r.Bytes(static_cast<size_t>(n), data)) return fail("truncated embedded data");
      auto& dst = out.operations.back().data;
      dst.insert(dst.end(), data.begin(), data.end());
      ++out.operations.back().dataBlocks;
    } else if (detail::IsOperator(b)) {
      if (haveValue) return fail("value not followed by an attribute id");
      XLOperation op;
      op.code = b;
      op.offset = at;
      op.attributes = std::move(pending);
      pending.clear();
      // A vendor operator with a data length carries that many plain bytes.
      if (b == 0x46) {
        if (const XLAttribute* len = op.Find(0x92); len && !len->value.numbers.empty()) {
          if (!r.Bytes(static_cast<size_t>(len->value.numbers[0]), op.data))
            return fail("truncated vendor data");
        }
      }
      out.operations.push_back(std::move(op));
    } else {
      return fail("byte is neither a tag nor an operator");
    }
  }
  if (haveValue || !pending.empty()) return fail("attributes without an operator at the end");
  if (check == XLCheck::kJob) detail::CheckJob(out);
  return out;
}

inline XLDecoded XLTokenize(const std::vector<uint8_t>& bytes, XLCheck check = XLCheck::kJob) {
  return XLTokenize(bytes.data(), bytes.size(), check);
}

// "C0 01 F8 28" -> bytes. Whitespace between pairs is ignored.
inline std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> out;
  int high = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

inline std::string ToHex(const std::vector<uint8_t>& bytes) {
  std::string s;
  char buf[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
    s += buf;
  }
  return s;
}

}  // namespace xltest

#include "tests/pdl/xltokenizer/xljobcheck.h"
