// The escapes of the graphics library as applications reach them: ExtEscape
// and DrawEscape on a device context of the sample model's printer, handed
// to the library's DDI entries by the driver host. Every escape is checked
// with its documented answer, with short and oversized buffers, and by what
// reaches the printer: PJL lines written from the job-information texts,
// application data in the PCL XL stream.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/jobescapes.h"
#include "platform/os/printerdata.h"
#include "tests/fixtures/statestore.h"
#include "tests/pdl/xltokenizer/xltokenizer.h"
#include "tools/driverhost.h"

namespace {

namespace dh = driverhost;

const std::string kModel = std::string(PRN_BINARY_DIR) + "/models/colourlaser.model";
const std::string kBasicModel = std::string(PRN_BINARY_DIR) + "/models/colourlaser-basic.model";
constexpr char kPrinter[] = "Colour 1";
constexpr char kExit[] = "\x1b%-12345X";
constexpr uint32_t kEngineInvalidParameter = 87;
constexpr uint32_t kQuery = 8, kCopies = 17, kPassThrough = 19, kTechnology = 20, kExtCaps = 4099, kXL = 19025;

std::vector<uint8_t> Text(const std::string& text) {
  std::vector<uint8_t> bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

std::vector<uint8_t> Dwords(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> bytes;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return bytes;
}

uint32_t Dword(const uint8_t* b) { return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24; }

// A pass-through payload: the application's 16-bit count, then the data.
std::vector<uint8_t> Counted(uint16_t count, const std::string& data) {
  std::vector<uint8_t> bytes{static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8)};
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

class EscapeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = teststate::UseFreshStore("escapes");
    setenv("PRN_STATE_DIR", directory_.c_str(), 1);
    new dh::HostFactory;
    CreateDriverServer();
    ENG_TIME_FIELDS time;
    time.usYear = 2026;
    time.usMonth = 12;
    time.usDay = 14;
    time.usHour = 9;
    time.usMinute = 5;
    time.usSecond = 7;
    EngSetFixedLocalTime(&time);
    std::string error;
    ASSERT_TRUE(library_.Load(PRN_BINARY_DIR, "prngfx", &error)) << error;
  }
  void TearDown() override {
    session_.reset();
    library_.Unload();
    EngSetFixedLocalTime(nullptr);
    DeleteDriverServer();
    DeleteOSFactory();
    teststate::CloseStore(directory_);
  }

  // Installs the printer (with printer data "PassThrough" when given) and
  // opens a device context with the DEVMODE choices.
  void Open(const std::string& model = kModel, int passThrough = -1, dh::DevmodeChoices choices = {}) {
    std::string error;
    ASSERT_TRUE(dh::InstallPrinter({kPrinter, "Quvantis ColourLaser 5500 Series PCL XL", "USB001", model, {}, "RAW"},
                                   &error))
        << error;
    if (passThrough >= 0) {
      const PrinterHandle printer = SpoolerOpenPrinter(kPrinter);
      const auto value = static_cast<uint32_t>(passThrough);
      ASSERT_EQ(PrinterDataSet(printer, "PassThrough", kRegDword, &value, sizeof value), kSpoolOk);
      SpoolerClosePrinter(printer);
    }
    session_ = std::make_unique<dh::PrinterSession>(library_);
    ASSERT_TRUE(session_->Open(kPrinter, dh::MakeDevmode(kPrinter, choices)));
  }

  int32_t Escape(uint32_t code, const std::vector<uint8_t>& in, uint8_t* out = nullptr, uint32_t outSize = 0) {
    return session_->Escape(code, in.empty() ? nullptr : in.data(), static_cast<uint32_t>(in.size()), out, outSize);
  }

  // The answer and the engine's last error (0 when none was set).
  std::pair<int32_t, uint32_t> Answer(uint32_t code, const std::vector<uint8_t>& in, uint8_t* out = nullptr,
                                      uint32_t outSize = 0) {
    EngSetLastError(0);
    const int32_t answer = Escape(code, in, out, outSize);
    return {answer, EngGetLastError()};
  }

