// The device sheet of the sample model with the font DIMM dialogs and the
// font installer: a printer in a fresh state store, the font module of the
// tests ("fontrel32") in the driver's module directory, a directory of the
// test's own for the user's font files, and builders of PFM, PCM and font
// data file bytes written from the published layouts.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/osfactry.h"
#include "core/osfwin32.h"
#include "platform/dialog/window.h"
#include "settings/massstorage.h"
#include "tests/winnt40/uidriver/uifixture.h"
#include "ui/configurepage.h"
#include "winnt40/compropsheet.h"
#include "winnt40/nt40qddi.h"
#include "winnt40/uidata.h"
#include "winnt40/uisession.h"

namespace fonttest {

namespace fs = std::filesystem;

// Little-endian bytes, written field by field.
class Bytes {
 public:
  Bytes& u8(uint32_t v) {
    b_.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  Bytes& u16(uint32_t v) { return u8(v).u8(v >> 8); }
  Bytes& u32(uint32_t v) { return u16(v).u16(v >> 16); }
  Bytes& text(const std::string& s) {  // with its zero
    b_.insert(b_.end(), s.begin(), s.end());
    return u8(0);
  }
  Bytes& raw(const std::string& s) {
    b_.insert(b_.end(), s.begin(), s.end());
    return *this;
  }
  Bytes& zeros(size_t n) {
    b_.insert(b_.end(), n, 0);
    return *this;
  }
  size_t size() const { return b_.size(); }
  const std::vector<uint8_t>& get() const { return b_; }

 private:
  std::vector<uint8_t> b_;
};

// A PFM: the header fields the installer reads, the extension table at 117
// (121 + 2 x (last - first) for a variable-pitch PCL font), the driver
// information with the selection offset at +8, the selection strings (joined
// by "~XL~"), the device name and the face name.
struct PfmFields {
  std::string face = "Courier Test";
  uint16_t weight = 400;
  uint8_t italic = 0;
  uint8_t charSet = 0;
  uint8_t pitchAndFamily = 0x30;
  uint16_t pixHeight = 50;
  uint8_t firstChar = 32, lastChar = 255;
  std::string device = "PCL / HP LaserJet";
  std::vector<std::string> selections = {"\x1B(19U\x1B(s0p10h12v0s0b4099T"};
};

inline std::vector<uint8_t> MakePfm(const PfmFields& p) {
  const bool variable = (p.pitchAndFamily & 1) != 0 && p.device != "PostScript";
  const size_t extension = variable ? 121 + 2 * (p.lastChar - p.firstChar) : 117;
  const size_t driverInfo = extension + 30;
  const size_t selection = driverInfo + 12;
  std::string chain;
  for (size_t i = 0; i < p.selections.size(); ++i) {
    if (i != 0) chain += "~XL~";
    chain += p.selections[i];
    chain.push_back('\0');
  }
  const size_t device = selection + chain.size();
  const size_t face = device + p.device.size() + 1;
  const size_t total = face + p.face.size() + 1;
  std::vector<uint8_t> b(total, 0);
  auto put16 = [&](size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    put16(at, v);
    put16(at + 2, v >> 16);
  };
  put16(0, 0x100);
  put32(2, static_cast<uint32_t>(total));
  b[80] = p.italic;
  put16(83, p.weight);
  b[85] = p.charSet;
  put16(88, p.pixHeight);
  b[90] = p.pitchAndFamily;
  b[95] = p.firstChar;
  b[96] = p.lastChar;
  put32(101, static_cast<uint32_t>(device));
  put32(105, static_cast<uint32_t>(face));
  put32(extension + 22, static_cast<uint32_t>(driverInfo));
  put32(driverInfo + 8, static_cast<uint32_t>(selection));
  std::copy(chain.begin(), chain.end(), b.begin() + static_cast<std::ptrdiff_t>(selection));
  std::copy(p.device.begin(), p.device.end(), b.begin() + static_cast<std::ptrdiff_t>(device));
  std::copy(p.face.begin(), p.face.end(), b.begin() + static_cast<std::ptrdiff_t>(face));
  return b;
}

// A PCM: four DWORDs (the second the end offset, the third the title's
// offset, the fourth the first PFM's), the title, then the PFMs.
inline std::vector<uint8_t> MakePcm(const std::string& title, const std::vector<std::vector<uint8_t>>& pfms) {
  const size_t titleAt = 16;
  const size_t first = titleAt + title.size() + 1;
  size_t end = first;
  for (const auto& pfm : pfms) end += pfm.size();
  Bytes b;
  b.u32(0x50434D31).u32(static_cast<uint32_t>(end)).u32(titleAt).u32(static_cast<uint32_t>(first)).text(title);
  std::vector<uint8_t> out = b.get();
  for (const auto& pfm : pfms) out.insert(out.end(), pfm.begin(), pfm.end());
  return out;
}

inline void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::function<void(WindowHandle, GUISession*)>* gScript = nullptr;

inline int32_t OnConfigure(const GSheetView& view) {
  for (size_t i = 0; i < view.pages.size(); ++i)
    if (view.pages[i]->templateId == ConfigureIds::kTemplate && view.pageWindows[i] != 0) {
      auto* record = reinterpret_cast<GPageRecord*>(view.pages[i]->lParam);
      (*gScript)(view.pageWindows[i], record->data->session);
      return 1;
    }
  ADD_FAILURE() << "no Configure page";
  return 0;
}

class FontsTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ResetWindowSystem();
    printer_ = Open();
    SetPropertySheetUser(&OnConfigure);
    const char* base = std::getenv("PRN_TEST_TMP");
    user_ = fs::path(base != nullptr ? base : fs::temp_directory_path().string()) /
            ("fonts-" + std::to_string(getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(user_);
    fs::create_directories(user_);
    module_ = GetOSFactory()->GetModuleDirectory();
    before_ = DriverFiles();
  }
  void TearDown() override {
    for (const std::string& name : DriverFiles())
      if (before_.count(name) == 0) fs::remove_all(module_ / name);
    fs::remove_all(user_);
    SetPropertySheetUser(nullptr);
    ResetWindowSystem();
    UiTest::TearDown();
  }

  // The font data and temporary files of the driver's directory.
  std::set<std::string> DriverFiles() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(module_)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("qv", 0) == 0 || name.rfind("user", 0) == 0) names.insert(name);
    }
    return names;
  }
  std::set<std::string> NewDriverFiles() const {
    std::set<std::string> added;
    for (const std::string& name : DriverFiles())
      if (before_.count(name) == 0) added.insert(name);
    return added;
  }

  void RunSheet(std::function<void(WindowHandle, GUISession*)> script) {
    gScript = &script;
    PrinterProperties(nullptr, printer_);
    gScript = nullptr;
  }

  static std::string Registered(GDriverContext* context, int32_t slot) {
    return Utf16ToUtf8(GetOSFactory()->GetPrinterString(context, GetMassStorageDevice(slot)->valueName, u""));
  }
  static void Register(GDriverContext* context, int32_t slot, const std::string& name) {
    GetOSFactory()->SetPrinterString(context, GetMassStorageDevice(slot)->valueName, Utf8ToUtf16(name));
  }

  PrinterHandle printer_{};
  fs::path user_;
  fs::path module_;
  std::set<std::string> before_;
};

}  // namespace fonttest
