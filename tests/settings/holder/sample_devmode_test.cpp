// The default DEVMODE that the holder hands out for the sample colour laser
// model, with no DEVMODE stored for the printer: the 1172 bytes are pinned
// from the DEVMODE layout and the model's own defaults, and the blob is
// inflated with plain zlib and compared with the compact form (16-bit fields)
// written record by record. Only the zlib stream itself is left unpinned.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "settings/drvrsrvr.h"
#include "pipeline/peripheral.h"
#include "platform/os/spooler.h"
#include "platform/os/store.h"
#include "settings/attrids.h"
#include "settings/devmode.h"
#include "settings/devmodeholder.h"
#include "tests/settings/goldenbytes.h"
#include "tests/settings/holder/holder_fixture.h"
#include "tests/fixtures/statestore.h"
#include "tests/settings/holder/sample_fixture.h"

namespace {

namespace A = AttributeId;

std::vector<uint8_t> Inflate(std::span<const uint8_t> packed) {
  std::vector<uint8_t> raw(4096);
  uLongf length = raw.size();
  EXPECT_EQ(uncompress(raw.data(), &length, packed.data(), packed.size()), Z_OK);
  raw.resize(length);
  return raw;
}

// The compact form of the defaults tree as the DEVMODE carries it: group 360
// without the printer-level groups (365, 366, 368 travel as pools), that is
// the driver extensions' settings blocks 367 and the print settings 364 (from
// the model's defaults template 359), then the job group 362 (a copy of the
// printer's 246) and the page group 363 (a copy of 256). The "ColourLaser
// 5500" preset sets 296 in 364 to the 0 it holds.
std::vector<uint8_t> CompactDefaults() {
  golden::Bytes c;
  for (int i = 0; i < 20; ++i) c.u8(0x73);
  c.u8(1).u16(1).u16(360).u16(337);     // 4 + 35 (367) + 105 (364) + 177 (362) + 16 (363)
  // The extensions' settings blocks travel with the job: list 997 holds only
  // its empty marker, one entry {998 "", 995 = 100}.
  c.u8(1).u16(1).u16(367).u16(31);      // 4 + 27 (997)
  c.u8(1).u16(1).u16(997).u16(23);      // 4 + 19 (the entry)
  c.u8(1).u16(1).u16(0).u16(15);        // 4 + 6 + 5
  c.u8(7).u16(998).u16(1).u8(0);        // no block: n = 1, the terminator
  c.u8(3).u16(995).i16(100);            // index 100: the list counts as empty
  c.u8(0);
  c.u8(0);
  c.u8(0);
  // Print settings: 11 small values (33), the colour grid (13), two media
  // type strings (22), the watermark selection (23), and the model's
  // switches for the mini installer and the companion module (6).
  c.u8(1).u16(1).u16(364).u16(101);     // 4 + 97 bytes of children
  c.u8(111).u16(291);                   // copies 1
  c.u8(111).u16(292);                   // collate on
  c.u8(117).u16(258);                   // source 7: the printer chooses
  c.u8(110).u16(296);                   // print in colour
  c.u8(114).u16(297);                   // raster compression 4
  // The colour-control grid: version, id, then neutral grays and halftone of
  // text, graphics and photos, edge control, sRGB.
  c.u8(19).u16(1).u16(295).u8(70).u8(41).u8(70).u8(41).u8(71).u8(40).u8(95).u8(98);
  c.u8(117).u16(304);                   // colour control automatic (7)
  c.u8(7).u16(262).u16(6).raw("Plain").u8(0);  // first page's type, n = 5 + 1
  c.u8(7).u16(261).u16(6).raw("Plain").u8(0);  // other pages' type
  c.u8(117).u16(263);                   // other pages' source 7
  c.u8(110).u16(264);                   // one paper for all pages
  c.u8(110).u16(255);                   // rendering mode automatic
  c.u8(110).u16(293);                   // TrueType not as bitmaps
  c.u8(110).u16(585);                   // text in its colours
  c.u8(1).u16(1).u16(379).u16(19);      // watermark selection, 4 + 15
  c.u8(110).u16(381);                   // shown
  c.u8(112).u16(382);                   // mode 2: no watermark
  c.u8(7).u16(383).u16(1).u8(0);        // no name: n = 1, the terminator
  c.u8(110).u16(1112);                  // index 0
  c.u8(0);
  c.u8(111).u16(1025);                  // the mini installer starts at initialisation
  c.u8(111).u16(1100);                  // the companion module's preferences apply
  c.u8(0);
  c.u8(1).u16(1).u16(362).u16(173);     // 4 + 169 bytes of children
  c.u8(110).u16(265);                   // orientation 0
  c.u8(1).u16(1).u16(249).u16(14);      // resolution, 4 + 10
  c.u8(3).u16(323).i16(600);            // 600 is beyond the small-value tags
  c.u8(3).u16(324).i16(600);
  c.u8(0);
  c.u8(112).u16(253);                   // duplex 2: bound on the long edge
  c.u8(111).u16(294);                   // colour device
  c.u8(110).u16(711);                   // no emulated margins
  c.u8(110).u16(713);                   // no symmetric margins
  c.u8(1).u16(1).u16(329).u16(13);      // n-up, 4 + 9
  c.u8(111).u16(266);                   // one page a sheet
  c.u8(110).u16(267);                   // no borders
  c.u8(110).u16(268);                   // order 0
  c.u8(0);
  c.u8(110).u16(279);                   // no booklet
  c.u8(119).u16(280);                   // booklet paper A4
  c.u8(1).u16(1).u16(276).u16(4).u8(0);  // user paper list, emptied for the DEVMODE
  c.u8(1).u16(1).u16(701).u16(4).u8(0);  // user sources: none
  // The back cover of the Paper tab, scaling, fit to paper and size unit.
  c.u8(110).u16(920);                   // no back cover
  c.u8(117).u16(921);                   // back cover's source 7
  c.u8(110).u16(923);                   // no type forced by the source list
  c.u8(7).u16(973).u16(6).raw("Plain").u8(0);  // back cover's type
  c.u8(3).u16(269).i16(100);            // 100 % of normal size
  c.u8(110).u16(270);                   // no fit to another paper
  c.u8(111).u16(272);                   // fit target Letter
  c.u8(110).u16(285);                   // size unit from the region
  // Rear-bin order and output bin; the live print-quality members of the
  // job group, all 0 as in the default bundle.
  c.u8(110).u16(905);                   // no rear-bin order
  c.u8(111).u16(248);                   // output bin 1: the top bin
  c.u8(110).u16(250);                   // no resolution enhancement
  c.u8(110).u16(277);                   // patterns not scaled
  c.u8(110).u16(442);                   // no edge-to-edge printing
  c.u8(110).u16(251);                   // memory enhancement 0
  c.u8(110).u16(271);                   // no scale to fit
  // What the page filters read: page order front to back, no letterhead
  // order rule, booklet sheets from the outside, automatic duplex scaling
  // on, collation class 1.
  c.u8(110).u16(710);
  c.u8(110).u16(1116);
  c.u8(110).u16(288);
  c.u8(110).u16(983);
  c.u8(111).u16(907);
  // Job retention off, no PIN asked for stored jobs; user name, job name
  // and PIN empty (n = 0 + 1).
  c.u8(110).u16(287);
  c.u8(110).u16(290);
  c.u8(7).u16(440).u16(1).u8(0);
  c.u8(7).u16(282).u16(1).u8(0);
  c.u8(7).u16(284).u16(1).u8(0);
  // The job's paper is the context's default paper key, which follows the
  // locale (country 1 gives Letter, key 1), not the A4 of the printer's 246;
  // it takes the place of the printer's own paper entry at the end of the group.
  c.u8(111).u16(260);
  c.u8(0);
  // Page group: its graphic state keeps none of the colour controls, which
  // have no compact record form.
  c.u8(1).u16(1).u16(363).u16(12);
  c.u8(1).u16(1).u16(244).u16(4).u8(0);
  c.u8(0);
  c.u8(0);
  return c;
}

// Bytes 0..269: the public part and the private header; `blobLength` at 266.
std::vector<uint8_t> PublicAndHeader(uint16_t blobLength) {
  golden::Bytes e;
  for (char16_t ch : std::u16string(u"Colour 1")) e.u16(ch);  // dmDeviceName: the printer
  while (e.get().size() < 64) e.u8(0);
  e.u16(0x401).u16(24).u16(220).u16(952);  // spec and driver versions, dmSize, dmDriverExtra
  // Orientation, paper size, copies, print quality, colour, duplex,
  // y resolution, collate. No default source: source 7 has no entry in the
  // source mapping (84). No form name: the source is not 15.
  e.u32(0x1 | 0x2 | 0x100 | 0x400 | 0x800 | 0x1000 | 0x2000 | 0x8000);
  e.i16(1);    // dmOrientation: 0 degrees
  e.i16(1);    // dmPaperSize: Letter
  e.i16(0);    // dmPaperLength
  e.i16(0);    // dmPaperWidth
  e.i16(100);  // dmScale
  e.i16(1);    // dmCopies
  e.i16(0);    // dmDefaultSource
  e.i16(600);  // dmPrintQuality
  e.i16(2);    // dmColor: colour (296 = 0, model colour mode 1)
  e.i16(2);    // dmDuplex: vertical, duplex 2 in portrait (long edge)
  e.i16(600);  // dmYResolution
  e.i16(0);    // dmTTOption
  e.i16(1);    // dmCollate: the model collates (231) and 292 is 1
  for (char16_t ch : std::u16string(u"Letter")) e.u16(ch);  // dmFormName from the defaults, bit clear
  while (e.get().size() < 220) e.u8(0);  // dmLogPixels .. dmPanningHeight, ICM fields: 0
  e.u16(1172).u16(46).raw("ColourLaser 5500 Series");  // private driver name: the driver
  while (e.get().size() < 256) e.u8(0);
  e.u32(0);      // application flags
  e.u16(0);      // time bias
  e.u16(4);      // format mark
  e.u16(50);     // settings revision
  e.u16(blobLength);
  e.u16(902);    // blob capacity
  return e;
}

class SampleDevmode : public sampletest::SampleModelTest {
 protected:
  std::vector<uint8_t> HandedOut() {
    EXPECT_EQ(holder_->LoadDevMode({}), 1);
    EXPECT_EQ(holder_->DevmodeSize(0), 1172);
    std::vector<uint8_t> out(1172, 0xEE);
    EXPECT_EQ(holder_->Devmode()->CopyOut(out), 1172u);
    return out;
  }

