/*
 * Opens a byte source or sink over memory or a file, then builds the virtual stream of the
 * requested kind on a reference to it. Input files are read whole into the holder and served from
 * memory, while output files are written through the file object itself. An unknown kind leaves
 * the stream null but still gives a source or sink, so the position can be asked for. File trouble
 * shows as a failed stream, not a null one.
 */
#include "core/streamholder.h"

#include "platform/classlib/rwbstream.h"
#include "platform/classlib/rwestream.h"
#include "platform/classlib/rwfile.h"
#include "platform/classlib/rwpstream.h"

GInputStreamHolder::GInputStreamHolder(const void* buffer, size_t length, int32_t kind) {
  source_ = std::make_unique<RWMemorySource>(
      std::span<const uint8_t>(static_cast<const uint8_t*>(buffer), buffer != nullptr ? length : 0));
  Open(kind);
}

namespace {
bool KnownKind(int32_t kind) { return kind == kPortableStream || kind == kBinaryStream || kind == kEndianStream; }
}  // namespace

GInputStreamHolder::GInputStreamHolder(const std::string& path, int32_t kind) {
  if (!KnownKind(kind)) {
    source_ = std::make_unique<RWMemorySource>(std::span<const uint8_t>());
    return;
  }
  // Regular files only: a device or directory named here gives a failed stream.
  RWFile file(path, RWFile::Mode::kReadOnly);
  bool readable = file.isValid();
  if (readable) {
    owned_.resize(static_cast<size_t>(file.Size()));
    readable = file.Read(owned_.data(), owned_.size());
    if (!readable) owned_.clear();
  }
  // The span points into owned_, so the vector must have its final size by now and must not be
  // resized later.
  source_ = std::make_unique<RWMemorySource>(std::span<const uint8_t>(owned_));
  Open(kind);
  if (!readable && stream_) stream_->setFail();
}

void GInputStreamHolder::Open(int32_t kind) {
  switch (kind) {
    case kPortableStream: stream_ = std::make_unique<RWpistream>(*source_); break;
    case kBinaryStream: stream_ = std::make_unique<RWbistream>(*source_); break;
    case kEndianStream: stream_ = std::make_unique<RWeistream>(*source_); break;
    default: break;
  }
}

// Members are destroyed in reverse order of declaration: the stream, then the source it reads,
// then the bytes under that.
GInputStreamHolder::~GInputStreamHolder() = default;
RWvistream* GInputStreamHolder::GetStream() { return stream_.get(); }
uint64_t GInputStreamHolder::GetPosition() const { return source_->Position(); }
void GInputStreamHolder::SeekTo(uint64_t) {}

GOutputStreamHolder::GOutputStreamHolder(void* buffer, size_t length, int32_t kind) {
  sink_ = std::make_unique<RWBufferSink>(buffer, buffer != nullptr ? length : 0);
  Open(kind);
}

GOutputStreamHolder::GOutputStreamHolder(const std::string& path, int32_t kind) {
  // No stream, no file: an unknown kind must not create or truncate anything.
  if (!KnownKind(kind)) {
    sink_ = std::make_unique<RWVectorSink>();
    return;
  }
  auto file = std::make_unique<RWFile>(path, RWFile::Mode::kTruncate);
  bool valid = file->isValid();
  // A plain pointer kept for Close, taken before sink_ takes over ownership.
  file_ = file.get();
  sink_ = std::move(file);
  Open(kind);
  if (!valid && stream_) stream_->setFail();
}

void GOutputStreamHolder::Open(int32_t kind) {
  switch (kind) {
    case kPortableStream: stream_ = std::make_unique<RWpostream>(*sink_); break;
    case kBinaryStream: stream_ = std::make_unique<RWbostream>(*sink_); break;
    case kEndianStream: stream_ = std::make_unique<RWeostream>(*sink_); break;
    default: break;
  }
}

GOutputStreamHolder::~GOutputStreamHolder() = default;

// The stream's state is read before setFail changes it, and a valid file is closed even when the
// stream had already failed. Memory output just answers the stream's state and stays open. A
// second call on a file answers false, because the first left the stream failed.
bool GOutputStreamHolder::Close() {
  bool good = stream_ != nullptr && stream_->good();
  if (file_ == nullptr) return good;
  bool closed = file_->isValid() && file_->Close(true);
  if (stream_) stream_->setFail();
  return good && closed;
}
RWvostream* GOutputStreamHolder::GetStream() { return stream_.get(); }
uint64_t GOutputStreamHolder::GetPosition() const { return sink_->Position(); }

void GOutputStreamHolder::SeekTo(uint64_t position) {
  if (!sink_->SeekTo(position) && stream_) stream_->setFail();
}
