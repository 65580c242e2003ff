// Spooler stand-in for job data: a document started on an open printer handle
// receives the printer-ready bytes a driver writes (WritePrinter), and they go
// to the job's output file, as a job printed to a file. The file is created
// afresh and private to the user (O_EXCL on a fresh name is the caller's
// business; an existing file is replaced, never followed through a link).
//
// One document per handle at a time. Handles are this process's (spooler.h);
// the table has its own lock, so printers print from several threads at once.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os/spooler.h"

// Starts a document; kSpoolOk, or kSpoolInvalidHandle, kSpoolInvalidParameter
// (a document is already running, or no output file), kSpoolAccessDenied (the
// file cannot be created).
uint32_t SpoolerStartDocPrinter(PrinterHandle handle, const std::string& documentName, const std::string& outputFile);
// Writes the bytes; *written gets what was taken. kSpoolOk when all of them
// were, kSpoolWriteFault on a short write, kSpoolInvalidHandle without a
// running document.
uint32_t SpoolerWritePrinter(PrinterHandle handle, const void* data, uint32_t length, uint32_t* written);
// Ends the document and closes its file.
uint32_t SpoolerEndDocPrinter(PrinterHandle handle);
// Ends the document as cancelled: the file is closed and removed.
uint32_t SpoolerAbortPrinter(PrinterHandle handle);
// Bytes written into the handle's running or last document.
uint64_t SpoolerDocumentBytes(PrinterHandle handle);
// Test and host control: the running document takes at most this many more
// bytes, then writes come up short (UINT64_MAX: no limit, the default).
void SpoolerSetWriteLimit(PrinterHandle handle, uint64_t bytes);
