// Applications that send escapes at random: random and crafted escape codes
// and payloads through DrvEscape, DrvDrawEscape and DrvFontManagement, mixed
// with documents and pages in any order, fills, blits and text, on the
// PostScript and the PCL XL variant of the sample printer. Nothing may crash
// the host, and a job on a device context opened afterwards sends the
// printer byte for byte what the same job sends on the fresh host, its PJL
// job header included. The sequences come from fixed seeds, so a failure
// repeats.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/jobescapes.h"
#include "platform/engine/engprinter.h"
#include "platform/os/printerdata.h"
#include "tests/fixtures/statestore.h"
#include "tools/driverhost.h"

namespace hostile_test {

namespace {

namespace dh = driverhost;

constexpr char kPrinter[] = "Colour 1";
const std::string kFont = "DejaVuSans.ttf";

// One printer variant under test. `name` ends both the test's name and its store directory
// ("hostile-ps"), so it must be unique and hold only characters that Google Test accepts in a
// name; `model` is a file below the build's models directory.
struct ModelCase {
  const char* name;
  const char* model;
  const char* driver;
};

// Codes the library knows, and a few around them.
constexpr uint32_t kCodes[] = {8,     17,    19,    20,    33,    36,    37,    38,    42,    513,   514,
                               4096,  4097,  4098,  4099,  4100,  4110,  4111,  4112,  4113,  4115,  4116,
                               19025, 20552, 20553, 20554, 20555, 20556, 20557, 0x303EB8E7, 0x303EB8E8,
                               0x303EB8E9, 0x303EB8EB, 0x303EB8EC, 0x303EB8ED, 0x303EB8EE, 0x303EB8EF,
                               0x303EB8F0, 0x303EB8F1, 0x303EB8F9};

// Each test has one host and one loaded library for its whole run, while sessions come and go.
// State kept outside a session therefore carries over from the random calls to the next reference
// job, which is what the comparison looks for.
class HostileEscapeTest : public ::testing::TestWithParam<ModelCase> {
 protected:
  void SetUp() override {
    directory_ = teststate::UseFreshStore(std::string("hostile-") + GetParam().name);
    setenv("PRN_STATE_DIR", directory_.c_str(), 1);
    new dh::HostFactory;
    CreateDriverServer();
    // The clock is held still because jobs are compared byte for byte: a time written into one
    // would make two otherwise equal jobs differ.
    ENG_TIME_FIELDS time;
    time.usYear = 2026;
    time.usMonth = 12;
    time.usDay = 15;
    time.usHour = 4;
    time.usMinute = 30;
    time.usSecond = 0;
    EngSetFixedLocalTime(&time);
    std::string error;
    ASSERT_TRUE(library_.Load(PRN_BINARY_DIR, "prngfx", &error)) << error;
    const std::string model = std::string(PRN_BINARY_DIR) + "/models/" + GetParam().model;
    ASSERT_TRUE(dh::InstallPrinter({kPrinter, GetParam().driver, "USB001", model, {}, "RAW"}, &error)) << error;
    // Stored with the printer before the first session opens, so the reference and the random
    // sessions all run under the same setting.
    const PrinterHandle printer = SpoolerOpenPrinter(kPrinter);
    const uint32_t passThrough = 1;
    ASSERT_EQ(PrinterDataSet(printer, "PassThrough", kRegDword, &passThrough, sizeof passThrough), kSpoolOk);
    SpoolerClosePrinter(printer);
  }
  void TearDown() override {
    // The session was built on library_, so it has to go before the library is unloaded; the
    // server and the factory follow in the reverse order of their creation.
    session_.reset();
    library_.Unload();
    EngSetFixedLocalTime(nullptr);
    DeleteDriverServer();
    DeleteOSFactory();
    teststate::CloseStore(directory_);
  }

  void Open() {
    // Without this reset the assignment below would construct the new session while the old one
    // still exists, and two device contexts would overlap.
    session_.reset();
    session_ = std::make_unique<dh::PrinterSession>(library_);
    ASSERT_TRUE(session_->Open(kPrinter, dh::MakeDevmode(kPrinter, {})));
  }
  // Where the font file is absent, text is left out of the reference and the random sessions
  // alike, so the comparison still holds.
  bool HaveFont() const { return std::filesystem::exists("/usr/share/fonts/truetype/dejavu/" + kFont); }

