// The graphics library as the engine loads it: the shared object from the
// build, enabled by the driver host, printing jobs for a printer of the
// sample model through the spooler stand-in into files. Expected bytes are
// spelled out from the PJL and PCL XL layouts.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "settings/attrids.h"
#include "tests/fixtures/mixedload.h"
#include "tests/fixtures/statestore.h"
#include "tests/pdl/xltokenizer/xltokenizer.h"
#include "tools/driverhost.h"

namespace host_test {

namespace {

namespace dh = driverhost;

const std::string kModel = std::string(PRN_BINARY_DIR) + "/models/colourlaser.model";
constexpr char kPrinter[] = "Colour 1";
constexpr char kExit[] = "\x1b%-12345X";

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kModel)) << kModel;
    directory_ = teststate::UseFreshStore("host");
    setenv("PRN_STATE_DIR", directory_.c_str(), 1);
    new dh::HostFactory;
    CreateDriverServer();
    std::string error;
    ASSERT_TRUE(dh::InstallPrinter({kPrinter, "Quvantis ColourLaser 5500 Series PCL XL", "USB001", kModel, {}, "RAW"},
                                   &error))
        << error;
    ASSERT_TRUE(SpoolerAddJob({kPrinter, 7, "alice", "FINANCE-PC", "Quarterly report"}));
    ENG_TIME_FIELDS time;
    time.usYear = 2026;
    time.usMonth = 12;
    time.usDay = 14;
    time.usHour = 9;
    time.usMinute = 5;
    time.usSecond = 7;
    EngSetFixedLocalTime(&time);
    ASSERT_TRUE(library_.Load(PRN_BINARY_DIR, "prngfx", &error)) << error;
  }
  void TearDown() override {
    library_.Unload();
    EngSetFixedLocalTime(nullptr);
    DeleteDriverServer();
    DeleteOSFactory();
    teststate::CloseStore(directory_);
  }

  std::string Output(const char* name = "job.pxl") const { return (directory_ / name).string(); }

  std::vector<uint8_t> Read(const std::string& path) const {
    std::vector<uint8_t> bytes;
    dh::ReadFile(path, &bytes);
    return bytes;
  }

  // Plays the script into a session for the printer with the DEVMODE.
  bool Play(const std::string& script, const std::vector<uint8_t>& devmode, const std::string& output,
            std::string* error) {
    dh::PrinterSession session(library_);
    if (!session.Open(kPrinter, devmode)) {
      *error = "PDEV refused";
      return false;
    }
    dh::ScriptPlayer player(session, kPrinter, output);
    return player.Play(dh::ParseJobScript(script, error), error);
  }

  std::filesystem::path directory_;
  dh::DriverLibrary library_;
};

// The body of a job: from the PCL XL stream header line to the trailer.
struct Job {
  std::string header;  // PJL up to and including ENTER LANGUAGE
  std::string streamLine;
  std::vector<uint8_t> xl;
  std::string trailer;
};

Job Split(const std::vector<uint8_t>& bytes) {
  Job job;
  const std::string text(bytes.begin(), bytes.end());
  const size_t enter = text.find("@PJL ENTER LANGUAGE=PCLXL\r\n");
  if (enter == std::string::npos) return job;
  const size_t headerEnd = enter + std::strlen("@PJL ENTER LANGUAGE=PCLXL\r\n");
  job.header = text.substr(0, headerEnd);
  const size_t lineEnd = text.find('\n', headerEnd);
  const size_t trailer = text.rfind(std::string(kExit) + "@PJL EOJ");
  if (lineEnd == std::string::npos || trailer == std::string::npos || trailer < lineEnd) return job;
  job.streamLine = text.substr(headerEnd, lineEnd + 1 - headerEnd);
  job.xl.assign(bytes.begin() + static_cast<std::ptrdiff_t>(headerEnd), bytes.begin() + static_cast<std::ptrdiff_t>(trailer));
  job.trailer = text.substr(trailer);
  return job;
}

const std::string kTwoPages =
    "startdoc 7 \"Quarterly report\"\n"
    "startpage\nsendpage\n"
    "startpage\nsendpage\n"
    "enddoc\n";

