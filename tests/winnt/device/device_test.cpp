// The kernel device's tables and small parts, in the library's own flavour:
// the call-order check, the error and character-set mappings, job names, the
// error device, the spool port and the pass-through buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/engprinter.h"
#include "platform/os/spooldoc.h"
#include "platform/os/spooler.h"
#include "tests/fixtures/statestore.h"
#include "winnt/ddientry.h"
#include "winnt/errordevicent.h"
#include "winnt/graphicsdevicent.h"
#include "winnt/jobname.h"
#include "winnt/spoolnt.h"

namespace {

// Runs the device's rule tables and small helpers against literal expected values. TestDevice lets
// Put place a device in a chosen state without the driver calls that lead there, and its
// SendPassThrough override records bytes instead of passing them on. The call-order rows and the
// error device are judged by return values and by that state; the pass-through buffer is bound to
// such a device and its output is read from the sent list. The engine's last error is shared
// between tests, so they set it to a known value before a call that should change it.
class TestDevice : public GGraphicsDeviceNT {
 public:
  TestDevice() : GGraphicsDeviceNT(0, u"Printer", u"Model", u"LPT1:", nullptr) {}
  // Sets all five values together, so nothing is left over from the row or step before.
  void Put(int32_t state, int32_t stage, bool open, bool pending, bool job) {
    SetState(state);
    SetStage(stage);
    SetPageOpen(open);
    SetPagePending(pending);
    SetJobOpen(job);
  }
  // The bytes are copied, so a record stays valid when the sender reuses its storage.
  struct Sent {
    std::vector<uint8_t> data;
    RWClassID target;
    int32_t group;
  };
  std::vector<Sent> sent;
  // The length is 16 bits wide, so one call carries at most 65535 bytes; the splitting checked in
  // the PassThrough test follows from that. Answering 0 lets the sender go on.
  uint16_t SendPassThrough(const uint8_t* data, uint16_t length, RWClassID target, int32_t group, int32_t,
                           int32_t) override {
    sent.push_back({std::vector<uint8_t>(data, data + length), target, group});
    return 0;
  }
};

// One row: the device's situation, the kind of call made in it and the code the check must answer.
// In the table 0 lets the call pass, 401 means out of order and 403 refuses a call after a
// failure.
struct OrderCase {
  int32_t state, stage;
  bool open, pending, job;
  int32_t kind;
  uint16_t expected;
};

TEST(CallOrder, TableOfTheCheck) {
  const OrderCase cases[] = {
      {0, 0, false, false, false, kCallEnablePDEV, 0},
      {2, 0, false, false, false, kCallCompletePDEV, 0},
      {2, 1, false, false, false, kCallCompletePDEV, 401},  // completed twice
      {2, 1, false, false, false, kCallDisablePDEV, 0},
      {2, 2, false, false, false, kCallDisablePDEV, 401},
      {2, 1, false, false, false, kCallResetNew, 0},
      {2, 2, false, false, false, kCallResetNew, 401},
      {2, 2, false, false, false, kCallResetOld, 0},  // between documents, the surface still enabled
      {4, 2, false, true, false, kCallResetOld, 0},   // between pages
      {4, 2, true, false, false, kCallResetOld, 401}, // inside a page
      {2, 1, false, false, false, kCallEnableSurface, 0},
      {4, 1, false, true, false, kCallEnableSurface, 0},
      {1, 2, false, false, false, kCallDisableSurface, 0},
      {2, 2, false, false, false, kCallStartDoc, 0},
      {4, 2, false, true, true, kCallStartDoc, 401},  // StartDoc after StartDoc: a page is due
      {4, 2, false, true, true, kCallEndDoc, 0},
      {4, 2, false, false, true, kCallEndDoc, 0},
      {4, 2, true, false, false, kCallEndDoc, 401},
      {4, 2, false, true, false, kCallStartPage, 0},
      {4, 2, true, false, false, kCallStartPage, 401},
      {4, 2, true, false, false, kCallSendPage, 0},
      {4, 2, false, true, false, kCallSendPage, 401},
      {4, 2, true, false, false, kCallDrawing, 0},
      {4, 2, false, true, false, kCallDrawing, 401},
      {2, 1, false, false, false, kCallEscape, 0},
      {2, 0, false, false, false, kCallEscape, 401},
      {0, 0, false, false, false, kCallRealizeBrush, 0},
      {4, 2, false, true, false, kCallStartBanding, 0},
      {4, 2, true, false, false, kCallNextBand, 401},
      // After a failure only the page end, the document end and the disables pass.
      {3, 2, true, false, false, kCallSendPage, 0},
      {3, 2, false, true, false, kCallEndDoc, 0},
      {3, 2, false, false, false, kCallDisableSurface, 0},
      {3, 1, false, false, false, kCallDisablePDEV, 0},
      {3, 2, false, true, false, kCallStartPage, 403},
      {3, 2, true, false, false, kCallDrawing, 403},
      {3, 2, false, false, false, kCallEscape, 403},
      // Reserved kinds pass; unknown kinds are out of order.
      {0, 0, false, false, false, 1, 0},
      {0, 0, false, false, false, 4, 0},
      {2, 2, false, false, false, 0, 401},
      {2, 2, false, false, false, 20, 401},
  };
  // One device serves all rows, which works because Put overwrites everything a row depends on.
  TestDevice device;
  for (const OrderCase& c : cases) {
    device.Put(c.state, c.stage, c.open, c.pending, c.job);
    // The message leaves out the three flags. Rows that share state, stage and kind, such as the
    // two kCallStartPage rows in state 4, are told apart by the expected value: 0 with a page
    // pending, 401 with one open.
    EXPECT_EQ(device.CheckCallOrder(c.kind), c.expected)
        << "state " << c.state << " stage " << c.stage << " kind " << c.kind;
  }
}

TEST(Mappings, FrameworkCodesToEngineErrors) {
  // Several codes share an error (4 and 5 give 1223, 401 and 601 give 31), so the mapping cannot
  // be turned round. 403 has 1906 to itself, which keeps a call after a failure distinct from one
  // out of order.
  const std::pair<uint16_t, uint32_t> cases[] = {{2, 112}, {3, 8},      {4, 1223},  {5, 1223}, {7, 87},  {8, 55},
                                                 {101, 14}, {102, 1001}, {103, 1450}, {403, 1906}, {401, 31}, {601, 31}};
  for (const auto& [code, error] : cases) {
    // Without this reset a row could pass on its predecessor's error: code 5 expects the same 1223
    // that code 4 has just set.
    EngSetLastError(0);
    GGraphicsDeviceNT::SetLastErrorFromCode(code);
    EXPECT_EQ(EngGetLastError(), error) << code;
  }
  // A value other than 0 is needed here, since a mapping that wrote 0 would otherwise look the
  // same as one that wrote nothing.
  EngSetLastError(77);
  GGraphicsDeviceNT::SetLastErrorFromCode(0);
  EXPECT_EQ(EngGetLastError(), 77u);  // code 0 calls nothing
}

TEST(Mappings, CharacterSetsOfCodePages) {
  // The fifteen answers all differ, so two pages swapped in the mapping cannot pass unnoticed.
  const std::pair<uint32_t, int32_t> cases[] = {{874, 15},  {932, 17},  {936, 18},  {949, 21},  {950, 23},
                                                {1250, 5},  {1251, 14}, {1252, 4},  {1253, 7},  {1254, 6},
                                                {1255, 8},  {1256, 9},  {1257, 12}, {1361, 22}, {437, 0}};
  for (const auto& [page, charset] : cases) EXPECT_EQ(GGraphicsDeviceNT::CharsetFromCodePage(page), charset) << page;
}

TEST(JobNames, DocumentNamesBecomeShortSafeNames) {
  using jobname::CutJobName;
  using jobname::StripDocumentName;
  // Both kinds of slash end a directory, and the application's prefix goes as well.
  EXPECT_EQ(StripDocumentName(u"C:\\Reports/2026\\Microsoft Excel - Budget.xls"), u"Budget.xls");
  EXPECT_EQ(StripDocumentName(u"Microsoft Word - A title of thirty characters!!"), u"A title of thirty characters!!");
  // Stripping does not shorten: the thirty characters above come through whole, and only the cut
  // brings them down to sixteen.
  EXPECT_EQ(CutJobName(StripDocumentName(u"Microsoft Word - A title of thirty characters!!")), u"A title of thirt");
  // Quotes and control characters never reach PJL.
  EXPECT_EQ(CutJobName(u"a\"b\r\n@PJL\x7F" u"c"), u"ab@PJLc");
  // Sixteen characters, a surrogate pair counting as one and never split.
  const std::u16string pairs = u"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600"
                               u"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600abc";
  // Each pair takes two UTF-16 units, so 15 pairs and one letter make 16 characters in 30 + 1 = 31
  // units. Counting units instead would stop after eight pairs.
  const std::u16string cut = CutJobName(pairs);
  EXPECT_EQ(cut.size(), 31u);  // 15 pairs and "a"
  EXPECT_EQ(cut.back(), u'a');
  // A lone surrogate is dropped rather than written as invalid UTF-8.
  EXPECT_EQ(CutJobName(std::u16string(u"x") + char16_t(0xD800) + u"y"), u"xy");
}

TEST(JobNames, Utf8FormIsWhatTheConverterWrote) {
  const std::u16string text = u"A\u00E9\u20AC\U0001F600";  // 1 + 2 + 3 + 4 bytes
  // The length is computed apart from the conversion, so both must agree on these ten bytes.
  EXPECT_EQ(jobname::Utf8Length(text), 10u);
  EXPECT_EQ(jobname::ToUtf8(text), "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  // Four bytes are too few on purpose: the first two characters take 1 + 2 = 3, and the next needs
  // three more where one is left.
  uint8_t buffer[4];
  size_t written = 0;
  EXPECT_EQ(jobname::ConvertUtf16ToUtf8(text.data(), text.data() + text.size(), buffer, buffer + 4, false, &written),
            jobname::kTargetExhausted);
  EXPECT_EQ(written, 3u);  // nothing of the character that did not fit
  // A trailing surrogate with no leading half before it. The fifth argument decides its fate: true
  // makes the conversion stop with an error, false lets it succeed with a substitute of three
  // bytes.
  const std::u16string lone = std::u16string(1, char16_t(0xDC00));
  EXPECT_EQ(jobname::ConvertUtf16ToUtf8(lone.data(), lone.data() + 1, buffer, buffer + 4, true, &written),
            jobname::kIllegalSequence);
  EXPECT_EQ(jobname::ConvertUtf16ToUtf8(lone.data(), lone.data() + 1, buffer, buffer + 4, false, &written),
            jobname::kConversionOk);
  // Outside strict mode the lone half goes as U+FFFD, never as invalid UTF-8.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer), written), "\xEF\xBF\xBD");
}

TEST(ErrorDevice, FailsWithOutOfMemoryAndReleasesThroughTheWrappedDevice) {
  auto* wrapped = new TestDevice;
  GErrorDeviceNT device(wrapped);
  EXPECT_EQ(device.PrinterName(), u"Error Device Name");
  EXPECT_EQ(device.DriverName(), u"Error Model Name");
  EngSetLastError(0);
  EXPECT_EQ(device.StartDoc(u"Doc", 1), 0);
  EXPECT_EQ(EngGetLastError(), 14u);
  EngSetLastError(0);
  // Each call fails with its own value: -1 here, 0 from StartDoc, null from EnableSurface. A
  // caller that tests for 0 alone would miss this one.
  EXPECT_EQ(device.StrokePath(nullptr, nullptr, nullptr, nullptr, nullptr, 0), -1);
  EXPECT_EQ(EngGetLastError(), 14u);
  EngSetLastError(0);
  EXPECT_EQ(device.UnsupportedDrawing(kCallDrawing), 0);
  EXPECT_EQ(EngGetLastError(), 14u);
  EXPECT_EQ(device.EnableSurface(), nullptr);
  EXPECT_EQ(device.NewIdentity(), nullptr);
  EXPECT_EQ(device.EnsureDocumentStarted(), 3);
  // The document end reaches the wrapped device and still reports error 14.
  wrapped->Put(kDeviceEnabled, 2, false, false, false);
  // The document has to be started on the wrapped device directly, because StartDoc on the error
  // device fails.
  wrapped->StartDoc(u"Doc", 1);
  EXPECT_EQ(wrapped->GetState(), kDeviceInDocument);
  // The return value is 1 although the last error reads 14, so the two must not be taken for one
  // another.
  EXPECT_EQ(device.EndDoc(0), 1);
  EXPECT_EQ(wrapped->GetState(), kDeviceEnabled);
  EXPECT_EQ(EngGetLastError(), 14u);
  // Disabling reaches it too.
  wrapped->Put(kDeviceEnabled, 1, false, false, false);
  // The call returns nothing, so its effect is read from the wrapped device. Stage 1 matters in
  // the setup: in the call-order table kCallDisablePDEV passes at stage 1 and gets 401 at stage 2.
  device.DisablePDEV();
  EXPECT_EQ(wrapped->GetState(), kDeviceDisabled);
}

TEST(PassThrough, WritesAreCombinedAndLargeOnesSplit) {
  TestDevice next;
  GPassThroughBufferNT buffer;
  // Binding comes before the first write, as it names the device that flushed bytes go to.
  buffer.Bind(nullptr, &next);
  const std::vector<uint8_t> data(70000, 0x42);
  // One byte below the 5632 at which a write is no longer held, so this is the largest single
  // write that stays in the buffer.
  EXPECT_EQ(buffer.Write(data.data(), 5631, 767, 1), 0);
  EXPECT_EQ(buffer.Held(), 5631u);
  EXPECT_TRUE(next.sent.empty());
  ASSERT_EQ(buffer.Flush(), 0);
  EXPECT_EQ(next.sent.size(), 1u);
  next.sent.clear();
  // 2510 + 2510 + 5510 held together; 1000 more would overflow 11264.
  EXPECT_EQ(buffer.Write(data.data(), 2510, 767, 1), 0);
  EXPECT_EQ(buffer.Write(data.data(), 2510, 767, 1), 0);
  EXPECT_EQ(buffer.Write(data.data(), 5510, 767, 1), 0);
  EXPECT_EQ(buffer.Held(), 10530u);
  // 10530 + 1000 = 11530 is over the limit, so the held bytes leave as one call and the new 1000
  // start the next batch.
  EXPECT_EQ(buffer.Write(data.data(), 1000, 767, 1), 0);
  ASSERT_EQ(next.sent.size(), 1u);
  EXPECT_EQ(next.sent[0].data.size(), 10530u);
  EXPECT_EQ(buffer.Held(), 1000u);
  // Another target flushes first.
  EXPECT_EQ(buffer.Write(data.data(), 10, 768, 1), 0);
  ASSERT_EQ(next.sent.size(), 2u);
  EXPECT_EQ(next.sent[1].data.size(), 1000u);
  // The flushed bytes keep the target they were written with, not the 768 of the write that pushed
  // them out.
  EXPECT_EQ(next.sent[1].target, 767);
  EXPECT_EQ(buffer.Held(), 10u);
  next.sent.clear();
  // 5632 bytes go straight on; 70000 bytes are split, never cut to 16 bits.
  EXPECT_EQ(buffer.Write(data.data(), 5632, 768, 1), 0);
  // The ten held bytes go first and the large write second, so bytes arrive in the order they were
  // written.
  ASSERT_EQ(next.sent.size(), 2u);
  EXPECT_EQ(next.sent[0].data.size(), 10u);
  EXPECT_EQ(next.sent[1].data.size(), 5632u);
  next.sent.clear();
  EXPECT_EQ(buffer.Write(data.data(), 70000, 768, 1), 0);
  // Nothing was held after the direct write, so both calls belong to this one: 65535 bytes and the
  // remaining 4465. A plain 16-bit cast would have sent 4464 in all.
  ASSERT_EQ(next.sent.size(), 2u);
  EXPECT_EQ(next.sent[0].data.size(), 65535u);
  EXPECT_EQ(next.sent[1].data.size(), 70000u - 65535u);
}

// Gives each test a store of its own with one printer, already open. A failed assertion in SetUp
// skips the test body but still runs TearDown, which is why the handle starts as kNoPrinter.
class SpoolPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = teststate::UseFreshStore("spoolport");
    ASSERT_TRUE(SpoolerAddPrinter({"Port 1", "Model", "LPT1:", "", {}, "RAW"}));
    printer_ = SpoolerOpenPrinter("Port 1");
    ASSERT_NE(printer_, kNoPrinter);
  }
  void TearDown() override {
    // The handle is closed while the store it belongs to still exists.
    SpoolerClosePrinter(printer_);
    teststate::CloseStore(directory_);
  }
  std::filesystem::path directory_;
  PrinterHandle printer_ = kNoPrinter;
};

