// The escapes of PostScript-aware applications on the PostScript variant of
// the sample printer, through the driver host: support queries, raw
// PostScript, procset download, path brackets and the form store of
// variable-data printing, checked by their answers and by the PostScript
// that reaches the printer. The form store's job runs in Ghostscript, with
// its RAM device in place of the printer's disk.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/printerdata.h"
#include "tests/fixtures/ghostscript.h"
#include "tests/fixtures/interpreters.h"
#include "tests/fixtures/statestore.h"
#include "tools/driverhost.h"

namespace psescapes_test {

namespace {

namespace dh = driverhost;

const std::string kPsModel = std::string(PRN_BINARY_DIR) + "/models/colourlaser-ps.model";
const std::string kXlModel = std::string(PRN_BINARY_DIR) + "/models/colourlaser.model";
constexpr char kPrinter[] = "Colour 1";
constexpr char kExit[] = "\x1b%-12345X";
constexpr uint32_t kEngineInvalidParameter = 87;
constexpr uint32_t kQuery = 8;
constexpr uint32_t kEps = 33, kData = 37, kIgnore = 38, kBeginPath = 4096, kClipToPath = 4097, kEndPath = 4098,
                   kDownloadHeader = 4111, kPsPassThrough = 4115;
constexpr uint32_t kBeginForm = 20552, kEndForm = 20553, kPlaceForm = 20554, kDeleteForm = 20556,
                   kFormCaps = 20557;

std::vector<uint8_t> Word(uint16_t value) { return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)}; }

std::vector<uint8_t> Counted(uint16_t count, const std::string& data) {
  std::vector<uint8_t> bytes = Word(count);
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

// A 76-byte form record: name, intent, bounding box, placement matrix.
std::vector<uint8_t> Form(const std::string& name, std::vector<float> matrix = {1, 0, 0, 1, 0, 0}) {
  std::vector<uint8_t> bytes(76, 0);
  bytes[0] = 76;
  std::memcpy(bytes.data() + 4, name.data(), name.size() < 32 ? name.size() : 32);
  bytes[38] = 1;
  const int16_t box[4] = {0, 0, 612, 792};
  std::memcpy(bytes.data() + 40, box, sizeof box);
  std::memcpy(bytes.data() + 52, matrix.data(), 24);
  return bytes;
}

class PostScriptEscapeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    directory_ = teststate::UseFreshStore("psescapes");
    setenv("PRN_STATE_DIR", directory_.c_str(), 1);
    new dh::HostFactory;
    CreateDriverServer();
    std::string error;
    ASSERT_TRUE(library_.Load(PRN_BINARY_DIR, "prngfx", &error)) << error;
  }
  void TearDown() override {
    session_.reset();
    library_.Unload();
    DeleteDriverServer();
    DeleteOSFactory();
    teststate::CloseStore(directory_);
  }

  // The printer with application data allowed (printer data "PassThrough").
  void Open(const std::string& model = kPsModel, uint32_t passThrough = 1) {
    std::string error;
    ASSERT_TRUE(dh::InstallPrinter({kPrinter, "Quvantis ColourLaser 5500 Series PS", "USB001", model, {}, "RAW"},
                                   &error))
        << error;
    const PrinterHandle printer = SpoolerOpenPrinter(kPrinter);
    ASSERT_EQ(PrinterDataSet(printer, "PassThrough", kRegDword, &passThrough, sizeof passThrough), kSpoolOk);
    SpoolerClosePrinter(printer);
    session_ = std::make_unique<dh::PrinterSession>(library_);
    ASSERT_TRUE(session_->Open(kPrinter, dh::MakeDevmode(kPrinter, {})));
  }
  void StartJob() {
    ASSERT_TRUE(session_->StartDoc(u"Forms", 7, Output()));
    ASSERT_TRUE(session_->StartPage());
  }
  // The PostScript program between PJL's language switch and its trailer.
  std::string Finish() {
    EXPECT_TRUE(session_->SendPage());
    EXPECT_TRUE(session_->EndDoc());
    std::vector<uint8_t> bytes;
    dh::ReadFile(Output(), &bytes);
    const std::string job(bytes.begin(), bytes.end());
    const std::string enter = "@PJL ENTER LANGUAGE=POSTSCRIPT\r\n";
    const size_t begin = job.find(enter);
    const size_t end = job.rfind(std::string(kExit) + "@PJL EOJ");
    if (begin == std::string::npos || end == std::string::npos || end < begin) return {};
    return job.substr(begin + enter.size(), end - begin - enter.size());
  }
  std::string Output() const { return (directory_ / "job.ps").string(); }

  int32_t Escape(uint32_t code, const std::vector<uint8_t>& in, void* out = nullptr, uint32_t outSize = 0) {
    return session_->Escape(code, in.empty() ? nullptr : in.data(), static_cast<uint32_t>(in.size()), out, outSize);
  }
  std::pair<int32_t, uint32_t> Answer(uint32_t code, const std::vector<uint8_t>& in, void* out = nullptr,
                                      uint32_t outSize = 0) {
    EngSetLastError(0);
    const int32_t answer = Escape(code, in, out, outSize);
    return {answer, EngGetLastError()};
  }

  std::filesystem::path directory_;
  dh::DriverLibrary library_;
  std::unique_ptr<dh::PrinterSession> session_;
};

