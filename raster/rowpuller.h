// The rows of a raster pipeline, one output at a time, for the generators'
// image writers: the row buffer grows when the pipeline asks for a larger
// one, and each output comes with how often it repeats and how many device
// rows it covers. How rows are framed into blocks is each language's own.
#pragma once

#include <cstdint>
#include <vector>

class GRasterPipeline;

class GRowPuller {
 public:
  // `growth`: the row buffer the pipeline asks for is taken that many times
  // over (pattern tiles take several rows at once).
  explicit GRowPuller(GRasterPipeline& pipeline, uint32_t growth = 1);

  // The next output into the row buffer. False when the pipeline ends or
  // fails, or asks for a buffer no larger than the one it has (or too large
  // to have). An output may be empty (a delta row equal to its seed).
  bool Pull();

  const uint8_t* Data() const { return row_.data(); }
  uint32_t Length() const { return length_; }
  // How often the output repeats and the rows it covers, as the pipeline
  // said (0 for either counts as 1 where the writer wants a count).
  uint32_t Repeat() const { return repeat_; }
  uint32_t Rows() const { return rows_; }
  // The row buffer's size: the largest output the pipeline can give so far.
  uint32_t Size() const { return static_cast<uint32_t>(row_.size()); }

 private:
  GRasterPipeline& pipeline_;
  uint32_t growth_;
  std::vector<uint8_t> row_;
  uint32_t length_ = 0;
  uint32_t repeat_ = 1;
  uint32_t rows_ = 1;
};