// A two-page job with two collated copies, long-edge duplex and A4: the PJL
// header carries the spooler's identity of the job and the DEVMODE's
// choices, the PCL XL stream decodes with two pages, the trailer closes it.
TEST_F(HostTest, TwoPageJobThroughTheSpooler) {
  std::string error;
  const auto dm = dh::MakeDevmode(kPrinter, {2, 1, 2, 9, 0});
  ASSERT_FALSE(dm.empty());
  ASSERT_TRUE(Play(kTwoPages, dm, Output(), &error)) << error;
  const std::vector<uint8_t> bytes = Read(Output());
  const Job job = Split(bytes);
  EXPECT_EQ(job.header, std::string(kExit) +
                            "@PJL JOB NAME=\"Quarterly report\"\r\n"
                            "@PJL COMMENT \"OS Info:WinNT Kernel;4.0;2.0;\"\r\n"
                            "@PJL SET JOBATTR=\"JobAcct1=alice\"\r\n"
                            "@PJL SET JOBATTR=\"JobAcct2=FINANCE-PC\"\r\n"
                            "@PJL SET JOBATTR=\"JobAcct4=20261214090507\"\r\n"
                            "@PJL SET QTY=2\r\n"
                            "@PJL SET XAV=OFF\r\n"
                            "@PJL SET DUPLEX=ON\r\n"
                            "@PJL SET BINDING=LONGEDGE\r\n"
                            "@PJL SET OUTBIN=UPPER\r\n"
                            "@PJL SET PAGEPROTECT=ON\r\n"
                            "@PJL SET PAPER=A4\r\n"
                            "@PJL SET RESOLUTION=600\r\n"
                            "@PJL SET EDGETOEDGE=NO\r\n"
                            "@PJL ENTER LANGUAGE=PCLXL\r\n");
  EXPECT_TRUE(job.streamLine.starts_with(") HP-PCL XL;2;1;Comment ")) << job.streamLine;
  EXPECT_TRUE(job.streamLine.ends_with(" Version 4.2.1.8\n")) << job.streamLine;
  EXPECT_EQ(job.trailer, std::string(kExit) + "@PJL EOJ NAME=\"Quarterly report\"\r\n" + kExit);

  const xltest::XLDecoded decoded = xltest::XLTokenize(job.xl);
  ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.errorOffset;
  int pages = 0;
  std::string codes;
  for (const xltest::XLOperation& op : decoded.operations) {
    char code[4];
    std::snprintf(code, sizeof code, "%02X ", op.code);
    codes += code;
    if (op.code != 0x43) continue;
    ++pages;
    ASSERT_NE(op.Find(0x25), nullptr);
    EXPECT_EQ(op.Find(0x25)->value.Text(), "A4");
  }
  EXPECT_EQ(pages, 2);
  EXPECT_EQ(codes, "41 48 46 43 7E 6D 94 92 58 7F 44 43 7E 6D 94 92 58 7F 44 49 42 ");
}

// Names of any length reach the PJL lines cut to the 80 bytes printers
// take, before a character that would not fit whole: a document name and an
// owner of 100,000 characters each.
TEST_F(HostTest, LongNamesAreCutToWhatPrintersTake) {
  std::string owner = "A";
  for (int i = 1; i < 100000; ++i) owner += "\xc3\xa9";  // é: two bytes each
  ASSERT_TRUE(SpoolerAddJob({kPrinter, 8, owner, "FINANCE-PC", "Long"}));
  const std::string document = "Report " + std::string(100000 - 7, 'x');
  std::string error;
  ASSERT_TRUE(Play("startdoc 8 \"" + document + "\"\nstartpage\nsendpage\nenddoc\n", dh::MakeDevmode(kPrinter, {}),
                   Output(), &error))
      << error;
  const Job job = Split(Read(Output()));
  std::string cutOwner = "A";
  for (int i = 0; i < 39; ++i) cutOwner += "\xc3\xa9";  // 79 bytes: the 40th would end past 80
  const std::string cutDocument = "Report " + std::string(73, 'x');  // 80 bytes
  EXPECT_EQ(job.header.substr(0, job.header.find("@PJL SET JOBATTR=\"JobAcct4=")),
            std::string(kExit) + "@PJL JOB NAME=\"" + cutDocument + "\"\r\n" +
                "@PJL COMMENT \"OS Info:WinNT Kernel;4.0;2.0;\"\r\n"
                "@PJL SET JOBATTR=\"JobAcct1=" + cutOwner + "\"\r\n"
                "@PJL SET JOBATTR=\"JobAcct2=FINANCE-PC\"\r\n");
  EXPECT_EQ(job.trailer, std::string(kExit) + "@PJL EOJ NAME=\"" + cutDocument + "\"\r\n" + kExit);
}

// A document whose pages never started sends nothing: the spooler's
// document stays empty and the driver answers success.
TEST_F(HostTest, ZeroPagesGiveZeroBytes) {
  std::string error;
  ASSERT_TRUE(Play("startdoc 7 \"Empty\"\nenddoc\n", dh::MakeDevmode(kPrinter, {}), Output(), &error)) << error;
  EXPECT_TRUE(Read(Output()).empty());
}