  void StartJob(uint32_t jobId, const std::u16string& name = u"Escapes") {
    ASSERT_TRUE(session_->StartDoc(name, jobId, Output()));
  }
  void Page() {
    ASSERT_TRUE(session_->StartPage());
    ASSERT_TRUE(session_->SendPage());
  }
  std::string Finish() {
    EXPECT_TRUE(session_->EndDoc());
    std::vector<uint8_t> bytes;
    dh::ReadFile(Output(), &bytes);
    return std::string(bytes.begin(), bytes.end());
  }
  std::string Output() const { return (directory_ / "job.pxl").string(); }

  static std::string Header(const std::string& job) {
    const size_t enter = job.find("@PJL ENTER LANGUAGE=PCLXL\r\n");
    return enter == std::string::npos ? std::string() : job.substr(0, enter);
  }
  // The PCL XL stream between the header line and the trailer.
  static std::vector<uint8_t> Stream(const std::string& job) {
    const size_t enter = job.find("@PJL ENTER LANGUAGE=PCLXL\r\n");
    const size_t trailer = job.rfind(std::string(kExit) + "@PJL EOJ");
    if (enter == std::string::npos || trailer == std::string::npos) return {};
    const size_t start = enter + std::strlen("@PJL ENTER LANGUAGE=PCLXL\r\n");
    return std::vector<uint8_t>(job.begin() + static_cast<std::ptrdiff_t>(start),
                                job.begin() + static_cast<std::ptrdiff_t>(trailer));
  }
  // The data of every PassThrough operator, in stream order.
  static std::vector<std::string> PassedThrough(const std::string& job) {
    const xltest::XLDecoded decoded = xltest::XLTokenize(Stream(job));
    EXPECT_TRUE(decoded.ok) << decoded.error << " at " << decoded.errorOffset;
    std::vector<std::string> out;
    for (const xltest::XLOperation& op : decoded.operations)
      if (op.code == 0xBF) out.emplace_back(op.data.begin(), op.data.end());
    return out;
  }

  std::filesystem::path directory_;
  dh::DriverLibrary library_;
  std::unique_ptr<dh::PrinterSession> session_;
};

// QUERYESCSUPPORT: the escapes of the device and the copy limit; PostScript
// escapes are not supported in a PCL XL job; the code word must be there.
TEST_F(EscapeTest, SupportQueries) {
  Open();
  struct Case {
    uint32_t asked;
    int32_t answer;
  };
  const Case cases[] = {{kQuery, 1},     {kTechnology, 1}, {kExtCaps, 1},  {kXL, 1},       {kCopies, 999},
                        {kPassThrough, 0}, {33, 0},          {4115, 0},    {20552, 0},     {0x10000 | kQuery, 1},
                        {12345, 0}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> asked = Dwords({c.asked});
    EXPECT_EQ(Escape(kQuery, asked), c.answer) << c.asked;
  }
  // A 16-bit code word is enough; less is refused.
  EXPECT_EQ(Escape(kQuery, {kXL & 0xFF, kXL >> 8}), 1);
  EXPECT_EQ(Answer(kQuery, {8}), std::make_pair(0, kEngineInvalidParameter));
  EXPECT_EQ(Answer(kQuery, {}), std::make_pair(0, kEngineInvalidParameter));
}

// SETCOPYCOUNT: the count in force comes back in the output (limited to the
// printer's range); the answer is the count before. Both buffers must hold
// a DWORD; a short one is refused and the output left alone.
TEST_F(EscapeTest, CopyCount) {
  Open();
  uint8_t out[8];
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(Escape(kCopies, Dwords({3}), out, 4), 1);
  EXPECT_EQ(Dword(out), 3u);
  EXPECT_EQ(out[4], 0xEE);
  EXPECT_EQ(Escape(kCopies, Dwords({5000}), out, 8), 3);
  EXPECT_EQ(Dword(out), 999u);
  EXPECT_EQ(Escape(kCopies, Dwords({0}), out, 4), 999);
  EXPECT_EQ(Dword(out), 1u);
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(Answer(kCopies, {2, 0}, out, 4), std::make_pair(0, kEngineInvalidParameter));
  EXPECT_EQ(Answer(kCopies, Dwords({2}), out, 3), std::make_pair(0, kEngineInvalidParameter));
  EXPECT_EQ(Answer(kCopies, Dwords({2}), nullptr, 4), std::make_pair(0, kEngineInvalidParameter));
  EXPECT_EQ(out[0], 0xEE);

  // The copies reach the job.
  EXPECT_EQ(Escape(kCopies, Dwords({2}), out, 4), 1);
  StartJob(7);
  Page();
  EXPECT_NE(Header(Finish()).find("@PJL SET QTY=2\r\n"), std::string::npos);
}

