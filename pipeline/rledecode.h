// Run-length decoding of the 8-bit and 4-bit device-independent bitmap forms.
//
// The data come from applications through the engine, so the decoder trusts
// nothing: every read is bounded by the input, every pixel written is clipped
// to the rows of the output, and runs, literals and deltas that reach past the
// last row are dropped. A run that fills a row exactly wraps to the next row
// by itself, and the end-of-line code that follows it is then ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Decodes `input` into `output`, which holds `height` rows of `stride` bytes
// (more is allowed and left alone); `output` is expected zero-filled. With
// `bitsPerPixel` 4 pixels are nibbles (high first), with 8 they are bytes; any
// other depth, or a width beyond the stride, decodes nothing. Answers the
// number of input bytes used.
size_t DecodeRunLength(std::span<const uint8_t> input, std::span<uint8_t> output, uint32_t bitsPerPixel,
                       uint32_t width, uint32_t height, uint32_t stride);

// The pixels of a run-length bitmap as 8-bit indexes, rows of the width
// rounded up to 4 bytes, in the order the data hold them; pixels the data do
// not reach stay 0. Empty for another depth, an empty size, or more than
// `maxBytes` of rows.
std::vector<uint8_t> ExpandRunLengthTo8(std::span<const uint8_t> input, uint32_t bitsPerPixel, uint32_t width,
                                        uint32_t height, uint64_t maxBytes);
