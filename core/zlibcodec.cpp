#include "core/zlibcodec.h"

#include <zlib.h>

#include <algorithm>

#include "core/idlepool.h"

namespace {

// Deflate and inflate states are kept idle between calls and reset for each:
// setting a state up allocates and clears several times the bytes of a whole
// blob. A reset state writes exactly what a fresh one writes.
struct DeflateState {
  z_stream stream{};
  bool ready = false;
  std::vector<uint8_t> scratch;
  DeflateState() { ready = deflateInit(&stream, Z_DEFAULT_COMPRESSION) == Z_OK; }
  ~DeflateState() {
    if (ready) deflateEnd(&stream);
  }
};

struct InflateState {
  z_stream stream{};
  bool ready = false;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(GZlibCodec::kMaxInflatedSize);
  InflateState() { ready = inflateInit(&stream) == Z_OK; }
  ~InflateState() {
    if (ready) inflateEnd(&stream);
  }
};

constinit GIdlePool<DeflateState> gDeflateStates;
constinit GIdlePool<InflateState> gInflateStates;

__attribute__((destructor)) void ReleaseIdleStates() {
  gDeflateStates.Close();
  gInflateStates.Close();
}

}  // namespace

int32_t GZlibCodec::Compress(std::span<const uint8_t> input, std::span<uint8_t> output, size_t* written) const {
  *written = 0;
  GIdleLease lease(gDeflateStates);
  DeflateState& state = *lease;
  if (!state.ready || deflateReset(&state.stream) != Z_OK) {
    lease.Drop();
    return 0;
  }
  // A scratch buffer of zlib's bound: data that does not shrink still compresses,
  // and the caller's output is touched only once the result is known to fit.
  const uLong bound = deflateBound(&state.stream, static_cast<uLong>(input.size()));
  if (state.scratch.size() < bound) state.scratch.resize(bound);
  z_stream& z = state.stream;
  z.next_in = const_cast<Bytef*>(input.data());
  z.avail_in = static_cast<uInt>(input.size());
  z.next_out = state.scratch.data();
  z.avail_out = static_cast<uInt>(bound);
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) return 0;
  const size_t length = z.total_out;
  if (length > output.size()) return 0;
  std::copy_n(state.scratch.begin(), length, output.begin());
  *written = length;
  return 1;
}

int32_t GZlibCodec::Decompress(std::span<const uint8_t> input, std::vector<uint8_t>* output) const {
  GIdleLease lease(gInflateStates);
  InflateState& state = *lease;
  if (!state.ready || inflateReset(&state.stream) != Z_OK) {
    lease.Drop();
    return 0;
  }
  z_stream& z = state.stream;
  z.next_in = const_cast<Bytef*>(input.data());
  z.avail_in = static_cast<uInt>(input.size());
  z.next_out = state.buffer.data();
  z.avail_out = static_cast<uInt>(state.buffer.size());
  // Only a whole stream that fits counts; what follows its end is ignored.
  if (inflate(&z, Z_FINISH) != Z_STREAM_END) return 0;
  output->assign(state.buffer.begin(), state.buffer.begin() + static_cast<std::ptrdiff_t>(z.total_out));
  return 1;
}
