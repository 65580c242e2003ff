#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "raster/dithermatrix.h"
#include "pdl/pclxl/xloperators.h"
#include "settings/attributecomposite.h"
#include "tests/pdl/kestrin/kestrinchain.h"
#include "tests/settings/goldenbytes.h"

namespace kestrintest {
namespace {

using xltest::Hex;

// A list of raw PCL XL strings (attribute 986).
GAttributeComposite* RawList() {
  auto* list = new GAttributeComposite(986);
  list->Insert(new GStringAttribute("<raw1>", 0));
  list->Insert(new GStringAttribute("<raw2>", 0));
  return list;
}

GState* ModelSettings(MPersistentComponent* setting) {
  auto* settings = new GState(GPeripheral::kSettingsGroupId);
  settings->Add(setting);
  return settings;
}

Bytes OnePageJob() {
  return Cat({Header(), Session600(), DataSource(), A4FromTray2(), ClipMode(), EndPage(), Trailer()});
}

TEST_F(KestrinChain, APortThatFailsMidJobAbortsThatJobAndTheNextJobPrintsWhole) {
  Install();
  // Room for less than the header: the first buffer fails at the page end.
  Port().capacity = 40;
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(ErrorCode(Send(NewPage(A4(), {{258, kTray2}}))), 0);
  EXPECT_EQ(ErrorCode(Send(new GPageEnd())), kNoUsablePort);
  EXPECT_FALSE(Generator().IsWriteEnabled());
  // The producer aborts the job; the failure was reported once already.
  EXPECT_EQ(ErrorCode(Send(new GJobAbort())), 0);
  EXPECT_TRUE(Port().bytes.empty());
  EXPECT_EQ(Port().events.back(), "Delete");

  // The same generator takes the next job.
  Port().Clear();
  Port().capacity = std::numeric_limits<uint64_t>::max();
  ASSERT_EQ(Start(), 0);
  EXPECT_TRUE(Generator().IsWriteEnabled());
  ASSERT_EQ(Page(A4(), {{258, kTray2}}), 0);
  ASSERT_EQ(End(), 0);
  EXPECT_EQ(Port().bytes, OnePageJob());
}

TEST_F(KestrinChain, APortThatFailsTheFirstWriteFailsTheDocumentStart) {
  // Raw data from the model makes the document start write at once.
  Install(ModelSettings(RawList()));
  Port().capacity = 10;
  EXPECT_EQ(Start(), kNoUsablePort);
  // Later handlers of the job write nothing; the page and document ends
  // report the lost output again, never success.
  EXPECT_EQ(Page(A4()), kNoUsablePort);
  EXPECT_EQ(End(), kNoUsablePort);
  EXPECT_TRUE(Port().bytes.empty());

  Port().Clear();
  Port().capacity = std::numeric_limits<uint64_t>::max();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(End(), 0);
  EXPECT_EQ(Port().bytes, Cat({Header(), Session600(), DataSource(), Text("<raw1><raw2>"), Text("<raw1><raw2>"),
                               Trailer()}));
}

TEST_F(KestrinChain, AStreamErrorIsReportedOnceAndTheNextDocumentHasAFreshStream) {
  Install();
  ASSERT_EQ(Start(), 0);
  // 0x45 is no operator: the stream refuses it and writes nothing more.
  XLWriteOperator(Generator().Stream(), 0x45);
  EXPECT_EQ(ErrorCode(Send(NewPage(A4(), {{258, kTray2}}))), kXLStreamFailed);
  EXPECT_EQ(ErrorCode(Send(new GJobAbort())), 0);
  // What was buffered before the error still reaches the port; nothing after it.
  EXPECT_EQ(Port().bytes, Cat({Header(), Session600(), DataSource()}));

  Port().Clear();
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(Page(A4(), {{258, kTray2}}), 0);
  ASSERT_EQ(End(), 0);
  EXPECT_EQ(Port().bytes, OnePageJob());
}

TEST_F(KestrinChain, RawPclXlComesFromTheModelAndPrinterLevelSettingsOnly) {
  struct Case {
    const char* name;
    bool inModel;
    bool inJob;
    int32_t jobGroup;  // 0: the job's own settings
    bool written;
  };
  const Case cases[] = {
      {"the model's settings", true, false, 0, true},
      {"the printer-level group 365", false, true, 365, true},
      {"the printer-level group 368", false, true, 368, true},
      // What an application's DEVMODE can carry.
      {"the job's own settings", false, true, 0, false},
      {"a job group that is not printer-level", false, true, 364, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewPrinter();
    Install(c.inModel ? ModelSettings(RawList()) : nullptr);
    GDocumentStart* start = NewStart();
    if (c.inJob) {
      if (c.jobGroup != 0) {
        auto* group = new GState(c.jobGroup);
        group->Add(RawList());
        start->GetAttributes()->Add(group);
      } else {
        start->GetAttributes()->Add(RawList());
      }
    }
    ASSERT_EQ(ErrorCode(Send(start)), 0);
    ASSERT_EQ(End(), 0);
    Bytes raw = c.written ? Text("<raw1><raw2>") : Bytes{};
    // At the document start after the session is opened, and again at the end.
    EXPECT_EQ(xltest::ToHex(Port().bytes), xltest::ToHex(Cat({Header(), Session600(), DataSource(), raw, raw, Trailer()})));
  }
}

// Dither matrices of the device configuration (list 330).
MPersistentComposite* Matrices(std::initializer_list<GDitherMatrix*> matrices) {
  auto* list = new MPersistentComposite(330);
  for (GDitherMatrix* m : matrices) list->Insert(m);
  return list;
}

GDitherMatrix* Matrix(uint8_t width, uint8_t height, std::vector<uint8_t> cells, int16_t resolution, uint8_t selector1,
                      uint8_t selector2, uint32_t send) {
  auto* m = new GDitherMatrix(width, height, cells.data(), resolution, resolution, selector1, selector2, 0, 0);
  m->SetSendFlag(send);
  return m;
}

TEST_F(KestrinChain, DitherMatricesAreDownloadedOrAnnouncedAtEveryPage) {
  struct Case {
    const char* name;
    MPersistentComposite* (*list)();
    Values job;
    const char* beforePage;  // before the page set-up
    const char* afterPage;   // after BeginPage
  };
  const Case cases[] = {
      // DitherMatrixSize (uint16_xy 0x32), DitherMatrixDepth 2 (0x33),
      // DitherMatrixDataType 0 (0x22), SetHalftoneMethod, the thresholds with
      // each row padded to 4 bytes.
      {"sent", [] { return Matrices({Matrix(2, 2, {10, 20, 30, 40}, 600, 0, 0, 1)}); }, {}, "",
       "D1 02 00 02 00 F8 32 C0 02 F8 33 C0 00 F8 22 6D FB 08 0A 14 00 00 1E 28 00 00"},
      {"5 x 2: rows of 8 bytes", [] { return Matrices({Matrix(5, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 600, 0, 0, 1)}); },
       {}, "",
       "D1 05 00 02 00 F8 32 C0 02 F8 33 C0 00 F8 22 6D FB 10 01 02 03 04 05 00 00 00 06 07 08 09 0A 00 00 00"},
      {"4 x 1: no padding", [] { return Matrices({Matrix(4, 1, {1, 2, 3, 4}, 600, 0, 0, 1)}); }, {}, "",
       "D1 04 00 01 00 F8 32 C0 02 F8 33 C0 00 F8 22 6D FB 04 01 02 03 04"},
      // VendorUnique with the extension id alone.
      {"printer pattern 18", [] { return Matrices({Matrix(1, 1, {1}, 600, 2, 18, 0)}); }, {},
       "C2 08 20 76 71 F8 91 46", ""},
      {"printer pattern 22", [] { return Matrices({Matrix(1, 1, {1}, 600, 2, 22, 0)}); }, {},
       "C2 09 20 76 71 F8 91 46", ""},
      {"a printer pattern of another kind", [] { return Matrices({Matrix(1, 1, {1}, 600, 3, 18, 0)}); }, {}, "", ""},
      {"made for another resolution", [] { return Matrices({Matrix(1, 1, {1}, 1200, 0, 0, 1)}); }, {}, "", ""},
      {"chosen by the job's selector",
       [] { return Matrices({Matrix(2, 1, {1, 2}, 600, 3, 0, 1), Matrix(1, 1, {9}, 600, 5, 0, 1)}); },
       {{910, 5}},
       "",
       "D1 01 00 01 00 F8 32 C0 02 F8 33 C0 00 F8 22 6D FB 04 09 00 00 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewPrinter();
    auto list = c.list;
    Install(nullptr, [list](GConfiguration& configuration) { configuration.Insert(list()); });
    ASSERT_EQ(Start(c.job), 0);
    ASSERT_EQ(Page(A4(), {{258, kTray2}}), 0);
    ASSERT_EQ(End(), 0);
    EXPECT_EQ(xltest::ToHex(Port().bytes),
              xltest::ToHex(Cat({Header(), Session600(), DataSource(), Hex(c.beforePage), A4FromTray2(),
                                 Hex(c.afterPage), ClipMode(), EndPage(), Trailer()})));
    xltest::XLDecoded decoded = xltest::XLTokenize(Port().bytes);
    EXPECT_TRUE(decoded.ok) << decoded.error;
  }
}

// A child of the generator that notes when it sees a command.
class Watcher : public GPeripheralComposite {
 public:
  explicit Watcher(GMemoryPortRecord* record) : record_(record) {}
  GCommand* Process(GCommand* command) override {
    record_->events.push_back("child " + std::to_string(command->isA()));
    return command;
  }

 private:
  GMemoryPortRecord* record_;
};

TEST_F(KestrinChain, ChildrenSeeEndsBeforeTheGeneratorAndOtherCommandsAfterIt) {
  Install(ModelSettings(RawList()));
  Generator().Insert(new Watcher(&Port()));
  ASSERT_EQ(Start(), 0);
  // Written at the document start, before the child saw it.
  ASSERT_GE(Port().events.size(), 2u);
  EXPECT_EQ(Port().events.back(), "child 705");
  EXPECT_EQ(Port().events[Port().events.size() - 2].rfind("Write", 0), 0u);
  Send(NewPage(A4()));
  Send(new GPageEnd());
  // The child first, then the page's bytes.
  EXPECT_EQ(Port().events[Port().events.size() - 2], "child 710");
  EXPECT_EQ(Port().events.back().rfind("Write", 0), 0u);
}

class Visitor : public GPeripheralComposite {
 public:
  uint16_t InstallKestrin(GPDL& generator) override {
    seen = &generator;
    return 7;
  }
  GPDL* seen = nullptr;
};

TEST(Kestrin, IsRegisteredAndInstallsItselfThroughTheVisitor) {
  EXPECT_STREQ(RWFactory::Instance().className(767), "GKestrin");
  GCountedPtr made(static_cast<MPersistentComponent*>(RWFactory::Instance().create(767)));
  auto* generator = made.As<GKestrin>();
  ASSERT_NE(generator, nullptr);
  for (RWClassID id : {767, 765, 770, 760, 753, 751}) EXPECT_TRUE(generator->IsKindOf(id)) << id;
  EXPECT_FALSE(generator->IsKindOf(761));
  GCountedPtr visitor(new Visitor);
  EXPECT_EQ(generator->Accept(*visitor.As<Visitor>()), 7);
  EXPECT_EQ(visitor.As<Visitor>()->seen, generator);
}

TEST_F(KestrinChain, StoresSixFieldsAfterTheGeneratorBase) {
  Install();
  ASSERT_EQ(Start({{296, 0}}), 0);
  ASSERT_EQ(End(), 0);
  std::vector<uint8_t> bytes = golden::Save(&Generator());
  // Version 1, text mode (16-bit), port error (16-bit), write enabled,
  // x and y resolution (16-bit), colour output, then the object's end.
  std::vector<uint8_t> tail = golden::Bytes().i32(1).i16(1).u16(0).i32(1).u16(600).u16(600).i32(1).close();
  ASSERT_GE(bytes.size(), tail.size());
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), bytes.end() - static_cast<std::ptrdiff_t>(tail.size())));

  GCountedPtr restored(golden::Load<GKestrin>(bytes));
  ASSERT_FALSE(restored.IsNull());
  auto* r = restored.As<GKestrin>();
  EXPECT_EQ(r->GetXResolution(), 600);
  EXPECT_TRUE(r->IsColorOutput());
  EXPECT_NE(r->Stream(), nullptr);
  EXPECT_TRUE(r->IsDeepEqual(&Generator()));

  // Another version fails the stream.
  bytes[bytes.size() - tail.size()] = 2;
  EXPECT_EQ(golden::Load<GKestrin>(bytes), nullptr);
}

}  // namespace
}  // namespace kestrintest