constexpr uint32_t kSupported[] = {kEps, 36, kData, kIgnore, 42, 513, 514, kBeginPath, kClipToPath, kEndPath,
                                   4100, 4101, 4105, 4107, 4110, kDownloadHeader, 4112, 4113, kPsPassThrough,
                                   4116, kBeginForm, kEndForm, kPlaceForm, kDeleteForm, kFormCaps};

TEST_F(PostScriptEscapeTest, SupportQueries) {
  Open();
  for (uint32_t code : kSupported) EXPECT_EQ(Escape(kQuery, Word(static_cast<uint16_t>(code))), 1) << code;
  EXPECT_EQ(Escape(kQuery, Word(20555)), 0);
  EXPECT_EQ(Escape(kQuery, Word(4106)), 0);
}

// With the PCL XL generator no PostScript escape is supported or answered.
TEST_F(PostScriptEscapeTest, OtherGeneratorsAnswerNothing) {
  Open(kXlModel);
  for (uint32_t code : kSupported)
    if (code != 513) EXPECT_EQ(Escape(kQuery, Word(static_cast<uint16_t>(code))), 0) << code;
  StartJob();
  EXPECT_EQ(Answer(kIgnore, Word(1)), std::make_pair(0, kEngineInvalidParameter));
  EXPECT_EQ(Escape(kBeginPath, {}), 0);
  EXPECT_EQ(Escape(kBeginForm, Form("LOGO")), 0);
  EXPECT_EQ(Escape(kPsPassThrough, Counted(4, "abcd")), 0);
  session_->SendPage();
  session_->EndDoc();
}

// Raw PostScript reaches the program in order, bounded by the count word and
// by the bytes given; a payload without its count word is refused.
TEST_F(PostScriptEscapeTest, RawPostScriptIsPassedThrough) {
  Open();
  StartJob();
  EXPECT_EQ(Escape(kPsPassThrough, Counted(12, "/first 1 def")), 12);
  EXPECT_EQ(Escape(kData, Counted(200, "/second 2 def")), 13);       // count above the payload
  EXPECT_EQ(Escape(kPsPassThrough, Counted(6, "/third 3 def")), 6);  // count below it
  EXPECT_EQ(Answer(kPsPassThrough, {7}), std::make_pair(0, kEngineInvalidParameter));
  EXPECT_EQ(Answer(kData, {}), std::make_pair(0, kEngineInvalidParameter));
  const std::string ps = Finish();
  const size_t first = ps.find("/first 1 def");
  const size_t second = ps.find("/second 2 def");
  ASSERT_NE(first, std::string::npos) << ps;
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_NE(ps.find("/third"), std::string::npos);
  EXPECT_EQ(ps.find("/third 3"), std::string::npos);
}

