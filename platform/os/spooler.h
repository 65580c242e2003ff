// Spooler stand-in: the printer records that the drivers read (names, model
// file, default DEVMODE, datatype) and printer handles. Records live in the
// state store, shared by every process; handles are per process: an index into
// this process's table of open printers with a generation, never an address.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using PrinterHandle = uint32_t;  // 0: no printer
inline constexpr PrinterHandle kNoPrinter = 0;

// Results of the spooler and printer-data calls (system error numbers).
inline constexpr uint32_t kSpoolOk = 0;
inline constexpr uint32_t kSpoolNotFound = 2;
inline constexpr uint32_t kSpoolAccessDenied = 5;
inline constexpr uint32_t kSpoolInvalidHandle = 6;
inline constexpr uint32_t kSpoolWriteFault = 29;
// The store could not be read (out of memory, an I/O error): not the same as
// a value that is not there.
inline constexpr uint32_t kSpoolReadFault = 30;
inline constexpr uint32_t kSpoolInvalidParameter = 87;
inline constexpr uint32_t kSpoolInsufficientBuffer = 122;

// Rights of the caller on a printer (the access mask it was opened with).
inline constexpr uint32_t kPrinterAccessAdminister = 0x4;
inline constexpr uint32_t kPrinterAccessUse = 0x8;
// What a caller asks for to change a printer (PRINTER_ALL_ACCESS).
inline constexpr uint32_t kPrinterAllAccess = 0xF000C;
// A policy bit of a record's rights: the printer's data and default DEVMODE
// change only through a handle opened with the administer right, as on a
// system where a plain handle may only print. Without it the stand-in lets
// any handle write, as the spooler does for its own service.
inline constexpr uint32_t kPrinterChangesNeedAdminister = 0x100000;

struct SpoolerPrinterRecord {
  std::string printerName;
  std::string driverName;
  std::string portName;
  std::string modelFile;                // path of the printer model file
  std::vector<uint8_t> defaultDevmode;  // as stored, may be empty
  std::string datatype;                 // e.g. "RAW"
  uint32_t access = kPrinterAccessUse;  // the caller's rights on the printer
};

// Creates or replaces the record of `record.printerName`. A model file named
// through a symbolic link is kept as the file the link names (the graphics
// library never follows a link to its model).
bool SpoolerAddPrinter(const SpoolerPrinterRecord& record);
// Removes the record and the printer's data values.
bool SpoolerDeletePrinter(const std::string& printerName);
bool SpoolerGetPrinterRecord(const std::string& printerName, SpoolerPrinterRecord* record);

// Opens an existing printer; kNoPrinter when there is no such record.
PrinterHandle SpoolerOpenPrinter(const std::string& printerName);
// Opens with the desired access (0: no defaults, the right to use). Asking
// for the administer right without holding it fails with kSpoolAccessDenied.
PrinterHandle SpoolerOpenPrinterWith(const std::string& printerName, uint32_t desiredAccess, uint32_t* error);
// The access a handle was granted; 0 for an unknown handle.
uint32_t SpoolerHandleAccess(PrinterHandle handle);
// Whether the handle may change the printer's data and default DEVMODE.
bool SpoolerHandleMayChange(PrinterHandle handle);
// Stores a new default DEVMODE (SetPrinter level 2); kSpoolOk or an error.
uint32_t SpoolerSetPrinterDevmode(PrinterHandle handle, const std::vector<uint8_t>& devmode);
// The server part of a connection's name ("\\server" of "\\server\queue");
// empty for a local printer.
std::string SpoolerServerName(const std::string& printerName);
bool SpoolerClosePrinter(PrinterHandle handle);
// The printer name of an open handle; false for an unknown handle.
bool SpoolerHandlePrinterName(PrinterHandle handle, std::string* printerName);
bool SpoolerGetPrinter(PrinterHandle handle, SpoolerPrinterRecord* record);
