// An application's print job through both libraries, as a printing process
// runs it: the interface library (loaded from the build as the application's
// GDI loads it) sees the device context's document events and sends its
// job-information escapes on the context; the context hands them, as GDI
// does, to the graphics library's escape entry through the driver host, which
// also plays the engine's document, page and drawing calls. The printer
// receives a PJL header whose identity lines come from the escapes, with the
// job's owner and machine from the spooler's record of the job.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "core/jobescapes.h"
#include "platform/os/appdc.h"
#include "platform/os/hostinfo.h"
#include "platform/os/registry.h"
#include "tests/fixtures/statestore.h"
#include "tests/pdl/xltokenizer/xltokenizer.h"
#include "tools/driverhost.h"
#include "winnt40/uidocstate.h"

namespace {

namespace dh = driverhost;

const std::string kModel = std::string(PRN_BINARY_DIR) + "/models/colourlaser.model";
constexpr char kPrinter[] = "Colour 1";
constexpr char16_t kPrinterW[] = u"Colour 1";
constexpr char kExit[] = "\x1b%-12345X";

using DocumentEventFn = int32_t (*)(PrinterHandle, uint64_t, uint32_t, uint32_t, void*, uint32_t, void*);

// The interface library, loaded once per process as GDI loads it: its
// keep-alive reference keeps it loaded to the end.
DocumentEventFn InterfaceLibrary() {
  static void* library = dlopen((std::string(PRN_BINARY_DIR) + "/libprnui.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  return library != nullptr ? reinterpret_cast<DocumentEventFn>(dlsym(library, "DrvDocumentEvent")) : nullptr;
}

// The application's device context on the printer: GDI's calls in GDI's
// order, the interface library's events around the graphics library's calls.
class ApplicationDc {
 public:
  ApplicationDc(const dh::DriverLibrary& library, DocumentEventFn events)
      : session_(library), events_(events), printer_(SpoolerOpenPrinter(kPrinter)) {
    // GDI hands ExtEscape to the driver of the context.
    dc_.SetEscapeHandler([this](uint32_t code, std::span<const uint8_t> in, std::span<uint8_t> out) {
      return session_.Escape(code, in.empty() ? nullptr : in.data(), static_cast<uint32_t>(in.size()),
                             out.empty() ? nullptr : out.data(), static_cast<uint32_t>(out.size()));
    });
  }
  ~ApplicationDc() {
    Event(DocumentEvent::kDeleteDc, {});
    session_.Close();
    SpoolerClosePrinter(printer_);
  }

  // CreateDC: the interface library stamps its copy of the DEVMODE, the
  // engine enables the graphics library's PDEV with that copy.
  bool Create(const std::vector<uint8_t>& devmode) {
    void* copy = nullptr;
    if (Event(DocumentEvent::kCreateDcPre,
              {nullptr, const_cast<char16_t*>(kPrinterW), const_cast<uint8_t*>(devmode.data()), nullptr}, &copy,
              sizeof copy) != 1 ||
        copy == nullptr)
      return false;
    const auto* bytes = static_cast<const uint8_t*>(copy);
    const size_t size = (bytes[68] | bytes[69] << 8) + (bytes[70] | bytes[71] << 8);
    const bool enabled = session_.Open(kPrinter, std::vector<uint8_t>(bytes, bytes + size));
    return Event(DocumentEvent::kCreateDcPost, {copy}) == 1 && enabled;
  }

  bool StartDoc(const std::u16string& name, uint32_t jobId, const std::string& output) {
    DocInfoW info{sizeof(DocInfoW), name.c_str(), nullptr, nullptr, 0};
    if (Event(DocumentEvent::kStartDoc, {&info}) != 1) return false;
    if (!session_.StartDoc(name, jobId, output)) return false;
    Event(DocumentEvent::kStartDocPost, {&info});
    return true;
  }

  // One page with a filled rectangle.
  bool Page() {
    if (Event(DocumentEvent::kStartPage, {}) != 1 || !session_.StartPage()) return false;
    PATHOBJ* path = dh::PathOf(dh::RectanglePoints(600, 600, 1800, 1200), false, true);
    const bool drawn = session_.FillPath(path, nullptr, dh::Rgb(0, 0, 255), dh::kMixCopyPen, dh::kFillWinding) > 0;
    EngDeletePath(path);
    return drawn && Event(DocumentEvent::kEndPage, {}) == 1 && session_.SendPage();
  }

  bool EndDoc() {
    Event(DocumentEvent::kEndDoc, {});
    const bool ended = session_.EndDoc();
    Event(DocumentEvent::kEndDocPost, {});
    return ended;
  }

  GRecordingDc& Dc() { return dc_; }

 private:
  int32_t Event(uint16_t event, std::vector<void*> in, void* out = nullptr, uint32_t outSize = 0) {
    return events_(printer_, dc_.Handle(), event, static_cast<uint32_t>(in.size() * sizeof(void*)),
                   in.empty() ? nullptr : in.data(), outSize, out);
  }

  GRecordingDc dc_{4960, 7016, 600};
  dh::PrinterSession session_;
  DocumentEventFn events_;
  PrinterHandle printer_;
};

class ApplicationJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(kModel)) << kModel;
    directory_ = teststate::UseFreshStore("appjob");
    setenv("PRN_STATE_DIR", directory_.c_str(), 1);
    new dh::HostFactory;
    CreateDriverServer();
    std::string error;
    ASSERT_TRUE(dh::InstallPrinter({kPrinter, "Quvantis ColourLaser 5500 Series PCL XL", "USB001", kModel, {}, "RAW"},
                                   &error))
        << error;
    ENG_TIME_FIELDS time;
    time.usYear = 2026;
    time.usMonth = 12;
    time.usDay = 14;
    time.usHour = 9;
    time.usMinute = 5;
    time.usSecond = 7;
    EngSetFixedLocalTime(&time);
    // What the application's process knows of itself and its machine.
    SetSystemUserName(u"jo-smith");
    VersionResource version;
    version.translations = {{0x0409, 0x04E4}};
    version.strings["\\StringFileInfo\\040904e4\\FileDescription"] = u"Sheet";
    version.strings["\\StringFileInfo\\040904e4\\ProductName"] = u"Office";
    version.strings["\\StringFileInfo\\040904e4\\ProductVersion"] = u"7.0";
    SetHostVersionResource(version);
    RegistrySetString(kRegRootLocalMachine, "System\\CurrentControlSet\\Control\\ComputerName\\ComputerName",
                      "ComputerName", u"WS-17");
    RegistrySetString(kRegRootLocalMachine, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon",
                      "CachePrimaryDomain", u"SALES");
    events_ = InterfaceLibrary();
    ASSERT_NE(events_, nullptr) << dlerror();
    ASSERT_TRUE(library_.Load(PRN_BINARY_DIR, "prngfx", &error)) << error;
  }
  void TearDown() override {
    library_.Unload();
    EngSetFixedLocalTime(nullptr);
    SetSystemUserName(u"");
    SetHostVersionResource({});
    DeleteDriverServer();
    DeleteOSFactory();
    teststate::CloseStore(directory_);
  }

