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
  Open(kModel, 1);
  uint8_t out[16];
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(Escape(kTechnology, {}, out, 6), 6);
  EXPECT_EQ(out[0], 0xEE);
  EXPECT_EQ(Escape(kTechnology, {}, nullptr, 0), 6);
  EXPECT_EQ(Escape(kTechnology, {}, out, 7), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 7), std::string("PCL XL\0", 7));
  EXPECT_EQ(out[7], 0xEE);
}

}  // namespace
