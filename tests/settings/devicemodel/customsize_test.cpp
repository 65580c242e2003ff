// Custom sizes: unit conversions, sizes in dots and the media built for a
// resolution and orientation, with margins from the margin pool or group 331.
#include <gtest/gtest.h>

#include <memory>

#include "core/configuration.h"
#include "settings/attributecomposite.h"
#include "settings/customsize.h"
#include "settings/devicemodelids.h"
#include "settings/marginpool.h"
#include "settings/valueattribute.h"

namespace {

// The rows show what the unit numbers mean: 0 is a hundredth of an inch, 1 a millimetre, 2 a
// ten-thousandth of an inch and 3 a micrometre. 850 in unit 0 is 8.5 inches, hence 85000 in unit 2
// and 215900 in unit 3.
TEST(CustomSizes, ConvertBetweenUnits) {
  // Results are rounded to the nearest whole number, as 1500 and 1499 micrometres show with 2 and
  // 1 millimetres. In the wrapping row, 100000 x 100000 leaves 1410065408 in 32 bits, and a 254th
  // of that is 5551438.6, so 5551439.
  struct Case {
    int32_t from, to;
    uint32_t value, expected;
  } cases[] = {
      {1, 0, 210, 827},          // 826.77 rounds up
      {0, 1, 827, 210},          // and back
      {1, 2, 1, 394},            // 393.70
      {0, 2, 850, 85000},
      {0, 3, 850, 215900},
      {3, 0, 215900, 850},
      {2, 3, 10000, 25400},
      {3, 2, 25400, 10000},
      {2, 0, 150, 2},            // a half rounds up
      {2, 0, 149, 1},
      {2, 1, 3937, 10},          // 9.99998
      {3, 1, 1500, 2},
      {3, 1, 1499, 1},
      {1, 3, 5, 5000},
      {0, 0, 7, 7},
      {7, 1, 123, 123},          // unknown units leave the value
      {1, 9, 123, 123},
      {1, 2, 100000, 5551439},   // the product wraps at 32 bits first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + "->" + std::to_string(c.to) + " " + std::to_string(c.value));
    // Width and height get the same number, so one expected value checks that both go through the
    // same conversion.
    GCustomSize size = ConvertCustomSize(c.from, c.to, c.value, c.value + 0);
    EXPECT_EQ(size.width, c.expected);
    EXPECT_EQ(size.height, c.expected);
  }
}

TEST(CustomSizes, UnitChangesAndSizesInDots) {
  GCustomMediaSize size(0x4000, "", kUnitMillimetre, 210, 297, 276);
  // Asking for a size in another unit leaves the stored one alone. Had the next call replaced 210
  // mm by 827 hundredths, ConvertTo below would give 827 x 254 = 210058 micrometres and not
  // 210000.
  EXPECT_EQ(size.GetSizeInUnit(kUnitMillimetre), (GCustomSize{210, 297}));
  EXPECT_EQ(size.GetSizeInUnit(kUnitHundredthInch), (GCustomSize{827, 1169}));
  // 82677 and 116929 ten-thousandths of an inch, truncated at 600 and 300 dpi.
  EXPECT_EQ(size.GetSizeInDots(600, 300), (GCustomSize{4960, 3507}));
  size.ConvertTo(kUnitMicrometre);
  EXPECT_EQ(size.GetUnit(), kUnitMicrometre);
  EXPECT_EQ(size.GetSize(), (GCustomSize{210000, 297000}));
  // SetSize takes its numbers in the unit the object already has, here micrometres after
  // ConvertTo. SetSizeAndUnit replaces both together.
  size.SetSize(1000, 2000);
  EXPECT_EQ(size.GetUnit(), kUnitMicrometre);
  size.SetSizeAndUnit(kUnitHundredthInch, 850, 1100);
  // 850 hundredths are 85000 ten-thousandths of an inch, and 85000 x 600 / 10000 gives 5100 dots
  // with nothing to truncate.
  EXPECT_EQ(size.GetSizeInDots(600, 600), (GCustomSize{5100, 6600}));
}

TEST(CustomSizes, FromDotsTruncatesToHundredthsOfAnInch) {
  // 4960 and 7016 dots at 600 dpi: 826 and 1169 hundredths, then millimetres.
  GCustomMediaSize size(16385, "Form", 600, 600, kUnitMillimetre, 4960, 7016, 0);
  EXPECT_EQ(size.GetUnit(), kUnitMillimetre);
  EXPECT_EQ(size.GetSize(), (GCustomSize{210, 297}));
  // A resolution of zero gives an empty size, where a plain division would fail.
  GCustomMediaSize noResolution(16385, "Form", 0, 0, kUnitMillimetre, 4960, 7016, 0);
  EXPECT_EQ(noResolution.GetSize(), (GCustomSize{0, 0}));
}

TEST(CustomSizes, DeepEqualityComparesSizesAcrossUnits) {
  GCustomMediaSize inches(0x4000, "", kUnitHundredthInch, 850, 1100, 276);
  // 850 x 254 = 215900 and 1100 x 254 = 279400 are exact, so no rounding can make the two sizes
  // differ.
  GCustomMediaSize micrometres(0x4000, "", kUnitMicrometre, 215900, 279400, 276);
  // With the serial number carried over, the unit and its numbers are all that is left to differ.
  micrometres.SetSerialNumber(inches.GetSerialNumber());
  EXPECT_TRUE(inches.IsDeepEqual(&micrometres));
  GCustomMediaSize renamed(0x4000, "Other", kUnitMicrometre, 215900, 279400, 276);
  EXPECT_FALSE(inches.IsDeepEqual(&renamed));
  GCustomMediaSize otherKey(16385, "", kUnitHundredthInch, 850, 1100, 276);
  EXPECT_FALSE(inches.IsDeepEqual(&otherKey));
  GCustomMediaSize otherSize(0x4000, "", kUnitHundredthInch, 850, 1101, 276);
  EXPECT_FALSE(inches.IsDeepEqual(&otherSize));
  GCustomMediaSize otherId(0x4000, "", kUnitHundredthInch, 850, 1100, 0);
  EXPECT_FALSE(inches.IsDeepEqual(&otherId));
}

// A device configuration with a margin pool: record 0 holds 4233/5000/6350/2540
// micrometres at 0 degrees and 1000/2000/3000/4000 at 90 degrees.
GConfiguration* ConfigurationWithPool() {
  auto* configuration = new GConfiguration(76);
  auto* pool = new GMarginPool(DeviceModelId::MarginPool);
  // The four rectangles stand for 0, 90, 180 and 270 degrees in that order, each as left, top,
  // right, bottom.
  MarginRecord record;
  record.rects[0] = {4233, 5000, 6350, 2540};
  record.rects[1] = {1000, 2000, 3000, 4000};
  record.rects[2] = {0, 0, 0, 0};
  record.rects[3] = {-100, 0, 0, 0};
  // The record is a local and is gone by the time the media is built, so the pool has to hold the
  // values and not this address.
  pool->Add(&record);
  configuration->Insert(pool);
  return configuration;
}

// A configuration with margin group 331; `missing` leaves one value out.
GConfiguration* ConfigurationWithGroup(int16_t left, int16_t top, int16_t right, int16_t bottom, int32_t missing = 0) {
  // The margins are in ten-thousandths of an inch, unlike the pool's micrometres: 1000 is a tenth
  // of an inch, 60 dots at 600 dpi.
  auto* configuration = new GConfiguration(76);
  auto* group = new GAttributeComposite(DeviceModelId::MarginGroup);
  // The ids and the values below are paired by position, so both arrays must keep the order left,
  // top, right, bottom.
  const int32_t ids[] = {DeviceModelId::MarginLeft, DeviceModelId::MarginTop, DeviceModelId::MarginRight,
                         DeviceModelId::MarginBottom};
  const int16_t values[] = {left, top, right, bottom};
  for (int i = 0; i < 4; ++i)
    if (ids[i] != missing) group->Insert(new GValueAttribute(values[i], ids[i]));
  configuration->Insert(group);
  return configuration;
}

// Holds copies of the measurements, so a test can compare them after the media itself has been
// deleted.
struct BuiltMedia {
  GMediaSize paper;
  GMediaPoint origin;
  GMediaSize imageable;
};

BuiltMedia Build(const GCustomMediaSize& size, MPersistentComponent* configuration, int16_t x, int16_t y,
                 int32_t orientation) {
  std::unique_ptr<GMedia> media(BuildCustomMedia(size, configuration, x, y, orientation));
  EXPECT_NE(media, nullptr);
  // The expectation above only records a failure and carries on, so a null media has to be caught
  // before it is read.
  if (!media) return {};
  return {media->PaperSize(), media->ImageableOrigin(), media->ImageableSize()};
}

TEST(CustomMedia, MarginsFromThePoolPerOrientation) {
  GCountedPtr configuration(ConfigurationWithPool());
  GCustomMediaSize letter(0x4000, "", kUnitHundredthInch, 850, 1100, 276);
  // The imageable size is the paper less the margins on both sides: 5100 - 100 - 150 = 4850 and
  // 6600 - 118 - 60 = 6422. At 90 degrees 1000 um become 394 ten-thousandths, then 23.64 and so 23
  // dots: the first step rounds, the second truncates.
  struct Case {
    int32_t orientation;
    GMediaSize paper;
    GMediaPoint origin;
    GMediaSize imageable;
  } cases[] = {
      // 4233 um -> 1667/10000 in -> 100 dots (directly it would be 99);
      // 5000 -> 1969 -> 118; 6350 -> 2500 -> 150; 2540 -> 1000 -> 60.
      {0, {5100, 6600}, {100, 118}, {4850, 6422}},
      // Rotated paper, the 90-degree rectangle: 23, 47, 70, 94 dots.
      {90, {6600, 5100}, {23, 47}, {6507, 4959}},
      {180, {5100, 6600}, {0, 0}, {5100, 6600}},
      // A negative margin counts as none.
      {270, {6600, 5100}, {0, 0}, {6600, 5100}},
      // Any other angle: no margins, no swap.
      {45, {5100, 6600}, {0, 0}, {5100, 6600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    BuiltMedia media = Build(letter, configuration.Get(), 600, 600, c.orientation);
    EXPECT_EQ(media.paper, c.paper);
    EXPECT_EQ(media.origin, c.origin);
    EXPECT_EQ(media.imageable, c.imageable);
  }
}

TEST(CustomMedia, MarginsFromTheFallbackGroup) {
  GCustomMediaSize letter(0x4000, "", kUnitHundredthInch, 850, 1100, 276);
  GCountedPtr group(ConfigurationWithGroup(1000, 500, 2000, 0));
  // Only the paper turns at 90 degrees. The left margin stays 60 dots from the left edge in both
  // rounds, where the pool would have supplied another rectangle.
  for (int32_t orientation : {0, 90}) {
    SCOPED_TRACE(orientation);
    BuiltMedia media = Build(letter, group.Get(), 600, 600, orientation);
    // The same margins in every orientation: 60, 30, 120, 0 dots.
    EXPECT_EQ(media.origin, (GMediaPoint{60, 30}));
    EXPECT_EQ(media.imageable.width, media.paper.width - 180);
    EXPECT_EQ(media.imageable.height, media.paper.height - 30);
  }
  // One absent value turns off the whole group: the left, top and right margins that are present
  // are not applied either.
  GCountedPtr incomplete(ConfigurationWithGroup(1000, 500, 2000, 0, DeviceModelId::MarginBottom));
  BuiltMedia bare = Build(letter, incomplete.Get(), 600, 600, 0);
  EXPECT_EQ(bare.origin, (GMediaPoint{0, 0}));
  EXPECT_EQ(bare.imageable, bare.paper);
  // A null configuration is allowed and means no margins.
  BuiltMedia none = Build(letter, nullptr, 300, 300, 0);
  EXPECT_EQ(none.paper, (GMediaSize{2550, 3300}));
  EXPECT_EQ(none.imageable, none.paper);
}

TEST(CustomMedia, GuardsAgainstNegativeAndOversizedResults) {
  // 0.1 x 0.1 inch with half-inch margins: nothing printable, never negative.
  GCountedPtr wideMargins(ConfigurationWithGroup(5000, 5000, 5000, 5000));
  GCustomMediaSize tiny(0x4000, "", kUnitHundredthInch, 10, 10, 276);
  BuiltMedia media = Build(tiny, wideMargins.Get(), 600, 600, 0);
  EXPECT_EQ(media.paper, (GMediaSize{60, 60}));
  EXPECT_EQ(media.imageable, (GMediaSize{0, 0}));
  // Negative fallback margins count as none.
  GCountedPtr negative(ConfigurationWithGroup(-1000, -1, 0, 0));
  EXPECT_EQ(Build(tiny, negative.Get(), 600, 600, 0).origin, (GMediaPoint{0, 0}));
  // 100 inches at 600 dpi do not fit 16 bits: the size stays at the largest.
  GCustomMediaSize huge(0x4000, "", kUnitHundredthInch, 10000, 100, 276);
  EXPECT_EQ(Build(huge, nullptr, 600, 600, 0).paper, (GMediaSize{0x7FFF, 600}));
  // A non-positive resolution gives an empty sheet.
  EXPECT_EQ(Build(tiny, nullptr, -600, 0, 0).paper, (GMediaSize{0, 0}));
}

TEST(CustomMedia, RecordCarriesTheSizesIdentity) {
  GCustomMediaSize form(16400, "Cheque", kUnitMillimetre, 200, 90, 0);
  // The x resolution goes with the width before the paper is turned. The media therefore keeps 300
  // and 600 in that order although its paper size is swapped.
  std::unique_ptr<GMedia> media(BuildCustomMedia(form, nullptr, 300, 600, 90));
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(media->NameString(), "Cheque");
  EXPECT_EQ(media->GetMediaKey(), 16400);
  // The size was given id 0, so the media's 190 is not taken from it.
  EXPECT_EQ(media->GetId(), 190);
  EXPECT_EQ(media->GetCode(), 0);
  EXPECT_EQ(media->GetOrientation(), 90);
  EXPECT_EQ(media->GetResolutionX(), 300);
  EXPECT_EQ(media->GetResolutionY(), 600);
  EXPECT_TRUE(media->String1().empty() && media->String2().empty());
  // 200 mm -> 78740 -> 2362 dots at 300; 90 mm -> 35433 -> 2125 at 600; swapped.
  EXPECT_EQ(media->PaperSize(), (GMediaSize{2125, 2362}));
}

TEST(CustomMedia, JobSettingsGiveResolutionAndOrientation) {
  GAttributeComposite job(1);
  // Group 249 holds the x resolution under 323 and the y resolution under 324. The orientation,
  // 265, lies beside the group and not in it.
  auto* resolution = new GAttributeComposite(249);
  resolution->Insert(new GValueAttribute(300, 323));
  resolution->Insert(new GValueAttribute(150, 324));
  job.Insert(resolution);
  job.Insert(new GValueAttribute(270, 265));
  GCustomMediaSize letter(0x4000, "", kUnitHundredthInch, 850, 1100, 276);

  std::unique_ptr<GMedia> forJob(BuildCustomMediaForJob(letter, &job, nullptr));
  ASSERT_NE(forJob, nullptr);
  EXPECT_EQ(forJob->GetOrientation(), 270);
  // 8.5 inches at 300 dpi are 2550 dots and 11 inches at 150 dpi are 1650. The 270 degrees then
  // swap the two.
  EXPECT_EQ(forJob->PaperSize(), (GMediaSize{1650, 2550}));

  // The resolution passed in replaces the job's 300 x 150, but the orientation still comes from
  // the job, so the paper stays turned.
  std::unique_ptr<GMedia> atResolution(BuildCustomMediaAtResolution(letter, &job, nullptr, 600, 600));
  ASSERT_NE(atResolution, nullptr);
  EXPECT_EQ(atResolution->PaperSize(), (GMediaSize{6600, 5100}));

  // A job without these settings gets 600 x 600 dpi and 0 degrees.
  GAttributeComposite empty(1);
  std::unique_ptr<GMedia> defaults(BuildCustomMediaForJob(letter, &empty, nullptr));
  ASSERT_NE(defaults, nullptr);
  EXPECT_EQ(defaults->GetOrientation(), 0);
  EXPECT_EQ(defaults->PaperSize(), (GMediaSize{5100, 6600}));
}

TEST(MarginPool, AddGetAndCopy) {
  GMarginPool pool(959);
  EXPECT_EQ(pool.GetRecord(0), nullptr);
  // Add answers the index of the new record. A null record answers -1 and takes no index, as the 0
  // for the next call shows.
  EXPECT_EQ(pool.Add(nullptr), -1);
  MarginRecord record;
  record.rects[2].right = 7;
  EXPECT_EQ(pool.Add(&record), 0);
  EXPECT_EQ(pool.Add(&record), 1);
  ASSERT_NE(pool.GetRecord(1), nullptr);
  EXPECT_EQ(pool.GetRecord(1)->rects[2].right, 7);
  EXPECT_EQ(pool.GetRecord(2), nullptr);
  GMarginPool copy(pool);
  // The pool's third record comes after the copy was made, so the copy must still count two.
  record.rects[2].right = 8;
  pool.Add(&record);
  EXPECT_EQ(copy.GetCount(), 2u);
  EXPECT_FALSE(copy.IsDeepEqual(&pool));
  copy = pool;
  EXPECT_TRUE(copy.IsDeepEqual(&pool));
  EXPECT_TRUE(pool.IsKindOf(1014) && pool.IsKindOf(751) && !pool.IsKindOf(753));
}

}  // namespace