// Extended capabilities, index by index; the output must hold a DWORD and is
// written only for an index that has a value.
TEST_F(EscapeTest, ExtendedCapabilities) {
  Open();
  struct Case {
    uint16_t index;
    int32_t answer;
    uint32_t value;
  };
  const Case cases[] = {{1, 1, 0xFFFF}, {2, 1, 0x80008}, {3, 1, 0},      {4, 1, 0xFFFF}, {5, 1, 1},
                        {6, 0, 0xEEEEEEEE}, {7, 1, 7},    {0, 0, 0xEEEEEEEE}, {8, 0, 0xEEEEEEEE}};
  for (const Case& c : cases) {
    uint8_t out[4];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(Escape(kExtCaps, {static_cast<uint8_t>(c.index), 0}, out, 4), c.answer) << c.index;
    EXPECT_EQ(Dword(out), c.value) << c.index;
  }
  uint8_t out[4];
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(Answer(kExtCaps, {1, 0}, out, 3), std::make_pair(0, kEngineInvalidParameter));
  EXPECT_EQ(Answer(kExtCaps, {1}, out, 4), std::make_pair(0, kEngineInvalidParameter));
  EXPECT_EQ(Answer(kExtCaps, {1, 0}, nullptr, 4), std::make_pair(0, kEngineInvalidParameter));
  EXPECT_EQ(Dword(out), 0xEEEEEEEEu);
}

// GETTECHNOLOGY: the output language; a buffer without room for the NUL
// gets the length and nothing copied.
TEST_F(EscapeTest, Technology) {
  Open();
  uint8_t out[16];
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(Escape(kTechnology, {}, out, 6), 6);
  EXPECT_EQ(out[0], 0xEE);
  EXPECT_EQ(Escape(kTechnology, {}, nullptr, 0), 6);
  EXPECT_EQ(Escape(kTechnology, {}, out, 7), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 7), std::string("PCL XL\0", 7));
  EXPECT_EQ(out[7], 0xEE);
}


// PASSTHROUGH is answered only where the printer data allows it; the length
// is the application's count, never more than the payload holds after it.
// The data reaches the page in the PCL XL stream, in the order written and
// around the drawing.
TEST_F(EscapeTest, PassThroughWhereAllowed) {
  Open(kModel, 1);
  EXPECT_EQ(Escape(kQuery, Dwords({kPassThrough})), 1);
  EXPECT_EQ(Answer(kPassThrough, Counted(3, "OUT")), std::make_pair(0, kEngineInvalidParameter));
  StartJob(7);
  ASSERT_TRUE(session_->StartPage());
  EXPECT_EQ(Escape(kPassThrough, Counted(8, "ABCDEFGH")), 8);        // 10 bytes: 8 written
  EXPECT_EQ(Escape(kPassThrough, Counted(100, "IJKL")), 4);          // count beyond the payload
  EXPECT_EQ(Escape(kPassThrough, Counted(2, "MNOPQ")), 2);           // count short of it
  EXPECT_EQ(Answer(kPassThrough, {9}), std::make_pair(0, kEngineInvalidParameter));
  EXPECT_EQ(Escape(kPassThrough, Counted(0, "")), 0);
  PATHOBJ* path = dh::PathOf(dh::RectanglePoints(100, 100, 300, 300), false, true);
  EXPECT_GT(session_->FillPath(path, nullptr, dh::Rgb(255, 0, 0), dh::kMixCopyPen, dh::kFillWinding), 0);
  EngDeletePath(path);
  EXPECT_EQ(Escape(kPassThrough, Counted(3, "XYZ")), 3);
  ASSERT_TRUE(session_->SendPage());
  const std::string job = Finish();
  // Written in one run before the fill, one after it.
  EXPECT_EQ(PassedThrough(job), (std::vector<std::string>{"ABCDEFGHIJKLMN", "XYZ"}));
}

