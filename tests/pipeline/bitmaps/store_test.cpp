/*
 * Checks how bitmaps, their bodies and raster graphics are stored, restored, compared, detached
 * and expanded. The storage tests fix the serial numbers, spell out the expected bytes by hand,
 * compare them with a save and load them back. Those expectations share one body layout, written
 * by Body and varied through BodyFields, so a layout change has to be made there. The remaining
 * tests work on live objects, where several GBitmap handles can refer to one GBitmapImp, and on
 * LZW data made by Compress.
 */
#include <cstring>
#include <gtest/gtest.h>

#include "core/lzwcodec.h"
#include "tests/pipeline/bitmaps/bitmapfixtures.h"
#include "tests/pipeline/graphicfixtures.h"

namespace store_test {

namespace {

using bmp::Layout;
using gfx::WithSerial;
using golden::Bytes;

// A 2 × 2, 8-bit, 4-byte aligned image.
Layout Small() {
  Layout l;
  l.width = 2;
  l.height = 2;
  l.alignment = 4;
  return l;
}

// Each row is two pixels and two bytes of padding, so row 1 starts at offset 4.
const bmp::Bytes kPixels{1, 2, 0, 0, 3, 4, 0, 0};

// The body's stored form, field by field, with the values that tests change.
struct BodyFields {
  // The defaults match Small() over kPixels, with the serial number 6 that the tests give the
  // body, so an unchanged BodyFields is a body that loads.
  int32_t serial = 6;
  uint32_t length = 8;
  GRect bounds{0, 0, 2, 2};
  uint8_t bits = 8, planes = 1;
  int32_t compression = 0;
  uint8_t alignment = 4;
  // Both are stored although they follow from width, depth and alignment, so a stored body can
  // contradict its own geometry.
  uint32_t stride = 4, rowBytes = 2;
  uint8_t shift = 0;
  bmp::Bytes data = kPixels;
};

// Appends one complete body, from open to close. A body inside a handle needs one more close()
// from the caller to end the handle.
Bytes& Body(Bytes& b, const BodyFields& f) {
  b.open(552).component(0, f.serial).i32(2).i32(1).u32(f.length);
  b.i16(f.bounds.left).i16(f.bounds.top).i16(f.bounds.right).i16(f.bounds.bottom);
  b.u8(f.bits).u8(f.planes).i32(0).i32(f.compression).i32(0).u8(f.alignment);
  b.u16(0).i32(0).u16(0);  // rows per segment, reserved value, segment increment
  b.u32(0).i32(0);         // effective length, not cached
  b.u32(f.stride).u32(f.rowBytes).i32(0);
  for (int i = 0; i < 3; ++i) b.u32(0).u8(i == 0 ? f.shift : 0).u8(0);
  b.ref(0).i32(0);  // no palette, not mirrored
  // f.length, written earlier, announces these bytes and is free to disagree with them.
  for (uint8_t byte : f.data) b.u8(byte);
  return b.close();
}

TEST(BitmapStoredForm, HandleAndBody) {
  GBitmap bitmap = bmp::Make(Small(), kPixels);
  bitmap.SetSerialNumber(5);
  bitmap.GetBody()->SetSerialNumber(6);
  Bytes expected;
  Body(expected.open(551).component(0, 5).i32(1), BodyFields{}).close();
  std::vector<uint8_t> bytes = golden::Save(&bitmap);
  EXPECT_EQ(bytes, expected.get());
  GCountedPtr back(golden::Load<GBitmap>(bytes));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->isEqual(&bitmap));
  EXPECT_EQ(bmp::Row(*back.As<GBitmap>(), 1), (bmp::Bytes{3, 4}));
  EXPECT_TRUE(back.As<GBitmap>()->GetBody()->OwnsData());
  // The computed size must equal what a real save writes.
  EXPECT_EQ(RWRecursiveStoreSize(&bitmap), gfx::FileStoreBytes(&bitmap));

