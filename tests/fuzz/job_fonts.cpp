// A job's font data and text commands read from fuzzed bytes: the font data
// file that a spooling filter reads back (the pool's readers, then the
// bodies), and the stored text graphic, text string, escapements and
// download-face command. Every count and length comes from the bytes; a read
// must answer success or failure, never read past them or size a buffer from
// a wild count, and leave no object behind.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fonts/textgraphic.h"
#include "platform/classlib/rwbstream.h"
#include "platform/classlib/rwfile.h"
#include "tests/fonts/fontfixtures.h"

namespace {

using namespace fonttest;

struct Setup {
  Setup() {
    FontFactory().makeMetrics = false;
    AdmitTestClasses();
    new SourcePool;
    job = new TestJob(0x61);
  }
  TestJob* job;
};

bool TextClass(RWClassID id) {
  return id == GTextStringGraphic::kClassId || id == GTextString::kClassId || id == GTextEscapements::kClassId ||
         id == GDownloadFace::kClassId || id == SampleFont::kClassId;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  if (size < 1) return 0;
  std::vector<uint8_t> bytes(data + 1, data + size);
  RWMemorySource source(bytes);
  if ((data[0] & 1) == 0) {
    RWFileStoreIStream stream(source);
    setup.job->database.RestoreFrom(stream);
    setup.job->database.Clear();
    if (GTTFontPool* pool = GTTFontPool::Instance()) pool->Clear();
  } else {
    RWbistream stream(source);
    stream.SetClassFilter(TextClass);
    RWCollectable* object = RWReadObject(stream);
    if (auto* component = dynamic_cast<MPersistentComponent*>(object)) {
      (void)component->binaryStoreSize();
      DeleteIfUnreferenced(component);
    } else {
      delete object;
    }
  }
  return 0;
}
