/*
 * Checks the generator base class GPDL and what it leans on: the byte budget of GPrinterMemory,
 * the port taken at document start, buffered output, font lookup, copying and storing. The
 * GeneratorStart tests share a fixture: a test registers a port provider, makes a start command
 * with NewStart and calls the base DocumentStart, after which the port, the memory limit and the
 * output error are read back from the generator. Bytes and events are checked in the provider's
 * record, which outlasts the ports.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/configuration.h"
#include "core/devicefont.h"
#include "pipeline/memoryport.h"
#include "pipeline/pdl.h"
#include "settings/state.h"
#include "settings/devicefonts.h"
#include "settings/rangeattribute.h"
#include "settings/valueattribute.h"
#include "tests/pipeline/printer/printerfakes.h"
#include "tests/settings/goldenbytes.h"

namespace {

using printerfakes::FakeGenerator;
using printerfakes::RefusingProvider;

TEST(PrinterMemory, ReservationsReportSuccessApartFromTheFreeBytes) {
  struct Case {
    const char* name;
    uint32_t limit;
    uint32_t usedBefore;
    uint32_t request;
    bool reserved;
    uint32_t freeAfter;
    uint32_t usedAfter;
  };
  // A refused request still changes the budget: with 40 of 100 used, asking for 61 exceeds the 60
  // free bytes, so nothing is granted, yet used jumps to 100 and free drops to 0. This is why
  // success has its own flag: free is also 0 after a request that fits exactly. The last row would
  // pass as -1 if the comparison were signed.
  const Case cases[] = {
      {"fits", 100, 40, 30, true, 30, 70},
      {"exactly the free bytes", 100, 40, 60, true, 0, 100},
      {"one byte too many marks the budget full", 100, 40, 61, false, 0, 100},
      {"nothing on a full budget", 100, 100, 0, true, 0, 100},
      {"anything more on a full budget", 100, 100, 1, false, 0, 100},
      {"unsigned comparison", 100, 0, 0xFFFFFFFFu, false, 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh budget, because a refusal in one case would leave the next one full.
    GPrinterMemory memory(c.limit);
    if (c.usedBefore != 0) {
      ASSERT_TRUE(memory.Reserve(c.usedBefore).reserved);
    }
    GPrinterMemory::Reservation r = memory.Reserve(c.request);
    EXPECT_EQ(r.reserved, c.reserved);
    EXPECT_EQ(r.freeBytes, c.freeAfter);
    EXPECT_EQ(memory.GetUsed(), c.usedAfter);
  }
}

TEST(PrinterMemory, ReleaseLimitAndReserveValue) {
  GPrinterMemory memory;
  EXPECT_EQ(memory.GetLimit(), 0x100000u);
  EXPECT_EQ(memory.GetReserve(), 1);
  ASSERT_TRUE(memory.Reserve(1000).reserved);
  // Release answers the bytes free afterwards, not the bytes released: 1000 - 400 leaves 600 in
  // use.
  EXPECT_EQ(memory.Release(400), 0x100000u - 600);
  // More than is used leaves nothing used.
  EXPECT_EQ(memory.Release(5000), 0x100000u);
  EXPECT_EQ(memory.GetUsed(), 0u);
  // Ten bytes are taken before SetLimit, and again before ResetUsed, so that the drop to 0 used is
  // visible.
  ASSERT_TRUE(memory.Reserve(10).reserved);
  EXPECT_EQ(memory.SetLimit(500), 500u);
  EXPECT_EQ(memory.GetUsed(), 0u);
  ASSERT_TRUE(memory.Reserve(10).reserved);
  EXPECT_EQ(memory.ResetUsed(), 500u);
  EXPECT_EQ(memory.GetFree(), 500u);
  GPrinterMemory copy = memory;
  EXPECT_TRUE(copy == memory);
  // Limit and used bytes are still the same in both objects, so the difference can come only from
  // the reserve value.
  copy.SetReserve(3);
  EXPECT_FALSE(copy == memory);
}

TEST(Generator, LevelValueMapsMixCodesCyclically) {
  FakeGenerator generator;
  // The codes repeat every 16: 17 gives the level of 1, and 0 gives the level of 16. A mix of 0 is
  // therefore the full level 255, not an empty one.
  const std::pair<uint16_t, uint16_t> cases[] = {{1, 0},   {2, 5},   {4, 15},  {5, 80},   {9, 160},
                                                 {13, 240}, {15, 252}, {16, 255}, {17, 0}, {0, 255}};
  for (auto [mix, level] : cases) EXPECT_EQ(generator.LevelValue(mix), level) << mix;
}

// Document starts of the generator on its own, with ports from the registry.
class GeneratorStart : public ::testing::Test {
 protected:
  // The fixture's start_ holds the command, so the reference is good until the next NewStart
  // replaces it.
  GDocumentStart& NewStart() {
    start_.Assign(new GDocumentStart(u"Report", u"LPT1:", nullptr, 0));
    return *start_.As<GDocumentStart>();
  }
  // The attribute is wrapped in a group with the configuration id, and both are handed over; the
  // caller deletes neither.
  void Configure(GAttribute* attribute) {
    auto* group = new GConfiguration(GPeripheral::kConfigurationGroupId);
    group->Insert(attribute);
    generator_.SetConfiguration(group);
  }

  GMemoryPortProvider memory_;
  FakeGenerator generator_;
  GCountedPtr start_;
};

TEST_F(GeneratorStart, OpensAPortOfItsOwnWhenTheCommandBringsNone) {
  GProviderRegistration registration(memory_, kMemoryPortProviderName);
  GDocumentStart& start = NewStart();
  // The qualified call switches off virtual dispatch, so the base handling runs by itself even if
  // FakeGenerator overrides DocumentStart.
  EXPECT_EQ(generator_.GPDL::DocumentStart(start), 0);
  EXPECT_TRUE(generator_.GetDocumentFlag());
  EXPECT_TRUE(generator_.OwnsPort());
  EXPECT_EQ(start.GetPort(), generator_.GetPort());
  EXPECT_EQ(memory_.Record().events, std::vector<std::string>{"Open Report"});
  // The document state is the generator's own business.
  EXPECT_EQ(generator_.GetDocumentState(), GPeripheral::kIdle);
}

TEST_F(GeneratorStart, UsesTheCommandsPortWithoutOpeningIt) {
  auto record = std::make_shared<GMemoryPortRecord>();
  GMemoryOutputPort port(record, "given");
  GDocumentStart& start = NewStart();
  start.SetPort(&port);
  EXPECT_EQ(generator_.GPDL::DocumentStart(start), 0);
  EXPECT_EQ(generator_.GetPort(), &port);
  EXPECT_FALSE(generator_.OwnsPort());
  EXPECT_TRUE(record->events.empty());
  // The port is a local and is destroyed before the fixture's generator, so the generator must let
  // go of it here.
  generator_.SetPort(nullptr, false);
}

TEST_F(GeneratorStart, AnUnusablePortAnswers601) {
  RefusingProvider refusing(true);
  GProviderRegistration registration(refusing, "Refusing");
  GDocumentStart& start = NewStart();
  EXPECT_EQ(generator_.GPDL::DocumentStart(start), kNoUsablePort);
  // The start command is left without a port, although the generator itself holds on to the
  // unusable one.
  EXPECT_EQ(start.GetPort(), nullptr);
  // Kept, and deleted when replaced.
  EXPECT_NE(generator_.GetPort(), nullptr);
  EXPECT_TRUE(generator_.OwnsPort());
}

TEST_F(GeneratorStart, TheWorkSpaceSettingSetsTheMemoryLimit) {
  GProviderRegistration registration(memory_, kMemoryPortProviderName);
  // The 1000 bytes are reserved so that the reset of the used count at document start can be seen
  // even when the limit stays the same.
  ASSERT_TRUE(generator_.ReservePrinterMemory(1000).reserved);
  // No setting: the limit stays and nothing is used.
  EXPECT_EQ(generator_.GPDL::DocumentStart(NewStart()), 0);
  EXPECT_EQ(generator_.Memory().GetLimit(), 0x100000u);
  EXPECT_EQ(generator_.Memory().GetUsed(), 0u);

  Configure(new GValueAttribute(100, GPDL::kWorkSpaceAttributeId));
  ASSERT_TRUE(generator_.ReservePrinterMemory(1000).reserved);
  EXPECT_EQ(generator_.GPDL::DocumentStart(NewStart()), 0);
  // Each unit of the setting is worth 10485 bytes. 100 units make 1048500, which is 76 below the
  // default of 1048576, so the test can tell the new limit from the untouched one.
  EXPECT_EQ(generator_.Memory().GetLimit(), 100u * 10485u);
  EXPECT_EQ(generator_.Memory().GetUsed(), 0u);
  // Releasing 0 bytes changes nothing and serves as a query for the free bytes, here the whole new
  // limit.
  EXPECT_EQ(generator_.ReleasePrinterMemory(0), 1048500u);
}

TEST_F(GeneratorStart, WritesGoThroughTheBufferAndTheFirstFailureSticks) {
  GProviderRegistration registration(memory_, kMemoryPortProviderName);
  memory_.Record().capacity = 10000;
  ASSERT_EQ(generator_.GPDL::DocumentStart(NewStart()), 0);
  std::vector<char> bytes(9000, 'x');
  // 9000 bytes fill one buffer of 8192, which goes to the port, and leave 808 waiting.
  EXPECT_EQ(generator_.WriteOutput(bytes.data(), 9000), 0);
  EXPECT_EQ(generator_.PendingOutput(), 9000u - 8192u);
  // The second full buffer does not fit.
  EXPECT_EQ(generator_.WriteOutput(bytes.data(), 8000), kNoUsablePort);
  EXPECT_EQ(generator_.FlushOutput(), kNoUsablePort);
  // One byte would still fit the port, which holds 8192 of 10000. The refusal comes from the
  // remembered error, not from the capacity: 808 + 8000 filled a second buffer, and 16384 was too
  // much.
  EXPECT_EQ(generator_.DeliverOutput("z", 1), kNoUsablePort);
  EXPECT_EQ(generator_.OutputError(), kNoUsablePort);
  EXPECT_EQ(memory_.Record().bytes.size(), 8192u);
  // The next document starts clean.
  memory_.Record().capacity = UINT64_MAX;
  ASSERT_EQ(generator_.GPDL::DocumentStart(NewStart()), 0);
  EXPECT_EQ(generator_.OutputError(), 0);
  EXPECT_EQ(generator_.WriteOutput("ok"), 0);
  EXPECT_EQ(generator_.FlushOutput(), 0);
}

TEST(GeneratorFonts, FindsTheConfigurationsFontListsOrKeepsAnEmptyOne) {
  FakeGenerator bare;
  ASSERT_NE(bare.DeviceFonts(), nullptr);
  EXPECT_EQ(bare.DeviceFonts()->ListCount(), 0u);
  // This callback accepts whatever font it is given, so an answer of 0 shows that it was not
  // called at all for the empty list.
  auto never = [](const GDeviceFontDescription&, void*) { return 1; };
  const GDeviceFontDescription* found = nullptr;
  EXPECT_EQ(bare.FindDeviceFont(never, nullptr, &found), 0);

  FakeGenerator generator;
  auto* lists = new GDeviceFontListComposite;
  auto* list = new GDeviceFontList(1);
  GDeviceFontDescription courier("Courier", "Courier", 0, {}, 400, 0, 0, 0, 1, 0, 1, 1);
  GDeviceFontDescription arial("Arial", "Arial", 0, {}, 400, 0, 0, 0, 1, 0, 2, 1);
  list->Add(courier);
  list->Add(arial);
  lists->InsertList(list);
  auto* group = new GConfiguration(GPeripheral::kConfigurationGroupId);
  group->Insert(lists);
  generator.SetConfiguration(group);
  // The pointers are compared, so the generator must hand out the very list object of its
  // configuration and not a copy.
  EXPECT_EQ(generator.GetDeviceFontList(), lists);
  // The search passes the query through as an untyped pointer, so the caller must supply a
  // std::string. A nonzero answer ends the search and becomes its result.
  auto byName = [](const GDeviceFontDescription& d, void* query) {
    return d.GetFaceName() == *static_cast<std::string*>(query) ? 1 : 0;
  };
  std::string wanted = "Arial";
  ASSERT_EQ(generator.FindDeviceFont(byName, &wanted, &found), 1);
  EXPECT_EQ(found->GetFaceName(), "Arial");
  wanted = "Times";
  EXPECT_EQ(generator.FindDeviceFont(byName, &wanted, &found), 0);
}

// Counts its own destruction in the caller's integer, which must therefore outlive every Tracked
// object pointing to it.
struct Tracked {
  explicit Tracked(int* deletions) : deletions(deletions) {}
  ~Tracked() { ++*deletions; }
  int* deletions;
};

TEST(GeneratorCopy, CopiesTheStateFlagsAndStartsTheRestEmpty) {
  int deletions = 0;
  FakeGenerator generator;
  // The values set here differ from what a new generator has, so each check on the copy can tell a
  // copied value from a fresh one.
  generator.SetDocumentFlag(true);
  generator.SetScanLineFlag(true);
  generator.SetPathDepth(2);
  generator.SetPageMarked();
  generator.SetFontMark(1);
  generator.SetFontNameCounter(7);
  generator.SetUseStampCounter(9);
  generator.SetPortPolling(false);
  generator.SetResidentFontList(new Tracked(&deletions));
  generator.SetGlyphIdAllocator(new Tracked(&deletions));
  ASSERT_TRUE(generator.ReservePrinterMemory(100).reserved);

  FakeGenerator copy(generator);
  EXPECT_TRUE(copy.GetDocumentFlag());
  EXPECT_TRUE(copy.GetScanLineFlag());
  EXPECT_EQ(copy.GetPathDepth(), 2);
  EXPECT_TRUE(copy.InPath());
  EXPECT_TRUE(copy.IsPageMarked());
  EXPECT_EQ(copy.GetFontMark(), 0);
  EXPECT_EQ(copy.GetFontNameCounter(), 0);
  EXPECT_EQ(copy.GetUseStampCounter(), 0);
  // The helpers are not taken over: a generator deletes its own, so two generators sharing them
  // would delete them twice.
  EXPECT_EQ(copy.GetResidentFontList<Tracked>(), nullptr);
  EXPECT_EQ(copy.GetGlyphIdAllocator<Tracked>(), nullptr);
  EXPECT_TRUE(copy.Memory() == GPrinterMemory());
  EXPECT_FALSE(copy.IsPortPolling());
  // Equality ignores the counters, the helpers and the used memory, all of which differ at this
  // point. It does look at the page mark, as the next check shows.
  EXPECT_TRUE(copy.isEqual(&generator));
  copy.SetPageMarked(false);
  EXPECT_FALSE(copy.isEqual(&generator));
  for (RWClassID kind : {765, 770, 760, 753, 751}) EXPECT_TRUE(copy.IsKindOf(kind)) << kind;
  EXPECT_EQ(deletions, 0);
}

TEST(GeneratorCopy, TheGeneratorDeletesItsFontHelpers) {
  int deletions = 0;
  {
    FakeGenerator generator;
    generator.SetResidentFontList(new Tracked(&deletions));
    generator.SetGlyphIdAllocator(new Tracked(&deletions));
    // Setting a second font list deletes the first at once, which gives 1. The remaining list and
    // the allocator go with the generator, which gives 3.
    generator.SetResidentFontList(new Tracked(&deletions));
    EXPECT_EQ(deletions, 1);
  }
  EXPECT_EQ(deletions, 3);
}

TEST(GeneratorStore, StoresItsFlagsAfterTheCompositePart) {
  GCountedPtr held(new FakeGenerator);
  auto* generator = held.As<FakeGenerator>();
  generator->SetDocumentFlag(true);
  // A negative depth shows that the 16-bit value keeps its sign on the way out and back.
  generator->SetPathDepth(-3);
  generator->SetPageMarked();
  std::vector<uint8_t> bytes = golden::Save(generator);
  // Version 1, document flag, scan-line flag, path depth (16-bit), page-marked
  // flag, then the object's end.
  std::vector<uint8_t> tail = golden::Bytes().i32(1).i32(1).i32(0).i16(-3).i32(1).close();
  // The comparison below counts back from the end of the bytes and would start before their
  // beginning if the stream were shorter than the tail.
  ASSERT_GE(bytes.size(), tail.size());
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), bytes.end() - static_cast<std::ptrdiff_t>(tail.size())));

  GCountedPtr restored(golden::Load<FakeGenerator>(bytes));
  ASSERT_FALSE(restored.IsNull());
  auto* r = restored.As<FakeGenerator>();
  EXPECT_TRUE(r->GetDocumentFlag());
  EXPECT_EQ(r->GetPathDepth(), -3);
  EXPECT_TRUE(r->IsPageMarked());
  EXPECT_TRUE(r->isEqual(generator));

  // Another version fails the stream.
  bytes[bytes.size() - 19] = 2;
  // The changed byte is the first of the version word: 4 + 4 + 4 + 2 + 4 bytes of fields and 1
  // byte for the object's end make 19.
  EXPECT_EQ(golden::Load<FakeGenerator>(bytes), nullptr);
}

}  // namespace