TEST_F(SpoolPortTest, WritesGoToTheSpoolerAndFailuresAreReported) {
  // Without a printer the port still opens with 0; the trouble first shows in the result of a
  // write.
  GSpoolPortNT none(kNoPrinter, "LPT1:");
  ASSERT_EQ(none.Open(u"Doc"), 0);
  EXPECT_EQ(none.RawWrite("x", 1, 0), 1);

  // The test itself starts the spooler's document and ends it on the last line; the port's Open is
  // a separate step that must follow before it accepts bytes.
  ASSERT_EQ(SpoolerStartDocPrinter(printer_, "Doc", (directory_ / "out.prn").string()), kSpoolOk);
  GSpoolPortNT port(printer_, "LPT1:");
  EXPECT_EQ(port.IsUsable(), 1);
  // Closed: nothing is written, and the caller learns it.
  EXPECT_EQ(port.RawWrite("abc", 3, 0), kSpoolWriteFailed);
  ASSERT_EQ(port.Open(u"Doc"), 0);
  EXPECT_EQ(port.RawWrite("abc", 3, 0), 0);  // starts the job first
  EXPECT_EQ(port.GetState(), GOutputPort::kInJob);
  // With this limit a write of 100 bytes gets only 99 through.
  SpoolerSetWriteLimit(printer_, 99);
  const std::vector<uint8_t> hundred(100, 'z');
  // A short write counts as a failure, yet the bytes that got through stay in the document and
  // LastWritten tells how many.
  EXPECT_EQ(port.RawWrite(hundred.data(), 100, 0), kSpoolWriteFailed);
  EXPECT_EQ(port.LastWritten(), 99u);
  // The failed write leaves the port in its job; it is Abort that makes it unusable.
  EXPECT_EQ(port.GetState(), GOutputPort::kInJob);
  port.Abort();
  EXPECT_EQ(port.IsUsable(), 0);
  EXPECT_EQ(port.RawWrite("abc", 3, 0), kSpoolWriteFailed);
  // 3 + 99 = 102: the writes before Open and after Abort added nothing.
  EXPECT_EQ(SpoolerDocumentBytes(printer_), 102u);
  SpoolerEndDocPrinter(printer_);
}