  static void ExpectGolden(const std::vector<uint8_t>& dm) {
    ASSERT_EQ(dm.size(), 1172u);
    const uint16_t length = static_cast<uint16_t>(dm[266] | (dm[267] << 8));
    ASSERT_GT(length, 0);
    ASSERT_LE(length, 902);
    EXPECT_EQ(std::vector<uint8_t>(dm.begin(), dm.begin() + 270), PublicAndHeader(length));
    // The blob length covers the zlib stream exactly; the rest of the area is zero.
    EXPECT_EQ(Inflate(std::span<const uint8_t>(dm).subspan(270, length)), CompactDefaults());
    EXPECT_EQ(std::vector<uint8_t>(dm.begin() + 270 + length, dm.end()), std::vector<uint8_t>(902 - length, 0));
  }
};

// The sample model with the colour controls taken out of the printer's page
// settings: every other default of the model reaches the DEVMODE.
TEST_F(SampleDevmode, DefaultDevmodeWithoutColourControls) {
  auto* printer = dynamic_cast<GPeripheral*>(holder_->GetModelRoot()->FindById(A::PrinterNode));
  ASSERT_NE(printer, nullptr);
  ASSERT_NE(printer->GetSettings(), nullptr);
  MPersistentComponent* page = printer->GetSettings()->FindById(A::PageGroup);
  ASSERT_NE(page, nullptr);
  MPersistentComponent* graphicState = page->FindById(A::GraphicStateGroup);
  ASSERT_NE(graphicState, nullptr);
  graphicState->Clear();
  ExpectGolden(HandedOut());
}

// The model as built. The colour controls of the page settings have no
// compact record form: the writer leaves them out of their group and stores
// the rest, so the DEVMODE is the same as above.
TEST_F(SampleDevmode, DefaultDevmodeOfTheModel) { ExpectGolden(HandedOut()); }

}  // namespace