  // The job every check prints: fills, a blit, a palette image and text.
  std::vector<uint8_t> Reference() {
    // A session of its own, with the same title, job number and file name on each call, leaves
    // earlier activity in the host as the only thing that can alter the bytes.
    Open();
    const std::string output = (directory_ / "reference.out").string();
    EXPECT_TRUE(session_->StartDoc(u"Reference", 7, output));
    EXPECT_TRUE(session_->StartPage());
    PATHOBJ* path = dh::PathOf(dh::RectanglePoints(600, 600, 1200, 1000), false, true);
    EXPECT_EQ(session_->FillPath(path, nullptr, dh::Rgb(0, 0, 255), dh::kMixCopyPen, dh::kFillWinding), 1);
    EngDeletePath(path);
    EXPECT_EQ(session_->BitBlt(nullptr, nullptr, nullptr, RECTL{700, 1100, 900, 1300}, POINTL{}, nullptr, 0), 1);
    HBITMAP handle = EngCreateBitmap(SIZEL{16, 16}, 0, BMF_1BPP, BMF_TOPDOWN, nullptr);
    SURFOBJ* icon = EngLockSurface(handle);
    // A fixed pattern cut to one byte: index 2 gives 74, index 7 gives 259 and is stored as 3.
    for (uint32_t i = 0; i < icon->cjBits; ++i) static_cast<uint8_t*>(icon->pvBits)[i] = static_cast<uint8_t>(i * 37);
    XLATEOBJ* xlate = EngCreateXlate({0xFF0000, 0xFFFFFF});
    EXPECT_EQ(session_->BitBlt(icon, nullptr, xlate, RECTL{1300, 600, 1332, 632}, POINTL{}, nullptr, 0xCCCC), 1);
    EngDeleteXlate(xlate);
    EngUnlockSurface(icon);
    EngDeleteSurface(handle);
    if (HaveFont()) {
      FONTOBJ* font = session_->Font(kFont, 50, 0, 0);
      EXPECT_EQ(session_->TextOut(font, u"Reference", POINTL{600, 2000}, nullptr, 0), 1);
    }
    EXPECT_TRUE(session_->SendPage());
    EXPECT_TRUE(session_->EndDoc());
    // The session is closed before the file is read, so anything written on closing is part of the
    // compared bytes.
    session_.reset();
    std::vector<uint8_t> bytes;
    dh::ReadFile(output, &bytes);
    return bytes;
  }

  // Draws from the caller's generator, so adding or removing a draw here shifts every later step
  // of a seed. Values 4 and 5 both reach the default case, which makes random bytes the choice in
  // about one of three payloads.
  std::vector<uint8_t> Payload(std::mt19937& random) {
    std::uniform_int_distribution<int> pick(0, 5);
    std::vector<uint8_t> bytes;
    switch (pick(random)) {
      case 0: break;  // none
      case 1: {       // a word
        const auto value = static_cast<uint16_t>(std::uniform_int_distribution<int>(0, 5)(random));
        bytes = {static_cast<uint8_t>(value), 0};
        break;
      }
      case 2: {  // a form record
        static const char* const kNames[] = {"LOGO", "A", "../x)", "QVVDPFORM0", ""};
        // The zero fill also terminates the name, which is copied without its terminator. The
        // longest one, ten characters, fills bytes 4 to 13 and stays clear of byte 38.
        bytes.assign(76, 0);
        bytes[0] = 76;
        const char* name = kNames[std::uniform_int_distribution<int>(0, 4)(random)];
        std::memcpy(bytes.data() + 4, name, std::strlen(name));
        bytes[38] = static_cast<uint8_t>(random() % 4);
        break;
      }
      case 3: {  // the watermark bracket
        // Braced initialisers are evaluated left to right, so the two draws keep their order; as
        // function arguments they would not be bound to one.
        const uint32_t words[3] = {JobEscape::kWatermarkMarker, static_cast<uint32_t>(random() % 2),
                                   static_cast<uint32_t>(random())};
        bytes.resize(12);
        std::memcpy(bytes.data(), words, 12);
        break;
      }
      default: {  // random bytes, sometimes with a count word in front
        // At least one byte, so an empty payload, passed on as a null pointer, comes only from
        // case 0.
        bytes.resize(std::uniform_int_distribution<size_t>(1, 120)(random));
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        break;
      }
    }
    return bytes;
  }