TEST_F(EscapeTest, PassThroughRefusedWithoutPrinterData) {
  for (int value : {-1, 0, 2}) {
    Open(kModel, value);
    EXPECT_EQ(Escape(kQuery, Dwords({kPassThrough})), 0) << value;
    StartJob(7);
    ASSERT_TRUE(session_->StartPage());
    EXPECT_EQ(Escape(kPassThrough, Counted(3, "XYZ")), 0) << value;
    ASSERT_TRUE(session_->SendPage());
    EXPECT_TRUE(PassedThrough(Finish()).empty()) << value;
    session_.reset();
  }
}

// Large data: what one command cannot carry goes in parts, none lost.
TEST_F(EscapeTest, LargePassThroughIsSplitNotCut) {
  Open(kModel, 1);
  StartJob(7);
  ASSERT_TRUE(session_->StartPage());
  std::string data(65535, 'a');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  EXPECT_EQ(Escape(kPassThrough, Counted(65535, data)), 65535);
  EXPECT_EQ(Escape(kXL, std::vector<uint8_t>(70000, 'z')), 70000);
  ASSERT_TRUE(session_->SendPage());
  const std::vector<std::string> passed = PassedThrough(Finish());
  ASSERT_EQ(passed.size(), 3u);
  EXPECT_EQ(passed[0], data);
  EXPECT_EQ(passed[1], std::string(65535, 'z'));
  EXPECT_EQ(passed[2], std::string(70000 - 65535, 'z'));
}

// Application data before the first page: the document starts, the page
// start stays the application's, and the data lands on that page.
TEST_F(EscapeTest, PassThroughBeforeThePageStart) {
  Open(kModel, 1);
  StartJob(7);
  EXPECT_EQ(Escape(kPassThrough, Counted(4, "PJL!")), 4);
  EXPECT_EQ(Escape(kXL, Text("xl")), 3);
  Page();
  const std::string job = Finish();
  EXPECT_EQ(PassedThrough(job), (std::vector<std::string>{"PJL!", std::string("xl\0", 3)}));
  const xltest::XLDecoded decoded = xltest::XLTokenize(Stream(job));
  int pages = 0;
  for (const xltest::XLOperation& op : decoded.operations) pages += op.code == 0x43;
  EXPECT_EQ(pages, 1);
}

// The PCL XL escape (19025) needs no printer data; DrawEscape takes it too.
// Empty data answers 0.
TEST_F(EscapeTest, PclXlPassThrough) {
  Open();
  // Outside a document there is no job for the data: refused, not dropped.
  EXPECT_EQ(Answer(kXL, {1, 2, 3}), std::make_pair(0, kEngineInvalidParameter));
  StartJob(7);
  ASSERT_TRUE(session_->StartPage());
  EXPECT_EQ(Escape(kXL, {1, 2, 3}), 3);
  const std::vector<uint8_t> drawn{4, 5};
  EXPECT_EQ(session_->DrawEscape(kXL, drawn.data(), 2), 2);
  EXPECT_EQ(Escape(kXL, {}), 0);
  EXPECT_EQ(session_->DrawEscape(kXL, nullptr, 5), 0);
  ASSERT_TRUE(session_->SendPage());
  EXPECT_EQ(PassedThrough(Finish()), (std::vector<std::string>{"\x01\x02\x03", "\x04\x05"}));
}

