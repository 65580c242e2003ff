// Printer records in the state store, and this process's table of open
// printers. A handle is (generation << 16) | (slot + 1), so a closed handle
// does not silently reach whichever printer later takes its slot.
#include "platform/os/spooler.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <mutex>

#include "platform/os/store.h"

namespace {

struct Slot {
  std::string printerName;
  uint32_t access = 0;
  uint16_t generation = 0;
  bool open = false;
};

std::mutex gHandleMutex;
std::vector<Slot> gSlots;
constexpr size_t kMaxSlots = 0xFFFF;

Slot* Find(PrinterHandle handle) {
  uint32_t index = (handle & 0xFFFF);
  if (index == 0 || index > gSlots.size()) return nullptr;
  Slot& slot = gSlots[index - 1];
  if (!slot.open || slot.generation != (handle >> 16)) return nullptr;
  return &slot;
}

// The caller's rights sit beside the printer records, in a table of their own.
bool EnsureAccessTable() {
  return StoreExecute(
      "CREATE TABLE IF NOT EXISTS printer_access("
      "  printer TEXT NOT NULL COLLATE NOCASE PRIMARY KEY, access INTEGER NOT NULL)",
      {});
}

// The model file as the record keeps it: a name that is a symbolic link is
// resolved once, here, since the graphics library opens the model without
// following one (a link swapped under a running job would hand it another
// file).
std::string ModelFileToKeep(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
}

}  // namespace

bool SpoolerAddPrinter(const SpoolerPrinterRecord& given) {
  SpoolerPrinterRecord record = given;
  record.modelFile = ModelFileToKeep(given.modelFile);
  if (record.printerName.empty() || !EnsureAccessTable()) return false;
  StoreTransaction transaction;
  if (!transaction.Ok() ||
      !StoreExecute(
          "INSERT OR REPLACE INTO printers(name, driver, port, model_file, devmode, datatype) "
          "VALUES(?, ?, ?, ?, ?, ?)",
          {record.printerName, record.driverName, record.portName, record.modelFile,
           StoreArg(record.defaultDevmode.data(), record.defaultDevmode.size()), record.datatype}) ||
      !StoreExecute("INSERT OR REPLACE INTO printer_access(printer, access) VALUES(?, ?)",
                    {record.printerName, record.access}))
    return false;
  return transaction.Commit();
}

bool SpoolerDeletePrinter(const std::string& printerName) {
  if (!EnsureAccessTable()) return false;
  StoreTransaction transaction;
  int64_t changes = 0;
  if (!transaction.Ok() || !StoreExecute("DELETE FROM printer_data WHERE printer = ?", {printerName}) ||
      !StoreExecute("DELETE FROM printer_access WHERE printer = ?", {printerName}) ||
      !StoreExecute("DELETE FROM printers WHERE name = ?", {printerName}, &changes))
    return false;
  return transaction.Commit() && changes > 0;
}

bool SpoolerGetPrinterRecord(const std::string& printerName, SpoolerPrinterRecord* record) {
  // Every export reads its printer's record: the record and the caller's
  // rights come in one statement once the rights table exists.
  bool found = false;
  const auto take = [&](const StoreRow& row) {
    record->printerName = row.Text(0);
    record->driverName = row.Text(1);
    record->portName = row.Text(2);
    record->modelFile = row.Text(3);
    record->defaultDevmode = row.Blob(4);
    record->datatype = row.Text(5);
    // A printer without a stored right may be used, not administered.
    record->access = row.IsNull(6) ? kPrinterAccessUse : static_cast<uint32_t>(row.Integer(6));
    found = true;
    return false;
  };
  if (StoreQuery("SELECT p.name, p.driver, p.port, p.model_file, p.devmode, p.datatype, a.access FROM printers p "
                 "LEFT JOIN printer_access a ON a.printer = p.name WHERE p.name = ?",
                 {printerName}, take))
    return found;
  found = false;
  const bool ok = StoreQuery("SELECT name, driver, port, model_file, devmode, datatype, NULL FROM printers WHERE name = ?",
                             {printerName}, take);
  if (!ok || !found) return false;
  if (!EnsureAccessTable()) return true;
  StoreQuery("SELECT access FROM printer_access WHERE printer = ?", {printerName}, [&](const StoreRow& row) {
    record->access = static_cast<uint32_t>(row.Integer(0));
    return false;
  });
  return true;
}

