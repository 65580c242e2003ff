// Printer data rows keyed by (printer, value name). The handle only names the
// printer; every call goes to the shared store, so values written by one
// process are seen by the next call of another.
#include "platform/os/printerdata.h"

#include "platform/os/store.h"

uint32_t PrinterDataSet(PrinterHandle handle, const std::string& name, uint32_t type, const void* data,
                        size_t length) {
  std::string printer;
  if (!SpoolerHandlePrinterName(handle, &printer)) return kSpoolInvalidHandle;
  // A null pointer is accepted only with length 0, which stores an empty value. The limit is
  // inclusive: 1048576 bytes pass, 1048577 do not.
  if (name.empty() || length > kMaxPrinterDataValue || (data == nullptr && length != 0))
    return kSpoolInvalidParameter;
  // The right to change is tested after the arguments, so a bad argument through a handle without
  // that right answers kSpoolInvalidParameter.
  if (!SpoolerHandleMayChange(handle)) return kSpoolAccessDenied;
  bool ok = StoreExecute("INSERT OR REPLACE INTO printer_data(printer, name, type, data) VALUES(?, ?, ?, ?)",
                         {printer, name, type, StoreArg(data, length)});
  return ok ? kSpoolOk : kSpoolWriteFault;
}

uint32_t PrinterDataGet(PrinterHandle handle, const std::string& name, uint32_t* type,
                        std::vector<uint8_t>* data) {
  std::string printer;
  if (!SpoolerHandlePrinterName(handle, &printer)) return kSpoolInvalidHandle;
  // Tells an absent row from a failed read: a query that succeeds without reaching the callback
  // leaves this false, and `type` and `data` keep what the caller had in them.
  bool found = false;
  const bool read = StoreQuery("SELECT type, data FROM printer_data WHERE printer = ? AND name = ?", {printer, name},
                               [&](const StoreRow& row) {
                                 *type = static_cast<uint32_t>(row.Integer(0));
                                 *data = row.Blob(1);
                                 found = true;
                                 return false;
                               });
  if (!read) return kSpoolReadFault;
  return found ? kSpoolOk : kSpoolNotFound;
}

uint32_t PrinterDataDelete(PrinterHandle handle, const std::string& name) {
  std::string printer;
  if (!SpoolerHandlePrinterName(handle, &printer)) return kSpoolInvalidHandle;
  if (!SpoolerHandleMayChange(handle)) return kSpoolAccessDenied;
  // A DELETE that matches no row still succeeds as a statement, so the row count decides between
  // kSpoolOk and kSpoolNotFound.
  int64_t changes = 0;
  if (!StoreExecute("DELETE FROM printer_data WHERE printer = ? AND name = ?", {printer, name}, &changes))
    return kSpoolWriteFault;
  return changes > 0 ? kSpoolOk : kSpoolNotFound;
}
