// Spooler stand-in for job data: a document started on an open printer handle
// receives the printer-ready bytes a driver writes (WritePrinter), and they go
// to the job's output, as a job printed to a file or to a printer port.
//
// A regular file is never written in place: the bytes go to a new private
// file beside it (O_EXCL, mode 0600) that replaces the output only when the
// document has ended, so a job that fails leaves the file it was to replace
// as it was. A character device or a FIFO the user names (a printer port, a
// pipe to a program) is written directly; a FIFO no program reads fails at
// once instead of waiting for ever. A symbolic link is never followed, and a
// name another user owns in a shared (sticky) folder is refused.
//
// Documents of one job may go to the same output one after another, as a
// printer port receives them (`continueOutput`): each ended document stays
// when a later one fails.
//
// One document per handle at a time. Handles are this process's (spooler.h);
// the table has its own lock, so printers print from several threads at once.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os/spooler.h"

// Starts a document; kSpoolOk, or kSpoolInvalidHandle, kSpoolInvalidParameter
// (a document is already running, or no output file), kSpoolAccessDenied (the
// output cannot be opened, SpoolerOutputProblem says why). With
// `continueOutput` the document follows the handle's last ended document
// when that went to the same output and the output is still the one it
// wrote; else the output is begun afresh.
uint32_t SpoolerStartDocPrinter(PrinterHandle handle, const std::string& documentName, const std::string& outputFile,
                                bool continueOutput = false);
// Writes the bytes; *written gets what was taken. kSpoolOk when all of them
// were, kSpoolWriteFault on a short write, kSpoolInvalidHandle without a
// running document.
uint32_t SpoolerWritePrinter(PrinterHandle handle, const void* data, uint32_t length, uint32_t* written);
// Ends the document: its bytes are in the output (a new file put in place).
uint32_t SpoolerEndDocPrinter(PrinterHandle handle);
// Ends the document as cancelled: the output keeps what it held before the
// document started (a new file is removed, the documents ended before stay).
uint32_t SpoolerAbortPrinter(PrinterHandle handle);
// Bytes written into the handle's running or last document.
uint64_t SpoolerDocumentBytes(PrinterHandle handle);
// Why the handle's last document start, write or end failed, in words with
// the output's name (the failing call's own error); empty when none did.
// *error, when given, gets the call's errno (0 for a refusal of the spooler's
// own).
std::string SpoolerOutputProblem(PrinterHandle handle, int* error = nullptr);
// Test and host control: the running document takes at most this many more
// bytes, then writes come up short (UINT64_MAX: no limit, the default).
void SpoolerSetWriteLimit(PrinterHandle handle, uint64_t bytes);
