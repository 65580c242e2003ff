// The writer's output machinery: buffer, numbers, calls and data encodings.
#include "pdl/postscript/pswriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr char kNumberError[] = "\r\n%% KORAX error in converting GReal to asc\r\n";
// A base-85 line is ended once it holds this many characters.
constexpr int32_t kA85Line = 65;
// A hex run's line is ended once its column passes this.
constexpr int32_t kHexLine = 76;
// Digits on a line of hexadecimal data.
constexpr int32_t kHexDataLine = 78;

bool IsQuoted(uint8_t byte) {
  switch (byte) {
    case 0x01:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x11:
    case 0x13:
    case 0x14:
    case 0x1B:
    case 0x1C:
      return true;
    default:
      return false;
  }
}

// The four decimals of a fraction, truncated. A float holds 72/600 as
// 0.1199999..., so the truncation allows for representation error of a
// thousandth of the last decimal; a carry goes into the whole part.
void SplitDecimals(double v, double& whole, uint32_t& fraction) {
  whole = std::floor(v);
  double scaled = std::floor((v - whole) * 10000.0 + 0.001);
  if (scaled >= 10000.0) {
    whole += 1;
    scaled = 0;
  }
  fraction = static_cast<uint32_t>(scaled);
}

// Numbers are the bulk of a page's text: they are formatted by hand, since
// a formatted print per number costs many times the bytes it makes.

// The decimal digits of `value` at `out`; answers their count (at most 20).
size_t PutDecimal(char* out, uint64_t value) {
  size_t n = 1;
  for (uint64_t rest = value; rest >= 10; rest /= 10) ++n;
  for (size_t i = n; i-- > 0; value /= 10) out[i] = static_cast<char>('0' + value % 10);
  return n;
}

size_t PutSigned(char* out, int64_t value) {
  if (value >= 0) return PutDecimal(out, static_cast<uint64_t>(value));
  out[0] = '-';
  return 1 + PutDecimal(out + 1, uint64_t{0} - static_cast<uint64_t>(value));
}

// A fraction of four decimals as ".dddd" with its leading zeros (trailing
// zeros kept, as the number forms have always written them).
size_t PutFraction(char* out, uint32_t fraction) {
  out[0] = '.';
  size_t n = 1;
  for (uint32_t limit = 1000; limit > 1 && fraction < limit; limit /= 10) out[n++] = '0';
  return n + PutDecimal(out + n, fraction);
}

}  // namespace

std::string PSStringLiteral(std::string_view text, size_t most) {
  std::string out = "(";
  for (char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    char piece[5] = {c, 0, 0, 0, 0};
    if (c == '(' || c == ')' || c == '\\') {
      piece[0] = '\\';
      piece[1] = c;
    } else if (byte < 0x20 || byte > 0x7E) {
      std::snprintf(piece, sizeof piece, "\\%03o", byte);
    }
    // Cut at a whole escape, leaving room for the closing parenthesis.
    if (out.size() + std::strlen(piece) + 1 > most) break;
    out += piece;
  }
  return out + ")";
}

GPSWriter::GPSWriter(GPSWriterSink* sink) : buffer_(new uint8_t[kCapacity]), sink_(sink) {}

GPSWriter::~GPSWriter() = default;

// ---- buffer ----------------------------------------------------------------------------

int32_t GPSWriter::Flush() {
  if (sink_ == nullptr) return kPSNoSink;
  sink_->Flush(buffer_.get(), used_);
  flushed_ += used_;
  used_ = 0;
  return kPSDone;
}

int32_t GPSWriter::Append(std::string_view text) {
  // Callers write lines and short texts; longer text goes through AppendBlock.
  if (text.size() > kCapacity) return AppendBlock(text.data(), static_cast<uint32_t>(text.size()));
  if (kCapacity - used_ < text.size()) {
    if (int32_t code = Flush(); code != kPSDone) return code;
  }
  std::memcpy(buffer_.get() + used_, text.data(), text.size());
  used_ += static_cast<uint32_t>(text.size());
  return kPSDone;
}

