// The interface library's exports take DEVMODEs from any application: the
// capability queries with their answer arrays, DEVMODE conversion, the print
// query and the document properties (with the property-sheet call's
// private-block mode) must take any DEVMODE, handed over in a buffer of
// exactly the size its own fields declare, and write only within the buffers
// the caller sized as the library asked.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/module.h"
#include "platform/os/spooler.h"
#include "platform/os/store.h"
#include "winnt40/nt40qddi.h"
#include "winnt40/uitypes.h"

namespace {

constexpr char kPrinter[] = "Fuzz";
constexpr char16_t kPrinterW[] = u"Fuzz";
constexpr uint32_t kDmUpdate = 1, kDmCopy = 2, kDmModify = 8, kPrivateBlockMode = 0x100A;

std::string gDirectory;
void* gResources = nullptr;

PrinterHandle Setup() {
  gDirectory = "/tmp/prn-fuzz-ui-" + std::to_string(getpid());
  StoreSetDirectory(gDirectory);
  std::atexit([] {
    PrnUiDetach();
    CloseModule(gResources);
    StoreClose();
    std::error_code ignored;
    std::filesystem::remove_all(gDirectory, ignored);
  });
  SetModuleDirectory(GModuleArea::kDriver, PRN_BINARY_DIR);
  PrnUiAttach(reinterpret_cast<const void*>(&PrnUiAttach));
  SpoolerPrinterRecord record{kPrinter, "Quvantis ColourLaser 5500 Series PCL XL", "LPT1:",
                              std::string(PRN_BINARY_DIR) + "/models/colourlaser.model", {}, "RAW"};
  record.access = kPrinterAccessUse | kPrinterAccessAdminister;
  SpoolerAddPrinter(record);
  // The model's resource module stays loaded, as in a spooler that serves the
  // printer: the exports' own loads of it then only count references.
  gResources = OpenModule(GModuleArea::kDriver, "Quvantis ColourLaser 5500 PCL XL");
  const PrinterHandle printer = SpoolerOpenPrinter(kPrinter);
  // The printer keeps the driver's default DEVMODE, as the spooler stores it
  // when the printer is installed.
  std::vector<uint8_t> defaults(0x10000);
  int32_t needed = static_cast<int32_t>(defaults.size());
  if (DrvConvertDevMode(kPrinterW, nullptr, defaults.data(), &needed, kDriverDefaultDevmode) == 1 && needed > 0) {
    defaults.resize(static_cast<size_t>(needed));
    SpoolerSetPrinterDevmode(printer, defaults);
  }
  return printer;
}

// Bytes of one element of a capability's answer array; 0 for none.
size_t ElementSize(uint16_t index) {
  namespace D = DeviceCap;
  switch (index) {
    case D::kPapers:
    case D::kBins: return 2;
    case D::kPaperSize:
    case D::kEnumResolutions: return 8;
    case D::kBinNames: return 48;
    case D::kFileDependencies:
    case D::kPaperNames: return 128;
    default: return 0;
  }
}

constexpr uint16_t kIndexes[] = {DeviceCap::kFields,     DeviceCap::kPapers,      DeviceCap::kPaperSize,
                                 DeviceCap::kMinExtent,  DeviceCap::kMaxExtent,   DeviceCap::kBins,
                                 DeviceCap::kDuplex,     DeviceCap::kSize,        DeviceCap::kExtra,
                                 DeviceCap::kVersion,    DeviceCap::kDriver,      DeviceCap::kBinNames,
                                 DeviceCap::kEnumResolutions, DeviceCap::kFileDependencies, DeviceCap::kTrueType,
                                 DeviceCap::kPaperNames, DeviceCap::kOrientation, DeviceCap::kCopies,
                                 DeviceCap::kCollate,    DeviceCap::kColorDevice, DeviceCap::kPrivate};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static PrinterHandle printer = Setup();
  if (size < 2) return 0;
  const uint8_t selector = data[0];
  const uint8_t choice = data[1];
  // The DEVMODE: the rest of the input in a buffer of its own exact size, its
  // size fields made to declare that size (public part as given, up to all).
  std::vector<uint8_t> devmode(data + 2, data + size);
  const uint8_t* in = nullptr;
  if (devmode.size() >= 72) {
    const uint16_t declared = static_cast<uint16_t>(devmode[68] | devmode[69] << 8);
    const size_t publicSize = std::min<size_t>(std::max<uint16_t>(declared, 72), std::min<size_t>(devmode.size(), 0xFFFF));
    const size_t extra = std::min<size_t>(devmode.size() - publicSize, 0xFFFF);
    devmode.resize(publicSize + extra);
    devmode[68] = static_cast<uint8_t>(publicSize);
    devmode[69] = static_cast<uint8_t>(publicSize >> 8);
    devmode[70] = static_cast<uint8_t>(extra);
    devmode[71] = static_cast<uint8_t>(extra >> 8);
    devmode.shrink_to_fit();
    in = devmode.data();
  }
  switch (selector % 5) {
    case 0: {  // a capability: its count, then its answers into exactly that room
      const uint16_t index = kIndexes[choice % std::size(kIndexes)];
      const int32_t count = DrvDeviceCapabilities(printer, kPrinterW, index, nullptr, in);
      size_t bytes = index == DeviceCap::kPrivate ? 1538 : ElementSize(index) * static_cast<size_t>(count > 0 ? count : 0);
      if (bytes != 0 && bytes < (1u << 20)) {
        std::vector<uint8_t> answers(bytes);
        DrvDeviceCapabilities(printer, kPrinterW, index, answers.data(), in);
      }
      break;
    }
    case 1: {  // conversion into a buffer of the size asked for
      int32_t needed = 0;
      DrvConvertDevMode(kPrinterW, in, nullptr, &needed, 1);
      if (needed <= 0 || needed > 0x10000) break;
      std::vector<uint8_t> out(static_cast<size_t>(needed));
      DrvConvertDevMode(kPrinterW, in, out.data(), &needed, (choice & 1) != 0 ? 1 : 4);
      break;
    }
    case 2: {  // the print query, with an error text room from the input
      std::vector<char16_t> text(choice);
      DevQueryPrintInfo info{sizeof(DevQueryPrintInfo), 1, printer, in, text.empty() ? nullptr : text.data(),
                             static_cast<uint32_t>(text.size()), 0};
      DevQueryPrintEx(&info);
      break;
    }
    case 3: {  // document properties without a prompt
      const int32_t needed = DrvDocumentProperties(nullptr, printer, kPrinterW, nullptr, nullptr, 0);
      if (needed <= 0 || needed > 0x10000) break;
      std::vector<uint8_t> out(static_cast<size_t>(needed));
      const uint32_t modes[] = {kDmCopy, kDmCopy | kDmModify, kDmUpdate | kDmModify, kDmModify};
      DrvDocumentProperties(nullptr, printer, kPrinterW, out.data(), in, modes[choice % 4]);
      break;
    }
    case 4: {  // the sheet call without a sheet: sizes, copies and the private block
      DocumentPropertyHeader header{sizeof(DocumentPropertyHeader), 0, printer, kPrinterW, in, nullptr, 0, 0};
      const intptr_t needed = DrvDocumentPropertySheets(nullptr, reinterpret_cast<intptr_t>(&header));
      if (needed <= 0 || needed > 0x10000) break;
      // The private block is written into the caller's own DEVMODE.
      std::vector<uint8_t> out = (choice & 1) != 0 && !devmode.empty() ? devmode : std::vector<uint8_t>(needed);
      if (out.size() < static_cast<size_t>(needed)) out.resize(static_cast<size_t>(needed));
      header.devmodeOut = out.data();
      header.outSize = static_cast<uint32_t>(out.size());
      header.mode = (choice & 1) != 0 ? kPrivateBlockMode : kDmCopy | kDmModify;
      DrvDocumentPropertySheets(nullptr, reinterpret_cast<intptr_t>(&header));
      break;
    }
  }
  return 0;
}
