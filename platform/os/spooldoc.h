// Spooler stand-in for job data: a document started on an open printer handle
// receives the printer-ready bytes a driver writes (WritePrinter), and they go
// to the job's output, as a job printed to a file or to a printer port.
//
// A regular file is never written in place: the bytes go to a new private
// file beside it, one for all the documents of a job, that replaces the
// output only when the job's last document has ended and the file is whole
// on the disk; it takes the mode and owner of the file it replaces, or a new
// file's mode (0666 less the umask). So the output holds the file it had or
// whole documents, whatever fails or interrupts the job when. The new file's
// name is short and does not grow with the output's (.prnout.<pid>.XXXXXX);
// one left by a process that was killed is removed by the next job in that
// folder. A character device or a FIFO the user names (a printer port, a pipe
// to a program) is written directly; a FIFO no program reads fails at once
// instead of waiting for ever. A symbolic link is never followed, and a name
// another user owns in a shared (sticky) folder is refused, also when it
// appears while the job prints.
//
// Documents of one job may go to the same output one after another, as a
// printer port receives them (`continueOutput`): each ended document stays
// when a later one is cancelled.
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
// when that went to the same output: after the documents not yet in place,
// or after the file put in place when the output is still that file; else
// the output is begun afresh (documents not yet in place are dropped).
uint32_t SpoolerStartDocPrinter(PrinterHandle handle, const std::string& documentName, const std::string& outputFile,
                                bool continueOutput = false);
// Writes the bytes; *written gets what was taken. kSpoolOk when all of them
// were, kSpoolWriteFault on a short write, kSpoolInvalidHandle without a
// running document.
uint32_t SpoolerWritePrinter(PrinterHandle handle, const void* data, uint32_t length, uint32_t* written);
// Ends the document. With `placeOutput` the job's ended documents are put in
// place as the output now; without, they wait for SpoolerPlaceOutput (more
// documents of the job follow). kSpoolWriteFault when the file could not be
// closed or put in place (SpoolerOutputProblem says why): the output is as
// it was.
uint32_t SpoolerEndDocPrinter(PrinterHandle handle, bool placeOutput = true);
// Puts the ended documents not yet in place in place as the output (kSpoolOk
// when there are none), as SpoolerEndDocPrinter does.
uint32_t SpoolerPlaceOutput(PrinterHandle handle);
// Drops the documents not yet in place, and forgets the handle's output.
void SpoolerDiscardOutput(PrinterHandle handle);
// Ends the document as cancelled: the output keeps what it held before the
// document started (the documents of the job ended before stay).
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
// Removes the files of documents not yet in place; safe in a signal handler.
void SpoolerRemoveTemporaries();
// A program's interrupt (SIGINT, SIGTERM, SIGHUP, SIGQUIT) removes them, then
// ends the program by the signal; signals the program ignores stay ignored.
void SpoolerRemoveTemporariesOnSignals();
