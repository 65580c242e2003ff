/*
 * Asks the pipeline for one output, enlarging the buffer and asking again while it answers 1;
 * length and counts are stored only on success.
 */
#include "raster/rowpuller.h"

#include <algorithm>
#include <cstdint>

#include "raster/rasterpipeline.h"

GRowPuller::GRowPuller(GRasterPipeline& pipeline, uint32_t growth)
    : pipeline_(pipeline), growth_(std::max<uint32_t>(growth, 1)) {
  row_.resize(std::max<uint32_t>(pipeline_.BufferSize(), 1));
}

bool GRowPuller::Pull() {
  for (;;) {
    int16_t y = 0;
    uint8_t repeat = 1;
    uint8_t rows = 1;
    // Capacity going in, output length coming back, so each try must set it afresh.
    uint32_t length = static_cast<uint32_t>(row_.size());
    const int32_t result = pipeline_.ProcessRow(row_.data(), y, length, repeat, rows);
    if (result == 1) {
      // The row buffer is too small: take the pipeline's new largest row.
      const uint64_t wanted = uint64_t{pipeline_.BufferSize()} * growth_;
      // Every retry needs a strictly larger buffer, which ends the loop; the upper bound keeps the
      // 32-bit capacity exact.
      if (wanted <= row_.size() || wanted > UINT32_MAX) return false;
      row_.resize(static_cast<size_t>(wanted));
      continue;
    }
    if (result != 0) return false;
    length_ = length;
    repeat_ = repeat;
    rows_ = rows;
    return true;
  }
}
