// Reads one dither matrix from fuzzed bytes in every stream kind, then walks
// its rows, copies its thresholds and saves it again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/streamholder.h"
#include "raster/dithermatrix.h"

namespace {

bool DitherMatrixOnly(RWClassID id) { return id == GDitherMatrix::kClassId; }

void Exercise(GDitherMatrix* matrix) {
  // The counted pointer holds the matrix for the whole walk, and the candidate list further down
  // shares that same object.
  GCountedPtr holder(matrix);
  uint8_t row[GDitherMatrix::kMaxSide];
  // The bound is inclusive on purpose: a matrix of height 8 is asked for rows 0 to 8, so the last
  // request lies one past its final row.
  for (uint32_t r = 0; r <= matrix->Height(); ++r) (void)matrix->GetRow(row, sizeof row, r % 7, r);
  // Exactly one byte per cell; widening before the multiplication keeps the product from wrapping
  // at 32 bits. The second copy asks for one column more than this buffer was sized for.
  std::vector<uint8_t> cells(static_cast<size_t>(matrix->Width()) * matrix->Height());
  (void)matrix->CopyThresholds(cells.data(), cells.size(), matrix->Width(), matrix->Height());
  (void)matrix->CopyThresholds(cells.data(), cells.size(), matrix->Width() + 1u, matrix->Height());
  std::vector<uint8_t> buffer(1 << 17);
  GOutputStreamHolder out(buffer.data(), buffer.size(), kBinaryStream);
  RWWriteObject(*out.GetStream(), matrix);
  std::vector<GCountedPtr> list{holder};
  (void)GDitherMatrix::FindMatch(matrix->XResolution(), matrix->YResolution(), 0, 0, 0, -1, list, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Each kind gets its own holder, so every pass starts again at the first input byte.
  for (int32_t kind : {kBinaryStream, kPortableStream, kEndianStream}) {
    GInputStreamHolder in(data, size, kind);
    RWvistream* stream = in.GetStream();
    if (stream == nullptr) continue;
    stream->SetClassFilter(DitherMatrixOnly);
    auto* matrix = RWReadObjectAs<GDitherMatrix>(*stream);
    if (matrix != nullptr) Exercise(matrix);
  }
  return 0;
}
