// Stream writer: typed values, embedded data, raw writers, header, buffering
// through the sink, and the sticky error status. Expected bytes are written
// from the binary stream layout (tags C0..E5, F8 id, FA/FB lengths, values
// least significant byte first).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "pdl/pclxl/xlmemorysink.h"
#include "pdl/pclxl/xlstream.h"
#include "tests/pdl/xltokenizer/xltokenizer.h"

namespace xlstream_test {

namespace {

using xltest::Hex;
using xltest::ToHex;

// The sink is declared before the stream because members are built in order and destroyed in
// reverse, so the sink outlives the stream that holds its address.
struct Writer {
  XLMemorySink sink;
  XLStreamPtr stream;
  explicit Writer(int32_t size = 8192) : stream(XLCreateStream(size, &sink, 0)) {}
  XLStream* s() { return stream.get(); }
  // Bytes may still sit in the stream buffer, so this flushes before reading the sink. That flush
  // is itself a sink call and shows up in Deliveries().
  std::string Out() {
    XLFlushStream(s());
    return ToHex(sink.Bytes());
  }
};

// One writer call and its bytes as spaced hex text. The tests pass expected through Hex and back
// through ToHex, so both sides of the comparison have the same formatting.
struct Row {
  const char* name;
  std::function<void(XLStream*)> write;
  const char* expected;
};

const GReal kR[] = {1.0f, 2.0f};
// 0x1234 has two different bytes, so it reveals byte order; rows that need just this element pass
// kW + 2 with a count of 1.
const uint16_t kW[] = {1, 2, 0x1234};

// An array is its tag, a UInt16 count with its own C1 tag, then the elements: three words give C9,
// C1 03 00, then six bytes. Embedded data instead carries a length in bytes, not elements, so two
// reals give FA 08 00 00 00. The BE variants swap only the payload; the length stays least
// significant byte first. Writers that take words as bytes keep the low byte, so 0x141 becomes 41.
const Row kValueRows[] = {
    {"UByte", [](XLStream* s) { XLWriteUByte(s, 0x7F); }, "C0 7F"},
    {"UInt16", [](XLStream* s) { XLWriteUInt16(s, 0x1234); }, "C1 34 12"},
    {"UInt32", [](XLStream* s) { XLWriteUInt32(s, 0x12345678); }, "C2 78 56 34 12"},
    {"SInt16", [](XLStream* s) { XLWriteSInt16(s, -2); }, "C3 FE FF"},
    {"SInt32", [](XLStream* s) { XLWriteSInt32(s, -2); }, "C4 FE FF FF FF"},
    {"Real32", [](XLStream* s) { XLWriteReal32(s, 1.0f); }, "C5 00 00 80 3F"},
    {"Real32Neg", [](XLStream* s) { XLWriteReal32(s, -2.5f); }, "C5 00 00 20 C0"},
    {"UByteArray", [](XLStream* s) { const uint8_t a[] = {1, 2}; XLWriteUByteArray(s, a, 2); },
     "C8 C1 02 00 01 02"},
    {"UByteArrayEmpty", [](XLStream* s) { XLWriteUByteArray(s, nullptr, 0); }, "C8 C1 00 00"},
    {"UByteArrayText", [](XLStream* s) { XLWriteUByteArray(s, std::string_view("Hi")); },
     "C8 C1 02 00 48 69"},
    {"UInt16Array", [](XLStream* s) { XLWriteUInt16Array(s, kW, 3); },
     "C9 C1 03 00 01 00 02 00 34 12"},
    {"UInt32Array", [](XLStream* s) { const uint32_t a[] = {0x01020304}; XLWriteUInt32Array(s, a, 1); },
     "CA C1 01 00 04 03 02 01"},
    {"SInt16Array", [](XLStream* s) { const int16_t a[] = {-1}; XLWriteSInt16Array(s, a, 1); },
     "CB C1 01 00 FF FF"},
    {"SInt32Array", [](XLStream* s) { const int32_t a[] = {-1, 2}; XLWriteSInt32Array(s, a, 2); },
     "CC C1 02 00 FF FF FF FF 02 00 00 00"},
    {"Real32Array", [](XLStream* s) { XLWriteReal32Array(s, kR, 2); },
     "CD C1 02 00 00 00 80 3F 00 00 00 40"},
    {"UByteArrayFromWords",
     [](XLStream* s) { const uint16_t a[] = {0x141, 0x42}; XLWriteUByteArrayFromWords(s, a, 2); },
     "C8 C1 02 00 41 42"},
    {"UByteXY", [](XLStream* s) { XLWriteUByteXY(s, 1, 2); }, "D0 01 02"},
    {"UInt16XY", [](XLStream* s) { XLWriteUInt16XY(s, 600, 600); }, "D1 58 02 58 02"},
    {"UInt32XY", [](XLStream* s) { XLWriteUInt32XY(s, 1, 0x10000); }, "D2 01 00 00 00 00 00 01 00"},
    {"SInt16XY", [](XLStream* s) { XLWriteSInt16XY(s, -1, 1); }, "D3 FF FF 01 00"},
    {"SInt32XY", [](XLStream* s) { XLWriteSInt32XY(s, 1, -1); }, "D4 01 00 00 00 FF FF FF FF"},
    {"Real32XY", [](XLStream* s) { XLWriteReal32XY(s, 1.0f, 2.0f); },
     "D5 00 00 80 3F 00 00 00 40"},
    {"UByteBox", [](XLStream* s) { XLWriteUByteBox(s, 1, 2, 3, 4); }, "E0 01 02 03 04"},
    {"UInt16Box", [](XLStream* s) { XLWriteUInt16Box(s, 1, 2, 3, 0x400); },
     "E1 01 00 02 00 03 00 00 04"},
    {"UInt32Box", [](XLStream* s) { XLWriteUInt32Box(s, 1, 2, 3, 4); },
     "E2 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00"},
    {"SInt16Box", [](XLStream* s) { XLWriteSInt16Box(s, -1, 2, 3, 4); },
     "E3 FF FF 02 00 03 00 04 00"},
    {"SInt32Box", [](XLStream* s) { XLWriteSInt32Box(s, 1, -2, 3, 4); },
     "E4 01 00 00 00 FE FF FF FF 03 00 00 00 04 00 00 00"},
    {"Real32Box", [](XLStream* s) { XLWriteReal32Box(s, 1.0f, 2.0f, 3.0f, 4.0f); },
     "E5 00 00 80 3F 00 00 00 40 00 00 40 40 00 00 80 40"},
    {"Attribute", [](XLStream* s) { XLWriteAttribute(s, 0x89); }, "F8 89"},
    {"Operator", [](XLStream* s) { XLWriteOperator(s, 0x41); }, "41"},
    {"DataLength0", [](XLStream* s) { XLWriteDataLength(s, 0); }, "FB 00"},
    {"DataLength255", [](XLStream* s) { XLWriteDataLength(s, 255); }, "FB FF"},
    {"DataLength256", [](XLStream* s) { XLWriteDataLength(s, 256); }, "FA 00 01 00 00"},
    {"DataLength32", [](XLStream* s) { XLWriteDataLength32(s, 5); }, "FA 05 00 00 00"},
    {"Data", [](XLStream* s) { const uint8_t d[] = {1, 2, 3}; XLWriteData(s, d, 3); },
     "FA 03 00 00 00 01 02 03"},
    {"DataWords", [](XLStream* s) { XLWriteDataWords(s, kW + 2, 1); }, "FA 02 00 00 00 34 12"},
    {"DataWordsBE", [](XLStream* s) { XLWriteDataWordsBE(s, kW + 2, 1); }, "FA 02 00 00 00 12 34"},
    {"DataDWords", [](XLStream* s) { const uint32_t d[] = {0x12345678}; XLWriteDataDWords(s, d, 1); },
     "FA 04 00 00 00 78 56 34 12"},
    {"DataDWordsBE",
     [](XLStream* s) { const uint32_t d[] = {0x12345678}; XLWriteDataDWordsBE(s, d, 1); },
     "FA 04 00 00 00 12 34 56 78"},
    {"DataReals", [](XLStream* s) { XLWriteDataReals(s, kR, 2); },
     "FA 08 00 00 00 00 00 80 3F 00 00 00 40"},
    {"DataRealsBE", [](XLStream* s) { XLWriteDataRealsBE(s, kR, 1); }, "FA 04 00 00 00 3F 80 00 00"},
    {"RawByte", [](XLStream* s) { XLWriteRawByte(s, 5); }, "05"},
    {"RawUInt16", [](XLStream* s) { XLWriteRawUInt16(s, 0x1234); }, "34 12"},
    {"RawUInt16BE", [](XLStream* s) { XLWriteRawUInt16BE(s, 0x1234); }, "12 34"},
    {"RawUInt32", [](XLStream* s) { XLWriteRawUInt32(s, 0x12345678); }, "78 56 34 12"},
    {"RawUInt32BE", [](XLStream* s) { XLWriteRawUInt32BE(s, 0x12345678); }, "12 34 56 78"},
    {"RawReal32", [](XLStream* s) { XLWriteRawReal32(s, 1.0f); }, "00 00 80 3F"},
    {"RawReal32BE", [](XLStream* s) { XLWriteRawReal32BE(s, 1.0f); }, "3F 80 00 00"},
    {"Bytes", [](XLStream* s) { const uint8_t d[] = {9, 8}; XLWriteBytes(s, d, 2); }, "09 08"},
    {"RawLowBytes", [](XLStream* s) { const uint16_t d[] = {0x141, 0x242}; XLWriteRawLowBytes(s, d, 2); },
     "41 42"},
    {"RawWords", [](XLStream* s) { XLWriteRawWords(s, kW, 2); }, "01 00 02 00"},
    {"RawWordsBE", [](XLStream* s) { XLWriteRawWordsBE(s, kW, 2); }, "00 01 00 02"},
    {"RawDWords", [](XLStream* s) { const uint32_t d[] = {1}; XLWriteRawDWords(s, d, 1); }, "01 00 00 00"},
    {"RawDWordsBE", [](XLStream* s) { const uint32_t d[] = {1}; XLWriteRawDWordsBE(s, d, 1); },
     "00 00 00 01"},
    {"RawReals", [](XLStream* s) { XLWriteRawReals(s, kR + 1, 1); }, "00 00 00 40"},
    {"RawRealsBE", [](XLStream* s) { XLWriteRawRealsBE(s, kR + 1, 1); }, "40 00 00 00"},
};

// Each row gets a fresh Writer, since errors are sticky and one failing row would otherwise
// silence those after it. The error is read after Out(), so a failed flush would be noticed as
// well.
TEST(XLStreamValues, EveryWriterProducesItsLayout) {
  for (const Row& row : kValueRows) {
    Writer w;
    row.write(w.s());
    EXPECT_EQ(w.Out(), ToHex(Hex(row.expected))) << row.name;
    EXPECT_EQ(XLStreamError(w.s()), 0) << row.name;
  }
}

// The same rows through a 1-byte and a 3-byte buffer: values split across sink
// calls must arrive unchanged.
TEST(XLStreamValues, TinyBuffersDeliverTheSameBytes) {
  for (int32_t size : {1, 3}) {
    for (const Row& row : kValueRows) {
      Writer w(size);
      row.write(w.s());
      EXPECT_EQ(w.Out(), ToHex(Hex(row.expected))) << row.name << " size " << size;
      // The final flush is included here. No delivery may exceed the buffer size, so a long
      // payload has to be cut up rather than handed to the sink directly.
      for (int32_t n : w.sink.Deliveries()) EXPECT_LE(n, size);
    }
  }
}

// Class and revision are written as decimal text, and the comment follows the word Comment with
// nothing in between. A caller who wants a space there passes it, as " Made here" does.
TEST(XLStreamHeader, PublishedPrefixClassRevisionAndComment) {
  Writer w;
  XLWriteStreamHeader(w.s(), 2, 0, "");
  EXPECT_EQ(w.Out(), ToHex(Hex("29 20 48 50 2D 50 43 4C 20 58 4C 3B 32 3B 30 3B "
                               "43 6F 6D 6D 65 6E 74 0A")));  // ") HP-PCL XL;2;0;Comment\n"
  Writer w2;
  XLWriteStreamHeader(w2.s(), 3, 65535, " Made here");
  // The reference is bound before the flush, so the check depends on Bytes() exposing the sink's
  // live storage; a copy taken here would miss what the flush delivers.
  const auto& b = w2.sink.Bytes();
  XLFlushStream(w2.s());
  EXPECT_EQ(std::string(b.begin(), b.end()), ") HP-PCL XL;3;65535;Comment Made here\n");
  // A line break in the comment must not end the header early.
  Writer w3;
  // The line feed and the carriage return each become one space, so " a\nb\r" arrives as " a b "
  // and the only line feed is the one closing the header.
  XLWriteStreamHeader(w3.s(), 2, 1, " a\nb\r");
  XLFlushStream(w3.s());
  const auto& c = w3.sink.Bytes();
  EXPECT_EQ(std::string(c.begin(), c.end()), ") HP-PCL XL;2;1;Comment a b \n");
}

TEST(XLStreamBuffering, TagAndPayloadMayEndAndBeginSinkCalls) {
  Writer w(4);
  XLWriteUByte(w.s(), 1);       // C0 01
  XLWriteUInt16(w.s(), 0x1234); // C1 fits, the 2-byte payload does not
  EXPECT_EQ(w.Out(), "C0 01 C1 34 12");
  // C0 01 C1 fills three of the four bytes. The two-byte payload does not fit in the last one, so
  // the three go out first and the payload follows whole in the flush made by Out().
  EXPECT_EQ(w.sink.Deliveries(), (std::vector<int32_t>{3, 2}));
}

// 2500 reals take 10000 bytes plus 4 for the tags and count, more than the 8192-byte buffer, so at
// least two deliveries are needed. The count 2500 is 0x09C4, hence C4 09.
TEST(XLStreamBuffering, LongArrayReachesSinkInPiecesWithoutLoss) {
  Writer w;
  std::vector<GReal> values(2500);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i);
  XLWriteReal32Array(w.s(), values.data(), values.size());
  XLFlushStream(w.s());
  const auto& bytes = w.sink.Bytes();
  // This must be an ASSERT, because the code below indexes into bytes and would read past the end
  // if output were missing.
  ASSERT_EQ(bytes.size(), 4u + 2500u * 4u);
  EXPECT_EQ(ToHex({bytes.begin(), bytes.begin() + 4}), "CD C1 C4 09");
  EXPECT_GT(w.sink.Deliveries().size(), 1u);
  for (int32_t n : w.sink.Deliveries()) EXPECT_LE(n, 8192);
  for (size_t i = 0; i < values.size(); ++i) {
    float f;
    // Copying the bytes avoids an unaligned float read. It takes the stream's least significant
    // byte first order as the host's own, so the comparison holds on little-endian machines. Whole
    // numbers up to 2499 are exact in a float, so equality is a fair test.
    std::memcpy(&f, &bytes[4 + 4 * i], 4);
    ASSERT_EQ(f, static_cast<float>(i)) << i;
  }
  // After a flush nothing is pending, so the running total has to match what the sink received.
  EXPECT_EQ(XLStreamTotal(w.s()), static_cast<int64_t>(bytes.size()));
}

TEST(XLStreamBuffering, FlushCallsSinkEvenWhenEmptyAndEmptiesBuffer) {
  Writer w;
  EXPECT_EQ(XLFlushStream(w.s()), 0);
  XLWriteRawByte(w.s(), 7);
  EXPECT_EQ(XLStreamPending(w.s()), 1);
  XLFlushStream(w.s());
  EXPECT_EQ(XLStreamPending(w.s()), 0);
  // The leading 0 is the flush of the empty stream: the sink is called with length 0 rather than
  // skipped.
  EXPECT_EQ(w.sink.Deliveries(), (std::vector<int32_t>{0, 1}));
}

TEST(XLStreamLifecycle, CreateRefusesZeroSizeAndMissingSink) {
  XLMemorySink sink;
  // Starting from 1, a value none of the checks expect, shows that XLCreateStream really stores a
  // code, including kXLNoError on success.
  int16_t error = 1;
  EXPECT_EQ(XLCreateStream(0, &sink, 0, &error), nullptr);
  EXPECT_EQ(error, kXLZeroBufferSize);
  EXPECT_EQ(XLCreateStream(-5, &sink, 0, &error), nullptr);
  EXPECT_EQ(XLCreateStream(16, nullptr, 0, &error), nullptr);
  EXPECT_EQ(error, kXLNoSink);

  // A raw pointer is used because the test needs the return value of XLDestroyStream, which a
  // smart pointer would discard.
  XLStream* s = XLCreateStream(16, &sink, 0x55, &error);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(error, kXLNoError);
  XLWriteUInt32(s, 1);
  XLWriteUInt32(s, 2);
  XLWriteUInt32(s, 3);
  XLWriteUInt32(s, 4);  // 20 bytes: one full buffer delivered, 4 left buffered
  // The returned total counts bytes written to the stream, not bytes delivered. Three values and
  // the fourth's tag make 16 and go out when its payload arrives; those last 4 bytes are lost
  // unless the caller flushes first.
  EXPECT_EQ(XLDestroyStream(s), 20);
  EXPECT_EQ(sink.Bytes().size(), 16u);  // destroying does not flush
}

// A return of 0 from XLFlushStream does not prove delivery: with no sink attached the byte simply
// stays pending.
TEST(XLStreamLifecycle, FlushWithoutSinkKeepsBuffer) {
  Writer w;
  XLWriteRawByte(w.s(), 1);
  w.s()->sink = nullptr;
  EXPECT_EQ(XLFlushStream(w.s()), 0);
  EXPECT_EQ(XLStreamPending(w.s()), 1);
  w.s()->sink = &w.sink;
}

// Checking codes and writing bytes are separate here: a silent stream drops valid values and
// operators without counting them, yet still delivers what was buffered before the error.
TEST(XLStreamErrors, UndefinedOperatorSilencesStream) {
  Writer w;
  XLWriteUByte(w.s(), 1);
  XLWriteAttribute(w.s(), 0x28);
  XLWriteOperator(w.s(), 0x45);
  EXPECT_EQ(XLStreamError(w.s()), kXLOperatorUndefined);
  EXPECT_EQ(XLStreamErrorCount(w.s()), 1);
  XLWriteUByte(w.s(), 2);
  XLWriteOperator(w.s(), 0x41);
  // The values before the rejected operator stay; nothing after it is written.
  EXPECT_EQ(w.Out(), "C0 01 F8 28");
  // An undefined code is still counted on a silent stream.
  XLWriteOperator(w.s(), 256);
  XLWriteAttribute(w.s(), 0x2E);
  // The three are operator 0x45, operator 256 and attribute 0x2E; the valid writes in between add
  // nothing. The reported error is the latest one, so it has moved from the operator code to the
  // attribute code.
  EXPECT_EQ(XLStreamErrorCount(w.s()), 3);
  EXPECT_EQ(XLStreamError(w.s()), kXLAttributeUndefined);
}

TEST(XLStreamErrors, UndefinedAttributeSetsMinusThree) {
  Writer w;
  XLWriteAttribute(w.s(), 0x2E);
  EXPECT_EQ(XLStreamError(w.s()), kXLAttributeUndefined);
  // An id too wide for the single byte after F8 is refused too, and counted although the stream is
  // already silent.
  XLWriteAttribute(w.s(), 0x100);
  EXPECT_EQ(XLStreamErrorCount(w.s()), 2);
  EXPECT_EQ(w.Out(), "");
}

// The count field is a UInt16, so 65536 would wrap to 0. The length has to be checked before the
// tag goes out, or a partial array would be left behind the earlier C0 03.
TEST(XLStreamErrors, ArrayLongerThanItsCountWritesNothing) {
  Writer w;
  std::vector<uint8_t> big(65536);
  XLWriteUByte(w.s(), 3);
  XLWriteUByteArray(w.s(), big.data(), big.size());
  EXPECT_EQ(XLStreamError(w.s()), kXLCountTooLarge);
  EXPECT_EQ(w.Out(), "C0 03");
  // 65535 elements is the largest array and is fine.
  Writer ok;
  XLWriteUByteArray(ok.s(), big.data(), 65535);
  EXPECT_EQ(XLStreamError(ok.s()), 0);
  XLFlushStream(ok.s());
  EXPECT_EQ(ok.sink.Bytes().size(), 4u + 65535u);
  EXPECT_EQ(ToHex({ok.sink.Bytes().begin(), ok.sink.Bytes().begin() + 4}), "C8 C1 FF FF");
}

// A sink that fails from its n-th delivery on with a port code.
class FailingSink : public XLSink {
 public:
  // Deliveries are numbered from 1, so failFrom 1 refuses the very first call.
  explicit FailingSink(int failFrom) : failFrom_(failFrom) {}
  // Refused calls are counted in calls, but their bytes are not added to delivered. The 601 only
  // needs to be nonzero and recognisable when XLFlushStream hands it back.
  int16_t Flush(XLStream&, uint32_t, const uint8_t*, int32_t length) override {
    ++calls;
    if (calls >= failFrom_) return 601;
    delivered += length;
    return 0;
  }
  int calls = 0;
  int32_t delivered = 0;

