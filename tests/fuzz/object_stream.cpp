// Feeds arbitrary bytes to the object readers of every stream kind and of the
// file store (in memory and through a real file). The first byte picks the
// form; the rest is the stream. Readers get an allow-list of the framework's
// composite and the test classes, as callers of outside data do, so that no
// class with side effects (files, modules) is created from fuzz input.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "core/composite.h"
#include "platform/classlib/rwbstream.h"
#include "platform/classlib/rwestream.h"
#include "platform/classlib/rwfile.h"
#include "platform/classlib/rwobjectio.h"
#include "platform/classlib/rwpstream.h"
#include "tests/fixtures/test_components.h"

namespace {

bool Allowed(RWClassID id) {
  return id == kCompositeClassId || id == GTestLeaf::kClassId || id == GTestHolder::kClassId ||
         id == GTestRich::kClassId || id == GTestNamed::kClassId;
}

// Uses what was read the way callers do, then lets it go.
void UseAndRelease(RWCollectable* object) {
  if (auto* component = dynamic_cast<MPersistentComponent*>(object)) {
    GCountedPtr held(component);
    held->CountNodes();
    int32_t id = 1;
    held->FindById(id);
    RWRecursiveStoreSize(component);
    RWVectorSink sink;
    RWbostream again(sink);
    RWWriteObject(again, component);
  } else {
    RWDisposeUnheld(object);
  }
}

void ReadAll(RWvistream& stream) {
  stream.SetClassFilter(Allowed);
  // A stream may hold several top-level records.
  for (int i = 0; i < 4 && stream.good(); ++i) UseAndRelease(RWReadObject(stream));
}

const std::string& ScratchPath() {
  static const std::string path = [] {
    std::string pattern = "/tmp/prn_fuzz_object_stream_XXXXXX";
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) std::abort();
    ::close(fd);
    std::atexit([] { ::unlink(ScratchPath().c_str()); });
    return pattern;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t form = data[0] % 5;
  RWMemorySource source(std::span<const uint8_t>(data + 1, size - 1));
  switch (form) {
    case 0: { RWpistream s(source); ReadAll(s); break; }
    case 1: { RWbistream s(source); ReadAll(s); break; }
    case 2: { RWeistream s(source); ReadAll(s); break; }
    case 3: { RWFileStoreIStream s(source); ReadAll(s); break; }
    default: {
      RWFile file(ScratchPath(), RWFile::Mode::kTruncate);
      if (!file.Write(data + 1, size - 1) || !file.SeekToBegin()) std::abort();
      RWFileIStream s(file);
      ReadAll(s);
      break;
    }
  }
  return 0;
}
