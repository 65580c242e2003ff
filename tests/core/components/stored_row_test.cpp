#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/storedrow.h"
#include "tests/platform/streams/stream_helpers.h"

namespace {

// A row of every value type a row takes, and the component's head.
void Row(RWvostream& s) {
  PutStoredRow(s, int32_t{-2}, uint32_t{0xA1B2C3D4}, int16_t{-300}, uint16_t{0xBEEF}, char{'x'},
               static_cast<unsigned char>(0xF0), 2.5f);
}
void ByOperators(RWvostream& s) {
  s << int32_t{-2} << uint32_t{0xA1B2C3D4} << int16_t{-300} << uint16_t{0xBEEF} << char{'x'}
    << static_cast<unsigned char>(0xF0) << 2.5f;
}

// Into a sink cut at every length up to `whole`, the row and the operators
// fail alike and leave the same bytes.
template <typename Stream>
void ExpectCutsAlike(size_t whole, void (*row)(RWvostream&), void (*byOperators)(RWvostream&)) {
  for (size_t cut = 0; cut <= whole; ++cut) {
    std::vector<uint8_t> rowBytes(cut + 1, 0xEE);
    std::vector<uint8_t> operatorBytes(cut + 1, 0xEE);
    RWBufferSink rowSink(rowBytes.data(), cut);
    RWBufferSink operatorSink(operatorBytes.data(), cut);
    Stream rowStream(rowSink);
    Stream operatorStream(operatorSink);
    row(rowStream);
    byOperators(operatorStream);
    EXPECT_EQ(rowStream.fail(), cut < whole) << cut;
    EXPECT_EQ(operatorStream.fail(), rowStream.fail()) << cut;
    EXPECT_EQ(rowSink.Position(), operatorSink.Position()) << cut;
    EXPECT_EQ(rowBytes, operatorBytes) << cut;
  }
}

MPersistentComponent* Component() {
  auto* component = new MPersistentComponent(-9);
  component->SetSerialNumber(0x1234);
  return component;
}

// In every stream kind a row writes what the operators write value by value.
TEST(StoredRows, WriteWhatTheOperatorsWriteInEveryKind) {
  GCountedPtr component(Component());
  for (int kind : {streamtest::kPortable, streamtest::kBinary, streamtest::kEndian, streamtest::kFileStore}) {
    SCOPED_TRACE(streamtest::KindName(kind));
    EXPECT_EQ(streamtest::WriteBytes(kind, Row), streamtest::WriteBytes(kind, ByOperators));
    const auto head = streamtest::WriteBytes(kind, [&](RWvostream& s) { PutComponentRow(s, *component, int16_t{7}); });
    const auto saved = streamtest::WriteBytes(kind, [&](RWvostream& s) {
      component->saveGuts(s);
      s << int16_t{7};
    });
    ASSERT_FALSE(head.empty());
    EXPECT_EQ(head, saved);
  }
}

// Into a sink with room for only part of the row, or after a failure, the
// row stops where the operators stop.
TEST(StoredRows, AShortSinkStopsAtTheSameValue) {
  const std::vector<uint8_t> whole = streamtest::WriteBytes(streamtest::kFileStore, Row);
  ASSERT_EQ(whole.size(), 4u + 4 + 2 + 2 + 1 + 1 + 4);
  ExpectCutsAlike<RWFileStoreOStream>(whole.size(), Row, ByOperators);
  RWVectorSink sink;
  RWFileStoreOStream failed(sink);
  failed.setFail();
  Row(failed);
  EXPECT_EQ(sink.Position(), 0u);
}

// Integers only: the text kind spells the whole row in one write, each
// value as its own decimal line.
void IntegerRow(RWvostream& s) {
  PutStoredRow(s, int32_t{-2}, uint32_t{0xA1B2C3D4}, int16_t{-300}, uint16_t{0xBEEF}, int32_t{INT32_MIN});
}
void IntegersByOperators(RWvostream& s) {
  s << int32_t{-2} << uint32_t{0xA1B2C3D4} << int16_t{-300} << uint16_t{0xBEEF} << int32_t{INT32_MIN};
}

TEST(StoredRows, IntegerRowsInTheTextKindAreDecimalLines) {
  const std::string text = "-2\n2712847316\n-300\n48879\n-2147483648\n";
  const std::vector<uint8_t> golden(text.begin(), text.end());
  EXPECT_EQ(streamtest::WriteBytes(streamtest::kPortable, IntegerRow), golden);
  for (int kind : {streamtest::kPortable, streamtest::kBinary, streamtest::kEndian, streamtest::kFileStore}) {
    SCOPED_TRACE(streamtest::KindName(kind));
    EXPECT_EQ(streamtest::WriteBytes(kind, IntegerRow), streamtest::WriteBytes(kind, IntegersByOperators));
  }
}

TEST(StoredRows, AShortSinkStopsTheTextRowAtTheSameLine) {
  const std::vector<uint8_t> whole = streamtest::WriteBytes(streamtest::kPortable, IntegerRow);
  ASSERT_EQ(whole.size(), 37u);
  ExpectCutsAlike<RWpostream>(whole.size(), IntegerRow, IntegersByOperators);
}

}  // namespace
