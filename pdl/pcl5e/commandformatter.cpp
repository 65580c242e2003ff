/*
 * Interprets a template from left to right and turns it into command bytes. Emit and Format choose
 * the target through mode_ and share Run, which copies literals, expands '#' and '%' codes and
 * hands expressions to Evaluate, a small postfix calculator over the slots and the value stack.
 * Results go through PrintNumber to PutByte and PutText, where output is stored and counted.
 * Target, template and slots must be set before a run; count and stack start afresh.
 */
#include "pdl/pcl5e/commandformatter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "pdl/pcl5e/pcl5estream.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

// Upper case only, as the lower-case i is the truncate operator. The range gives indices 0 to 7,
// the bounds of slots_.
bool IsSlot(char c) { return c >= 'A' && c <= 'H'; }

// The templates compute in decimal terms (0.001, 1/24): a result within
// rounding noise of a whole number is that number, so that truncation never
// loses one to the binary representation.
double Snap(double x) {
  const double nearest = std::nearbyint(x);
  return std::fabs(x - nearest) < 1e-9 ? nearest : x;
}

// NaN gives 0 and large values are clamped, since casting a double outside the range of int64_t is
// undefined.
int64_t Truncate(double x) {
  if (!(x == x)) return 0;
  if (x >= 9.2e18) return INT64_MAX;
  if (x <= -9.2e18) return -INT64_MAX;  // symmetric, so a magnitude always fits
  return static_cast<int64_t>(x);
}

}  // namespace

int32_t GCommandFormatter::Emit() {
  mode_ = 1;
  Run();
  return count_;
}

int32_t GCommandFormatter::Format(char* buffer, size_t capacity) {
  mode_ = 0;
  buffer_ = buffer;
  // A null buffer gets capacity 0, so the run only counts, which tells a caller the size needed.
  capacity_ = buffer != nullptr ? capacity : 0;
  Run();
  return count_;
}

void GCommandFormatter::PutByte(uint8_t byte) {
  if (mode_ == 0) {
    if (static_cast<size_t>(count_) < capacity_) buffer_[count_] = static_cast<char>(byte);
  } else if (stream_ != nullptr && stream_->error == 0) {
    Pcl5eWriteByte(stream_, byte);
  }
  // Counted even when nothing is stored, be it for a full buffer, a missing stream or a stream in
  // error.
  ++count_;
}

void GCommandFormatter::PutText(std::string_view text) {
  // Text that fits the stream's buffer goes in one copy, as byte by byte.
  if (mode_ != 0 && stream_ != nullptr && stream_->error == 0 && text.size() <= static_cast<size_t>(stream_->free)) {
    Pcl5eWriteBytes(stream_, text.data(), static_cast<uint32_t>(text.size()));
    count_ += static_cast<int32_t>(text.size());
    return;
  }
  for (char c : text) PutByte(static_cast<uint8_t>(c));
}

bool GCommandFormatter::Push(double value) {
  if (depth_ >= kStackSize) return false;
  stack_[depth_++] = value;
  return true;
}

bool GCommandFormatter::Pop(double* value) {
  if (depth_ <= 0) return false;
  *value = stack_[--depth_];
  return true;
}

