// PackBits encoding of image rows straight into a PCL XL stream, with the
// project's one PackBits encoder (the row compressor's).
//
// Rows are padded to a multiple of 4 bytes inside the encoding (the missing
// zero bytes are encoded as if they followed the row, so runs carry on into
// them), so the caller never copies a row to pad it. Packets are built in the
// stream's buffer. With a size limit the row is sized first: a row that would
// not fit the caller's limit leaves the stream untouched instead of half
// written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pdl/pclxl/xlstream.h"

// Encoded size of the row, padding included.
uint32_t XLPackBitsSize(const uint8_t* row, size_t length);

// Writes the encoded row and answers its size. With a non-zero limit, a row
// whose encoded size reaches the limit is not written and the answer is 0.
uint32_t XLWritePackBits(XLStream* s, uint32_t limit, const uint8_t* row, size_t length);
