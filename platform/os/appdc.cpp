/*
 * Keeps a process-wide map from numeric handles to device contexts, guarded by a mutex, and
 * implements a context that records calls instead of drawing. The recorder registers itself on
 * construction and unregisters on destruction, so its handle resolves only in between. Drawing
 * settings sit in one state struct, which SaveDC copies onto a stack and RestoreDC copies back.
 * Font objects stay in a separate list that saving and restoring leave alone; the state holds just
 * the selected id.
 */
#include "platform/os/appdc.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

namespace {

// The pointers are borrowed, never deleted here. Handles count up from 0x1000 (then 0x1001 and so
// on) and are not handed out again after an erase, so a stale handle finds nothing rather than a
// newer context.
struct DcTable {
  std::mutex lock;
  std::map<DcHandle, GAppDc*> entries;
  DcHandle next = 0x1000;
};

// Built on first use, so a context with static storage in another source file can register during
// start-up. Since that context's constructor calls this, the table is also destroyed after it.
DcTable& Table() {
  static DcTable table;
  return table;
}

}  // namespace

DcHandle RegisterAppDc(GAppDc* dc) {
  DcTable& table = Table();
  std::lock_guard<std::mutex> hold(table.lock);
  const DcHandle handle = table.next++;
  table.entries[handle] = dc;
  return handle;
}

void UnregisterAppDc(DcHandle handle) {
  DcTable& table = Table();
  std::lock_guard<std::mutex> hold(table.lock);
  table.entries.erase(handle);
}

// The lock covers the lookup, not the use of the result: the owner must keep the context alive
// while a caller works with the pointer.
GAppDc* AppDcFromHandle(DcHandle handle) {
  DcTable& table = Table();
  std::lock_guard<std::mutex> hold(table.lock);
  auto it = table.entries.find(handle);
  return it != table.entries.end() ? it->second : nullptr;
}

// ---- GRecordingDc ---------------------------------------------------------------------

GRecordingDc::GRecordingDc(int32_t width, int32_t height, int32_t dpi) : width_(width), height_(height), dpi_(dpi) {
  handle_ = RegisterAppDc(this);
}

GRecordingDc::~GRecordingDc() { UnregisterAppDc(handle_); }

void GRecordingDc::Log(std::string name, std::vector<int64_t> args, std::u16string text, std::vector<uint8_t> data) {
  calls_.push_back(GdiCall{std::move(name), std::move(args), std::move(text), std::move(data)});
}

size_t GRecordingDc::LiveFonts() const { return fonts_.size(); }

// The pointer leads into the font vector, so the next CreateFontIndirect or DeleteFont may
// invalidate it.
const LogFontW* GRecordingDc::Font(uint64_t font) const {
  for (const auto& [id, logFont] : fonts_)
    if (id == font) return &logFont;
  return nullptr;
}

int32_t GRecordingDc::ExtEscape(uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out) {
  // Logged before the handler runs, so calls the handler makes on this context appear after the
  // escape. Of the output buffer only the size is recorded.
  Log("ExtEscape", {code, static_cast<int64_t>(out.size())}, {}, std::vector<uint8_t>(in.begin(), in.end()));
  return escape_ ? escape_(code, in, out) : 0;
}

int32_t GRecordingDc::GetDeviceCaps(int32_t index) {
  switch (index) {
    case Gdi::kHorzRes: return width_;
    case Gdi::kVertRes: return height_;
    case Gdi::kLogPixelsX:
    case Gdi::kLogPixelsY: return dpi_;
    default: return 0;
  }
}

int32_t GRecordingDc::SaveDC() {
  Log("SaveDC");
  if (failSaves_) return 0;
  saved_.push_back(state_);
  // The number is the stack depth after the push: 1 for the first save, 2 for the second.
  return static_cast<int32_t>(saved_.size());
}

int32_t GRecordingDc::RestoreDC(int32_t saved) {
  Log("RestoreDC", {saved});
  const int64_t depth = static_cast<int64_t>(saved_.size());
  // Negative numbers count back from the top: with three saves, -1 gives 3 + (-1) + 1 = 3 and -2
  // gives 2. Zero falls to the range check.
  const int64_t target = saved < 0 ? depth + saved + 1 : saved;
  if (target < 1 || target > depth) return 0;
  state_ = saved_[static_cast<size_t>(target - 1)];
  // Drops the restored level and those above it; restoring level 1 of 3 leaves none.
  saved_.resize(static_cast<size_t>(target - 1));
  return 1;
}

