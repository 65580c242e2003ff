#include "core/storeblocks.h"

#include <climits>

#include "core/component.h"

namespace {

// The stores being read on this thread, innermost first (a nested store is
// opened while its outer store reads): each read keeps its link on its own
// stack, so the thread keeps only a plain pointer.
class StoreReadScope;
// Initial-exec, as the object reader's table: every stored object read sets
// and asks it, and the dynamic linker's lookup would cost more than the rest.
constinit thread_local const StoreReadScope* tInnermostRead __attribute__((tls_model("initial-exec"))) = nullptr;

class StoreReadScope {
 public:
  StoreReadScope(const RWvistream& readStream, const std::string& name)
      : stream(readStream), fileName(name), outer(tInnermostRead) {
    tInnermostRead = this;
  }
  ~StoreReadScope() { tInnermostRead = outer; }
  StoreReadScope(const StoreReadScope&) = delete;
  StoreReadScope& operator=(const StoreReadScope&) = delete;

  const RWvistream& stream;
  const std::string& fileName;
  const StoreReadScope* outer;
};

// Counts what a write would produce.
class CountingSink : public RWByteSink {
 public:
  bool Write(const void*, size_t length) override {
    count_ += length;
    return true;
  }
  uint64_t Position() const override { return count_; }

 private:
  uint64_t count_ = 0;
};

}  // namespace

bool IsStoreReadStream(const RWvistream& stream) {
  return tInnermostRead != nullptr && &tInnermostRead->stream == &stream;
}

bool IsBeingRead(const std::string& fileName) {
  for (const StoreReadScope* scope = tInnermostRead; scope != nullptr; scope = scope->outer)
    if (scope->fileName == fileName) return true;
  return false;
}

MPersistentComponent* ReadStoredObject(RWByteSource& source, const std::string& fileName) {
  RWFileStoreIStream stream(source);
  StoreReadScope scope(stream, fileName);
  return RWReadObjectAs<MPersistentComponent>(stream);
}

GRecordRef ReadStoredIndex(std::span<const uint8_t> bytes, const std::string& fileName) {
  RWMemorySource source(bytes);
  RWFileStoreIStream stream(source);
  GRecordRef index;
  {
    StoreReadScope scope(stream, fileName);
    index.Reset(RWReadObjectAs<GRecordComposite>(stream));
  }
  if (stream.fail()) index.Reset();
  return index;
}

std::vector<uint8_t> WriteStoredObject(const RWCollectable& object, bool* ok) {
  RWVectorSink sink;
  RWFileStoreOStream stream(sink);
  RWWriteObject(stream, &object);
  *ok = stream.good();
  return sink.Take();
}

uint32_t StoredLength(const MPersistentComponent& object) {
  CountingSink counter;
  RWFileStoreOStream stream(counter);
  RWWriteObject(stream, &object);
  return stream.good() && counter.Position() <= INT32_MAX - kRewriteRoom ? static_cast<uint32_t>(counter.Position())
                                                                          : 0;
}
