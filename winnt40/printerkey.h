// The identity of a printer in the interface library: the spooler handle the
// caller gave (or none), the printer, driver and port names, and a flag. The
// driver server compares keys to hand a released UI driver out again: the
// same printer when all five fields agree, the same driver when the driver
// names do.
#pragma once

#include <cstdint>
#include <string>

#include "core/printeridentity.h"
#include "platform/os/spooler.h"

class GPrinterKey : public GPrinterIdentity {
 public:
  GPrinterKey() = default;
  // Fills the names from the printer; a key built from a name alone never
  // keeps the handle it opened for that.
  GPrinterKey(PrinterHandle printer, const std::u16string& printerName, int32_t flag);
  GPrinterKey(PrinterHandle printer, const std::u16string& printerName, const std::u16string& driverName,
              const std::u16string& portName, int32_t flag);

  int IsSamePrinter(const GPrinterIdentity& other) const override;
  int IsSameDriver(const GPrinterIdentity& other) const override;
  // The model file of the record the names were read from; null for a key
  // given its names or whose printer has no record.
  const std::string* ModelFile() const override { return recordRead_ ? &modelFile_ : nullptr; }

  PrinterHandle Printer() const { return printer_; }
  const std::u16string& PrinterName() const { return printerName_; }
  const std::u16string& DriverName() const { return driverName_; }
  const std::u16string& PortName() const { return portName_; }
  int32_t Flag() const { return flag_; }

 private:
  PrinterHandle printer_ = kNoPrinter;
  std::u16string printerName_;
  std::u16string driverName_;
  std::u16string portName_;
  std::string modelFile_;
  bool recordRead_ = false;
  int32_t flag_ = 0;
};
