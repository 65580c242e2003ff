// The writer's document structure: procset resources, page setup and
// trailer, and the document trailer with its resource list.
#include <algorithm>
#include <cstdio>
#include <string>

#include "pdl/postscript/psprocset.h"
#include "pdl/postscript/pswriter.h"

namespace {

uint32_t Bit(int32_t index) { return 1u << index; }

bool IsTableIndex(int32_t index) { return index >= 0 && index < GPSWriter::kProcSetCount; }

std::string ResourceId(const PSProcSet& procSet) {
  return std::string(procSet.name) + " " + procSet.version + " " + procSet.revision;
}

}  // namespace

bool GPSWriter::IsProcSetSent(int32_t index) const { return IsTableIndex(index) && (procSetsSent_ & Bit(index)) != 0; }

bool GPSWriter::IsProcSetOpen(int32_t index) const { return IsTableIndex(index) && (procSetsOpen_ & Bit(index)) != 0; }

// The standard procset "again" is a copy for a stored form's file (the
// printer writes it to disk, not into the job): it does not count as sent,
// so a job whose forms come before the prolog still defines it there.
int32_t GPSWriter::WriteProcSet(int32_t index) {
  const bool copy = index == kPSStandardProcSetAgain;
  if (copy) index = kPSStandardProcSet;
  else if (!IsTableIndex(index) || IsProcSetSent(index)) return kPSDone;
  const PSProcSet& procSet = PSProcSetTable[index];
  std::string head = "%%BeginResource: procset " + ResourceId(procSet) + "\r\n/" + procSet.name + " ";
  if (int32_t code = Append(head); code != kPSDone) return code;
  if (int32_t code = AppendBlock(procSet.text, procSet.length); code != kPSDone) return code;
  if (!copy) procSetsSent_ |= Bit(index);
  return Append("%%EndResource\r\n");
}

int32_t GPSWriter::OpenProcSet(int32_t index) {
  if (!IsTableIndex(index)) return kPSDone;
  if (int32_t code = WriteProcSet(index); code != kPSDone) return code;
  if (IsProcSetOpen(index)) return kPSDone;
  procSetsOpen_ |= Bit(index);
  openStack_.push_back(index);
  return Append(std::string(PSProcSetTable[index].name) + " begin\r\n");
}

int32_t GPSWriter::CloseProcSet(int32_t index) {
  if (!IsProcSetOpen(index) || openStack_.empty() || openStack_.back() != index) return kPSDone;
  procSetsOpen_ &= ~Bit(index);
  openStack_.pop_back();
  return Append("end\r\n");
}

int32_t GPSWriter::WritePageSetup() {
  ++pageNumber_;
  // The document's box covers every page's, in default user space.
  boundingBox_[0] = std::max(boundingBox_[0], EntryValue(PSEntry::kPageSize));
  boundingBox_[1] = std::max(boundingBox_[1], EntryValue(PSEntry::kPageSize, 1));
  char page[48];
  std::snprintf(page, sizeof page, "%%%%Page: %d %d\r\n", pageNumber_, pageNumber_);
  if (int32_t code = Append(std::string(page) + "%%BeginPageSetup\r\n"); code != kPSDone) return code;
  if (pageDevicePending_ != 0) {
    if (int32_t code = WriteSetPageDevice(); code != kPSDone) return code;
  }
  if (int32_t code = Append("gsave\r\n"); code != kPSDone) return code;
  if (int32_t code = WriteColorRendering(); code != kPSDone) return code;
  if (device_.negative != 0) {
    if (int32_t code = Append("{1 exch sub} settransfer erasepage\r\n"); code != kPSDone) return code;
  }
  return Append("/MOVE 1 def\r\n%%EndPageSetup\r\n");
}

int32_t GPSWriter::WritePageTrailer() {
  if (int32_t code = Call(PSToken("AS")); code != kPSDone) return code;
  char page[48];
  std::snprintf(page, sizeof page, "(%%%%[Page: %d]%%%%) =\r\n", pageNumber_);
  return Append(std::string("grestore\r\n") + page + "%%PageTrailer\r\n");
}

int32_t GPSWriter::WriteTrailer(bool ctrlD) {
  std::string text =
      "%%Trailer\r\n"
      "%%BoundingBox: 0 0 " +
      std::to_string(boundingBox_[0]) + " " + std::to_string(boundingBox_[1]) +
      "\r\n"
      "%%DocumentNeededResources:\r\n"
      "%%DocumentSuppliedResources:\r\n";
  if (errorHandlerSent_ != 0) text += "%%+ file QV_PS_ErrorHandler 1.0 0\r\n";
  for (int32_t i = 0; i < kProcSetCount; ++i) {
    if (IsProcSetSent(i)) text += "%%+ procset " + ResourceId(PSProcSetTable[i]) + "\r\n";
  }
  if (int32_t code = Append(text); code != kPSDone) return code;
  // Closed in the reverse order of their opening, so the dictionary stack
  // is left as the job found it.
  for (size_t open = openStack_.size(); open > 0 && !openStack_.empty(); --open) {
    if (int32_t code = CloseProcSet(openStack_.back()); code != kPSDone) return code;
  }
  char pages[48];
  std::snprintf(pages, sizeof pages, "%%%%Pages: %d\r\n", pageNumber_);
  if (int32_t code = Append(std::string(pages) + "(%%[LastPage]%%) =\r\n%%EOF\r\n"); code != kPSDone) return code;
  if (!ctrlD) return kPSDone;
  return Append("\x04");
}

void GPSWriter::Reset() {
  binaryMode_ = 0;
  base85Mode_ = 0;
  inDataBlock_ = 0;
  a85Count_ = 0;
  a85Group_ = 0;
  a85Column_ = 0;
  hexColumn_ = 0;
  dataColumn_ = 0;
  boundingBox_ = {};
  lastColour_ = {};
  rasterOperation_ = 0;
  procSetsSent_ = 0;
  procSetsOpen_ = 0;
  openStack_.clear();
  pageNumber_ = 0;
  title_.clear();
  errorHandlerSent_ = 0;
  pending_ = {};
  values_ = {};
  mediaType_.clear();
  pageDevicePending_ = 0;
  device_ = DeviceState{};
}