int32_t GPSWriter::AppendBlock(const void* bytes, uint32_t length) {
  const auto* in = static_cast<const uint8_t*>(bytes);
  while (length > 0) {
    if (used_ == kCapacity) {
      if (int32_t code = Flush(); code != kPSDone) return code;
    }
    uint32_t part = std::min(length, kCapacity - used_);
    std::memcpy(buffer_.get() + used_, in, part);
    used_ += part;
    in += part;
    length -= part;
  }
  return kPSDone;
}

int32_t GPSWriter::FlushIfShort(uint32_t needed) {
  if (kCapacity - used_ >= needed) return kPSDone;
  return Flush();
}

int32_t GPSWriter::AppendProtected(const void* bytes, uint32_t length) {
  const auto* in = static_cast<const uint8_t*>(bytes);
  uint32_t i = 0;
  while (i < length) {
    if (int32_t code = FlushIfShort(2); code != kPSDone) return code;
    // Each byte takes at most two places: as many as surely fit, unchecked.
    const uint32_t end = i + std::min(length - i, (kCapacity - used_) / 2);
    uint8_t* out = buffer_.get() + used_;
    for (; i < end; ++i) {
      const uint8_t byte = in[i];
      if (IsQuoted(byte)) {
        *out++ = 0x01;
        *out++ = static_cast<uint8_t>(byte ^ 0x40);
      } else {
        *out++ = byte;
      }
    }
    used_ = static_cast<uint32_t>(out - buffer_.get());
  }
  return kPSDone;
}

int32_t GPSWriter::AppendData(const void* bytes, uint32_t length) {
  return binaryMode_ != 0 ? AppendProtected(bytes, length) : AppendBlock(bytes, length);
}

// ---- numbers ---------------------------------------------------------------------------

int32_t GPSWriter::NumberFailed() {
  Append(kNumberError);
  return kPSBadNumber;
}

template <class Put>
int32_t GPSWriter::AppendNumber(bool whole, Put put) {
  if (kCapacity - used_ >= kNumberRoom) {
    used_ += static_cast<uint32_t>(put(reinterpret_cast<char*>(buffer_.get() + used_)));
    return kPSDone;
  }
  // Near the end of the buffer: flushed where the text's form always was.
  char text[kNumberRoom];
  const size_t n = put(text);
  return whole ? Append(std::string_view(text, n)) : AppendBlock(text, static_cast<uint32_t>(n));
}

int32_t GPSWriter::WriteInteger(int16_t value) {
  return AppendNumber(true, [value](char* out) {
    size_t n = PutSigned(out, value);
    out[n++] = ' ';
    return n;
  });
}

int32_t GPSWriter::WriteInteger(uint16_t value) {
  return AppendNumber(true, [value](char* out) {
    size_t n = PutDecimal(out, value);
    out[n++] = ' ';
    return n;
  });
}

int32_t GPSWriter::WriteReal(GReal real) {
  double v = static_cast<double>(real);
  // Beyond the range of the integer part the number has no text.
  if (!std::isfinite(v) || std::fabs(v) >= 2147483648.0) return NumberFailed();
  // Negative zero counts as positive: its sign is a blank.
  const char sign = v < 0 ? '-' : ' ';
  double whole = 0;
  uint32_t fraction = 0;
  SplitDecimals(std::fabs(v), whole, fraction);
  const auto i = static_cast<uint64_t>(whole);
  return AppendNumber(true, [sign, i, fraction](char* out) {
    size_t n = 0;
    out[n++] = sign;
    // A whole part of 0 is left out before a fraction.
    if (i != 0 || fraction == 0) n += PutDecimal(out + n, i);
    if (fraction != 0) n += PutFraction(out + n, fraction);
    out[n++] = ' ';
    return n;
  });
}

int32_t GPSWriter::WriteNumber(int32_t value) {
  return AppendNumber(false, [value](char* out) {
    size_t n = PutSigned(out, value);
    out[n++] = ' ';
    return n;
  });
}