// The job-information escapes as the interface library sends them before
// the document: kept for the PJL writer, which writes them in the lines of
// the job header. With a spooler record of the job, the accounting user and
// computer are the record's, not the application's.
// The lines the sample model's default settings give (long-edge duplex on
// Letter at 600 dpi).
// The sample model's defaults: XAV off, the top bin, page protection and
// no edge-to-edge printing come from its finishing and quality settings.
const std::string kModelDefaults =
    "@PJL SET XAV=OFF\r\n"
    "@PJL SET DUPLEX=ON\r\n"
    "@PJL SET BINDING=LONGEDGE\r\n"
    "@PJL SET OUTBIN=UPPER\r\n"
    "@PJL SET PAGEPROTECT=ON\r\n"
    "@PJL SET PAPER=LETTER\r\n"
    "@PJL SET RESOLUTION=600\r\n"
    "@PJL SET EDGETOEDGE=NO\r\n";

struct JobInformation {
  uint32_t code;
  std::string text;
};
const JobInformation kJobInformation[] = {
    {JobEscape::kUserName, "JO-SMITH"},
    {JobEscape::kComputerName, "WS-17"},
    {JobEscape::kDomain, "SALES"},
    {JobEscape::kJobId, "0f8fad5b-d9cb-469f-a165-70867728950e"},
    {JobEscape::kOsInfo, "OS Info: WinNT Kernel;4.0;1381;"},
    {JobEscape::kJobName, "Spreadsheet"},
    {JobEscape::kApplicationInfo, "Application Info: Spreadsheet;Office;7.0;"},
    {JobEscape::kHostFileName, "sheet.exe"},
    {JobEscape::kPortName, "USB001"},
};

TEST_F(EscapeTest, JobInformationReachesThePjlHeader) {
  Open();
  ASSERT_TRUE(SpoolerAddJob({kPrinter, 7, "alice", "FINANCE-PC", "Quarterly report"}));
  // Texts answer 0, except the host description (1).
  for (const JobInformation& info : kJobInformation)
    EXPECT_EQ(Escape(info.code, Text(info.text)), info.code == JobEscape::kJobName ? 1 : 0) << std::hex << info.code;
  StartJob(7, u"Quarterly report");
  Page();
  EXPECT_EQ(Header(Finish()), std::string(kExit) +
                                  "@PJL JOB NAME=\"Quarterly report\"\r\n"
                                  "@PJL COMMENT \"OS Info: WinNT Kernel;4.0;1381;\"\r\n"
                                  "@PJL COMMENT \"Application Info: Spreadsheet;Office;7.0;\"\r\n"
                                  "@PJL COMMENT \"Username: JO-SMITH\"\r\n"
                                  "@PJL SET JOBATTR=\"JobAcct1=alice\"\r\n"
                                  "@PJL SET JOBATTR=\"JobAcct2=FINANCE-PC\"\r\n"
                                  "@PJL SET JOBATTR=\"JobAcct3=SALES\"\r\n"
                                  "@PJL SET JOBATTR=\"JobAcct4=20261214090507\"\r\n"
                                  "@PJL SET JOBATTR=\"JobAcct5=0f8fad5b-d9cb-469f-a165-70867728950e\"\r\n" +
                                  kModelDefaults);
}

// Without a spooler record the escapes' names are all there is; hostile
// texts keep no quote or control byte, a text without its NUL is read only
// as far as its size, and a very long one is cut.
TEST_F(EscapeTest, HostileJobInformationStaysInsideItsQuotes) {
  Open();
  const std::string longName(2000, 'L');
  EXPECT_EQ(Escape(JobEscape::kUserName, Text("bob\"\r\n@PJL SET HOLD=ON\r\n\"")), 0);
  EXPECT_EQ(Escape(JobEscape::kComputerName, {'P', 'C', '"', 0x1B, '9'}), 0);  // no NUL
  EXPECT_EQ(Escape(JobEscape::kDomain, Text(longName)), 0);
  EXPECT_EQ(Escape(JobEscape::kJobId, {'i', 'd', 0, '"', 'x'}), 0);  // ends at its NUL
  StartJob(9, u"Notes");
  Page();
  EXPECT_EQ(Header(Finish()), std::string(kExit) +
                                  "@PJL JOB NAME=\"Notes\"\r\n"
                                  "@PJL COMMENT \"OS Info:WinNT Kernel;4.0;2.0;\"\r\n"
                                  "@PJL COMMENT \"Username: bob@PJL SET HOLD=ON\"\r\n"
                                  "@PJL SET JOBATTR=\"JobAcct1=bob@PJL SET HOLD=ON\"\r\n"
                                  "@PJL SET JOBATTR=\"JobAcct2=PC9\"\r\n"
                                  "@PJL SET JOBATTR=\"JobAcct3=" + std::string(80, 'L') + "\"\r\n"
                                  "@PJL SET JOBATTR=\"JobAcct4=20261214090507\"\r\n"
                                  "@PJL SET JOBATTR=\"JobAcct5=id\"\r\n" +
                                  kModelDefaults);
}

