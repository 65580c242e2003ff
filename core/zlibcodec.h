// Whole-buffer zlib codec: packs the serialised settings tree into the DEVMODE's
// private part and unpacks it. Output is written only when the whole result is
// good and fits, so a failed call never leaves part of a blob behind (the output
// may be the caller's previous blob).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class GZlibCodec {
 public:
  // Largest inflated size accepted.
  static constexpr size_t kMaxInflatedSize = 16000;

  // Compresses at zlib's default level. 1 with *written set on success; 0 when
  // zlib fails or `output` has less room than the compressed bytes, in which
  // case `output` is untouched and *written is 0.
  int32_t Compress(std::span<const uint8_t> input, std::span<uint8_t> output, size_t* written) const;
  // Inflates into `output` (replaced). 0, with `output` untouched, when the
  // data is not a zlib stream or inflates to more than kMaxInflatedSize bytes.
  int32_t Decompress(std::span<const uint8_t> input, std::vector<uint8_t>* output) const;
};
