// The PJL job header and trailer from outside text and settings: whatever the
// document, job and user names and whatever settings tree a DEVMODE brings,
// the writer's output stays well-formed PJL (every line one "@PJL" command,
// quotes balanced, no control byte). Byte 0 picks the input: names split at
// zero bytes, or a settings tree in the binary object stream. The raw
// administrator lines (240, 985, 596) are written as they are by design and
// are taken out of fuzzed trees.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "pdl/pclxl/pjl.h"
#include "pipeline/documentcommands.h"
#include "pipeline/jobcommands.h"
#include "pipeline/memoryport.h"
#include "settings/state.h"
#include "platform/classlib/rwbstream.h"
#include "platform/classlib/rwobjectio.h"
#include "settings/settingsclasses.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckWellFormed(std::string text) {
  const std::string exit = "\x1b%-12345X";
  for (size_t at = text.find(exit); at != std::string::npos; at = text.find(exit)) text.erase(at, exit.size());
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find("\r\n", begin);
    Check(end != std::string::npos);
    std::string line = text.substr(begin, end - begin);
    Check(line.rfind("@PJL ", 0) == 0);
    size_t quotes = 0;
    for (char c : line) {
      Check(static_cast<unsigned char>(c) >= 0x20);
      if (c == '"') ++quotes;
    }
    Check(quotes % 2 == 0);
    begin = end + 2;
  }
}

std::vector<std::string> Fields(std::span<const uint8_t> bytes) {
  std::vector<std::string> fields(1);
  for (uint8_t b : bytes) {
    if (b == 0 && fields.size() < 8) {
      fields.emplace_back();
    } else {
      fields.back().push_back(static_cast<char>(b));
    }
  }
  fields.resize(8);
  return fields;
}

void RemoveRaw(GState* group) {
  for (int32_t id : {240, 985, 596}) {
    while (MPersistentComponent* raw = group->RemoveById(id)) DeleteIfUnreferenced(raw);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static GMemoryPortProvider* provider = [] {
    auto* made = new GMemoryPortProvider;
    GetProviderRegistry().Register(made, kMemoryPortProviderName);
    return made;
  }();
  provider->Record().Clear();
  std::span<const uint8_t> bytes(data + 1, size - 1);
  auto* group = new GState(246);
  std::u16string document;
  std::string jobText;
  if ((data[0] & 1) == 0) {
    std::vector<std::string> f = Fields(bytes);
    for (size_t i = 0; i + 1 < f[0].size(); i += 2) {
      document.push_back(static_cast<char16_t>(static_cast<uint8_t>(f[0][i]) | (static_cast<uint8_t>(f[0][i + 1]) << 8)));
    }
    jobText = f[1];
    group->Add(new GStringAttribute(f[2], 975));
    group->Add(new GStringAttribute(f[3], 1000));
    group->Add(new GStringAttribute(f[4], 282));
    group->Add(new GStringAttribute(f[5], 440));
    group->Add(new GStringAttribute(f[6], 800));
    group->Add(new GValueAttribute(static_cast<int16_t>((data[0] >> 1) & 7), 287));
    group->Add(new GValueAttribute(static_cast<int16_t>((data[0] >> 4) & 1), 1027));
    group->Add(new GValueAttribute(static_cast<int16_t>((data[0] >> 5) & 1), 1034));
    group->Add(new GValueAttribute(static_cast<int16_t>((data[0] >> 6) & 1), 1119));
    group->Add(new GValueAttribute(0, 1035));
  } else {
    RWMemorySource source(bytes);
    RWbistream stream(source);
    stream.SetClassFilter(SettingsClassFilter());
    auto* tree = RWReadObjectAs<MPersistentComponent>(stream);
    if (tree != nullptr) group->Add(tree);
    RemoveRaw(group);
    document = u"fuzz";
  }
  GCountedPtr writer(new GPJL("pjl", nullptr, nullptr, 106));
  GCountedRef command(new GDocumentStart(document, jobText, u"LPT1:", nullptr, group, 0));
  static_cast<GPJL*>(writer.Get())->ProcessHeld(command);
  command = new GDocumentEnd();
  static_cast<GPJL*>(writer.Get())->ProcessHeld(command);
  CheckWellFormed(provider->Record().Text());
  return 0;
}
