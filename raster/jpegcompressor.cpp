#include "raster/jpegcompressor.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include <jpeglib.h>
#include <jerror.h>

namespace {
constexpr size_t kChunk = 4096;
}  // namespace

// Plain C state handed to libjpeg: the compression object first, so the
// library's pointers lead back to the whole record.
struct GJpegState {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errorManager;
  jmp_buf recovery;
  jpeg_destination_mgr destination;
  GJPEGCompressor* owner;
  JOCTET chunk[kChunk];
  bool created;
};

namespace {

GJpegState* StateOf(j_common_ptr cinfo) { return reinterpret_cast<GJpegState*>(cinfo); }

extern "C" void ErrorExit(j_common_ptr cinfo) { std::longjmp(StateOf(cinfo)->recovery, 1); }
extern "C" void OutputMessage(j_common_ptr) {}

extern "C" void InitDestination(j_compress_ptr cinfo) {
  GJpegState* s = StateOf(reinterpret_cast<j_common_ptr>(cinfo));
  s->destination.next_output_byte = s->chunk;
  s->destination.free_in_buffer = kChunk;
}

extern "C" boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  GJpegState* s = StateOf(reinterpret_cast<j_common_ptr>(cinfo));
  if (!s->owner->Write(s->chunk, kChunk)) {
    cinfo->err->msg_code = JERR_FILE_WRITE;
    (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
  }
  s->destination.next_output_byte = s->chunk;
  s->destination.free_in_buffer = kChunk;
  return TRUE;
}

extern "C" void TermDestination(j_compress_ptr cinfo) {
  GJpegState* s = StateOf(reinterpret_cast<j_common_ptr>(cinfo));
  const size_t used = kChunk - s->destination.free_in_buffer;
  if (used != 0 && !s->owner->Write(s->chunk, static_cast<uint32_t>(used))) {
    cinfo->err->msg_code = JERR_FILE_WRITE;
    (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
  }
}

// Trampolines: each sets the recovery point and calls libjpeg with nothing but
// plain values in its frame. They answer false when the library failed.
bool JpegStart(GJpegState* s, uint32_t width, uint32_t height, int components) {
  if (setjmp(s->recovery)) return false;
  s->cinfo.err = jpeg_std_error(&s->errorManager);
  s->errorManager.error_exit = ErrorExit;
  s->errorManager.output_message = OutputMessage;
  // Marked first: a create that fails half way is still released by destroy.
  s->created = true;
  jpeg_create_compress(&s->cinfo);
  // One component is gray; anything but one or three the library refuses.
  s->cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&s->cinfo);
  s->cinfo.image_width = width;
  s->cinfo.image_height = height;
  s->cinfo.input_components = components;
  s->cinfo.data_precision = 8;
  jpeg_default_colorspace(&s->cinfo);
  jpeg_set_quality(&s->cinfo, 95, TRUE);
  s->destination.init_destination = InitDestination;
  s->destination.empty_output_buffer = EmptyOutputBuffer;
  s->destination.term_destination = TermDestination;
  s->cinfo.dest = &s->destination;
  jpeg_start_compress(&s->cinfo, TRUE);
  return true;
}

bool JpegWriteRow(GJpegState* s, uint8_t* row, uint32_t times, uint32_t* written) {
  if (setjmp(s->recovery)) return false;
  JSAMPROW rows[1] = {row};
  for (*written = 0; *written < times; ++*written)
    if (jpeg_write_scanlines(&s->cinfo, rows, 1) != 1) break;
  return true;
}

bool JpegFinish(GJpegState* s) {
  if (setjmp(s->recovery)) return false;
  jpeg_finish_compress(&s->cinfo);
  return true;
}

void JpegDestroy(GJpegState* s) {
  if (!s->created) return;
  // Destroying does not report errors; abort releases the image first.
  jpeg_abort_compress(&s->cinfo);
  jpeg_destroy_compress(&s->cinfo);
  s->created = false;
}

}  // namespace