// The library's table: 26 functions in the engine's index order, driver
// version 0x20000; a too old engine or a short buffer gets nothing.
TEST_F(HostTest, EnableDataAndTable) {
  const DRVENABLEDATA& data = library_.EnableData();
  EXPECT_EQ(data.iDriverVersion, 0x20000u);
  ASSERT_EQ(data.c, 26u);
  const uint32_t expected[] = {0, 7, 1, 2, 3, 4, 35, 34, 33, 32, 12, 14, 15, 16, 17, 18, 20, 19, 23, 43, 47, 24, 25, 57, 58, 13};
  for (uint32_t i = 0; i < 26; ++i) {
    EXPECT_EQ(data.pdrvfn[i].iFunc, expected[i]) << "entry " << i;
    EXPECT_NE(data.pdrvfn[i].pfn, nullptr) << "entry " << i;
  }
  // Only the two entry points are exported.
  EXPECT_NE(dlsym(library_.Handle(), "DrvEnableDriver"), nullptr);
  for (const char* name : {"DrvEnablePDEV", "DrvStartDoc", "GetOSFactory", "_Z12GetOSFactoryv"})
    EXPECT_EQ(dlsym(library_.Handle(), name), nullptr) << name;

  // Disabled, the library can be enabled again; bad arguments write nothing.
  library_.Unload();
  void* handle = dlopen((std::string(PRN_BINARY_DIR) + "/libprngfx.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr);
  auto enable = reinterpret_cast<int32_t (*)(uint32_t, uint32_t, DRVENABLEDATA*)>(dlsym(handle, "DrvEnableDriver"));
  auto disable = reinterpret_cast<void (*)()>(dlsym(handle, "DrvDisableDriver"));
  DRVENABLEDATA untouched{0xAAAA, 0xBBBB, nullptr};
  DRVENABLEDATA out = untouched;
  EXPECT_EQ(enable(0x1FFFF, sizeof out, &out), 0);
  EXPECT_EQ(out.iDriverVersion, untouched.iDriverVersion);
  EXPECT_EQ(out.c, untouched.c);
  EXPECT_EQ(enable(0x20000, 11, &out), 0);
  EXPECT_EQ(out.c, untouched.c);
  EXPECT_EQ(enable(0x20000, 12, &out), 1);
  EXPECT_EQ(out.c, 26u);
  disable();
  dlclose(handle);
}

// GDIINFO and DEVINFO of a 600 dpi colour job drawn as vectors.
TEST_F(HostTest, CapabilityRecordsOfAVectorColourJob) {
  dh::PrinterSession session(library_);
  ASSERT_TRUE(session.Open(kPrinter, dh::MakeDevmode(kPrinter, {1, 1, 1, 9, 0})));
  const GDIINFO& gdi = session.GdiInfo();
  EXPECT_EQ(gdi.ulVersion, 0x401u);
  EXPECT_EQ(gdi.ulTechnology, 2u);
  EXPECT_EQ(gdi.cBitsPixel, 24u);
  EXPECT_EQ(gdi.cPlanes, 1u);
  EXPECT_EQ(gdi.ulNumColors, 0xFFFFFFu);
  EXPECT_EQ(gdi.ulLogPixelsX, 600u);
  EXPECT_EQ(gdi.ulLogPixelsY, 600u);
  EXPECT_EQ(gdi.ulAspectX, 600u);
  EXPECT_EQ(gdi.ulAspectY, 600u);
  EXPECT_EQ(gdi.ulAspectXY, 848u);
  EXPECT_EQ(gdi.xStyleStep, 1);
  EXPECT_EQ(gdi.yStyleStep, 1);
  EXPECT_EQ(gdi.denStyleStep, 24);
  EXPECT_EQ(gdi.ulDevicePelsDPI, 600u);
  EXPECT_EQ(gdi.flHTFlags, 2u);
  EXPECT_EQ(gdi.ulHTOutputFormat, 2u);
  EXPECT_EQ(gdi.ulHTPatternSize, 5u);
  EXPECT_EQ(gdi.ulNumPalReg, 0u);
  // Text capabilities of the sample model's outline set (127) and bit 0x4000
  // of the shared set (126).
  EXPECT_EQ(gdi.flTextCaps, 0x1DFFu | 0x4000u);
  // A4 at 600 dpi: 4960 x 7015 pixels of paper (210 x 297 mm, whole pixels);
  // the printable area lies within and its millimetres follow from its pixels.
  EXPECT_EQ(gdi.szlPhysSize.cx, 4960);
  EXPECT_EQ(gdi.szlPhysSize.cy, 7015);
  EXPECT_GT(gdi.ulHorzRes, 0u);
  EXPECT_LE(gdi.ulHorzRes + static_cast<uint32_t>(gdi.ptlPhysOffset.x), 4960u);
  EXPECT_LE(gdi.ulVertRes + static_cast<uint32_t>(gdi.ptlPhysOffset.y), 7015u);
  EXPECT_EQ(gdi.ulHorzSize, (gdi.ulHorzRes * 254 + 3000) / 6000);
  EXPECT_EQ(gdi.ulVertSize, (gdi.ulVertRes * 254 + 3000) / 6000);

  const DEVINFO& dev = session.DevInfo();
  EXPECT_EQ(dev.flGraphicsCaps, 0x11Du | 0x2000u);
  EXPECT_EQ(dev.iDitherFormat, BMF_24BPP);
  EXPECT_EQ(dev.cxDither, 0);
  EXPECT_EQ(dev.lfDefaultFont.lfHeight, -83);
  EXPECT_EQ(dev.lfDefaultFont.lfWeight, 400);
  EXPECT_EQ(dev.lfDefaultFont.lfPitchAndFamily, 0x31);
  EXPECT_EQ(std::u16string(dev.lfDefaultFont.lfFaceName), u"Courier");
  EXPECT_EQ(std::u16string(dev.lfAnsiVarFont.lfFaceName), u"Helvetica");
  EXPECT_EQ(dev.lfAnsiVarFont.lfPitchAndFamily, 0x22);
  EXPECT_EQ(dev.cFonts, 0u);
  ASSERT_NE(dev.hpalDefault, nullptr);
  EXPECT_EQ(EngPaletteMode(dev.hpalDefault), PAL_BGR);
  EXPECT_EQ(session.Pdev()->palette, dev.hpalDefault);

  // The device surface has the printable size.
  ASSERT_NE(session.Surface(), nullptr);
  EXPECT_EQ(session.Surface()->iType, STYPE_DEVICE);
  EXPECT_EQ(static_cast<uint32_t>(session.Surface()->sizlBitmap.cx), gdi.ulHorzRes);
  EXPECT_EQ(static_cast<uint32_t>(session.Surface()->sizlBitmap.cy), gdi.ulVertRes);
}

// DEVMODEs an application damaged: the PDEV is still enabled and the job
// prints. A private part that does not decode leaves the printer's settings
// with the application's public fields; a DEVMODE whose size fields say
// nothing is no DEVMODE at all, and the printer's defaults print.
TEST_F(HostTest, BadDevmodeFallsBackToTheDefaults) {
  std::vector<uint8_t> dm = dh::MakeDevmode(kPrinter, {3, 1, 2, 9, 0});
  ASSERT_FALSE(dm.empty());
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    bool publicCopies;  // the public part's three copies still count
  };
  const Case cases[] = {
      {"garbage private part", [](std::vector<uint8_t>& d) { std::fill(d.begin() + 220, d.end(), 0xA5); }, true},
      {"oversized driver extra",
       [](std::vector<uint8_t>& d) {
         d[70] = 0xFF;
         d[71] = 0x7F;
         d.resize(220 + 0x7FFF, 0x5A);
       },
       true},
      {"zero size fields", [](std::vector<uint8_t>& d) { d[68] = d[69] = d[70] = d[71] = 0; }, false},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad = dm;
    c.damage(bad);
    std::string error;
    const std::string out = Output(("bad" + std::to_string(index++) + ".pxl").c_str());
    ASSERT_TRUE(Play(kTwoPages, bad, out, &error)) << error;
    const Job job = Split(Read(out));
    EXPECT_EQ(job.header.find("@PJL SET QTY=3\r\n") != std::string::npos, c.publicCopies) << job.header;
    EXPECT_NE(job.header.find("@PJL ENTER LANGUAGE=PCLXL"), std::string::npos);
    EXPECT_TRUE(xltest::XLTokenize(job.xl).ok);
  }
}

// Call order through the engine's entries: a second StartDoc while a page is
// due is refused (401, engine error 31), a page end without a page too; a
// job whose spool writes fail ends with EndDoc answering FALSE (1906).
TEST_F(HostTest, CallOrderAndFailedJobs) {
  dh::PrinterSession session(library_);
  ASSERT_TRUE(session.Open(kPrinter, dh::MakeDevmode(kPrinter, {})));
  ASSERT_TRUE(session.StartDoc(u"First", 7, Output()));
  auto startDoc = library_.Function<PFN_DrvStartDoc>(INDEX_DrvStartDoc);
  EngSetLastError(0);
  EXPECT_EQ(startDoc(session.Surface(), u"Again", 8), 0);
  EXPECT_EQ(EngGetLastError(), 0u);  // refused by the check, which sets nothing
  EXPECT_FALSE(session.SendPage());
  // A surface of no device reaches no device.
  HSURF bitmap = EngCreateBitmap(SIZEL{8, 8}, 0, BMF_8BPP, 0, nullptr);
  SURFOBJ* object = EngLockSurface(bitmap);
  EXPECT_EQ(startDoc(object, u"Bitmap", 9), 0);
  EngUnlockSurface(object);
  EngDeleteSurface(bitmap);

  // The spooler takes 10 bytes of the PJL header: the document start fails,
  // the job is aborted, and nothing after it reports success.
  SpoolerSetWriteLimit(session.Printer(), 10);
  EXPECT_FALSE(session.StartPage());
  EXPECT_FALSE(session.StartPage());
  EngSetLastError(0);
  EXPECT_FALSE(session.EndDoc());
  EXPECT_EQ(EngGetLastError(), 1906u);
}

// Entries without a job: dithering is the engine's, and the PostScript font
// query without a surface answers for the last PDEV (PCL XL here: 0).
TEST_F(HostTest, EntriesWithoutAJob) {
  dh::PrinterSession session(library_);
  ASSERT_TRUE(session.Open(kPrinter, dh::MakeDevmode(kPrinter, {})));
  auto dither = library_.Function<PFN_DrvDitherColor>(INDEX_DrvDitherColor);
  uint32_t out = 0;
  EXPECT_EQ(dither(session.Pdev(), 0, 0x123456, &out), 2u);
  EXPECT_EQ(dither(nullptr, 7, 0, nullptr), 2u);
  auto fonts = library_.Function<PFN_DrvFontManagement>(INDEX_DrvFontManagement);
  const uint32_t query = 513;
  EXPECT_EQ(fonts(nullptr, nullptr, 8, 4, &query, 0, nullptr), 0u);
  const uint32_t other = 514;
  EXPECT_EQ(fonts(nullptr, nullptr, 8, 4, &other, 0, nullptr), 0u);
}

// ResetDC between pages and between documents: the job goes on under the
// new PDEV, and both documents print whole.
TEST_F(HostTest, ResetBetweenPagesAndDocuments) {
  std::string error;
  const std::string script =
      "startdoc 7 \"First\"\n"
      "startpage\nsendpage\n"
      "resetdc paper=1\n"
      "startpage\nsendpage\n"
      "enddoc\n";
  dh::PrinterSession session(library_);
  ASSERT_TRUE(session.Open(kPrinter, dh::MakeDevmode(kPrinter, {1, 1, 1, 9, 0})));
  {
    dh::ScriptPlayer player(session, kPrinter, Output("first.pxl"));
    ASSERT_TRUE(player.Play(dh::ParseJobScript(script, &error), &error)) << error;
  }
  {
    dh::ScriptPlayer player(session, kPrinter, Output("second.pxl"));
    ASSERT_TRUE(player.Play(dh::ParseJobScript("resetdc paper=9\n" + kTwoPages, &error), &error)) << error;
  }
  for (const char* name : {"first.pxl", "second.pxl"}) {
    SCOPED_TRACE(name);
    const Job job = Split(Read(Output(name)));
    const xltest::XLDecoded decoded = xltest::XLTokenize(job.xl);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    int pages = 0;
    for (const xltest::XLOperation& op : decoded.operations) pages += op.code == 0x43;
    EXPECT_EQ(pages, 2);
  }
}

// Job names from document names reach PJL cut to 16 characters on character
// boundaries, without quotes or control characters.
TEST_F(HostTest, JobNamesAreSafeForPjl) {
  std::string error;
  dh::PrinterSession session(library_);
  ASSERT_TRUE(session.Open(kPrinter, dh::MakeDevmode(kPrinter, {})));
  ASSERT_TRUE(session.StartDoc(u"C:\\docs\\Microsoft Word - \"Quoted\"\r\n@PJL RDYMSG", 7, Output()));
  ASSERT_TRUE(session.StartPage());
  ASSERT_TRUE(session.SendPage());
  ASSERT_TRUE(session.EndDoc());
  const Job job = Split(Read(Output()));
  for (const std::string& part : {job.header, job.trailer}) {
    const size_t name = part.find("NAME=\"");
    if (name == std::string::npos) continue;
    const size_t end = part.find('"', name + 6);
    ASSERT_NE(end, std::string::npos);
    const std::string value = part.substr(name + 6, end - name - 6);
    EXPECT_EQ(value.find('\r'), std::string::npos) << value;
    EXPECT_EQ(value.find('\n'), std::string::npos) << value;
    EXPECT_EQ(part.substr(end + 1, 2), "\r\n") << part;
  }
  EXPECT_EQ(job.header.find("\n@PJL RDYMSG"), std::string::npos);
}

// Graphic commands played as the engine's drawing calls: rectangles, a
// polygon and a curve reach the stream as paths and decode.
TEST_F(HostTest, DrawingCallsDecode) {
  std::string error;
  const std::string script =
      "startdoc 7 \"Shapes\"\n"
      "startpage\n"
      "rect 600 600 1300 1300 fill=DC1E1E pen=000000 width=6\n"
      "polygon pen=7800A0 width=8 dash=60,30 2400,1600 2620,2250 3300,2250 2750,2650\n"
      "bezier pen=0078C8 width=10 600,3800 750,3500 900,4100 1050,3800\n"
      "rect 2600 4500 4200 4560 fill=C80000 clip=2800,4700,4000,5500\n"
      "sendpage\n"
      "enddoc\n";
  ASSERT_TRUE(Play(script, dh::MakeDevmode(kPrinter, {}), Output(), &error)) << error;
  const Job job = Split(Read(Output()));
  const xltest::XLDecoded decoded = xltest::XLTokenize(job.xl);
  ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.errorOffset;
  int paints = 0;
  for (const xltest::XLOperation& op : decoded.operations) paints += op.code == 0x86;
  // The framed rectangle (filled and stroked in one call), the polygon, the
  // curve, the stripe.
  EXPECT_EQ(paints, 4);
}

// Script numbers in their other forms (hex, a sign, leading zeros, which
// stay decimal) draw what their plain decimal spelling draws; words that are
// not whole numbers or colours of six digits fail the call.
TEST_F(HostTest, ScriptNumbersReadInEachOfTheirForms) {
  const auto page = [](const std::string& shape) {
    return "startdoc 7 \"Shapes\"\nstartpage\n" + shape + "\nsendpage\nenddoc\n";
  };
  std::string error;
  ASSERT_TRUE(Play(page("rect 600 600 1300 1300 fill=DC1E1E pen=000000 width=6\n"
                        "polygon pen=7800A0 width=8 2400,1600 2620,2250 -0,2250"),
                   dh::MakeDevmode(kPrinter, {}), Output(), &error))
      << error;
  const std::vector<uint8_t> decimal = Split(Read(Output())).xl;
  ASSERT_FALSE(decimal.empty());
  ASSERT_TRUE(Play(page("rect 0x258 0600 +1300 0X514 fill=0xdc1e1e pen=#000000 width=06\n"
                        "polygon pen=7800a0 width=8 2400,+1600 0xA3C,2250 0,2250"),
                   dh::MakeDevmode(kPrinter, {}), Output(), &error))
      << error;
  EXPECT_EQ(Split(Read(Output())).xl, decimal);
  for (const char* shape : {"rect 6OO 600 1300 1300 fill=DC1E1E", "rect 600 600 1300 1300 fill=1000000",
                            "rect 600 600 1300 1300 fill=DC1E1G", "rect 600 600 1300 1300 fill=#F00",
                            "rect 600 600 1300 1300 fill=FFF", "rect 600 600 1300 1300 fill=0x0",
                            "rect 600 600 1300 1300 fill=#-FFFFF", "polygon pen=000000 1,2 3,",
                            "polygon pen=000000 1,2 3,4x", "polygon pen=000000 width=- 1,2 3,4",
                            "rect 0x 600 1300 1300 fill=DC1E1E", "rect --600 600 1300 1300 fill=DC1E1E"}) {
    SCOPED_TRACE(shape);
    EXPECT_FALSE(Play(page(shape), dh::MakeDevmode(kPrinter, {}), Output(), &error));
  }
}

// A script is decoded as it is read: each call carries its verb and its
// arguments; a call whose arguments do not read is reported with its line
// and word, is kept and fails where it is played with the same words.
TEST_F(HostTest, ScriptCallsDecodedWhenRead) {
  std::string error;
  const auto calls = dh::ParseJobScript(
      "startdoc 7 \"Shapes\"\n"
      "rect 10 20 30 40 fill=FF0000 pen=0x000010 width=3 clip=1,2,3,4\n"
      "bezier pen=000000 dash=60,30 1,2 3,4 5,6 7,8\n"
      "text DejaVuSans.ttf 100 5,6 \"Hi\" bold angle=90 colour=00FF00 opaque=0,0,9,9\n"
      "resetdc copies=2 duplex=1\n"
      "rect 1 2 3 fill=FF0000\n"
      "frobnicate\n",
      &error);
  EXPECT_EQ(error, "line 6: rect needs four numbers <l> <t> <r> <b>, found 3");
  ASSERT_EQ(calls.size(), 7u);
  for (const dh::ScriptCall& call : calls) EXPECT_EQ(call.readable, &call < &calls[5]) << call.verb;
  EXPECT_EQ(calls[0].kind, dh::ScriptVerb::kStartDoc);
  EXPECT_EQ(calls[0].job, 7);
  EXPECT_EQ(calls[0].text, u"Shapes");
  const dh::ScriptCall& rect = calls[1];
  EXPECT_EQ(rect.kind, dh::ScriptVerb::kRect);
  EXPECT_TRUE(rect.hasFill && rect.hasPen);
  EXPECT_EQ(rect.fill, 0xFF0000u);
  EXPECT_EQ(rect.pen, 0x10u);
  EXPECT_EQ(rect.width, 3);
  ASSERT_EQ(rect.points.size(), 4u);
  EXPECT_TRUE(rect.points[2] == (POINTFIX{FixFromLong(30), FixFromLong(40)}));
  EXPECT_EQ(rect.clip, (std::vector<RECTL>{{1, 2, 3, 4}}));
  const dh::ScriptCall& curve = calls[2];
  EXPECT_EQ(curve.kind, dh::ScriptVerb::kBezier);
  ASSERT_EQ(curve.dashes.size(), 2u);
  EXPECT_EQ(FLOATOBJ_GetLong(&curve.dashes[1]), 30);
  const dh::ScriptCall& text = calls[3];
  EXPECT_EQ(text.font, "DejaVuSans.ttf");
  EXPECT_EQ(text.em, 100);
  EXPECT_EQ(text.origin, (POINTL{5, 6}));
  EXPECT_EQ(text.text, u"Hi");
  EXPECT_EQ(text.degrees, 90);
  EXPECT_EQ(text.simulations, FO_SIM_BOLD);
  EXPECT_EQ(text.colour, 0x00FF00u);
  ASSERT_TRUE(text.opaque.has_value());
  EXPECT_EQ(*text.opaque, (RECTL{0, 0, 9, 9}));
  EXPECT_EQ(calls[4].choices.copies, 2);
  EXPECT_EQ(calls[4].choices.duplex, 1);
  EXPECT_EQ(calls[6].kind, dh::ScriptVerb::kUnknown);
  EXPECT_EQ(calls[6].line, 7);
  EXPECT_EQ(calls[6].problem.rfind("unknown verb \"frobnicate\" (known: ", 0), 0u) << calls[6].problem;

  // Played, it fails as the engine's refusal of the call would.
  EXPECT_FALSE(Play("startdoc 7 \"Shapes\"\nstartpage\nrect 600 600 1300 1300 fill=DC1E1E\nrect 1 2 3 fill=FF0000\n",
                    dh::MakeDevmode(kPrinter, {}), Output(), &error));
  EXPECT_EQ(error, "line 4: rect needs four numbers <l> <t> <r> <b>, found 3");
}

// A script is UTF-8 whatever wrote it: a byte-order mark is skipped, CR LF
// and a lone CR end lines as LF does; a line that is not UTF-8, an em the
// engine does not realise and a font file it cannot use are refused with
// their line as the script is read, not when they are played.
TEST_F(HostTest, ScriptsReadAsTheirWritersMeantThem) {
  const std::string lines[] = {"startdoc 7 \"\xC3\x89t\xC3\xA9\"", "startpage", "rect 600 600 900 900 fill=FF0000",
                               "text DejaVuSans.ttf 10000 0,0 \"x\"", "sendpage", "enddoc"};
  for (const auto& [name, start, end] : {std::tuple{"LF", "", "\n"},
                                         {"byte-order mark", "\xEF\xBB\xBF", "\n"},
                                         {"CR LF", "", "\r\n"},
                                         {"CR", "", "\r"}}) {
    SCOPED_TRACE(name);
    std::string script = start;
    for (const std::string& line : lines) script += line + end;
    std::string error;
    const auto calls = dh::ParseJobScript(script, &error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].kind, dh::ScriptVerb::kStartDoc);
    EXPECT_EQ(calls[0].text, u"\u00C9t\u00E9");
    EXPECT_EQ(calls[2].line, 3);
    EXPECT_EQ(calls[3].em, 10000);
  }
  const std::pair<std::string, std::string> kRefused[] = {
      {"startpage\nstartdoc 7 \"\xE9t\xE9\"\n", "line 2: not UTF-8 text (byte 0xE9 at column 13; a script is UTF-8)"},
      {"startpage # caf\xC3\n", "line 1: not UTF-8 text (byte 0xC3 at column 16; a script is UTF-8)"},
      {"text DejaVuSans.ttf 10001 0,0 \"x\"\n", "line 1: \"10001\": not an em height (pixels, from 1 to 10000)"},
      {"\ntext DejaVuSans.ttf 32767 0,0 \"x\"\n", "line 2: \"32767\": not an em height (pixels, from 1 to 10000)"},
      {"text Missing.ttf 100 0,0 \"x\"\n",
       "line 1: cannot use the font \"Missing.ttf\": no such font file in /usr/share/fonts/truetype/dejavu/"},
      {"text ../dejavu/DejaVuSans.ttf 100 0,0 \"x\"\n",
       "line 1: cannot use the font \"../dejavu/DejaVuSans.ttf\": not a file name of /usr/share/fonts/truetype/dejavu/"},
  };
  for (const auto& [script, says] : kRefused) {
    SCOPED_TRACE(script);
    std::string error;
    const auto calls = dh::ParseJobScript(script, &error);
    EXPECT_EQ(error, says);
    ASSERT_FALSE(calls.empty());
    EXPECT_FALSE(calls.back().readable);
  }
}

