// Expands the PCL 5e generator's command templates into bytes.
//
// A template is a constant text: "#1B" is the byte 0x1B, "%%" a percent sign,
// "%0" a zero byte, "%f<expression>%<format><digit>" an evaluated number and
// "%i<expression>%<format><digit> ... %e ... %E" a conditional. Expressions
// are postfix over the argument slots A to H, decimal literals and the
// operators + - * / < = > ! (not) and i (truncate). Formats: A decimal text
// (digit = minimum width), F fixed point (digit = decimals, at most 4), G the
// GL/2 polyline-encoded number (digit = fraction bits), I big-endian and
// any other letter little-endian binary (digit = bytes; 0 means 4), s none.
//
// Templates are the generator's own constants; text from outside (names of
// media types and fonts) is written as data, never run as a template. The
// value stack is still checked both ways: a template that would overflow or
// underflow it stops the run, takes back what the run put into the stream
// while it is still buffered, and keeps the code until taken.
//
// The caller sets the slots, then runs Emit (into the stream) or Format (into
// a buffer). Slots keep their values from one run to the next. The formatter
// allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct Pcl5eStream;

class GCommandFormatter {
 public:
  static constexpr int32_t kStackSize = 100;
  static constexpr int32_t kSlots = 8;
  // The run stopped: the template's expressions need more than the stack.
  static constexpr uint16_t kTemplateError = 0x02A0;

  GCommandFormatter() = default;

  void SetStream(Pcl5eStream* stream) { stream_ = stream; }
  void SetTemplate(const char* text) { template_ = text; }
  const char* GetTemplate() const { return template_; }
  // Slot 0 is A.
  void SetSlot(int32_t index, int32_t value) {
    if (index >= 0 && index < kSlots) slots_[index] = value;
  }
  int32_t GetSlot(int32_t index) const { return index >= 0 && index < kSlots ? slots_[index] : 0; }

  // Runs the template into the stream; answers the bytes produced.
  int32_t Emit();
  // Runs it into `buffer` (no terminating zero; bytes past `capacity` are
  // counted but not stored); answers the bytes produced.
  int32_t Format(char* buffer, size_t capacity);

  // The code of the first run that stopped since the last call, once.
  uint16_t TakeError() {
    const uint16_t code = error_;
    error_ = 0;
    return code;
  }

 private:
  struct Number {
    double value;
    int64_t whole;
  };

  void Run();
  // One expression up to the closing '%' (or the end); false when it broke
  // the stack.
  bool Evaluate(std::string_view& rest, double* result);
  void PrintNumber(double value, char format, char digit);
  void PutByte(uint8_t byte);
  void PutText(std::string_view text);
  bool Push(double value);
  bool Pop(double* value);
  // Skips to after `marker` ('e' or 'E') at the starting level.
  static void Skip(std::string_view& rest, char marker);

  const char* template_ = nullptr;
  Pcl5eStream* stream_ = nullptr;
  char* buffer_ = nullptr;
  size_t capacity_ = 0;
  int32_t count_ = 0;
  int32_t mode_ = 1;
  int32_t slots_[kSlots] = {};
  double stack_[kStackSize] = {};
  int32_t depth_ = 0;
  uint16_t error_ = 0;
};