  std::string Output() const { return (directory_ / "job.pxl").string(); }

  // Prints a one-page job; the printer's bytes.
  std::string Print(const std::u16string& name, uint32_t jobId, ApplicationDc& app) {
    EXPECT_TRUE(app.StartDoc(name, jobId, Output()));
    EXPECT_TRUE(app.Page());
    EXPECT_TRUE(app.EndDoc());
    std::vector<uint8_t> bytes;
    dh::ReadFile(Output(), &bytes);
    return std::string(bytes.begin(), bytes.end());
  }

  // The PJL header up to the language line, with the job identifier (a new
  // UUID for every job) checked and replaced by a mark.
  static std::string Header(const std::string& job) {
    const size_t enter = job.find("@PJL ENTER LANGUAGE=PCLXL\r\n");
    if (enter == std::string::npos) return {};
    std::string header = job.substr(0, enter);
    static const std::regex uuid("JobAcct5=[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\"");
    return std::regex_replace(header, uuid, "JobAcct5=<uuid>\"");
  }

  std::filesystem::path directory_;
  dh::DriverLibrary library_;
  DocumentEventFn events_ = nullptr;
};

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

// The whole road: escapes from the interface library's document start reach
// the graphics library before its StartDoc and fill the header's identity
// lines; the spooler's record names the job's owner and machine.
TEST_F(ApplicationJobTest, JobInformationFromTheInterfaceLibraryReachesThePrinter) {
  ASSERT_TRUE(SpoolerAddJob({kPrinter, 7, "alice", "FINANCE-PC", "Quarterly report"}));
  ApplicationDc app(library_, events_);
  ASSERT_TRUE(app.Create(dh::MakeDevmode(kPrinter, {})));
  const std::string job = Print(u"Quarterly report", 7, app);
  EXPECT_EQ(Header(job), std::string(kExit) +
                             "@PJL JOB NAME=\"Quarterly report\"\r\n"
                             "@PJL COMMENT \"OS Info: 5.0;2195;\"\r\n"
                             "@PJL COMMENT \"Application Info: Sheet;Office;7.0;\"\r\n"
                             "@PJL COMMENT \"Username: JO-SMITH\"\r\n"
                             "@PJL SET JOBATTR=\"JobAcct1=alice\"\r\n"
                             "@PJL SET JOBATTR=\"JobAcct2=FINANCE-PC\"\r\n"
                             "@PJL SET JOBATTR=\"JobAcct3=SALES\"\r\n"
                             "@PJL SET JOBATTR=\"JobAcct4=20261214090507\"\r\n"
                             "@PJL SET JOBATTR=\"JobAcct5=<uuid>\"\r\n" +
                             kModelDefaults);
  // The escapes went out in the interface library's order, the port name last.
  std::vector<uint32_t> codes;
  for (const GdiCall& call : app.Dc().Calls())
    if (call.name == "ExtEscape") codes.push_back(static_cast<uint32_t>(call.args[0]));
  EXPECT_EQ(codes, (std::vector<uint32_t>{JobEscape::kUserName, JobEscape::kComputerName, JobEscape::kDomain,
                                          JobEscape::kJobId, JobEscape::kOsInfo, JobEscape::kJobName,
                                          JobEscape::kApplicationInfo, JobEscape::kHostFileName,
                                          JobEscape::kPortName}));
  // The page was drawn and the stream reads as a whole job.
  const size_t enter = job.find("@PJL ENTER LANGUAGE=PCLXL\r\n") + std::strlen("@PJL ENTER LANGUAGE=PCLXL\r\n");
  const size_t trailer = job.rfind(std::string(kExit) + "@PJL EOJ");
  ASSERT_NE(trailer, std::string::npos);
  const xltest::XLDecoded decoded =
      xltest::XLTokenize(std::vector<uint8_t>(job.begin() + static_cast<std::ptrdiff_t>(enter),
                                              job.begin() + static_cast<std::ptrdiff_t>(trailer)));
  ASSERT_TRUE(decoded.ok) << decoded.error << " at " << decoded.errorOffset;
  int pages = 0, rectangles = 0;
  for (const xltest::XLOperation& op : decoded.operations) {
    pages += op.code == 0x43;
    rectangles += op.code == 0xA0 || op.code == 0xA1;
  }
  EXPECT_EQ(pages, 1);
  EXPECT_EQ(rectangles, 1);
  EXPECT_EQ(job.substr(trailer), std::string(kExit) + "@PJL EOJ NAME=\"Quarterly report\"\r\n" + kExit);
}