  GBitmap empty;
  empty.SetSerialNumber(3);
  // An empty handle stores a null reference where its body would stand.
  EXPECT_EQ(golden::Save(&empty), Bytes().open(551).component(0, 3).i32(1).ref(0).close().get());
  EXPECT_EQ(RWRecursiveStoreSize(&empty), gfx::FileStoreBytes(&empty));
}

TEST(BitmapStoredForm, PaletteTravelsWithTheBody) {
  GRGBColor white(255, 255, 255), red(255, 0, 0);
  // The palette is built from copies of the colours, so their serial numbers have to be set first.
  white.SetSerialNumber(31);
  red.SetSerialNumber(32);
  Layout l = Small();
  l.palette = WithSerial(new GPaletteTable({white, red}), 30);
  GBitmap bitmap = bmp::Make(l, kPixels);
  bitmap.SetSerialNumber(5);
  bitmap.GetBody()->SetSerialNumber(6);
  std::vector<uint8_t> bytes = golden::Save(&bitmap);
  Bytes palette;
  palette.open(553).component(0, 30).u32(1).u32(2);
  palette.open(53).component(0, 31).u32(1).u32(1).u8(255).u8(255).u8(255).u8(255).close();
  palette.open(53).component(0, 32).u32(1).u32(1).u8(255).u8(0).u8(0).u8(255).close().close();
  // The palette stands where the body's null palette reference stood.
  Bytes plain;
  Body(plain.open(551).component(0, 5).i32(1), BodyFields{}).close();
  std::vector<uint8_t> expected = plain.get();
  // Counted back from the end: 1 + 1 + 8 + 4 + 5 = 19 bytes, which puts `at` on the first byte of
  // the null reference.
  size_t at = expected.size() - 1 - 1 - kPixels.size() - 4 - 5;  // close, body close, data, mirror, null ref
  // Erase before inserting: the other way round, `at` would point at the palette and its first
  // five bytes would go instead.
  expected.erase(expected.begin() + static_cast<ptrdiff_t>(at), expected.begin() + static_cast<ptrdiff_t>(at + 5));
  expected.insert(expected.begin() + static_cast<ptrdiff_t>(at), palette.get().begin(), palette.get().end());
  EXPECT_EQ(bytes, expected);
  GCountedPtr back(golden::Load<GBitmap>(bytes));
  ASSERT_TRUE(back);
  ASSERT_NE(back.As<GBitmap>()->GetPalette(), nullptr);
  EXPECT_EQ(back.As<GBitmap>()->GetPalette()->At(1).GetRed(), 255);
  EXPECT_TRUE(back->isEqual(&bitmap));
}

TEST(BitmapStoredForm, InconsistentBodiesFail) {
  struct Case {
    const char* name;
    BodyFields fields;
  };
  // Starts each case from a body that loads and applies one edit, so a refusal can be put down to
  // that edit. The parameter is a plain function pointer, so the case lambdas cannot capture.
  auto edit = [](void (*change)(BodyFields&)) {
    BodyFields f;
    change(f);
    return f;
  };
  const Case cases[] = {
      {"stride does not follow the geometry", edit([](BodyFields& f) { f.stride = 2; })},
      {"row bytes do not follow the geometry", edit([](BodyFields& f) { f.rowBytes = 4; })},
      {"data shorter than the rows", edit([](BodyFields& f) {
         // Length and data agree at 5 bytes, so only the geometry is violated: two rows need 4 + 2
         // = 6.
         f.length = 5;
         f.data.resize(5);
       })},
      {"unknown depth", edit([](BodyFields& f) { f.bits = 5; })},
      {"two planes", edit([](BodyFields& f) { f.planes = 2; })},
      {"run-length kind stored", edit([](BodyFields& f) { f.compression = 2; })},
      {"LZW data without their length", edit([](BodyFields& f) {
         // LZW data begin with a 4-byte expanded length, which 3 bytes cannot hold.
         f.compression = 3;
         f.length = 3;
         f.data.resize(3);
       })},
      {"channel shift of 40", edit([](BodyFields& f) { f.shift = 40; })},
      {"inverted box", edit([](BodyFields& f) { f.bounds = GRect{2, 0, 0, 2}; })},
      {"length beyond the data", edit([](BodyFields& f) { f.length = 0x7FFFFFFF; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b;
    Body(b, c.fields);
    EXPECT_EQ(golden::Load<GBitmapImp>(b.get()), nullptr);
  }
  // The last row needs its pixels, not its padding.
  BodyFields tight;
  tight.length = 6;
  tight.data.resize(6);
  Bytes b;
  GCountedPtr ok(golden::Load<GBitmapImp>(Body(b, tight).get()));
  EXPECT_TRUE(ok);
}

TEST(RasterGraphicStoredForm, SharedBodyIsWrittenOnce) {
  GBitmap image = bmp::Make(Small(), kPixels);
  image.SetSerialNumber(2);
  image.GetBody()->SetSerialNumber(6);
  GBitmap second = image;
  second.SetSerialNumber(4);
  GRasterDescription d{image, nullptr, {0, 0, 2, 2}, {10, 20, 30, 40}, second};
  GCountedPtr raster(WithSerial(new GRasterGraphic(d), 1));
  Bytes expected;
  expected.open(604).component(0, 1).i32(1).ref(0).i32(1).i32(1);  // GCommand, GGraphic, own version
  Body(expected.open(551).component(0, 2).i32(1), BodyFields{}).close();
  expected.i16(0).i16(0).i16(2).i16(2).i16(10).i16(20).i16(30).i16(40);
  // Ordinals follow the order of writing: the raster graphic is 1, the first handle 2, its body 3.
  // Null references take no number.
  expected.open(551).component(0, 4).i32(1).ref(3).close();  // the body by ordinal
  expected.close();
  std::vector<uint8_t> bytes = golden::Save(raster.Get());
  EXPECT_EQ(bytes, expected.get());
  GCountedPtr back(golden::Load<GRasterGraphic>(bytes));
  ASSERT_TRUE(back);
  auto* r = back.As<GRasterGraphic>();
  // The same pointer, not just equal pixels: sharing survives the round trip.
  EXPECT_EQ(r->GetImage().GetBody(), r->GetSecondBitmap().GetBody());
  EXPECT_EQ(r->GetDestination(), (GRect{10, 20, 30, 40}));
  EXPECT_TRUE(back->isEqual(raster.Get()));
  EXPECT_EQ(RWRecursiveStoreSize(raster.Get()), gfx::FileStoreBytes(raster.Get()));

  GCountedPtr prescaled(new GPreScaledRasterGraphic(image, {0, 0, 2, 2}, {0, 0, 2, 2}, GBitmap(), nullptr, 3));
  // Loaded through the base class; the class id in the bytes decides that a 609 comes back.
  GCountedPtr back2(golden::Load<GRasterGraphic>(golden::Save(prescaled.Get())));
  ASSERT_TRUE(back2);
  EXPECT_EQ(back2->isA(), 609);
  EXPECT_EQ(back2.As<GRasterGraphic>()->IsPreScaled(), 1);
  EXPECT_TRUE(back2.As<GRasterGraphic>()->GetSecondBitmap().IsEmpty());
}

TEST(Bitmaps, HandlesShareTheBodyWithAWideCount) {
  GBitmap first = bmp::Make(Small(), kPixels);
  GBitmapImp* body = first.GetBody();
  {
    // More handles than a 16-bit count could hold.
    std::vector<GBitmap> handles(70000, first);
    // The count is one less than the number of handles: `first` and its 70000 copies make 70001.
    EXPECT_EQ(body->GetReferenceCount(), 70000);
  }
  // Only `first` is left; 0 still means one holder, so the body stays alive.
  EXPECT_EQ(body->GetReferenceCount(), 0);
  EXPECT_EQ(bmp::Row(first, 0), (bmp::Bytes{1, 2}));
}

TEST(Bitmaps, Equality) {
  GBitmap a = bmp::Make(Small(), kPixels);
  GBitmap b = bmp::Make(Small(), kPixels);
  bmp::Bytes other = kPixels;
  // Offset 5 is the second pixel of row 1, not padding.
  other[5] = 9;
  GBitmap c = bmp::Make(Small(), other);
  Layout paletted = Small();
  paletted.palette = new GPaletteTable;
  GBitmap d = bmp::Make(paletted, kPixels);
  EXPECT_TRUE(a.isEqual(&b));
  EXPECT_FALSE(a.isEqual(&c));
  EXPECT_FALSE(a.isEqual(&d));
  EXPECT_FALSE(d.isEqual(&a));
  GBitmap shared = a;
  EXPECT_TRUE(shared.isEqual(&a));
  GBitmap e1, e2;
  EXPECT_TRUE(e1.isEqual(&e2));
  EXPECT_FALSE(e1.isEqual(&a));
  // Asking for the effective length does not change equality.
  b.GetEffectiveLength();
  EXPECT_TRUE(a.isEqual(&b));
}

TEST(Bitmaps, OwnDataAndBodyCopies) {
  bmp::Bytes pixels = kPixels;
  GBitmapDescription d = bmp::Describe(Small(), {});
  // The description's array is released before its pointer is replaced by the test's buffer, which
  // the bitmap then only borrows.
  delete[] d.data;
  d.ownsData = 0;
  d.data = pixels.data();
  d.dataLength = static_cast<uint32_t>(pixels.size());
  GBitmap borrowed(d);
  EXPECT_FALSE(borrowed.GetBody()->OwnsData());
  // Copying the body, unlike copying a handle, duplicates the pixels, and the copy owns them.
  GBitmapImp copy(*borrowed.GetBody());
  EXPECT_TRUE(copy.OwnsData());
  EXPECT_NE(copy.GetData(), pixels.data());
  EXPECT_TRUE(copy.isEqual(borrowed.GetBody()));

  GRasterGraphic raster(GRasterDescription{borrowed, nullptr, {0, 0, 2, 2}, {0, 0, 2, 2}, GBitmap()});
  // Has to come before the buffer is cleared: it makes the shared body take its own pixels, so row
  // 1 still reads 3, 4 afterwards.
  EXPECT_EQ(raster.DetachGraphic(), 0);
  pixels.assign(pixels.size(), 0);
  EXPECT_EQ(bmp::Row(raster.GetImage(), 1), (bmp::Bytes{3, 4}));
  EXPECT_TRUE(borrowed.GetBody()->OwnsData());  // the handles share the body
}

// LZW data: the expanded length, then the codes.
bmp::Bytes Compress(const bmp::Bytes& pixels) {
  RWVectorSink sink;
  // Written as the four bytes this machine holds it in; later tests patch them at offsets 0 to 3.
  uint32_t length = static_cast<uint32_t>(pixels.size());
  sink.Write(&length, 4);
  GBitOutputStream bits(sink);
  GLzwCodec codec;
  // EXPECT rather than ASSERT, which would return without a value and so cannot be used here.
  EXPECT_EQ(codec.Encode(pixels, bits), 1);
  // Pushes out bits still waiting for a full byte; without it the end of the codes could be
  // missing.
  bits.Flush();
  return sink.Bytes();
}

TEST(Bitmaps, LzwDataExpandBeforeRowsAreRead) {
  Layout l = Small();
  l.compression = GBitmapImp::kLzw;
  l.palette = new GPaletteTable;
  GBitmap compressed = bmp::Make(l, Compress(kPixels));
  // Rows of compressed data cannot be read in place, so Row gives nothing before Expand.
  EXPECT_EQ(bmp::Row(compressed, 0), bmp::Bytes{});
  GBitmap expanded;
  ASSERT_EQ(compressed.Expand(expanded), 1);
  EXPECT_FALSE(expanded.IsCompressed());
  EXPECT_EQ(expanded.GetDataLength(), kPixels.size());
  EXPECT_EQ(bmp::Row(expanded, 0), (bmp::Bytes{1, 2}));
  EXPECT_EQ(bmp::Row(expanded, 1), (bmp::Bytes{3, 4}));
  ASSERT_NE(expanded.GetPalette(), nullptr);
  EXPECT_NE(expanded.GetPalette(), compressed.GetPalette());

  struct Case {
    const char* name;
    bmp::Bytes data;
  };
  bmp::Bytes wrongLength = Compress(kPixels);
  // On a little-endian machine the length now reads 9 while the codes spell 8.
  wrongLength[0] = 9;
  bmp::Bytes cut = Compress(kPixels);
  cut.resize(cut.size() - 2);
  bmp::Bytes huge = Compress(kPixels);
  huge[3] = 0x7F;
  // The 13 pixels come with a matching length, so it is the image that refuses them: 2 rows of 4
  // bytes hold 8.
  const Case cases[] = {{"announced length differs", wrongLength},
                        {"codes cut short", cut},
                        {"length beyond the limit", huge},
                        {"more pixels than the image holds", Compress(bmp::Bytes(13, 5))},
                        {"no length", {1, 2}},
                        {"garbage codes", {8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GBitmap bad = bmp::Make(l, c.data);
    GBitmap result;
    EXPECT_EQ(bad.Expand(result), 0);
    // On failure the result becomes another handle to the compressed body, not an empty one.
    EXPECT_EQ(result.GetBody(), bad.GetBody());
  }
  GBitmap plain = bmp::Make(Small(), kPixels);
  GBitmap same;
  // 0 also covers data that were not compressed; the result then shares the original body.
  EXPECT_EQ(plain.Expand(same), 0);
  EXPECT_EQ(same.GetBody(), plain.GetBody());
}

// A length the codes present cannot spell is refused before room is made for
// it, while data that compress as far as LZW can still expand in full.
TEST(Bitmaps, LzwLengthIsBoundedByTheCodesPresent) {
  Layout segmented = Small();
  segmented.compression = GBitmapImp::kLzw;
  segmented.rowsPerSegment = 1;
  segmented.segmentIncrement = 1;
  bmp::Bytes claim = Compress(kPixels);
  // 209715200 bytes, claimed over codes that spell 8.
  const uint32_t large = 200u << 20;
  std::memcpy(claim.data(), &large, 4);
  GBitmap bad = bmp::Make(segmented, claim);
  GBitmap result;
  EXPECT_EQ(bad.Expand(result), 0);

  Layout wide;
  wide.width = 4000;
  wide.height = 250;
  wide.compression = GBitmapImp::kLzw;
  // One million equal bytes compress very well, so a bound on the length that is too strict would
  // refuse them.
  const bmp::Bytes blank(size_t{4000} * 250, 0);
  GBitmap uniform = bmp::Make(wide, Compress(blank));
  GBitmap expanded;
  ASSERT_EQ(uniform.Expand(expanded), 1);
  EXPECT_EQ(expanded.GetDataLength(), blank.size());
}

}  // namespace

}  // namespace store_test
