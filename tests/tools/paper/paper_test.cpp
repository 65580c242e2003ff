// The same jobs printed through the driver host with the stock PCL 5e and
// PCL XL models (and PostScript), rendered by the independent interpreter
// (gpcl6) and laid on the paper beside the engine stand-in's picture of
// the same calls: every page must land where the engine drew it (and where
// the other language puts it) and agree with the engine's picture on its
// ink, on Letter, A4, landscape and custom paper.
#include <gtest/gtest.h>

#include "tests/tools/paper/paperpages.h"

namespace paper_test {

namespace {

using namespace paperjob;

// The job set: every case on its page; the text page comes again after the
// others, so what a page start resets is seen set again.
std::vector<Page> ColourJob() { return {FillsPage(), TextPage(), ImagesPage(1), PatternPage(), TextPage()}; }
std::vector<Page> GreyJob() { return {TextPage(), ImagesPage(4)}; }

TEST_F(PaperJob, EveryCaseOnLetter) {
  Check(kLetter, false, ColourJob());
  Check(kLetter, true, GreyJob());
}

// The stock models are colour printers (339 = 1): colour printed as grey,
// as the property sheet asks for it, goes through the colour commands in
// the printer's monochrome print mode ("&b1M" right before the nine
// palettes of the colour set-up, palette 1 first: direct by pixel, 8/8/8 in
// colour space 2; palette 9 last: indexed by 8 bits). A colour job has no
// print mode. Where the grey pages land is held above.
TEST_F(PaperJob, GreyOnTheColourModelGoesThroughTheColourCommandsInPcl5e) {
  const std::string printMode = "\x1b&b1M";
  const std::string first = std::string("\x1b&p1i6c1S\x1b*v6W\x02\x03\x08\x08\x08\x08", 16);
  const std::string last = std::string("\x1b&p9i6c9S\x1b*v6W\x02\x01\x08\x08\x08\x08", 16);
  const std::vector<Page> pages = GreyJob();
  const std::string grey = Print(kPcl, kLetter, true, pages, false).bytes;
  // Each colour set-up (the first page's, and any other page's on another
  // media type) starts in the print mode.
  size_t setUps = 0;
  for (size_t at = grey.find(first); at != std::string::npos; at = grey.find(first, at + 1)) {
    ++setUps;
    ASSERT_GE(at, printMode.size());
    EXPECT_EQ(grey.substr(at - printMode.size(), printMode.size()), printMode) << "palette 1 right after the print mode";
    EXPECT_NE(grey.find(last, at), std::string::npos);
  }
  EXPECT_GE(setUps, 1u);
  size_t modes = 0;
  for (size_t at = grey.find(printMode); at != std::string::npos; at = grey.find(printMode, at + 1)) ++modes;
  EXPECT_EQ(modes, setUps);
  const std::string colour = Print(kPcl, kLetter, false, pages, false).bytes;
  EXPECT_EQ(colour.find(printMode), std::string::npos);
  EXPECT_NE(colour.find(first), std::string::npos);
}

// Strokes and fills whose points go out in every form a figure's steps take,
// and a photograph whose rows go out both uncompressed and as delta rows.
TEST_F(PaperJob, StepFormsAndPhotoRowsOnLetter) {
  Check(kLetter, false, {{"strokes", VariedStrokes, {}}, {"noisy photo", NoisyPhoto, {}}});
}

// Turned images and refused fills in all three languages (PostScript where
// Ghostscript is installed).
TEST_F(PaperJob, TurnedImagesAndRefusedFillsInEveryLanguage) {
  const bool postscript = InstallPostScript();
  Check(kLetter, false, {TurnedImagesPage(), FillsThroughClipsPage()}, postscript);
}

// Pattern brushes of one-pixel features, and raster operations of an image
// with a pattern brush. (PostScript has no raster operations.)
TEST_F(PaperJob, FinePatternsAndPatternRopsOnLetter) {
  Check(kLetter, false, {FineBrushesPage(), PatternRopsPage()});
}

// Other papers place the same pages by their own offsets: text and images
// (the kinds each language places its own way) stand for the rest there.
std::vector<Page> PlacementJob() { return {TextPage(), ImagesPage(1)}; }

TEST_F(PaperJob, TextAndImagesOnA4) { Check(kA4, false, PlacementJob()); }

TEST_F(PaperJob, EveryCaseInLandscape) {
  Check(kLandscape, false, ColourJob());
  Check(kLandscape, true, GreyJob());
}

// Custom paper has its own back-side offsets: both bindings turn the sheet.
TEST_F(PaperJob, TextAndImagesOnCustomPaper) { Check(kCustom, false, PlacementJob()); }
TEST_F(PaperJob, TextAndImagesOnCustomPaperShortEdge) { Check(kCustomShortEdge, false, PlacementJob()); }

}  // namespace

}  // namespace paper_test