GJPEGCompressor::GJPEGCompressor(uint16_t alignment, int32_t invert)
    : GRowCompressor(alignment, invert), state_(std::make_unique<GJpegState>()) {
  std::memset(state_.get(), 0, sizeof(GJpegState));
  state_->owner = this;
}

GJPEGCompressor::~GJPEGCompressor() { JpegDestroy(state_.get()); }

int32_t GJPEGCompressor::Init() {
  if (!source_) {
    ready_ = 0;
    return 0;
  }
  JpegDestroy(state_.get());
  rowBuffer_.assign(source_->BufferSize(), 0);
  done_ = 0;
  started_ = 0;
  nextRow_ = 0;
  total_ = 0;
  ready_ = 1;
  return 1;
}

void GJPEGCompressor::SetOutput(uint8_t* buffer, uint32_t capacity) {
  external_ = buffer;
  capacity_ = buffer ? capacity : 0;
  total_ = 0;
  owned_.clear();
}

bool GJPEGCompressor::Write(const uint8_t* data, uint32_t count) {
  if (external_) {
    if (count > capacity_ - total_) return false;
    std::memcpy(external_ + total_, data, count);
  } else {
    if (count > UINT32_MAX - total_) return false;
    try {
      owned_.insert(owned_.end(), data, data + count);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  total_ += count;
  return true;
}

void GJPEGCompressor::Abandon() {
  JpegDestroy(state_.get());
  started_ = 0;
  done_ = 1;
}

int32_t GJPEGCompressor::ProcessRow(uint8_t*, int16_t& y, uint32_t& length, uint8_t& repeat,
                                    uint8_t& rows) {
  repeat = 1;
  rows = 1;
  length = 0;
  if (!source_ || !ready_ || done_) return 0;
  if (!started_) {
    const GRect bounds = source_->Bounds();
    const int32_t width = bounds.right - bounds.left;
    const int32_t height = bounds.bottom - bounds.top;
    started_ = 1;
    nextRow_ = 0;
    total_ = 0;
    owned_.clear();
    height_ = height > 0 ? static_cast<uint32_t>(height) : 0;
    // libjpeg reads a full scanline whatever the source wrote.
    const int components = source_->BitsPerPixel() / 8;
    const size_t scanline = size_t(width > 0 ? width : 0) * components;
    if (rowBuffer_.size() < scanline) rowBuffer_.resize(scanline);
    // 8-bit rows are gray levels only without a palette: indexes are no image.
    const bool indexed = components == 1 && source_->Palette() != nullptr;
    if (indexed || !JpegStart(state_.get(), width > 0 ? static_cast<uint32_t>(width) : 0, height_, components)) {
      Abandon();
      return 0;
    }
  }
  while (nextRow_ < height_) {
    uint8_t rowRepeat = 1;
    uint8_t rowRows = 1;
    uint32_t rowLength = 0;
    const int32_t result = PullRow(y, rowLength, rowRepeat, rowRows);
    if (result != 0 || rowLength == 0) {
      // Early end: a stream without all its scanlines is no image.
      Abandon();
      length = 0;
      return result;
    }
    // Every emission stands for its rows; a repeated row is written each time.
    const uint32_t want = uint32_t{rowRepeat} * (rowRows == 0 ? 1u : rowRows);
    const uint32_t times = std::min(want, height_ - nextRow_);
    uint32_t written = 0;
    if (!JpegWriteRow(state_.get(), rowBuffer_.data(), times, &written) || written != times) {
      Abandon();
      return 0;
    }
    nextRow_ = static_cast<uint16_t>(nextRow_ + times);
  }
  if (!JpegFinish(state_.get())) {
    Abandon();
    return 0;
  }
  JpegDestroy(state_.get());
  started_ = 0;
  done_ = 1;
  rows = static_cast<uint8_t>(height_ > 255 ? 255 : height_);
  length = total_;
  return 0;
}