// 0x303EB8E7: with input and an output nothing is kept; with input alone
// the host's description is kept (1). Without input the job name the device
// formed is read back, only into a buffer that holds it and its NUL: this
// model keeps no job name, so that is the NUL alone.
TEST_F(EscapeTest, JobNameAndItsReadBack) {
  Open();
  uint8_t out[16];
  EXPECT_EQ(Escape(JobEscape::kJobName, Text("Ignored"), out, sizeof out), 0);
  EXPECT_EQ(Escape(JobEscape::kJobName, Text("Spread\"sheet")), 1);
  StartJob(7, u"Report");
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(Answer(JobEscape::kJobName, {}, out, 0), std::make_pair(0, kEngineInvalidParameter));
  EXPECT_EQ(Answer(JobEscape::kJobName, {}, nullptr, 512), std::make_pair(0, kEngineInvalidParameter));
  EXPECT_EQ(out[0], 0xEE);
  EXPECT_EQ(Escape(JobEscape::kJobName, {}, out, 1), 1);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0xEE);
  Page();
  EXPECT_TRUE(Header(Finish()).starts_with(std::string(kExit) + "@PJL JOB NAME=\"Report\"\r\n"));
}

// The watermark bracket takes only its own 12-byte payload and answers 0;
// DrawEscape takes it too. Unknown codes answer 0 with the engine's invalid
// parameter, on both entries.
TEST_F(EscapeTest, BracketsAndUnknownCodes) {
  Open();
  const std::vector<uint8_t> on = Dwords({JobEscape::kWatermarkMarker, 1, 0x0000FF});
  EXPECT_EQ(Answer(JobEscape::kWatermark, on), std::make_pair(0, 0u));
  EXPECT_EQ(Answer(JobEscape::kWatermark, std::vector<uint8_t>(on.begin(), on.end() - 1)), std::make_pair(0, 0u));
  EXPECT_EQ(Answer(JobEscape::kWatermark, {}), std::make_pair(0, 0u));
  EXPECT_EQ(session_->DrawEscape(JobEscape::kWatermark, on.data(), 12), 0);
  for (uint32_t code : {12345u, 33u, 4115u, 20552u, 0x303EB8EAu}) {
    EXPECT_EQ(Answer(code, Dwords({1, 2, 3})), std::make_pair(0, kEngineInvalidParameter)) << code;
  }
  EngSetLastError(0);
  EXPECT_EQ(session_->DrawEscape(kPassThrough, on.data(), 12), 0);
  EXPECT_EQ(EngGetLastError(), kEngineInvalidParameter);
}

// The end of the first half of a manual-duplex job: refused in a job
// without manual duplex; with it, the first half leaves the printer.
TEST_F(EscapeTest, ManualDuplexFirstHalf) {
  Open();
  const std::vector<uint8_t> half = Dwords({JobEscape::kDuplexTag, 1, 0});
  StartJob(7);
  Page();
  EXPECT_EQ(Escape(JobEscape::kManualDuplex, half), 0);
  const std::string plain = Finish();
  EXPECT_EQ(plain.find("HHHH"), std::string::npos);
  session_.reset();

  Open(kBasicModel, -1, {0, 0, 2, 0, 0});
  StartJob(7);
  Page();
  Page();
  EXPECT_EQ(Escape(JobEscape::kManualDuplex, Dwords({JobEscape::kDuplexTag, 2, 0})), 0);
  EXPECT_EQ(Escape(JobEscape::kManualDuplex, std::vector<uint8_t>(half.begin(), half.end() - 1)), 0);
  EXPECT_EQ(Escape(JobEscape::kManualDuplex, half), 1);
  Page();
  EXPECT_NE(Finish().find("HHHH"), std::string::npos);
}

