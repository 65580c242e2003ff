// The engine's printer services as a graphics driver reaches them: the
// engine's devices (one per printer device context the engine opens), the
// printer's spooler record and data, job output (EngWritePrinter into the
// document the engine started on the printer handle), the last error of the
// calling thread, the abort test, the code page and the local time.
//
// Printer handles are the spooler stand-in's (platform/os/spooler.h): the
// engine opens them and hands them to the driver's DrvEnablePDEV.
#pragma once

#include <cstdint>
#include <string>

#include "platform/engine/engobj.h"
#include "platform/os/spooler.h"

// System error numbers the engine and drivers set.
inline constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;

// The calling thread's last error.
void EngSetLastError(uint32_t error);
uint32_t EngGetLastError();

// Host: an engine device for a printer of the spooler (the engine keeps the
// handle open, the host closes it after EngDeleteDevice).
HDEV EngCreateDevice(PrinterHandle printer);
void EngDeleteDevice(HDEV device);
PrinterHandle EngDevicePrinter(HDEV device);

// Level 2 of a printer's record: the names a driver asks for.
struct PRINTER_INFO_2 {
  std::u16string printerName;
  std::u16string driverName;
  std::u16string portName;
};
// 1 with the record; 0 with the last error set (invalid handle, level not 2).
int32_t EngGetPrinter(PrinterHandle printer, uint32_t level, PRINTER_INFO_2* info);
// Path of the printer's data file (the printer model file); empty when unknown.
std::u16string EngGetPrinterDataFileName(HDEV device);

// Printer data values (the spooler stand-in's): 0 on success, else an error
// number. A read with a buffer too small answers 234 (more data) with *needed.
inline constexpr uint32_t ERROR_MORE_DATA = 234;
uint32_t EngGetPrinterData(PrinterHandle printer, const std::u16string& name, uint32_t* type, void* buffer,
                           uint32_t size, uint32_t* needed);
uint32_t EngSetPrinterData(PrinterHandle printer, const std::u16string& name, uint32_t type, const void* data,
                           uint32_t size);

// Writes job bytes into the document running on the handle; 1 when the call
// succeeded (*written may still be short), 0 otherwise.
int32_t EngWritePrinter(PrinterHandle printer, const void* data, uint32_t length, uint32_t* written);

// 1 when the job of the surface's device was cancelled.
int32_t EngCheckAbort(SURFOBJ* surface);
// Host: cancels (or resumes) the jobs of an engine device.
void EngSetDeviceAborted(HDEV device, bool aborted);

// The system's ANSI code page (1252 unless the host sets another).
uint32_t EngGetCurrentCodePage();
void EngSetCurrentCodePage(uint32_t codePage);

struct ENG_TIME_FIELDS {
  uint16_t usYear = 0;
  uint16_t usMonth = 0;
  uint16_t usDay = 0;
  uint16_t usHour = 0;
  uint16_t usMinute = 0;
  uint16_t usSecond = 0;
  uint16_t usMilliseconds = 0;
  uint16_t usWeekday = 0;
};
void EngQueryLocalTime(ENG_TIME_FIELDS* time);
// Host: a fixed local time for every later query (tests), or back to the clock.
void EngSetFixedLocalTime(const ENG_TIME_FIELDS* time);

// value * numerator / denominator rounded to nearest; -1 for a zero
// denominator or an overflow.
int32_t EngMulDiv(int32_t value, int32_t numerator, int32_t denominator);