void GCommandFormatter::Run() {
  count_ = 0;
  depth_ = 0;
  // Where the run started in the stream, so that a run that stops can take
  // its bytes back: half a command would make the printer lose step.
  const int32_t startTotal = stream_ != nullptr ? stream_->total : 0;
  uint8_t* const startPosition = stream_ != nullptr ? stream_->position : nullptr;
  std::string_view rest = template_ != nullptr ? std::string_view(template_) : std::string_view();
  while (!rest.empty()) {
    const char c = rest.front();
    if (c == '#') {
      const int high = rest.size() > 1 ? HexDigit(rest[1]) : 0;
      const int low = rest.size() > 2 ? HexDigit(rest[2]) : 0;
      // For "#1B" this is 1 * 16 + 11 = 27, the escape byte.
      PutByte(static_cast<uint8_t>(high * 16 + low));
      rest.remove_prefix(std::min<size_t>(3, rest.size()));
      continue;
    }
    if (c != '%') {
      // Literal bytes up to the next code go as one piece.
      const size_t n = std::min(rest.find_first_of("#%"), rest.size());
      PutText(std::string_view(rest.data(), n));
      rest.remove_prefix(n);
      continue;
    }
    rest.remove_prefix(1);
    if (rest.empty()) break;
    const char k = rest.front();
    rest.remove_prefix(1);
    switch (k) {
      case '%':
        PutByte('%');
        break;
      case '0':
        PutByte(0);
        break;
      case 'e':
        // Reached after running the true part, so the else part is passed over up to its %E.
        Skip(rest, 'E');
        break;
      case 'E':
        break;
      case 'f':
        // The common "%fA%A0": one slot in decimal, as the expression
        // would print it.
        if (rest.size() >= 4 && IsSlot(rest[0]) && rest[1] == '%' && rest[2] == 'A') {
          PrintNumber(static_cast<double>(slots_[rest[0] - 'A']), 'A', rest[3]);
          rest.remove_prefix(4);
          break;
        }
        [[fallthrough]];
      case 'i': {
        double result = 0;
        if (!Evaluate(rest, &result)) {
          error_ = kTemplateError;
          rest = {};
          if (mode_ != 0 && stream_ != nullptr) {
            const int32_t written = stream_->total - startTotal;
            // Total and position having moved by the same amount means the run's bytes still lie
            // in the buffer, so the three stream fields go back together; otherwise count_ keeps
            // what was produced.
            if (written == stream_->position - startPosition) {
              stream_->position = startPosition;
              stream_->free += written;
              stream_->total = startTotal;
              count_ = 0;
            }
          }
          break;
        }
        if (!rest.empty()) {
          const char format = rest.front();
          rest.remove_prefix(1);
          char digit = 0;
          if (format != 's' && !rest.empty()) {
            digit = rest.front();
            rest.remove_prefix(1);
          }
          if (format != 's') PrintNumber(result, format, digit);
        }
        // A condition counts as false when it truncates to 0, so 0.5 is false. The skip stops at
        // %e, not at %E, so a conditional needs its %e even with an empty else part.
        if (k == 'i' && Truncate(Snap(result)) == 0) Skip(rest, 'e');
        break;
      }
      default: {
        // "%X%<format><digit>": one slot or a literal, printed as it is.
        int64_t value = 0;
        if (IsSlot(k)) {
          value = slots_[k - 'A'];
        } else if (k >= '1' && k <= '9') {
          value = k - '0';
          while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9' && value < INT32_MAX) {
            value = value * 10 + (rest.front() - '0');
            rest.remove_prefix(1);
          }
        }
        // In "%5%A2" value is 5 by now and the rest is "%A2", which prints 05.
        if (!rest.empty() && rest.front() == '%') rest.remove_prefix(1);
        if (rest.empty()) break;
        const char format = rest.front();
        rest.remove_prefix(1);
        char digit = 0;
        if (format != 's' && !rest.empty()) {
          digit = rest.front();
          rest.remove_prefix(1);
        }
        if (format != 's') PrintNumber(static_cast<double>(value), format, digit);
        break;
      }
    }
  }
}

// On success rest stands after the closing '%', at the format. "C1-" with C = 51 pushes 51 and 1,
// and '-' replaces them with 50: the right operand lies on top and comes off first. An empty
// expression has nothing to pop and fails; values left beyond the result stay on the stack until
// the next run.
bool GCommandFormatter::Evaluate(std::string_view& rest, double* result) {
  while (!rest.empty() && rest.front() != '%') {
    const char c = rest.front();
    if (IsSlot(c)) {
      rest.remove_prefix(1);
      if (!Push(slots_[c - 'A'])) return false;
      continue;
    }
    if ((c >= '0' && c <= '9') || c == '.') {
      double whole = 0;
      int decimals = 0;
      bool point = false;
      while (!rest.empty() && ((rest.front() >= '0' && rest.front() <= '9') || rest.front() == '.')) {
        if (rest.front() == '.') {
          point = true;
        } else {
          whole = whole * 10 + (rest.front() - '0');
          if (point) ++decimals;
        }
        rest.remove_prefix(1);
      }
      // Digits gather as a whole number and are divided once: 0.001 is 1 / 10^3.
      if (!Push(point ? whole / std::pow(10.0, decimals) : whole)) return false;
      continue;
    }
    rest.remove_prefix(1);
    double a = 0;
    double b = 0;
    switch (c) {
      case '+':
      case '-':
      case '*':
      case '/':
      case '<':
      case '=':
      case '>':
        if (!Pop(&b) || !Pop(&a)) return false;
        switch (c) {
          case '+': a += b; break;
          case '-': a -= b; break;
          case '*': a *= b; break;
          // A quotient by zero is 0.
          case '/': a = b != 0 ? a / b : 0; break;
          case '<': a = a < b ? 1 : 0; break;
          case '=': a = a == b ? 1 : 0; break;
          default: a = a > b ? 1 : 0; break;
        }
        // Cannot fail, as the two pops have made room.
        Push(a);
        break;
      case '!':
        if (!Pop(&a)) return false;
        Push(a == 0 ? 1 : 0);
        break;
      case 'i':
        if (!Pop(&a)) return false;
        Push(std::trunc(Snap(a)));
        break;
      default:
        break;  // spaces separate literals; anything else is ignored
    }
  }
  if (!rest.empty()) rest.remove_prefix(1);  // the closing '%'
  return Pop(result);
}