int32_t GPSWriter::WriteRealCompact(GReal real) {
  double v = static_cast<double>(real);
  // Written in full: a value past 16 bits keeps its magnitude instead of
  // wrapping into a different number.
  if (!std::isfinite(v) || std::fabs(v) >= 2147483648.0) return NumberFailed();
  double whole = 0;
  uint32_t fraction = 0;
  SplitDecimals(std::fabs(v), whole, fraction);
  const auto i = static_cast<uint64_t>(whole);
  const bool negative = v < 0;
  return AppendNumber(false, [negative, i, fraction](char* out) {
    size_t n = 0;
    // "-0" is written as "0".
    if (i == 0 && fraction == 0) {
      out[n++] = '0';
    } else {
      if (negative) out[n++] = '-';
      if (i != 0) n += PutDecimal(out + n, i);
      if (fraction != 0) n += PutFraction(out + n, fraction);
    }
    out[n++] = ' ';
    return n;
  });
}

int32_t GPSWriter::WriteNumberArray(const int16_t* values, uint32_t count) {
  if (int32_t code = AppendBlock("[", 1); code != kPSDone) return code;
  for (uint32_t i = 0; i < count; ++i) {
    if (int32_t code = WriteNumber(values[i]); code != kPSDone) return code;
  }
  return AppendBlock("]", 1);
}

// ---- procedure calls -------------------------------------------------------------------

int32_t GPSWriter::WriteToken(uint32_t token, bool lineEnd) {
  ++calls_;
  char text[6];
  uint32_t n = (token >> 24) != 0 ? 4 : ((token >> 16) & 0xFF) != 0 ? 3 : ((token >> 8) & 0xFF) != 0 ? 2 : 1;
  for (uint32_t i = 0; i < n; ++i) text[i] = static_cast<char>((token >> (8 * i)) & 0xFF);
  if (lineEnd) {
    text[n++] = '\r';
    text[n++] = '\n';
  } else {
    text[n++] = ' ';
  }
  return AppendBlock(text, n);
}

int32_t GPSWriter::Operand(int32_t value, uint32_t token) {
  if (int32_t code = WriteNumber(value); code != kPSDone) return code;
  return Operand(token);
}

int32_t GPSWriter::OperandReal(GReal value, uint32_t token) {
  if (int32_t code = WriteRealCompact(value); code != kPSDone) return code;
  return Operand(token);
}

int32_t GPSWriter::Operand(int16_t a, int16_t b, uint32_t token) {
  if (int32_t code = WriteNumber(a); code != kPSDone) return code;
  if (int32_t code = WriteNumber(b); code != kPSDone) return code;
  return Operand(token);
}

int32_t GPSWriter::OperandReal(GReal a, GReal b, uint32_t token) {
  if (int32_t code = WriteRealCompact(a); code != kPSDone) return code;
  if (int32_t code = WriteRealCompact(b); code != kPSDone) return code;
  return Operand(token);
}

int32_t GPSWriter::Operand(int16_t a, int16_t b, int16_t c, int16_t d, uint32_t token) {
  for (int16_t value : {a, b, c, d}) {
    if (int32_t code = WriteNumber(value); code != kPSDone) return code;
  }
  return Operand(token);
}

// ---- hexadecimal and binary data -------------------------------------------------------

int32_t GPSWriter::WriteHexPlain(const void* bytes, uint32_t length) {
  const auto* in = static_cast<const uint8_t*>(bytes);
  uint32_t i = 0;
  // Lines of kHexDataLine digits: a conforming document has no line over
  // 255 characters, and hex readers skip the line ends.
  while (i < length) {
    if (int32_t code = FlushIfShort(4); code != kPSDone) return code;
    const uint32_t room = (kCapacity - used_ - 2) / 2;
    const uint32_t end = i + std::min(length - i, room);
    uint8_t* out = buffer_.get() + used_;
    for (; i < end; ++i) {
      *out++ = static_cast<uint8_t>(kHexDigits[in[i] >> 4]);
      *out++ = static_cast<uint8_t>(kHexDigits[in[i] & 0x0F]);
      dataColumn_ += 2;
      if (dataColumn_ >= kHexDataLine) {
        used_ = static_cast<uint32_t>(out - buffer_.get());
        if (kCapacity - used_ < 2) {
          if (int32_t code = Flush(); code != kPSDone) return code;
        }
        out = buffer_.get() + used_;
        *out++ = '\r';
        *out++ = '\n';
        dataColumn_ = 0;
        ++i;
        break;
      }
    }
    used_ = static_cast<uint32_t>(out - buffer_.get());
  }
  return kPSDone;
}

