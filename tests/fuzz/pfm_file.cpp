// Reads fuzzed bytes as a printer font metrics file and as a metrics
// container whose PFMs are parsed in turn; a parsed font must carry a record
// whose size field matches its character-set count.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fonts/pfmfile.h"

namespace {

void Check(std::span<const uint8_t> bytes, const PfmSelectionFilter& accepts) {
  PfmFont font;
  if (ParsePfm(bytes, accepts, &font) != PfmResult::kOk) return;
  if (font.record.size() < 28 || font.record.size() != 26u + 2u * font.record[24] ||
      font.record[0] != font.record.size())
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  // One filter takes every string, one only the '!' form, as the PCL XL printer does.
  const PfmSelectionFilter all = [](const std::string&) { return true; };
  const PfmSelectionFilter xl = [](const std::string& s) { return s.find('!') != std::string::npos; };
  Check(bytes, all);
  Check(bytes, xl);
  PcmContainer container;
  if (ReadPcmContainer(bytes, &container))
    for (std::span<const uint8_t> pfm : container.pfms) Check(pfm, xl);
  return 0;
}
