/*
 * Keeps a set of locale numbers and texts that start from built-in defaults, can be overlaid with
 * the current user's registry values, and can be saved to and restored from a stream. The value
 * names and defaults come from shared macro lists, so one index selects a field's name, default
 * and stored value. Construction does not touch the registry; ReadFromRegistry must be called for
 * that. Both the registry and the stream path leave a field as it was when its new value cannot be
 * read.
 */
#include "core/localeinfo.h"

#include <limits>

#include "core/stringconv.h"
#include "platform/os/registry.h"

PRN_REGISTER_CLASS(GLocaleInfo);

namespace {
#define PRN_LOCALE_NAME(Name, Value, Default) Value,
#define PRN_LOCALE_DEFAULT(Name, Value, Default) Default,
// Each list is expanded twice, once for names and once for defaults, so the arrays cannot fall out
// of step.
constexpr const char* kNumberNames[] = {PRN_LOCALE_NUMBERS(PRN_LOCALE_NAME)};
constexpr int32_t kNumberDefaults[] = {PRN_LOCALE_NUMBERS(PRN_LOCALE_DEFAULT)};
constexpr const char* kTextNames[] = {PRN_LOCALE_TEXTS(PRN_LOCALE_NAME)};
constexpr const char* kTextDefaults[] = {PRN_LOCALE_TEXTS(PRN_LOCALE_DEFAULT)};
#undef PRN_LOCALE_NAME
#undef PRN_LOCALE_DEFAULT

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

GLocaleInfo::GLocaleInfo() : GLocaleInfo(0) {}

GLocaleInfo::GLocaleInfo(const int32_t& id) : MPersistentComponent(id) {
  for (size_t i = 0; i < kNumberCount; ++i) numbers_[i] = kNumberDefaults[i];
  for (size_t i = 0; i < kTextCount; ++i) texts_[i] = kTextDefaults[i];
}

const char* GLocaleInfo::NumberValueName(Number field) { return kNumberNames[field]; }
const char* GLocaleInfo::TextValueName(Text field) { return kTextNames[field]; }

// Accepts an optional sign and at least one digit, nothing else; value is untouched on failure.
bool GLocaleInfo::ParseDecimal(const std::string& text, int32_t& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  int64_t result = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    result = result * 10 + (text[i] - '0');
    // Checked after each digit, so the 64-bit result cannot overflow however long the text is.
    // 2147483648 passes here because it is valid with a minus sign; the check after the loop
    // refuses it without one.
    if (result > int64_t{std::numeric_limits<int32_t>::max()} + 1) return false;
  }
  result = negative ? -result : result;
  if (result > std::numeric_limits<int32_t>::max()) return false;
  value = static_cast<int32_t>(result);
  return true;
}

// Takes one to eight digits without a prefix: "0409" gives 1033, and "FFFFFFFF" wraps to -1.
bool GLocaleInfo::ParseHex(const std::string& text, int32_t& value) {
  if (text.empty() || text.size() > 8) return false;
  uint32_t result = 0;
  for (char c : text) {
    int digit = HexDigit(c);
    if (digit < 0) return false;
    result = result << 4 | static_cast<uint32_t>(digit);
  }
  value = static_cast<int32_t>(result);
  return true;
}

void GLocaleInfo::ReadFromRegistry() {
  auto read = [](const char* name, std::string& text) {
    std::u16string wide;
    if (!RegistryGetString(kRegRootCurrentUser, kRegistryKey, name, &wide)) return false;
    return WideToMultiByte(wide, text) == 1 && text.size() < kMaxValueBytes;
  };
  for (size_t i = 0; i < kNumberCount; ++i) {
    std::string text;
    int32_t number = 0;
    if (!read(kNumberNames[i], text)) continue;
    // The locale number is the one read as hexadecimal. A value that does not parse is skipped
    // without affecting the others.
    bool parsed = i == kLocale ? ParseHex(text, number) : ParseDecimal(text, number);
    if (parsed) numbers_[i] = number;
  }
  for (size_t i = 0; i < kTextCount; ++i) {
    std::string text;
    if (read(kTextNames[i], text)) texts_[i] = std::move(text);
  }
}

uint32_t GLocaleInfo::binaryStoreSize() const {
  // The 96 does not follow the lists, so adding a field or changing what saveGuts writes means
  // revisiting it.
  uint32_t size = MPersistentComponent::binaryStoreSize() + 96;
  for (const std::string& text : texts_) size += static_cast<uint32_t>(text.size());
  return size;
}

void GLocaleInfo::saveGuts(RWvostream& stream) const {
  MPersistentComponent::saveGuts(stream);
  stream << uint32_t{kVersion};
  for (int32_t number : numbers_) stream << static_cast<uint32_t>(number);
  for (const std::string& text : texts_) stream << text;
}

void GLocaleInfo::restoreGuts(RWvistream& stream) {
  MPersistentComponent::restoreGuts(stream);
  if (stream.fail() || !ReadVersion(stream, kVersion)) return;
  // Reads into locals, in saveGuts's order, so a stream that fails midway leaves the present
  // numbers and texts whole.
  std::array<int32_t, kNumberCount> numbers;
  std::array<std::string, kTextCount> texts;
  for (int32_t& number : numbers) {
    uint32_t value = 0;
    stream >> value;
    number = static_cast<int32_t>(value);
  }
  for (std::string& text : texts) stream >> text;
  if (stream.fail()) return;
  numbers_ = numbers;
  texts_ = std::move(texts);
}

bool GLocaleInfo::IsDeepEqual(const MPersistentComponent* other) const {
  if (other == this) return true;
  // Equal class ids are required before the cast below.
  if (other == nullptr || other->isA() != isA() || !MPersistentComponent::IsDeepEqual(other)) return false;
  auto* that = static_cast<const GLocaleInfo*>(other);
  return that->numbers_ == numbers_ && that->texts_ == texts_;
}
