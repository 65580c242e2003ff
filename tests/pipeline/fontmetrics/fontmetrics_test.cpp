// The font-metrics base: class test, stored form and reading references.
#include <gtest/gtest.h>

#include "pipeline/fontmetrics.h"
#include "platform/classlib/rwbstream.h"
#include "platform/classlib/rwobjectio.h"

namespace {

// Like the graphics library's implementation: answers nothing.
class GSilentFontMetrics : public GFontMetrics {
  // Gives the class the id 64002, by which a stored object names it.
  PRN_DECLARE_COMPONENT(GSilentFontMetrics, GFontMetrics, 64002)

 public:
  int32_t RangeWidths(const void*, uint32_t, uint32_t, int16_t*) override { return 0; }
  int32_t CharWidth(const void*, uint32_t, int32_t*) override { return 0; }
  int32_t FirstExtent(const void*, int32_t, int32_t*, int32_t*) override { return 0; }
  int32_t SecondExtent(const void*, int32_t, int32_t*, int32_t*) override { return 0; }
};

}  // namespace

// The object reader makes objects from the class id in the stream, so the reading test below needs
// this class to be registered.
PRN_REGISTER_CLASS(GSilentFontMetrics);

namespace {

// The class is a font-metrics object (866) and a component (751) but not a composite (752). The id
// decides deep equality here, and the stored size is the component's plus 4 bytes for the
// font-metrics version.
TEST(FontMetrics, ClassTestAndEquality) {
  GSilentFontMetrics a, b;
  EXPECT_TRUE(a.IsKindOf(866));
  EXPECT_TRUE(a.IsKindOf(751));
  EXPECT_FALSE(a.IsKindOf(752));
  a.SetId(5);
  b.SetId(5);
  EXPECT_TRUE(a.IsDeepEqual(&b));
  b.SetId(6);
  EXPECT_FALSE(a.IsDeepEqual(&b));
  EXPECT_EQ(a.binaryStoreSize(), MPersistentComponent().binaryStoreSize() + 4);
}

TEST(FontMetrics, StoredFormIsTheComponentThenVersionOne) {
  GSilentFontMetrics metrics;
  metrics.SetId(0x0102);
  metrics.SetSerialNumber(0x0A0B);
  RWVectorSink sink;
  RWbostream out(sink);
  metrics.saveGuts(out);
  const std::vector<uint8_t> expected = {
      1, 0, 0, 0,        // component version
      0x02, 0x01, 0, 0,  // id
      0x0B, 0x0A, 0, 0,  // serial number
      1, 0, 0, 0,        // font-metrics version
  };
  EXPECT_EQ(sink.Bytes(), expected);

  // Any version of its own is accepted: it has no fields.
  std::vector<uint8_t> other = expected;
  // Three fields of 4 bytes come first, so index 12 is the low byte of the font-metrics version.
  other[12] = 7;
  RWMemorySource source(other);
  RWbistream in(source);
  GSilentFontMetrics back;
  back.restoreGuts(in);
  EXPECT_TRUE(in.good());
  EXPECT_EQ(back.GetId(), 0x0102);
}

// Null can mean two things to a reader: a stored null reference leaves the stream good, while an
// object of another class also reads as null but sets the stream to failed. Callers have to look
// at the stream to tell them apart.
TEST(FontMetrics, ReadsOnlyFontMetricsReferences) {
  GSilentFontMetrics metrics;
  metrics.SetId(3);
  RWVectorSink sink;
  RWbostream out(sink);
  RWWriteObject(out, &metrics);
  RWWriteObject(out, nullptr);
  MPersistentComponent other(1);
  RWVectorSink otherSink;
  RWbostream otherOut(otherSink);
  RWWriteObject(otherOut, &other);

  RWMemorySource source(sink.Bytes());
  RWbistream in(source);
  GFontMetrics* read = nullptr;
  in >> read;
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->GetId(), 3);
  int32_t width = 1;
  EXPECT_EQ(read->CharWidth(nullptr, 65, &width), 0);
  // The reader passes ownership to the caller, and the pointer is read into again right after
  // this.
  delete read;
  in >> read;
  EXPECT_EQ(read, nullptr);
  EXPECT_TRUE(in.good());

  RWMemorySource otherSource(otherSink.Bytes());
  RWbistream otherIn(otherSource);
  otherIn >> read;
  EXPECT_EQ(read, nullptr);
  EXPECT_TRUE(otherIn.fail());
}

}  // namespace