// Hostile names: whatever the application's process holds (its version
// texts, its user's name, the document's name) and whatever it sends on its
// own device context, every quoted value keeps its quotes; without a
// spooler record the escapes' names are the accounting names.
TEST_F(ApplicationJobTest, HostileNamesStayInsideTheirQuotes) {
  SetSystemUserName(u"eve\"\r\n@PJL SET HOLD=ON");
  VersionResource version;
  version.translations = {{0x0409, 0x04E4}};
  version.strings["\\StringFileInfo\\040904e4\\FileDescription"] = u"Sheet\"\r\n@PJL RDYMSG DISPLAY=\"x\"";
  version.strings["\\StringFileInfo\\040904e4\\ProductName"] = std::u16string(3000, u'P');
  version.strings["\\StringFileInfo\\040904e4\\ProductVersion"] = u"7\x01\x1b";
  SetHostVersionResource(version);
  ApplicationDc app(library_, events_);
  ASSERT_TRUE(app.Create(dh::MakeDevmode(kPrinter, {})));
  // The application itself sends a forged name after the library's.
  const std::string job = [&] {
    EXPECT_TRUE(app.StartDoc(u"Q4 \"final\"\r\n@PJL ECHO", 9, Output()));
    const std::string forged = "root\"\r\n@PJL SET JOBATTR=\"JobAcct1=root";
    std::vector<uint8_t> payload(forged.begin(), forged.end());
    app.Dc().ExtEscape(JobEscape::kComputerName, payload, {});
    EXPECT_TRUE(app.Page());
    EXPECT_TRUE(app.EndDoc());
    std::vector<uint8_t> bytes;
    dh::ReadFile(Output(), &bytes);
    return std::string(bytes.begin(), bytes.end());
  }();
  const std::string application = "Application Info: Sheet@PJL RDYMSG DISPLAY=x;" + std::string(3000, 'P');
  EXPECT_EQ(Header(job), std::string(kExit) +
                             "@PJL JOB NAME=\"Q4 final@PJL ECHO\"\r\n"
                             "@PJL COMMENT \"OS Info: 5.0;2195;\"\r\n"
                             "@PJL COMMENT \"" + application.substr(0, 511) + "\"\r\n"
                             "@PJL COMMENT \"Username: EVE\"\r\n"
                             "@PJL SET JOBATTR=\"JobAcct1=EVE\"\r\n"
                             "@PJL SET JOBATTR=\"JobAcct2=root@PJL SET JOBATTR=JobAcct1=root\"\r\n"
                             "@PJL SET JOBATTR=\"JobAcct3=SALES\"\r\n"
                             "@PJL SET JOBATTR=\"JobAcct4=20261214090507\"\r\n"
                             "@PJL SET JOBATTR=\"JobAcct5=<uuid>\"\r\n" +
                             kModelDefaults);
  // Every line of the header is one PJL line: nothing the names held starts
  // a line of its own.
  const std::string header = Header(job);
  size_t lines = 0;
  for (size_t at = header.find("\r\n"); at != std::string::npos; at = header.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, 17u);  // nine identity lines, eight model defaults
}

}  // namespace