TEST_F(PostScriptEscapeTest, DrawingStateEscapes) {
  Open();
  StartJob();
  EXPECT_EQ(Escape(kEps, Word(1)), 1);
  EXPECT_EQ(Answer(kEps, {1}), std::make_pair(0, kEngineInvalidParameter));
  EXPECT_EQ(Escape(kIgnore, Word(1)), 1);
  EXPECT_EQ(Escape(kIgnore, Word(0)), 1);
  EXPECT_EQ(Answer(kIgnore, {}), std::make_pair(0, kEngineInvalidParameter));
  // Brackets nest; the answers are the depths; a clip of the collected path.
  EXPECT_EQ(Escape(kBeginPath, {}), 1);
  EXPECT_EQ(Escape(kBeginPath, {}), 2);
  EXPECT_EQ(Escape(kEndPath, Word(2)), 1);
  EXPECT_EQ(Escape(kEndPath, {}), 0);
  EXPECT_EQ(Escape(kClipToPath, Word(0)), 1);  // save
  EXPECT_EQ(Escape(kClipToPath, Word(2)), 1);  // inclusive clip
  EXPECT_EQ(Escape(kClipToPath, Word(1)), 1);  // restore
  EXPECT_EQ(Escape(kClipToPath, Word(9)), 0);
  Finish();
}

// The procset's name comes back when the output holds it with its NUL; a
// smaller output gets an empty string, none gets nothing.
TEST_F(PostScriptEscapeTest, ProcsetDownload) {
  Open();
  StartJob();
  char name[32];
  std::memset(name, 'x', sizeof name);
  EXPECT_EQ(Escape(kDownloadHeader, Word(1), name, sizeof name), 1);
  EXPECT_STREQ(name, "QV_Standard_Proc");
  std::memset(name, 'x', sizeof name);
  EXPECT_EQ(Escape(kDownloadHeader, Word(1), name, 16), 1);
  EXPECT_EQ(name[0], 0);
  EXPECT_EQ(name[1], 'x');
  EXPECT_EQ(Escape(kDownloadHeader, {}, nullptr, 0), 1);
  EXPECT_NE(Finish().find("QV_Standard_Proc"), std::string::npos);
}

