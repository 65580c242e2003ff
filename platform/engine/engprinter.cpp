// Printer services of the engine stand-in over the spooler stand-in.
#include "platform/engine/engprinter.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/base/utf.h"
#include "platform/os/printerdata.h"
#include "platform/os/spooldoc.h"
#include "platform/os/store.h"

// What an HDEV points to. The printer handle is borrowed, and deleting the device does not close
// it. The flag is atomic so that a host thread can cancel while the driver polls EngCheckAbort.
struct EngineDevice {
  PrinterHandle printer = kNoPrinter;
  std::atomic<bool> aborted{false};
};

namespace {

// Starts at 0 in each thread and is not cleared by calls that succeed, so it means something only
// after a failure.
thread_local uint32_t tLastError = 0;
std::atomic<uint32_t> gCodePage{1252};
// Guards gTimeFixed and gFixedTime as a pair, so a query cannot see the flag set with half-written
// fields.
std::mutex gTimeMutex;
bool gTimeFixed = false;
ENG_TIME_FIELDS gFixedTime;

// UTF-8 <-> UTF-16 for the spooler's texts.
std::u16string Widen(const std::string& text) { return utf::ToUtf16(text); }

std::string Narrow(const std::u16string& text) { return utf::ToUtf8(text); }

}  // namespace

void EngSetLastError(uint32_t error) { tLastError = error; }
uint32_t EngGetLastError() { return tLastError; }

HDEV EngCreateDevice(PrinterHandle printer) {
  auto* device = new (std::nothrow) EngineDevice;
  if (device != nullptr) device->printer = printer;
  return device;
}

void EngDeleteDevice(HDEV device) { delete static_cast<EngineDevice*>(device); }

PrinterHandle EngDevicePrinter(HDEV device) {
  // A null device gives kNoPrinter.
  return device != nullptr ? static_cast<EngineDevice*>(device)->printer : kNoPrinter;
}

