#include "core/zlibcodec.h"

#include <zlib.h>

#include <algorithm>

int32_t GZlibCodec::Compress(std::span<const uint8_t> input, std::span<uint8_t> output, size_t* written) const {
  *written = 0;
  // A scratch buffer of zlib's bound: data that does not shrink still compresses,
  // and the caller's output is touched only once the result is known to fit.
  uLongf length = compressBound(static_cast<uLong>(input.size()));
  std::vector<uint8_t> scratch(length);
  if (compress(scratch.data(), &length, input.data(), static_cast<uLong>(input.size())) != Z_OK) return 0;
  if (length > output.size()) return 0;
  std::copy_n(scratch.begin(), length, output.begin());
  *written = length;
  return 1;
}

int32_t GZlibCodec::Decompress(std::span<const uint8_t> input, std::vector<uint8_t>* output) const {
  std::vector<uint8_t> inflated(kMaxInflatedSize);
  uLongf length = kMaxInflatedSize;
  if (uncompress(inflated.data(), &length, input.data(), static_cast<uLong>(input.size())) != Z_OK) return 0;
  inflated.resize(length);
  *output = std::move(inflated);
  return 1;
}