PrinterHandle SpoolerOpenPrinter(const std::string& printerName) {
  uint32_t error = 0;
  return SpoolerOpenPrinterWith(printerName, 0, &error);
}

PrinterHandle SpoolerOpenPrinterWith(const std::string& printerName, uint32_t desiredAccess, uint32_t* error) {
  SpoolerPrinterRecord record;
  if (!SpoolerGetPrinterRecord(printerName, &record)) {
    *error = kSpoolInvalidParameter;
    return kNoPrinter;
  }
  if ((desiredAccess & kPrinterAccessAdminister) != 0 && (record.access & kPrinterAccessAdminister) == 0) {
    *error = kSpoolAccessDenied;
    return kNoPrinter;
  }
  *error = kSpoolOk;
  std::lock_guard<std::mutex> lock(gHandleMutex);
  size_t index = 0;
  while (index < gSlots.size() && gSlots[index].open) ++index;
  if (index == gSlots.size()) {
    if (gSlots.size() >= kMaxSlots) return kNoPrinter;
    gSlots.emplace_back();
  }
  Slot& slot = gSlots[index];
  slot.open = true;
  slot.printerName = record.printerName;  // the stored spelling
  slot.access = desiredAccess == 0 ? kPrinterAccessUse : desiredAccess;
  return (static_cast<uint32_t>(slot.generation) << 16) | static_cast<uint32_t>(index + 1);
}

bool SpoolerClosePrinter(PrinterHandle handle) {
  std::lock_guard<std::mutex> lock(gHandleMutex);
  Slot* slot = Find(handle);
  if (slot == nullptr) return false;
  slot->open = false;
  slot->printerName.clear();
  ++slot->generation;
  return true;
}

bool SpoolerHandlePrinterName(PrinterHandle handle, std::string* printerName) {
  std::lock_guard<std::mutex> lock(gHandleMutex);
  Slot* slot = Find(handle);
  if (slot == nullptr) return false;
  *printerName = slot->printerName;
  return true;
}

bool SpoolerGetPrinter(PrinterHandle handle, SpoolerPrinterRecord* record) {
  std::string name;
  return SpoolerHandlePrinterName(handle, &name) && SpoolerGetPrinterRecord(name, record);
}

uint32_t SpoolerHandleAccess(PrinterHandle handle) {
  std::lock_guard<std::mutex> lock(gHandleMutex);
  Slot* slot = Find(handle);
  return slot != nullptr ? slot->access : 0;
}

bool SpoolerHandleMayChange(PrinterHandle handle) {
  // Asked before every change of printer data: only the record's rights are
  // read, not its default DEVMODE. The rights table is made with the first
  // printer; without it no printer carries a policy.
  std::string name;
  if (!SpoolerHandlePrinterName(handle, &name)) return false;
  bool found = false;
  uint32_t access = kPrinterAccessUse;
  const auto take = [&](const StoreRow& row) {
    found = true;
    if (!row.IsNull(0)) access = static_cast<uint32_t>(row.Integer(0));
    return false;
  };
  if (!StoreQuery("SELECT a.access FROM printers p LEFT JOIN printer_access a ON a.printer = p.name "
                  "WHERE p.name = ?",
                  {name}, take) &&
      !StoreQuery("SELECT NULL FROM printers WHERE name = ?", {name}, take))
    return false;
  if (!found) return false;
  if ((access & kPrinterChangesNeedAdminister) == 0) return true;
  return (SpoolerHandleAccess(handle) & kPrinterAccessAdminister) != 0;
}

uint32_t SpoolerSetPrinterDevmode(PrinterHandle handle, const std::vector<uint8_t>& devmode) {
  std::string name;
  if (!SpoolerHandlePrinterName(handle, &name)) return kSpoolInvalidHandle;
  if (!SpoolerHandleMayChange(handle)) return kSpoolAccessDenied;
  int64_t changes = 0;
  if (!StoreExecute("UPDATE printers SET devmode = ? WHERE name = ?", {StoreArg(devmode.data(), devmode.size()), name},
                    &changes))
    return kSpoolWriteFault;
  return changes > 0 ? kSpoolOk : kSpoolInvalidHandle;
}

std::string SpoolerServerName(const std::string& printerName) {
  if (printerName.size() < 3 || printerName[0] != '\\' || printerName[1] != '\\') return {};
  size_t end = printerName.find('\\', 2);
  if (end == std::string::npos || end == 2) return {};
  return printerName.substr(0, end);
}