int32_t GPSWriter::WriteHexString(const void* bytes, uint32_t length) {
  if (int32_t code = AppendBlock("<", 1); code != kPSDone) return code;
  dataColumn_ = 1;
  if (int32_t code = WriteHexPlain(bytes, length); code != kPSDone) return code;
  dataColumn_ = 0;
  return AppendBlock(">", 1);
}

int32_t GPSWriter::WriteHexRun(const void* bytes, uint32_t length) {
  const auto* in = static_cast<const uint8_t*>(bytes);
  for (uint32_t i = 0; i < length; ++i) {
    const char pair[2] = {kHexDigits[in[i] >> 4], kHexDigits[in[i] & 0x0F]};
    if (int32_t code = Append(std::string_view(pair, 2)); code != kPSDone) return code;
    hexColumn_ += 2;
    if (hexColumn_ > kHexLine) {
      if (int32_t code = Append("\r\n"); code != kPSDone) return code;
      hexColumn_ = 0;
    }
  }
  return kPSDone;
}

int32_t GPSWriter::PutA85Group(uint32_t group, int digits, bool allowZ) {
  char text[5];
  int n = 0;
  if (allowZ && group == 0) {
    text[n++] = 'z';
  } else {
    char all[5];
    for (int i = 4; i >= 0; --i) {
      all[i] = static_cast<char>(group % 85 + 33);
      group /= 85;
    }
    for (; n < digits; ++n) text[n] = all[n];
  }
  if (int32_t code = AppendBlock(text, static_cast<uint32_t>(n)); code != kPSDone) return code;
  a85Column_ += n;
  if (a85Column_ >= kA85Line) {
    if (int32_t code = AppendBlock("\r\n", 2); code != kPSDone) return code;
    a85Column_ = 0;
  }
  return kPSDone;
}

int32_t GPSWriter::WriteAscii85(const void* bytes, uint32_t length, bool finish) {
  const auto* in = static_cast<const uint8_t*>(bytes);
  for (uint32_t i = 0; i < length; ++i) {
    a85Group_ = (a85Group_ << 8) | in[i];
    if (++a85Count_ < 4) continue;
    uint32_t group = a85Group_;
    a85Group_ = 0;
    a85Count_ = 0;
    if (int32_t code = PutA85Group(group, 5, true); code != kPSDone) return -code;
  }
  if (finish && a85Count_ > 0) {
    uint32_t group = a85Group_ << ((4 - a85Count_) * 8);
    int digits = a85Count_ + 1;
    a85Group_ = 0;
    a85Count_ = 0;
    if (int32_t code = PutA85Group(group, digits, false); code != kPSDone) return -code;
  }
  return static_cast<int32_t>(length);
}

int32_t GPSWriter::BeginData(bool, bool start) {
  a85Group_ = 0;
  a85Count_ = 0;
  a85Column_ = 0;
  dataColumn_ = 0;
  inDataBlock_ = 1;
  if (binaryMode_ != 0) return kPSDone;
  if (int32_t code = Append("\r\n"); code != kPSDone) return code;
  if (!start) return kPSDone;
  return Append(base85Mode_ != 0 ? "<~" : "<");
}

int32_t GPSWriter::WriteData(const void* bytes, uint32_t length) {
  if (binaryMode_ != 0) return AppendProtected(bytes, length);
  if (base85Mode_ != 0) {
    int32_t taken = WriteAscii85(bytes, length, false);
    return taken < 0 ? -taken : kPSDone;
  }
  return WriteHexPlain(bytes, length);
}

int32_t GPSWriter::EndData(bool runLength, bool finish) {
  int32_t code = kPSDone;
  if (finish) {
    if (binaryMode_ == 0) {
      if (base85Mode_ != 0) {
        int32_t taken = WriteAscii85(nullptr, 0, true);
        code = taken < 0 ? -taken : Append("~>");
      } else {
        code = Append(">");
      }
    } else if (runLength) {
      const uint8_t endOfData = 128;
      code = AppendBlock(&endOfData, 1);
    }
  }
  inDataBlock_ = 0;
  if (code != kPSDone) return code;
  return Append("\r\n");
}
