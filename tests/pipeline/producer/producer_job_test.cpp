// Whole jobs from the test producer through the sample model's chain: PJL
// around a PCL XL session with one frame per page, graphics accepted on the
// way, a port that fails mid-job, and the job after it.
#include "pipeline/graphic.h"
#include "pipeline/graphicbundle.h"
#include "pipeline/rastergraphic.h"
#include "pipeline/shapegraphic.h"
#include "tests/pipeline/bitmaps/bitmapfixtures.h"
#include "fonts/fontdevice.h"
#include "fonts/ftdtabse.h"
#include "tests/pipeline/producer/producer_fixture.h"

namespace producertest {
namespace {

const std::string kExit = "\x1b%-12345X";

// BeginSession, OpenDataSource, per page BeginPage, the colour treatment of
// the job's colour-control grid (SetNeutralAxis, SetHalftoneMethod,
// SetAdaptiveHalftoning, SetColorTrapping, SetColorTreatment), SetClipMode and
// EndPage, then CloseDataSource and EndSession.
// Session, data source and the job's colour map (a vendor operator), then
// the pages.
std::string Frames(int pages) {
  std::string codes = "41 48 46 ";
  for (int i = 0; i < pages; ++i) codes += "43 7E 6D 94 92 58 7F 44 ";
  return codes + "49 42 ";
}

TEST_F(ProducerTest, SeveralPagesAreFramedInPjl) {
  ASSERT_EQ(PrintPages(*producer_, 3, u"Quarterly report"), 0);
  Job job = Split(Output().bytes);
  ASSERT_TRUE(job.xl.ok) << job.xl.error << " at " << job.xl.errorOffset;
  EXPECT_EQ(job.Codes(), Frames(3));
  EXPECT_TRUE(job.header.starts_with(kExit + "@PJL JOB NAME=\"Quarterly report\"\r\n")) << job.header;
  EXPECT_TRUE(job.header.ends_with("@PJL ENTER LANGUAGE=PCLXL\r\n")) << job.header;
  EXPECT_EQ(job.trailer, kExit + "@PJL EOJ NAME=\"Quarterly report\"\r\n" + kExit);
  // Every page on the job's paper (Letter, the model's default) with one page copy.
  int pages = 0;
  for (const xltest::XLOperation& op : job.xl.operations) {
    if (op.code == 0x43) {
      ++pages;
      ASSERT_NE(op.Find(0x25), nullptr);
      EXPECT_EQ(op.Find(0x25)->value.Text(), "LETTER");
    }
    if (op.code == 0x44) {
      ASSERT_NE(op.Find(0x31), nullptr);
      EXPECT_EQ(op.Find(0x31)->value.numbers, std::vector<double>{1});
    }
  }
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(producer_->PageCounter(), 3);
  EXPECT_EQ(producer_->GetState(), 0);
}

// Paths, rectangles and an image go through Submit on open pages; the
// generator takes them without error and the pages stay framed.
TEST_F(ProducerTest, GraphicsAreAcceptedOnEveryPage) {
  TestProducer& p = *producer_;
  p.OpenDocument(u"Drawing");
  for (int page = 0; page < 2; ++page) {
    ASSERT_EQ(p.StartPage(), 0);
    ASSERT_EQ(p.BeginPath(), 1);
    static const GPoint points[] = {{100, 100}, {400, 100}, {400, 300}};
    GPointList list{0, nullptr, points, 3};
    p.CurrentPath()->Insert(new GPolygonGraphic(list, nullptr, 0));
    ASSERT_EQ(p.EndPath(0), 0);
    auto* path = static_cast<GPathGraphic*>(p.CurrentPath()->DeepCopy());
    path->SetAttributes(p.CurrentBundle());
    EXPECT_EQ(p.Submit(path), 0);
    EXPECT_EQ(p.Submit(new GRectangleGraphic(GRect{50, 50, 250, 150}, p.CurrentBundle(), 0)), 0);
    bmp::Layout layout;
    layout.width = 2;
    layout.height = 2;
    layout.alignment = 4;
    GRasterDescription image{bmp::Make(layout, {0, 255, 0, 0, 255, 0, 0, 0}), p.CurrentBundle(),
                             {0, 0, 2, 2}, {600, 600, 700, 700}, GBitmap()};
    EXPECT_EQ(p.Submit(new GRasterGraphic(image)), 0);
    ASSERT_EQ(p.EndPage(), 0);
  }
  ASSERT_EQ(p.EndDocument(), 0);
  Job job = Split(Output().bytes);
  ASSERT_TRUE(job.xl.ok) << job.xl.error << " at " << job.xl.errorOffset;
  // Each page's drawing starts with its transform (SetPageDefaultCTM,
  // SetPageOrigin, SetPageRotation, SetPageScale). Each path is NewPath,
  // SetCursor, LinePath, CloseSubPath (per figure), PaintPath; each rectangle
  // NewPath, RectanglePath, PaintPath; each image SetColorSpace, SetCursor,
  // BeginImage, ReadImage, EndImage.
  EXPECT_EQ(job.Codes(),
            "41 48 46 43 7E 6D 94 92 58 7F 74 75 76 77 85 6B 9D 84 86 85 A1 86 6A 6B B0 B1 B2 44 "
            "43 7E 6D 94 92 58 7F 74 75 76 77 85 6B 9D 84 86 85 A1 86 6A 6B B0 B1 B2 44 49 42 ");
  // The 2 x 2 image placed at (600, 600) and scaled to 100 x 100 by the printer.
  for (const xltest::XLOperation& op : job.xl.operations) {
    if (op.code == 0xB0) {
      ASSERT_NE(op.Find(0x67), nullptr);
      EXPECT_EQ(op.Find(0x67)->value.numbers, (std::vector<double>{100, 100}));
    }
    if (op.code == 0x6B) EXPECT_NE(op.Find(0x4C), nullptr);
  }
  EXPECT_EQ(p.GetState(), 0);
}

// A drawing command before any page starts the document and the page first.
TEST_F(ProducerTest, SubmitStartsDocumentAndPage) {
  TestProducer& p = *producer_;
  p.OpenDocument(u"Lazy");
  EXPECT_EQ(p.Submit(new GRectangleGraphic(GRect{0, 0, 10, 10}, p.CurrentBundle(), 0)), 0);
  EXPECT_TRUE(p.IsDocumentStarted());
  EXPECT_TRUE(p.IsPageOpen());
  EXPECT_FALSE(p.IsJobOpen());
  ASSERT_EQ(p.EndPage(), 0);
  ASSERT_EQ(p.EndDocument(), 0);
  Job job = Split(Output().bytes);
  ASSERT_TRUE(job.xl.ok) << job.xl.error;
  // The rectangle on its page, under the page's transform.
  EXPECT_EQ(job.Codes(), "41 48 46 43 7E 6D 94 92 58 7F 74 75 76 77 85 A1 86 44 49 42 ");
}

// The port refuses writes once the first page is out: the job aborts with
// the port's code, the producer fails, and the next job prints whole.
TEST_F(ProducerTest, PortFailureAbortsJobAndNextJobPrintsWhole) {
  TestProducer& p = *producer_;
  p.OpenDocument(u"Doomed");
  ASSERT_EQ(p.StartPage(), 0);
  ASSERT_EQ(p.EndPage(), 0);
  Output().capacity = Output().bytes.size();
  uint16_t code = 0;
  for (int page = 0; page < 3 && code == 0; ++page) {
    code = p.StartPage();
    if (code == 0) code = p.EndPage();
  }
  if (code == 0) code = p.EndDocument();
  EXPECT_EQ(code, 601);
  EXPECT_EQ(p.GetState(), 3);
  EXPECT_NE(std::find(Output().events.begin(), Output().events.end(), "Abort"), Output().events.end());
  // The host sends no document end after the failure.
  EXPECT_EQ(p.EndDocument(), kProducerFailedState);

  Output().Clear();
  Output().capacity = UINT64_MAX;
  p.StartJob();
  EXPECT_EQ(p.GetState(), 0);
  ASSERT_EQ(PrintPages(p, 2, u"Next"), 0);
  Job job = Split(Output().bytes);
  ASSERT_TRUE(job.xl.ok) << job.xl.error << " at " << job.xl.errorOffset;
  EXPECT_EQ(job.Codes(), Frames(2));
  EXPECT_TRUE(job.header.starts_with(kExit + "@PJL JOB NAME=\"Next\"\r\n"));
  EXPECT_EQ(job.trailer, kExit + "@PJL EOJ NAME=\"Next\"\r\n" + kExit);
}

// A document start without an open job fails the producer with 403.
TEST_F(ProducerTest, DocumentStartWithoutJobFails) {
  EXPECT_EQ(producer_->StartDocument(), kProducerFailedState);
  EXPECT_EQ(producer_->GetState(), 3);
  EXPECT_TRUE(Output().bytes.empty());
}

// The second document of a job resets the chain before its start; both print.
TEST_F(ProducerTest, SecondDocumentPrintsWhole) {
  ASSERT_EQ(PrintPages(*producer_, 1, u"One"), 0);
  EXPECT_EQ(producer_->GetDocumentFlag(), 1u);
  const size_t first = Output().bytes.size();
  ASSERT_EQ(PrintPages(*producer_, 1, u"Two"), 0);
  std::vector<uint8_t> second(Output().bytes.begin() + static_cast<std::ptrdiff_t>(first), Output().bytes.end());
  Job job = Split(second);
  ASSERT_TRUE(job.xl.ok) << job.xl.error;
  EXPECT_EQ(job.Codes(), Frames(1));
  EXPECT_TRUE(job.header.starts_with(kExit + "@PJL JOB NAME=\"Two\"\r\n"));
}

// The producer's links: its font table is the job's font database, found
// from the producer and filed under its driver-server handle.
TEST_F(ProducerTest, FontTableIsTheJobsFontDatabase) {
  ASSERT_NE(producer_->GetFontTable(), nullptr);
  EXPECT_EQ(FontDatabaseOf(producer_), dynamic_cast<GFontDatabase*>(producer_->GetFontTable()));
  EXPECT_EQ(ServerHandleOf(producer_), 0x51u);
  producer_->ClearFontDatabase();
  producer_->InvalidateCaches(nullptr);
  EXPECT_NE(producer_->GetFontTable(), nullptr);
}

}  // namespace
}  // namespace producertest
