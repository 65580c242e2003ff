#include "winnt40/printerkey.h"

#include <mutex>
#include <utility>

#include "core/osfwin32.h"
#include "platform/os/store.h"

namespace {

// The names a key takes from a printer's record.
struct RecordNames {
  bool found = false;
  std::string printerName, driverName, portName, modelFile;
};

// Every export call makes a key and so read its printer's whole record again;
// the names of the printer last found are kept while the store's change stamp
// holds (it moves with every change to the store: registry, printer data and
// printer records). A record not found is not kept: a failed or busy read
// does not move the stamp. The lock guards only the kept copy, so the store
// is read outside it.
RecordNames ReadRecordNames(const std::string& printerName) {
  static std::mutex lock;
  static std::string keptName;
  static uint64_t keptStamp = 0;
  static RecordNames kept;
  // Taken before the read: a change made after it moves the next stamp.
  const uint64_t stamp = StoreChangeStamp();
  {
    std::lock_guard<std::mutex> hold(lock);
    if (kept.found && stamp == keptStamp && printerName == keptName) return kept;
  }
  SpoolerPrinterRecord record;
  RecordNames names;
  names.found = SpoolerGetPrinterRecord(printerName, &record);
  if (!names.found) return names;
  names.printerName = std::move(record.printerName);
  names.driverName = std::move(record.driverName);
  names.portName = std::move(record.portName);
  names.modelFile = std::move(record.modelFile);
  std::lock_guard<std::mutex> hold(lock);
  keptName = printerName;
  keptStamp = stamp;
  kept = names;
  return names;
}

}  // namespace

GPrinterKey::GPrinterKey(PrinterHandle printer, const std::u16string& printerName, int32_t flag)
    : printer_(printer), printerName_(printerName), flag_(flag) {
  // A key made from a name alone reads the record by that name: it keeps no
  // handle, so it opens none.
  std::string name;
  if (printer_ == kNoPrinter) {
    if (printerName_.empty()) return;
    name = Utf16ToUtf8(printerName_);
  } else if (!SpoolerHandlePrinterName(printer_, &name)) {
    return;
  }
  RecordNames record = ReadRecordNames(name);
  if (!record.found) return;
  const std::u16string recorded = Utf8ToUtf16(record.printerName);
  if (printerName_.empty() || printerName_ != recorded) printerName_ = recorded;
  driverName_ = Utf8ToUtf16(record.driverName);
  portName_ = Utf8ToUtf16(record.portName);
  modelFile_ = std::move(record.modelFile);
  recordRead_ = true;
}

GPrinterKey::GPrinterKey(PrinterHandle printer, const std::u16string& printerName, const std::u16string& driverName,
                         const std::u16string& portName, int32_t flag)
    : printer_(printer), printerName_(printerName), driverName_(driverName), portName_(portName), flag_(flag) {}

int GPrinterKey::IsSamePrinter(const GPrinterIdentity& other) const {
  const auto* key = dynamic_cast<const GPrinterKey*>(&other);
  return key != nullptr && key->printer_ == printer_ && key->printerName_ == printerName_ && key->flag_ == flag_ &&
                 key->driverName_ == driverName_ && key->portName_ == portName_
             ? 1
             : 0;
}

int GPrinterKey::IsSameDriver(const GPrinterIdentity& other) const {
  const auto* key = dynamic_cast<const GPrinterKey*>(&other);
  return key != nullptr && key->driverName_ == driverName_ ? 1 : 0;
}