TEST(ModuleVersion, FileVersionWords) {
  uint32_t high = 0, low = 0;
  GetModuleVersionNT(&high, &low);
  // Each value packs two 16-bit words, the high one first: 4 and 2 here, 1 and 8 in the next.
  EXPECT_EQ(high, 0x00040002u);
  EXPECT_EQ(low, 0x00010008u);
}

// RouteDrawCall without raster modes: a surface that is not the device's goes
// to the engine; the device draws everything else itself.
TEST(Routing, VectorJobsAreDrawnByTheDevice) {
  TestDevice device;
  SURFOBJ deviceSurface;
  deviceSurface.iType = STYPE_DEVICE;
  SURFOBJ bitmap;
  bitmap.iType = STYPE_BITMAP;
  struct Case {
    SURFOBJ* surface;
    GGraphicsDeviceNT* device;
    DrawKind kind;
    DrawRoute route;
  };
  // The surface alone decides in these rows: a bitmap or null goes to the engine even with a
  // device given, and a device surface goes to the device even when the device pointer is null.
  const Case cases[] = {
      {&bitmap, &device, kDrawPath, kRouteEngine},     {&bitmap, nullptr, kDrawNone, kRouteEngine},
      {nullptr, &device, kDrawPath, kRouteEngine},     {&deviceSurface, nullptr, kDrawPath, kRouteDevice},
      {&deviceSurface, &device, kDrawNone, kRouteDevice}, {&deviceSurface, &device, kDrawText, kRouteDevice},
      {&deviceSurface, &device, kDrawBrush, kRouteDevice}, {&deviceSurface, &device, kDrawPath, kRouteDevice},
      {&deviceSurface, &device, kDrawPaint, kRouteDevice},
  };
  for (const Case& c : cases) {
    // RouteDrawCall takes the pointer's address and could replace it, so it gets a copy, and the
    // check below shows that it was left alone.
    SURFOBJ* surface = c.surface;
    EXPECT_EQ(RouteDrawCall(c.device, &surface, c.kind), c.route) << c.kind;
    EXPECT_EQ(surface, c.surface);
  }
}

}  // namespace