int32_t GRecordingDc::SetGraphicsMode(int32_t mode) {
  Log("SetGraphicsMode", {mode});
  return std::exchange(state_.graphicsMode, mode);
}

int32_t GRecordingDc::SetViewportOrg(int32_t x, int32_t y) {
  Log("SetViewportOrg", {x, y});
  state_.viewportX = x, state_.viewportY = y;
  return 1;
}

int32_t GRecordingDc::SetWindowOrg(int32_t x, int32_t y) {
  Log("SetWindowOrg", {x, y});
  state_.windowX = x, state_.windowY = y;
  return 1;
}

uint32_t GRecordingDc::SetTextAlign(uint32_t align) {
  Log("SetTextAlign", {align});
  return std::exchange(state_.textAlign, align);
}

int32_t GRecordingDc::GetTextCharacterExtra() { return state_.charExtra; }
int32_t GRecordingDc::SetTextCharacterExtra(int32_t extra) {
  Log("SetTextCharacterExtra", {extra});
  return std::exchange(state_.charExtra, extra);
}

int32_t GRecordingDc::GetMapMode() { return state_.mapMode; }
int32_t GRecordingDc::SetMapMode(int32_t mode) {
  Log("SetMapMode", {mode});
  return std::exchange(state_.mapMode, mode);
}

uint32_t GRecordingDc::GetTextColor() { return state_.textColour; }
uint32_t GRecordingDc::SetTextColor(uint32_t colour) {
  Log("SetTextColor", {colour});
  return std::exchange(state_.textColour, colour);
}

int32_t GRecordingDc::GetBkMode() { return state_.bkMode; }
int32_t GRecordingDc::SetBkMode(int32_t mode) {
  Log("SetBkMode", {mode});
  return std::exchange(state_.bkMode, mode);
}

uint64_t GRecordingDc::CreateFontIndirect(const LogFontW& font) {
  const uint64_t id = nextFont_++;
  fonts_.emplace_back(id, font);
  // The log takes ten numeric fields and the face name up to its first NUL, or all 32 units
  // without one; the complete record is in the font list.
  Log("CreateFont", {font.height, font.width, font.escapement, font.orientation, font.weight, font.italic,
                     font.underline, font.strikeOut, font.charSet, font.outPrecision},
      std::u16string(font.faceName, std::find(std::begin(font.faceName), std::end(font.faceName), u'\0')));
  return id;
}

uint64_t GRecordingDc::SelectFont(uint64_t font) {
  Log("SelectFont", {static_cast<int64_t>(font)});
  return std::exchange(state_.font, font);
}

int32_t GRecordingDc::DeleteFont(uint64_t font) {
  Log("DeleteFont", {static_cast<int64_t>(font)});
  // A font still selected into the context is not deleted, as in GDI.
  if (font == state_.font) return 0;
  auto it = std::find_if(fonts_.begin(), fonts_.end(), [&](const auto& entry) { return entry.first == font; });
  if (it == fonts_.end()) return 0;
  fonts_.erase(it);
  return 1;
}

int32_t GRecordingDc::GetTextExtent(std::u16string_view text, int32_t* width, int32_t* height) {
  const LogFontW* font = Font(state_.font);
  const int32_t h = font != nullptr ? std::abs(font->height) : 16;
  // A selected font of height -20 and width 0 gives h = 20 and an advance of 10, so five
  // characters with a character extra of 1 measure 55 by 20. With no font the height is 16 and the
  // advance 8.
  const int32_t advance = font != nullptr && font->width != 0 ? std::abs(font->width) : h / 2;
  *width = advance * static_cast<int32_t>(text.size()) + state_.charExtra * static_cast<int32_t>(text.size());
  *height = h;
  return 1;
}

int32_t GRecordingDc::IntersectClipRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  Log("IntersectClipRect", {left, top, right, bottom});
  return 2;  // SIMPLEREGION
}

int32_t GRecordingDc::ExtTextOut(int32_t x, int32_t y, uint32_t options, std::u16string_view text) {
  // Colour and font are logged with the text, so a reader need not replay earlier calls to know
  // them.
  Log("ExtTextOut", {x, y, options, static_cast<int64_t>(state_.textColour), static_cast<int64_t>(state_.font)},
      std::u16string(text));
  return 1;
}