// Escapes come only while the device context has a surface, and not after a
// failed job.
TEST_F(EscapeTest, EscapesOutOfOrder) {
  Open();
  EXPECT_EQ(Escape(kQuery, Dwords({kXL})), 1);
  SURFOBJ* surface = session_->Surface();
  auto escape = library_.Function<PFN_DrvEscape>(INDEX_DrvEscape);
  ASSERT_NE(escape, nullptr);
  const std::vector<uint8_t> asked = Dwords({kXL});
  EXPECT_EQ(escape(nullptr, kQuery, 4, asked.data(), 0, nullptr), 0u);
  EXPECT_EQ(escape(surface, kQuery, 4, asked.data(), 0, nullptr), 1u);
}

// A job whose pages a filter reorders (duplex by hand: the first half first)
// takes no application data, which would land on the wrong sheet. The query
// starts the owed document so that the filters have decided; the page start
// stays the application's.
TEST_F(EscapeTest, PassThroughRefusedWhereFiltersReorderPages) {
  Open(kBasicModel, 1, {0, 0, 1, 0, 0});
  StartJob(7);
  EXPECT_EQ(Escape(kQuery, Dwords({kPassThrough})), 1);
  Page();
  Finish();
  session_.reset();

  Open(kBasicModel, 1, {0, 0, 2, 0, 0});
  StartJob(7);
  EXPECT_EQ(Escape(kQuery, Dwords({kPassThrough})), 0);
  EXPECT_EQ(Escape(kPassThrough, Counted(3, "XYZ")), 0);
  Page();
  const std::string job = Finish();
  EXPECT_TRUE(PassedThrough(job).empty());
  const xltest::XLDecoded decoded = xltest::XLTokenize(Stream(job));
  int pages = 0;
  for (const xltest::XLOperation& op : decoded.operations) pages += op.code == 0x43;
  EXPECT_EQ(pages, 1);
}

// The watermark bracket around drawing: while the override is on, a fill is
// painted with the override colour's pattern; after it, with its own colour.
TEST_F(EscapeTest, ColourOverrideBracketsTheDrawing) {
  Open();
  StartJob(7);
  ASSERT_TRUE(session_->StartPage());
  auto fill = [&] {
    PATHOBJ* path = dh::PathOf(dh::RectanglePoints(100, 100, 300, 300), false, true);
    EXPECT_GT(session_->FillPath(path, nullptr, dh::Rgb(255, 0, 0), dh::kMixCopyPen, dh::kFillWinding), 0);
    EngDeletePath(path);
  };
  fill();
  EXPECT_EQ(Escape(JobEscape::kWatermark, Dwords({JobEscape::kWatermarkMarker, 1, 0xFF0000})), 0);
  fill();
  EXPECT_EQ(Escape(JobEscape::kWatermark, Dwords({JobEscape::kWatermarkMarker, 0, 0xFF0000})), 0);
  fill();
  ASSERT_TRUE(session_->SendPage());
  const xltest::XLDecoded decoded = xltest::XLTokenize(Stream(Finish()));
  ASSERT_TRUE(decoded.ok) << decoded.error;
  // Patterns defined and brush sources set, per fill in order.
  std::string kinds;
  for (const xltest::XLOperation& op : decoded.operations) {
    if (op.code == 0xB3) kinds += 'P';
    if (op.code == 0x63) kinds += op.Find(0x08) != nullptr ? 'p' : 'c';  // PatternSelectID or a colour
  }
  EXPECT_EQ(kinds, "cPpc");
}

}  // namespace