// A digit that does not suit the format, or the 0 passed when the template ends early, prints
// nothing, except in G, where it means no fraction bits.
void GCommandFormatter::PrintNumber(double value, char format, char digit) {
  const double x = Snap(value);
  const int64_t n = Truncate(x);
  char text[48];
  switch (format) {
    case 'A': {
      if (digit < '0' || digit > '7') return;
      const int width = digit - '0';
      const bool negative = n < 0;
      // Every command's numbers come here: digits without the formatted
      // print's parsing of a format.
      const auto written = std::to_chars(text, text + sizeof text, negative ? -n : n);
      std::string_view digits(text, static_cast<size_t>(written.ptr - text));
      if (negative) PutByte('-');
      // The sign counts towards the width: -5 with A4 needs two zeros and gives -005.
      for (int pad = static_cast<int>(digits.size()) + (negative ? 1 : 0); pad < width; ++pad) PutByte('0');
      PutText(digits);
      return;
    }
    case 'F': {
      if (digit < '0' || digit > '9') return;
      const int decimals = std::min(digit - '0', 4);
      // Taken from x, as the whole part of -0.25 is 0 and has lost the sign.
      const bool negative = x < 0;
      const int64_t whole = n < 0 ? -n : n;
      // Decimals are cut, not rounded, with 1e-6 covering the noise of the subtraction. -0.25
      // gives 2500 here and prints as -0.25 with F2; F0 still leaves the point.
      int64_t fraction = Truncate(std::fabs(x - static_cast<double>(n)) * 10000.0 + 1e-6);
      if (fraction > 9999) fraction = 9999;
      std::snprintf(text, sizeof text, "%s%lld.%04lld", negative ? "-" : "", static_cast<long long>(whole),
                    static_cast<long long>(fraction));
      std::string_view all(text);
      PutText(all.substr(0, all.find('.') + 1 + static_cast<size_t>(decimals)));
      return;
    }
    case 'G': {
      const int bits = digit >= '0' && digit <= '9' ? digit - '0' : 0;
      const int64_t v = bits == 0 ? n : Truncate(Snap(x * std::ldexp(1.0, bits)));
      // The sign moves to the lowest bit, then base-64 digits go out lowest first, the last one
      // marked by the higher offset. 100 gives u = 200: the byte 200 % 64 + 63 = 71, then 3 + 191
      // = 194.
      uint64_t u = v < 0 ? 2 * static_cast<uint64_t>(-v) + 1 : 2 * static_cast<uint64_t>(v);
      while (u >= 64) {
        PutByte(static_cast<uint8_t>(u % 64 + 63));
        u >>= 6;
      }
      PutByte(static_cast<uint8_t>(u + 191));
      return;
    }
    default: {
      int bytes = 0;
      switch (digit) {
        case '1': bytes = 1; break;
        case '2': bytes = 2; break;
        case '3': bytes = 3; break;
        case '0':
        case '4': bytes = 4; break;
        default: return;
      }
      const auto u = static_cast<uint32_t>(static_cast<int64_t>(n));
      for (int i = 0; i < bytes; ++i) {
        const int shift = format == 'I' ? 8 * (bytes - 1 - i) : 8 * i;
        PutByte(static_cast<uint8_t>(u >> shift));
      }
      return;
    }
  }
}

// A nested %i raises the level and its %E lowers it, so an inner conditional's marker is not
// taken. Codes are read in pairs, so "%%e" passes as text; the '%' that closes an expression is
// read as a code too, so i, e and E must not serve as format letters.
void GCommandFormatter::Skip(std::string_view& rest, char marker) {
  int level = 0;
  while (!rest.empty()) {
    if (rest.front() != '%') {
      rest.remove_prefix(1);
      continue;
    }
    rest.remove_prefix(1);
    if (rest.empty()) return;
    const char k = rest.front();
    rest.remove_prefix(1);
    if (k == 'i') {
      ++level;
    } else if (k == 'E' && level > 0) {
      --level;
    } else if (k == marker && level == 0) {
      return;
    }
  }
}