// A job whose application asked for raster graphics (render mode 3, the
// application flags the interface library stamps into the DEVMODE): the
// records describe the band bitmap, and drawing calls, routed to a band the
// library does not build yet, are refused.
TEST_F(HostTest, RasterJobsDescribeTheBandBitmap) {
  // Raster throughout by the job's own choice, as the property sheet stores
  // it (the application flags of a DEVMODE cannot ask for it).
  const std::vector<uint8_t> dm =
      mixedload::WithJobSettings(kPrinter, dh::MakeDevmode(kPrinter, {}), {{AttributeId::RasterizationChoice, 3}},
                                 AttributeId::PrintingGroup2);
  ASSERT_GT(dm.size(), 260u);
  dh::PrinterSession session(library_);
  ASSERT_TRUE(session.Open(kPrinter, dm));
  const GDIINFO& gdi = session.GdiInfo();
  EXPECT_EQ(gdi.ulHTPatternSize, 15u);
  EXPECT_EQ(gdi.ulHTOutputFormat, 6u);  // colour: 24 bits, no palette registers
  EXPECT_EQ(gdi.ulNumPalReg, 0u);
  EXPECT_EQ(gdi.ulNumColors, 0xFFFFFFu);
  EXPECT_EQ(gdi.ciDevice.Red.x, 6810);
  EXPECT_EQ(gdi.ciDevice.AlignmentWhite.Y, 10000);
  EXPECT_EQ(gdi.ciDevice.MagentaInYellowDye, 248);
  const DEVINFO& dev = session.DevInfo();
  EXPECT_EQ(dev.flGraphicsCaps, 0x430u);
  EXPECT_EQ(dev.iDitherFormat, BMF_24BPP);
  EXPECT_EQ(dev.cxDither, 16);
  EXPECT_EQ(dev.cyDither, 16);

  ASSERT_TRUE(session.StartDoc(u"Raster", 7, Output()));
  ASSERT_TRUE(session.StartPage());
  PATHOBJ* path = dh::PathOf(dh::RectanglePoints(10, 10, 100, 100), false, true);
  CLIPOBJ* clip = EngCreateClip({});
  EXPECT_EQ(session.DriverFillPath(path, clip, 0xFF0000, dh::kMixCopyPen, dh::kFillWinding), 0);
  EngDeleteClip(clip);
  EngDeletePath(path);
  EXPECT_TRUE(session.SendPage());
  EXPECT_TRUE(session.EndDoc());
}

