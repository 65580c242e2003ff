// PackBits encoding of image rows straight into a PCL XL stream.
//
// Rows are padded to a multiple of 4 bytes inside the encoding (runs that
// decode to the missing zero bytes), so the caller never copies a row to pad
// it. The writer sizes the row before writing any of it: a row that would not
// fit the caller's limit leaves the stream untouched instead of half written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pdl/pclxl/xlstream.h"

// Encoded size of the row, padding included.
uint32_t XLPackBitsSize(const uint8_t* row, size_t length);

// Writes the encoded row and answers its size. With a non-zero limit, a row
// whose encoded size reaches the limit is not written and the answer is 0.
uint32_t XLWritePackBits(XLStream* s, uint32_t limit, const uint8_t* row, size_t length);