namespace {

// The administrator's 0 refuses raw data of every escape, the PCL XL one
// included; its support query says so.
TEST_F(EscapeTest, AdministratorsRefusalHoldsForThePclXlEscape) {
  Open(kModel, 0);
  EXPECT_EQ(Escape(kQuery, Dwords({kXL})), 0);
  StartJob(7);
  ASSERT_TRUE(session_->StartPage());
  EXPECT_EQ(Escape(kXL, Text("\x1b%-12345X@PJL SET COPIES=99\r\n")), 0);
  const std::vector<uint8_t> drawn{4, 5};
  EXPECT_EQ(session_->DrawEscape(kXL, drawn.data(), 2), 0);
  ASSERT_TRUE(session_->SendPage());
  const std::string job = Finish();
  EXPECT_TRUE(PassedThrough(job).empty());
  EXPECT_EQ(job.find("COPIES=99"), std::string::npos);
}

// A job aborted inside the watermark's colour-override bracket on one
// printer leaves nothing for the next PDEV the device serves, on another
// printer of the model: its fill is its own colour.
TEST_F(EscapeTest, ColourOverrideEndsWithItsJob) {
  Open();
  StartJob(7);
  ASSERT_TRUE(session_->StartPage());
  EXPECT_EQ(Escape(JobEscape::kWatermark, Dwords({JobEscape::kWatermarkMarker, 1, 0x00FF00})), 0);
  session_->EndDoc(true);
  session_.reset();

  std::string error;
  ASSERT_TRUE(
      dh::InstallPrinter({"Colour 2", "Quvantis ColourLaser 5500 Series PCL XL", "USB002", kModel, {}, "RAW"}, &error))
      << error;
  ASSERT_TRUE(SpoolerAddJob({"Colour 2", 8, "bob", "SALES-PC", "Blue"}));
  session_ = std::make_unique<dh::PrinterSession>(library_);
  ASSERT_TRUE(session_->Open("Colour 2", dh::MakeDevmode("Colour 2", {})));
  StartJob(8);
  ASSERT_TRUE(session_->StartPage());
  PATHOBJ* path = dh::PathOf(dh::RectanglePoints(100, 100, 300, 300), false, true);
  EXPECT_GT(session_->FillPath(path, nullptr, dh::Rgb(0, 0, 255), dh::kMixCopyPen, dh::kFillWinding), 0);
  EngDeletePath(path);
  ASSERT_TRUE(session_->SendPage());
  const xltest::XLDecoded decoded = xltest::XLTokenize(Stream(Finish()));
  ASSERT_TRUE(decoded.ok) << decoded.error;
  std::string kinds;
  for (const xltest::XLOperation& op : decoded.operations) {
    if (op.code == 0xB3) kinds += 'P';
    if (op.code == 0x63) {
      kinds += op.Find(0x08) != nullptr ? 'p' : 'c';
      if (const auto* rgb = op.Find(0x0B)) EXPECT_EQ(rgb->value.numbers, (std::vector<double>{0, 0, 255}));
    }
  }
  EXPECT_EQ(kinds, "c");
}

}  // namespace

namespace {

// The job-information texts belong to the device context that sent them:
// a job on a new one (another user's, perhaps) prints none of them.
TEST_F(EscapeTest, JobInformationEndsWithItsDeviceContext) {
  Open();
  EXPECT_EQ(Escape(JobEscape::kUserName, Text("MALLORY")), 0);
  EXPECT_EQ(Escape(JobEscape::kComputerName, Text("EVIL-PC")), 0);
  StartJob(7);
  Page();
  const std::string first = Header(Finish());
  EXPECT_NE(first.find("MALLORY"), std::string::npos) << first;
  session_.reset();
  session_ = std::make_unique<dh::PrinterSession>(library_);
  ASSERT_TRUE(session_->Open(kPrinter, dh::MakeDevmode(kPrinter, {})));
  StartJob(9);
  Page();
  const std::string later = Header(Finish());
  EXPECT_EQ(later.find("MALLORY"), std::string::npos) << later;
  EXPECT_EQ(later.find("EVIL-PC"), std::string::npos) << later;
}

}  // namespace
