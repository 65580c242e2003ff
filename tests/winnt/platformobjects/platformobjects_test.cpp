// The kernel's font-metrics source, code-page converter and semaphore lock.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/classlib/rwbstream.h"
#include "platform/classlib/rwobjectio.h"
#include "winnt/codepagent.h"
#include "winnt/fontmetricsnt.h"
#include "winnt/semaphorelocknt.h"

namespace {

// Checks three kernel helpers: a metrics source that answers 0 to each query, a converter between
// Unicode and charset bytes, and a semaphore lock. The metrics object is also written to memory
// and made again from its class id. Single characters and runs are converted in separate tests
// because they differ for a charset without a code page: a character falls back to the ANSI code
// page, while a run converts nothing and answers 0.
TEST(KernelFontMetrics, AnswersNothingAndStoresItsVersion) {
  GFontMetricsNT metrics;
  EXPECT_EQ(GFontMetricsNT::kClassId, 868);
  EXPECT_TRUE(metrics.IsKindOf(866));
  // The sevens are markers: a query that wrote zeros to its outputs, besides returning 0, would
  // change them.
  int16_t widths[3] = {7, 7, 7};
  int32_t width = 7, a = 7, b = 7;
  EXPECT_EQ(metrics.RangeWidths(nullptr, 65, 67, widths), 0);
  EXPECT_EQ(metrics.CharWidth(nullptr, 65, &width), 0);
  EXPECT_EQ(metrics.FirstExtent(nullptr, 12, &a, &b), 0);
  EXPECT_EQ(metrics.SecondExtent(nullptr, 12, &a, &b), 0);
  EXPECT_EQ(widths[0], 7);
  EXPECT_EQ(width, 7);
  EXPECT_EQ(a, 7);

  metrics.SetId(9);
  RWVectorSink sink;
  RWbostream out(sink);
  RWWriteObject(out, &metrics);
  RWMemorySource source(sink.Bytes());
  RWbistream in(source);
  // The stream creates the object and sets this pointer; the test then owns it and must delete it.
  GFontMetrics* read = nullptr;
  in >> read;
  ASSERT_NE(read, nullptr);  // made again by class id through the factory
  EXPECT_EQ(read->isA(), 868);
  EXPECT_EQ(read->GetId(), 9);
  delete read;
}

class KernelCodePages : public ::testing::Test {
 protected:
  GCodePageConverterNT converter_;
};

TEST_F(KernelCodePages, SingleCharacters) {
  EXPECT_EQ(converter_.UnicodeToChar(0x3042, 17), 0x82A0);  // two bytes in code page 932
  EXPECT_EQ(converter_.UnicodeToChar(u'A', 17), 0x41);
  EXPECT_EQ(converter_.UnicodeToChar(0x20AC, 4), 0x80);  // euro sign in 1252
  EXPECT_EQ(converter_.UnicodeToChar(0x0416, 14), 0xC6);  // Cyrillic Zhe in 1251
  EXPECT_EQ(converter_.UnicodeToChar(0x3042, 4), 0);       // no character in 1252
  EXPECT_EQ(converter_.CharToUnicode(0x80, 4), 0x20AC);
  EXPECT_EQ(converter_.CharToUnicode(0xC6, 14), 0x0416);
  // Only the low byte converts, even in a double-byte charset.
  EXPECT_EQ(converter_.CharToUnicode(0x8241, 17), u'A');
  // A charset without a code page converts in the ANSI code page.
  EXPECT_EQ(converter_.CharToUnicode(0x80, 0), 0x20AC);
}

TEST_F(KernelCodePages, RunsInACharset) {
  const uint8_t sjis[] = {0x82, 0xA0, 0x41};
  char16_t wide[8] = {};
  // Charset 17 converts in code page 932, where 0x82 opens a two-byte character, so three bytes
  // give two units. The result counts units here and bytes in the conversion back.
  EXPECT_EQ(converter_.MultiByteToUnicode(wide, sjis, 17, 3), 2);
  EXPECT_EQ(wide[0], 0x3042);
  EXPECT_EQ(wide[1], u'A');
  uint8_t bytes[8] = {};
  EXPECT_EQ(converter_.UnicodeToMultiByte(wide, bytes, 17, 2), 3);
  EXPECT_EQ(bytes[0], 0x82);
  EXPECT_EQ(bytes[1], 0xA0);
  EXPECT_EQ(bytes[2], 0x41);
  const uint8_t ansi[] = {'H', 'i', 0xE9};
  EXPECT_EQ(converter_.AnsiToUnicode(wide, ansi, 3), 3);
  EXPECT_EQ(wide[2], 0xE9);
}

TEST_F(KernelCodePages, CharsetsWithoutCodePageConvertNoRuns) {
  const uint8_t text[] = {'a', 'b'};
  const char16_t units[] = {u'a', u'b'};
  char16_t wide[4];
  uint8_t bytes[4];
  for (int32_t charset : {0, 1, 2, 3, 10, 11, 13, 16, 24, 25, 255}) {
    SCOPED_TRACE(charset);
    EXPECT_EQ(converter_.MultiByteToUnicode(wide, text, charset, 2), 0);
    EXPECT_EQ(converter_.UnicodeToMultiByte(units, bytes, charset, 2), 0);
  }
  // Charset 4 has a code page, so here the zero length alone gives the answer 0.
  EXPECT_EQ(converter_.MultiByteToUnicode(wide, text, 4, 0), 0);
}

TEST(KernelSemaphoreLock, AnswersZeroAndExcludes) {
  GSemaphoreLockNT lock(EngCreateSemaphore());
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        EXPECT_EQ(lock.Acquire(), 0);
        // A plain int, not an atomic: four threads adding 10000 each reach 40000 reliably only if
        // the lock admits one thread at a time.
        ++counter;
        EXPECT_EQ(lock.Release(), 0);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 40000);
  lock.Wait(1);  // inherited: does nothing
}

}  // namespace