// A form stored, placed, stored again under a taken name and deleted; the
// whole program runs in Ghostscript, where the stored form draws where the
// placement puts it and the file is gone after the delete.
TEST_F(PostScriptEscapeTest, FormStoreRunsInGhostscript) {
  Open();
  StartJob();
  uint8_t caps[2] = {0xEE, 0xEE};
  ASSERT_EQ(Escape(kFormCaps, {}, caps, 2), 1);
  EXPECT_EQ(caps[0] | caps[1] << 8, 0x1 | 0x2 | 0x4 | 0x8);
  EXPECT_EQ(Escape(kFormCaps, {}, caps, 1), 0);

  ASSERT_EQ(Escape(kBeginForm, Form("LOGO")), 1);
  EXPECT_EQ(Escape(kBeginForm, Form("OTHER")), 0) << "one form at a time";
  const std::string content = "newpath 100 100 moveto 300 300 lineto stroke\n";
  EXPECT_EQ(Escape(kPsPassThrough, Counted(static_cast<uint16_t>(content.size()), content)),
            static_cast<int32_t>(content.size()));
  std::vector<uint8_t> record(76, 0xEE);
  ASSERT_EQ(Escape(kEndForm, Form("LOGO"), record.data(), 76), 1);
  EXPECT_EQ(record[0], 76);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record.data() + 4)), "LOGO");
  EXPECT_EQ(record[36] | record[37] << 8, 0x0600);

  EXPECT_EQ(Escape(kPlaceForm, Form("LOGO", {1, 0, 0, 1, 72.5f, -36})), 1);
  EXPECT_EQ(Escape(kPlaceForm, Form("NOSUCH")), 0);
  std::vector<uint8_t> shortRecord = Form("LOGO");
  shortRecord.resize(75);
  EXPECT_EQ(Escape(kPlaceForm, shortRecord), 0);
  // A taken name and one that would leave the form folder get generated names.
  ASSERT_EQ(Escape(kBeginForm, Form("LOGO")), 1);
  ASSERT_EQ(Escape(kEndForm, Form("LOGO"), record.data(), 76), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record.data() + 4)), "QVVDPFORM0");
  ASSERT_EQ(Escape(kBeginForm, Form("../x)")), 1);
  ASSERT_EQ(Escape(kEndForm, Form("../x)"), record.data(), 76), 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(record.data() + 4)), "QVVDPFORM1");
  EXPECT_EQ(Escape(kDeleteForm, Form("LOGO")), 1);
  EXPECT_EQ(Escape(kDeleteForm, Form("LOGO")), 0) << "already deleted";

  std::string ps = Finish();
  EXPECT_NE(ps.find("(%disk0%QV_VDP1.0/LOGO.ps) STORE\n"), std::string::npos) << ps;
  EXPECT_NE(ps.find("gsave\n[  1   0   0   1   72.5000  -36   ] concat\n/LOGO nfexec\ngrestore\n"),
            std::string::npos);
  EXPECT_NE(ps.find("(%disk0%QV_VDP1.0/LOGO.ps) deletefile\n"), std::string::npos);
  EXPECT_EQ(ps.find("../x"), std::string::npos);

  PRN_SKIP_WITHOUT_GHOSTSCRIPT();
  for (size_t at = ps.find("%disk0%"); at != std::string::npos; at = ps.find("%disk0%", at)) ps.replace(at, 7, "%ram%");
  const gstest::Run run = gstest::RunGhostscript(ps, "-sDEVICE=bbox");
  const std::string output = run.out + run.err;
  EXPECT_EQ(run.status, 0) << output;
  EXPECT_EQ(output.find("Error"), std::string::npos) << output;
  EXPECT_NE(output.find("%%BoundingBox:"), std::string::npos) << output;
}

// Outside a document there is no job for a form to go to.
TEST_F(PostScriptEscapeTest, NoFormStoreOutsideADocument) {
  Open();
  uint8_t caps[2] = {0xEE, 0xEE};
  EXPECT_EQ(Escape(kFormCaps, {}, caps, 2), 0);
  EXPECT_EQ(caps[0], 0xEE);
  EXPECT_EQ(Escape(kBeginForm, Form("LOGO")), 0);
  EXPECT_EQ(Escape(kPlaceForm, Form("LOGO")), 0);
}

// The face download escape works between pages as within them: the face is
// defined before the next page uses it, every page prints, the job ends well,
// and the device's surface goes with the PDEV (the sanitizer sees no leak).
TEST_F(PostScriptEscapeTest, FaceDownloadBetweenPages) {
  Open();
  StartJob();
  FONTOBJ* font = session_->Font("DejaVuSans.ttf", 100, 0, 0);
  ASSERT_NE(font, nullptr);
  EXPECT_GT(session_->TextOut(font, u"First", POINTL{600, 800}, nullptr, 0), 0);
  ASSERT_TRUE(session_->SendPage());
  EXPECT_EQ(session_->FontManagement(font, 514, 0, nullptr, 0, nullptr), 1u);
  ASSERT_TRUE(session_->StartPage());
  EXPECT_GT(session_->TextOut(font, u"Second", POINTL{600, 800}, nullptr, 0), 0);
  const std::string ps = Finish();
  ASSERT_FALSE(ps.empty());
  size_t pages = 0;
  for (size_t at = ps.find("%%Page: "); at != std::string::npos; at = ps.find("%%Page: ", at + 1)) ++pages;
  EXPECT_EQ(pages, 2u);
  session_.reset();

  PRN_SKIP_WITHOUT_GHOSTSCRIPT();
  const gstest::Run run = gstest::RunGhostscript(ps, "-sDEVICE=bbox");
  const std::string output = run.out + run.err;
  EXPECT_EQ(run.status, 0) << output;
  EXPECT_EQ(output.find("Error"), std::string::npos) << output;
}

}  // namespace

}  // namespace psescapes_test
