// The layout, transform, watermark, reducing and colour-control filters'
// collectable skeleton: class ids and kinds, registration (restore by the
// factory), the stored form and what a restored filter starts with.
#include <gtest/gtest.h>

#include <memory>

#include "filters/bookletfilter.h"
#include "filters/emulatemarginsfilter.h"
#include "filters/fittosizefilter.h"
#include "filters/nupfilter.h"
#include "filters/reducingfilter.h"
#include "filters/scalepagefilter.h"
#include "filters/symetricalduplexfilter.h"
#include "filters/vermarofilter.h"
#include "filters/watermarkfilter.h"
#include "platform/classlib/rwbstream.h"

namespace {

// Writes through an in-memory sink, so no file is involved. A stream failure is recorded but not
// fatal: the bytes gathered so far are still returned and go on to Restore.
std::vector<uint8_t> Save(const RWCollectable& object) {
  RWVectorSink sink;
  RWbostream out(sink);
  RWWriteObject(out, &object);
  EXPECT_FALSE(out.fail());
  return sink.Bytes();
}

// No class is named here: RWReadObject works out what to build from the bytes alone, which is what
// puts the registration to the test. The raw pointer it returns is owned by the caller from here
// on, who must check it for null before use.
std::unique_ptr<RWCollectable> Restore(const std::vector<uint8_t>& bytes) {
  RWMemorySource source(bytes);
  RWbistream in(source);
  return std::unique_ptr<RWCollectable>(RWReadObject(in));
}

TEST(FilterSkeleton2, ClassesRoundTripWithTheirIds) {
  const struct {
    const char* name;
    RWClassID id;
    std::shared_ptr<GPeripheral> made;
  } cases[] = {
      {"GNupFilter", 1101, std::make_shared<GNupFilter>()},
      {"GWatermarkFilter", 1102, std::make_shared<GWatermarkFilter>()},
      {"GFitToSizeFilter", 1103, std::make_shared<GFitToSizeFilter>()},
      {"GScalePageFilter", 1104, std::make_shared<GScalePageFilter>()},
      {"GBookletFilter", 1105, std::make_shared<GBookletFilter>()},
      {"GVermaroFilter", 1107, std::make_shared<GVermaroFilter>(GVermaroFilter::kEnhanced)},
      {"GEmulateMarginsFilter", 1108, std::make_shared<GEmulateMarginsFilter>()},
      {"GReducingFilter", 1112, std::make_shared<GReducingFilter>()},
      {"GSymetricalDuplexFilter", 1117, std::make_shared<GSymetricalDuplexFilter>()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.made->isA(), c.id) << c.name;
    // Besides its own id, each filter must answer to the same three ids; the n-up, for one, passes
    // for 1101, 760, 753 and 751.
    for (RWClassID kind : {c.id, RWClassID{760}, RWClassID{753}, RWClassID{751}})
      EXPECT_TRUE(c.made->IsKindOf(kind)) << c.name << " " << kind;
    const std::vector<uint8_t> bytes = Save(*c.made);
    std::unique_ptr<RWCollectable> back = Restore(bytes);
    // Stops the whole test at the first class that does not come back, since the checks below
    // dereference the pointer; later rows then go untested.
    ASSERT_NE(back, nullptr) << c.name;
    EXPECT_EQ(back->isA(), c.id) << c.name;
    EXPECT_TRUE(static_cast<MPersistentComponent*>(back.get())->IsDeepEqual(c.made.get())) << c.name;
  }
}

// The n-up's stored fields (class version 3) and the colour-control mode
// (version 3, 16 bits) come back; another version's fields are skipped.
TEST(FilterSkeleton2, OwnFieldsComeBack) {
  // A mode other than the kEnhanced of the round trip above, so the two tests together cover two
  // stored values.
  GVermaroFilter vermaro(GVermaroFilter::kEnhancedVer2);
  std::unique_ptr<RWCollectable> back = Restore(Save(vermaro));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(static_cast<GVermaroFilter*>(back.get())->GetMode(), GVermaroFilter::kEnhancedVer2);
  // The scale-page filter serves as the baseline: the 16-bit mode must add exactly 2 bytes to its
  // size, so a new stored field in either class upsets this line.
  EXPECT_EQ(vermaro.binaryStoreSize(), GScalePageFilter().binaryStoreSize() + 2);

  GNupFilter nup;
  // Assigning here destroys the restored colour-control filter, so no pointer taken from it may be
  // used afterwards.
  back = Restore(Save(nup));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(static_cast<GNupFilter*>(back.get())->PagesPerSheet(), nup.PagesPerSheet());
  EXPECT_EQ(static_cast<GNupFilter*>(back.get())->Rows(), 0);
}

// A fresh page-transform filter reports no change before a document.
TEST(FilterSkeleton2, NoChangesBeforeADocument) {
  EXPECT_EQ(GScalePageFilter().GetChangeFlags(), 0);
  EXPECT_EQ(GFitToSizeFilter().GetChangeFlags(), 0);
  EXPECT_EQ(GSymetricalDuplexFilter().GetChangeFlags(), 0);
  EXPECT_EQ(GBookletFilter().GetChangeFlags(), 0);
  EXPECT_EQ(GNupFilter().GetChangeFlags(), 0);
  // The exception: its idle answer is compared with the class's own constant, not with a literal
  // 0.
  EXPECT_EQ(GEmulateMarginsFilter().GetChangeFlags(), GEmulateMarginsFilter::kIdleFlags);
}

}  // namespace
