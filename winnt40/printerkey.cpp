#include "winnt40/printerkey.h"

#include "core/osfwin32.h"

GPrinterKey::GPrinterKey(PrinterHandle printer, const std::u16string& printerName, int32_t flag)
    : printer_(printer), printerName_(printerName), flag_(flag) {
  bool opened = false;
  if (printer_ == kNoPrinter) {
    printer_ = SpoolerOpenPrinter(Utf16ToUtf8(printerName_));
    opened = printer_ != kNoPrinter;
  }
  SpoolerPrinterRecord record;
  if (printer_ != kNoPrinter && SpoolerGetPrinter(printer_, &record)) {
    const std::u16string recorded = Utf8ToUtf16(record.printerName);
    if (printerName_.empty() || printerName_ != recorded) printerName_ = recorded;
    driverName_ = Utf8ToUtf16(record.driverName);
    portName_ = Utf8ToUtf16(record.portName);
  }
  if (opened) {
    SpoolerClosePrinter(printer_);
    printer_ = kNoPrinter;
  }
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
