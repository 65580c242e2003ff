#include "winnt40/printerkey.h"

#include <utility>

#include "core/osfwin32.h"

GPrinterKey::GPrinterKey(PrinterHandle printer, const std::u16string& printerName, int32_t flag)
    : printer_(printer), printerName_(printerName), flag_(flag) {
  // A key made from a name alone reads the record by that name: it keeps no
  // handle, so it opens none.
  SpoolerPrinterRecord record;
  const bool found = printer_ == kNoPrinter ? !printerName_.empty() &&
                                                  SpoolerGetPrinterRecord(Utf16ToUtf8(printerName_), &record)
                                            : SpoolerGetPrinter(printer_, &record);
  if (!found) return;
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