int32_t EngGetPrinter(PrinterHandle printer, uint32_t level, PRINTER_INFO_2* info) {
  if (level != 2 || info == nullptr) {
    EngSetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  SpoolerPrinterRecord record;
  std::string name;
  // The record is found in two steps, handle to name and name to record. `info` is written after
  // both succeed, so a failure leaves the caller's structure as it was.
  if (!SpoolerHandlePrinterName(printer, &name)) {
    EngSetLastError(kSpoolInvalidHandle);
    return 0;
  }
  if (!SpoolerGetPrinterRecord(name, &record)) {
    // The record may be there and memory short for reading it.
    EngSetLastError(StoreShortOfMemory() ? ERROR_NOT_ENOUGH_MEMORY : kSpoolInvalidHandle);
    return 0;
  }
  info->printerName = Widen(record.printerName);
  info->driverName = Widen(record.driverName);
  info->portName = Widen(record.portName);
  return 1;
}

std::u16string EngGetPrinterDataFileName(HDEV device) {
  SpoolerPrinterRecord record;
  std::string name;
  // A handle that cannot be resolved gives an empty name and leaves the last error alone; that is
  // set just for a shortage of memory.
  if (!SpoolerHandlePrinterName(EngDevicePrinter(device), &name)) return {};
  if (!SpoolerGetPrinterRecord(name, &record)) {
    // No file name for want of memory: the caller's failure says so.
    if (StoreShortOfMemory()) EngSetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return {};
  }
  return Widen(record.modelFile);
}

uint32_t EngGetPrinterData(PrinterHandle printer, const std::u16string& name, uint32_t* type, void* buffer,
                           uint32_t size, uint32_t* needed) {
  std::vector<uint8_t> data;
  uint32_t kind = 0;
  const uint32_t code = PrinterDataGet(printer, Narrow(name), &kind, &data);
  // Errors are returned here, not put in the last error, and the outputs stay untouched.
  if (code != kSpoolOk) return code;
  // Type and size are stored before the buffer is checked, so a caller can ask with a null buffer,
  // allocate, and call again. For a value of 12 bytes and a buffer of 8, *needed is 12, nothing is
  // copied and the answer is ERROR_MORE_DATA.
  if (type != nullptr) *type = kind;
  if (needed != nullptr) *needed = static_cast<uint32_t>(data.size());
  if (buffer == nullptr || size < data.size()) return ERROR_MORE_DATA;
  // An empty vector may have a null data pointer, which memcpy must not be given.
  if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
  return 0;
}

uint32_t EngSetPrinterData(PrinterHandle printer, const std::u16string& name, uint32_t type, const void* data,
                           uint32_t size) {
  return PrinterDataSet(printer, Narrow(name), type, data, size);
}

int32_t EngWritePrinter(PrinterHandle printer, const void* data, uint32_t length, uint32_t* written) {
  uint32_t done = 0;
  const uint32_t code = SpoolerWritePrinter(printer, data, length, &done);
  if (written != nullptr) *written = done;
  // An invalid handle is the one result reported as failure. Other codes still answer 1, so the
  // caller has to compare *written with the length to notice a short write.
  if (code == kSpoolInvalidHandle) {
    EngSetLastError(code);
    return 0;
  }
  return 1;
}

int32_t EngCheckAbort(SURFOBJ* surface) {
  // A surface without a device has no job to cancel.
  if (surface == nullptr || surface->hdev == nullptr) return 0;
  return static_cast<EngineDevice*>(surface->hdev)->aborted.load() ? 1 : 0;
}

void EngSetDeviceAborted(HDEV device, bool aborted) {
  if (device != nullptr) static_cast<EngineDevice*>(device)->aborted = aborted;
}

uint32_t EngGetCurrentCodePage() { return gCodePage; }
void EngSetCurrentCodePage(uint32_t codePage) { gCodePage = codePage; }

void EngQueryLocalTime(ENG_TIME_FIELDS* time) {
  if (time == nullptr) return;
  {
    // The lock covers the fixed time alone; the clock is read after it is released.
    std::lock_guard<std::mutex> lock(gTimeMutex);
    if (gTimeFixed) {
      *time = gFixedTime;
      return;
    }
  }
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  // The variant with a caller's buffer, since localtime shares one between threads.
  localtime_r(&seconds, &local);
  // Taken from the same instant as the seconds, so the two cannot disagree at a second's turn.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  time->usYear = static_cast<uint16_t>(local.tm_year + 1900);
  // std::tm counts months from 0 and years from 1900; the fields hold months from 1 and full
  // years.
  time->usMonth = static_cast<uint16_t>(local.tm_mon + 1);
  time->usDay = static_cast<uint16_t>(local.tm_mday);
  time->usHour = static_cast<uint16_t>(local.tm_hour);
  time->usMinute = static_cast<uint16_t>(local.tm_min);
  time->usSecond = static_cast<uint16_t>(local.tm_sec);
  time->usMilliseconds = static_cast<uint16_t>(ms);
  time->usWeekday = static_cast<uint16_t>(local.tm_wday);
}

void EngSetFixedLocalTime(const ENG_TIME_FIELDS* time) {
  std::lock_guard<std::mutex> lock(gTimeMutex);
  // The value is copied, so the caller's structure may go away. Null just drops the flag, and
  // queries return to the clock.
  gTimeFixed = time != nullptr;
  if (time != nullptr) gFixedTime = *time;
}

int32_t EngMulDiv(int32_t value, int32_t numerator, int32_t denominator) {
  // -1 can also be a true result, as for -1 * 1 / 1, so it does not prove an error.
  if (denominator == 0) return -1;
  // The product of two 32-bit values fits in 64 bits, so the range needs checking once, after the
  // division. 100 * 3 / 8 is 300 plus a half of 4, and 304 / 8 gives 38 for 37.5.
  const int64_t product = static_cast<int64_t>(value) * numerator;
  int64_t half = (denominator < 0 ? -static_cast<int64_t>(denominator) : denominator) / 2;
  if ((product < 0) != (denominator < 0)) half = -half;
  const int64_t result = (product + half) / denominator;
  return result > INT32_MAX || result < INT32_MIN ? -1 : static_cast<int32_t>(result);
}