  // About one code in eight is any 32-bit number; the rest come from the table, so that most calls
  // get past the check for a known code.
  uint32_t Code(std::mt19937& random) {
    if (random() % 8 == 0) return static_cast<uint32_t>(random());
    return kCodes[random() % std::size(kCodes)];
  }

  // One device context of random calls, closed as the engine closes it.
  void RandomSession(uint32_t seed) {
    std::mt19937 random(seed);
    Open();
    FONTOBJ* font = HaveFont() ? session_->Font(kFont, 40 + static_cast<uint32_t>(random() % 40), 0,
                                                random() % 3 == 0 ? FO_SIM_BOLD : 0)
                               : nullptr;
    // Escape is told a size of 0 to 599 bytes for this buffer, so answers also meet room that is
    // too small or none at all.
    uint8_t out[600];
    for (int step = 0; step < 60; ++step) {
      const std::vector<uint8_t> in = Payload(random);
      const void* data = in.empty() ? nullptr : in.data();
      const auto size = static_cast<uint32_t>(in.size());
      // Return values are ignored: pages without a document or a second StartDoc are part of the
      // mix, and a refused call is as good a result as an accepted one.
      switch (random() % 12) {
        case 0:
        case 1:
        case 2: session_->Escape(Code(random), data, size, out, static_cast<uint32_t>(random() % sizeof out)); break;
        case 3: session_->DrawEscape(Code(random), data, size); break;
        case 4:
          if (font != nullptr) {
            static const uint32_t kModes[] = {8, 513, 514, 515, 0};
            session_->FontManagement(font, kModes[random() % 5], size, data, sizeof out, out);
          }
          break;
        case 5:
          // Named by step, so a random job can overwrite one of an earlier seed but not the
          // reference output.
          session_->StartDoc(u"Random", 9, (directory_ / ("random-" + std::to_string(step) + ".out")).string());
          break;
        case 6: session_->StartPage(); break;
        case 7: session_->SendPage(); break;
        case 8: session_->EndDoc(random() % 4 == 0); break;
        case 9: {
          const auto x = static_cast<int32_t>(random() % 3000);
          const auto y = static_cast<int32_t>(random() % 3000);
          PATHOBJ* path = dh::PathOf(dh::RectanglePoints(x, y, x + 200, y + 150), false, true);
          session_->FillPath(path, nullptr, static_cast<uint32_t>(random()) & 0xFFFFFF, dh::kMixCopyPen,
                             dh::kFillWinding);
          EngDeletePath(path);
          break;
        }
        case 10:
          // The operation is any 16-bit value while the source is null, so operations that refer
          // to a source arrive without one.
          session_->BitBlt(nullptr, nullptr, nullptr, RECTL{100, 100, 300, 300}, POINTL{}, nullptr,
                           static_cast<uint32_t>(random()) & 0xFFFF);
          break;
        default:
          if (font != nullptr) session_->TextOut(font, u"Hostile", POINTL{400, 800}, nullptr, 0);
          break;
      }
    }
    // The engine ends an open document before it disables the surface.
    session_->EndDoc(true);
    session_.reset();
  }

  std::filesystem::path directory_;
  dh::DriverLibrary library_;
  // Declared after library_, so it is also destroyed before it.
  std::unique_ptr<dh::PrinterSession> session_;
};

// The first reference is taken before any random call and serves as the yardstick. Checks follow
// seeds 4, 8 and 12 with no restart of the host between them, so a first mismatch after seed 8
// points to seeds 5 to 8, perhaps together with what earlier ones left behind.
TEST_P(HostileEscapeTest, NoSequenceChangesTheNextJob) {
  const std::vector<uint8_t> fresh = Reference();
  ASSERT_FALSE(fresh.empty());
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    RandomSession(seed);
    if (seed % 4 != 0) continue;
    const std::vector<uint8_t> after = Reference();
    ASSERT_EQ(after.size(), fresh.size()) << "after seed " << seed;
    // Compared as a plain truth value, so a failure reports the seed rather than printing the
    // contents of both jobs.
    EXPECT_TRUE(after == fresh) << "after seed " << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(Models, HostileEscapeTest,
                         ::testing::Values(ModelCase{"ps", "colourlaser-ps.model", "Quvantis ColourLaser 5500 Series PS"},
                                           ModelCase{"xl", "colourlaser.model",
                                                     "Quvantis ColourLaser 5500 Series PCL XL"}),
                         [](const ::testing::TestParamInfo<ModelCase>& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace hostile_test