// A reset inside a page is out of order: it is refused before anything
// changes, and the job goes on as it was.
TEST_F(HostTest, ResetInsideAPageChangesNothing) {
  dh::PrinterSession session(library_);
  ASSERT_TRUE(session.Open(kPrinter, dh::MakeDevmode(kPrinter, {1, 1, 1, 9, 0})));
  ASSERT_TRUE(session.StartDoc(u"Inside", 7, Output()));
  ASSERT_TRUE(session.StartPage());
  EXPECT_FALSE(session.Reset(dh::MakeDevmode(kPrinter, {1, 1, 1, 1, 0})));
  EXPECT_TRUE(session.SendPage());
  EXPECT_TRUE(session.EndDoc());
  const Job job = Split(Read(Output()));
  EXPECT_NE(job.header.find("@PJL SET PAPER=A4\r\n"), std::string::npos);
  const xltest::XLDecoded decoded = xltest::XLTokenize(job.xl);
  ASSERT_TRUE(decoded.ok) << decoded.error;
  int pages = 0;
  for (const xltest::XLOperation& op : decoded.operations) {
    if (op.code != 0x43) continue;
    ++pages;
    EXPECT_EQ(op.Find(0x25)->value.Text(), "A4");
  }
  EXPECT_EQ(pages, 1);
}

}  // namespace

}  // namespace host_test
