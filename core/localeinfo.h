// A snapshot of the user's regional settings: eleven numbers and twelve texts,
// one per value of the classic "Control Panel\International" key. A new object
// holds the defaults; ReadFromRegistry replaces each value the registry has.
//
// Numbers are read as decimal text, except "Locale", which the registry keeps
// as eight hexadecimal digits (00000409 for United States English) and which
// is read as such; its default is the same locale, 0x409.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "core/component.h"

// Field lists in stored order: accessor name, registry value name, default.
#define PRN_LOCALE_NUMBERS(X)       \
  X(Country, "iCountry", 1)         \
  X(CurrDigits, "iCurrDigits", 2)   \
  X(Currency, "iCurrency", 0)       \
  X(Date, "iDate", 0)               \
  X(Digits, "iDigits", 2)           \
  X(LZero, "iLZero", 1)             \
  X(Measure, "iMeasure", 1)         \
  X(NegCurr, "iNegCurr", 1)         \
  X(Time, "iTime", 0)               \
  X(TLZero, "iTLZero", 0)           \
  X(Locale, "Locale", 0x409)
#define PRN_LOCALE_TEXTS(X)                               \
  X(S1159, "s1159", "AM")                                 \
  X(S2359, "s2359", "PM")                                 \
  X(SCountry, "sCountry", "United States")                \
  X(SCurrency, "sCurrency", "$")                          \
  X(SDate, "sDate", "/")                                  \
  X(SDecimal, "sDecimal", ".")                            \
  X(SLanguage, "sLanguage", "ENU")                        \
  X(SList, "sList", ",")                                  \
  X(SLongDate, "sLongDate", "dddd, MMMM dd, yyyy")        \
  X(SShortDate, "sShortDate", "M/d/yy")                   \
  X(SThousand, "sThousand", ",")                          \
  X(STime, "sTime", ":")

class GLocaleInfo : public MPersistentComponent {
  PRN_DECLARE_COMPONENT(GLocaleInfo, MPersistentComponent, 3)

 public:
#define PRN_LOCALE_ENUM(Name, Value, Default) k##Name,
  enum Number : size_t { PRN_LOCALE_NUMBERS(PRN_LOCALE_ENUM) kNumberCount };
  enum Text : size_t { PRN_LOCALE_TEXTS(PRN_LOCALE_ENUM) kTextCount };
#undef PRN_LOCALE_ENUM

  // The registry key the values are read from, under the current user.
  static constexpr char kRegistryKey[] = "Control Panel\\International";
  // Longest text read, terminator included.
  static constexpr size_t kMaxValueBytes = 128;

  GLocaleInfo();
  explicit GLocaleInfo(const int32_t& id);
  GLocaleInfo(const GLocaleInfo& other) = default;
  GLocaleInfo& operator=(const GLocaleInfo& other) = default;

  uint32_t binaryStoreSize() const override;
  using MPersistentComponent::restoreGuts;
  using MPersistentComponent::saveGuts;
  void restoreGuts(RWvistream& stream) override;
  void saveGuts(RWvostream& stream) const override;
  bool IsDeepEqual(const MPersistentComponent* other) const override;

  int32_t GetNumber(Number field) const { return numbers_[field]; }
  const std::string& GetText(Text field) const { return texts_[field]; }
  void SetNumber(Number field, int32_t value) { numbers_[field] = value; }
  void SetText(Text field, std::string value) { texts_[field] = std::move(value); }

#define PRN_LOCALE_NUMBER_ACCESS(Name, Value, Default)                       \
  int32_t Get##Name() const { return numbers_[k##Name]; }                   \
  void Set##Name(int32_t value) { numbers_[k##Name] = value; }
#define PRN_LOCALE_TEXT_ACCESS(Name, Value, Default)                         \
  const std::string& Get##Name() const { return texts_[k##Name]; }          \
  void Set##Name(std::string value) { texts_[k##Name] = std::move(value); }
  PRN_LOCALE_NUMBERS(PRN_LOCALE_NUMBER_ACCESS)
  PRN_LOCALE_TEXTS(PRN_LOCALE_TEXT_ACCESS)
#undef PRN_LOCALE_NUMBER_ACCESS
#undef PRN_LOCALE_TEXT_ACCESS

  static const char* NumberValueName(Number field);
  static const char* TextValueName(Text field);

  // Takes every value of the current user's regional settings that the
  // registry has and that reads correctly; the others keep their values.
  void ReadFromRegistry();

  // The readings of registry text: false for text that is not a number.
  static bool ParseDecimal(const std::string& text, int32_t& value);
  static bool ParseHex(const std::string& text, int32_t& value);

 private:
  static constexpr int32_t kVersion = 1;

  std::array<int32_t, kNumberCount> numbers_;
  std::array<std::string, kTextCount> texts_;
};