 private:
  int failFrom_;
};

// Tag and payload are placed separately. The first value and the second's tag make 6 bytes, and
// the payload forces them out; that payload and the third's tag make 5, and the next payload
// forces the failing call. The fourth value is then ignored.
TEST(XLStreamErrors, SinkFailureIsLatchedAndNeverReportedAsSuccess) {
  FailingSink sink(2);
  XLStreamPtr s(XLCreateStream(8, &sink, 0));
  // 5 bytes a value: the buffer goes out after 6 bytes, then fails after 5 more.
  for (int i = 0; i < 4; ++i) XLWriteUInt32(s.get(), 1);
  EXPECT_EQ(sink.calls, 2);
  EXPECT_EQ(sink.delivered, 6);
  EXPECT_EQ(XLStreamError(s.get()), kXLFlushFailed);
  const int64_t total = XLStreamTotal(s.get());
  XLWriteUInt32(s.get(), 2);
  EXPECT_EQ(XLStreamTotal(s.get()), total);  // later writes do nothing
  // Two codes describe one failure: XLFlushStream keeps answering with the sink's own 601, while
  // XLStreamError gives the library's kXLFlushFailed.
  EXPECT_EQ(XLFlushStream(s.get()), 601);
  EXPECT_EQ(XLFlushStream(s.get()), 601);
  EXPECT_EQ(sink.calls, 2);  // the failed sink is not called again
  EXPECT_STREQ(XLErrorText(XLStreamError(s.get())), "XL Library: Attempt to Flush Output Buffer Failed");
}

// Here the failure comes from the caller's own flush instead of a full buffer; it must both be
// returned and latch the stream error.
TEST(XLStreamErrors, FailingExplicitFlushIsAnswered) {
  FailingSink sink(1);
  XLStreamPtr s(XLCreateStream(64, &sink, 0));
  XLWriteUByte(s.get(), 1);
  EXPECT_EQ(XLFlushStream(s.get()), 601);
  EXPECT_EQ(XLStreamError(s.get()), kXLFlushFailed);
}

// A generator keeps its stream across jobs: a restarted stream drops what was
// pending, forgets a failed sink and a refused operator, and writes whole.
TEST(XLStreamLifecycle, RestartStartsOverWithTheSameBuffer) {
  FailingSink failing(1);
  XLStreamPtr s(XLCreateStream(64, &failing, 7));
  XLWriteUByte(s.get(), 1);
  EXPECT_EQ(XLFlushStream(s.get()), 601);
  XLWriteOperator(s.get(), 0x45);
  XLWriteUByte(s.get(), 2);
  // Remembered to show that the restart reuses the allocation instead of making a new one.
  const uint8_t* buffer = s->buffer.get();
  XLRestartStream(s.get());
  EXPECT_EQ(XLStreamError(s.get()), kXLNoError);
  EXPECT_EQ(XLStreamErrorCount(s.get()), 0);
  EXPECT_EQ(XLStreamTotal(s.get()), 0);
  EXPECT_EQ(XLStreamPending(s.get()), 0);
  EXPECT_EQ(s->buffer.get(), buffer);
  EXPECT_EQ(s->userValue, 7u);
  XLMemorySink sink;
  // The old sink refuses every call, so it has to be replaced before the restarted stream can
  // deliver.
  s->sink = &sink;
  XLWriteUByte(s.get(), 3);
  EXPECT_EQ(XLFlushStream(s.get()), 0);
  // Neither the value 1 from the failed flush nor the value 2 written on the silent stream may
  // reappear, and the total counts only these two bytes.
  EXPECT_EQ(ToHex(sink.Bytes()), "C0 03");
  EXPECT_EQ(XLStreamTotal(s.get()), 2);
}

// The codes -3, -8 and 42 share one text, so a message alone cannot tell them apart; callers that
// need to distinguish must compare the code.
TEST(XLStreamErrors, Texts) {
  const std::pair<int16_t, const char*> rows[] = {
      {0, "XL Library: No Errors Detected"},
      {-1, "XL Library: Initialization Failed"},
      {-2, "XL Library: Operator Number Undefined"},
      {-3, "XL Library: Number of Error Reported is Undefined"},
      {-4, "XL Library: Out of Memory"},
      {-5, "XL Library: A Stream Buffer Size of Zero Was Requested"},
      {-6, "XL Library: Stream Output Buffer Overflowed"},
      {-7, "XL Library: Attempt to Flush Output Buffer Failed"},
      {-8, "XL Library: Number of Error Reported is Undefined"},
      {42, "XL Library: Number of Error Reported is Undefined"},
  };
  for (const auto& [code, text] : rows) EXPECT_STREQ(XLErrorText(code), text) << code;
}

// The table holds operators in its first 256 entries and attributes in the next 256. A defined
// entry stores its own code and an undefined one stores 0. Attribute entries hold the id without
// the 256 offset, so index 256 + 0x89 contains 0x89.
TEST(XLStreamValidity, AdmitsTheDefinedOperatorsAndAttributes) {
  int ops = 0, attrs = 0;
  for (int i = 0; i < 256; ++i) {
    if (PCLXLValidityTable[i]) {
      ++ops;
      EXPECT_EQ(PCLXLValidityTable[i], i);
    }
    if (PCLXLValidityTable[256 + i]) {
      ++attrs;
      EXPECT_EQ(PCLXLValidityTable[256 + i], i);
    }
  }
  // These totals must be updated along with the table when a code is added or removed.
  EXPECT_EQ(ops, 93);
  EXPECT_EQ(attrs, 134);
  // The counts alone would miss one code swapped for another, so chosen gaps are checked by value.
  // They include 0x45 and, among the attributes below, 0x2E, which the error tests rely on being
  // undefined.
  for (int hole : {0x00, 0x40, 0x45, 0x4D, 0x4E, 0x57, 0x59, 0x5A, 0x83, 0x87, 0x90, 0x9A, 0x9C,
                   0xA4, 0xA7, 0xAB, 0xAF, 0xB7, 0xBA, 0xBE, 0xC0})
    EXPECT_EQ(PCLXLValidityTable[hole], 0) << std::hex << hole;
  for (int hole : {0x00, 0x2E, 0x37, 0x40, 0x55, 0x60, 0x6A, 0x74, 0x77, 0x79, 0x80, 0x83, 0x87,
                   0x8E, 0x90, 0xAE, 0xB2})
    EXPECT_EQ(PCLXLValidityTable[256 + hole], 0) << std::hex << hole;
}

}  // namespace

}  // namespace xlstream_test
