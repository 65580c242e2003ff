// Documents and pages of the device. The job starts lazily: StartDoc only
// records the document, the first StartPage sends the document start, and a
// document without pages prints nothing. A failed send leaves the device in
// its failed state, where only SendPage, EndDoc and the disable calls pass,
// and those answer failure: the engine must not report a failed job as
// printed.
#include <cstdio>

#include "core/osfactry.h"
#include "core/osfwin32.h"
#include "pipeline/documentcommands.h"
#include "pipeline/jobcommands.h"
#include "settings/devicefonts.h"
#include "platform/engine/engprinter.h"
#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/devmode.h"
#include "settings/stringattribute.h"
#include "winnt/graphicsdevicent.h"
#include "winnt/jobname.h"

namespace {

constexpr int32_t kJobNameAttribute = 1031;
constexpr int32_t kLifecycleHostDescription = 1032;

GStringAttribute* StringIn(GAttributeComposite* group, int32_t id) {
  return group != nullptr ? dynamic_cast<GStringAttribute*>(group->FindById(id)) : nullptr;
}

}  // namespace

int32_t GGraphicsDeviceNT::StartDoc(const char16_t* documentName, uint32_t jobId) {
  if (CheckCallOrder(kCallStartDoc) != 0) return 0;
  if (GetState() != kDeviceInDocument) {
    if (GDeviceFontListComposite* fonts = LoadAddedFonts()) DeleteIfUnreferenced(fonts);
    SetDocumentNames(documentName != nullptr ? std::u16string(documentName) : u"Untitled", PortName());
    charset_ = CharsetFromCodePage(EngGetCurrentCodePage());
    SetJobName();
    SetJobOpen(true);
    jobId_ = jobId;
    // A new document asks the chain afresh and holds no raw data of the last.
    changeFlags_ = kChangeFlagsUnknown;
    StateHolder().Reset();
    ClearEscapeState(false);
    pendingFaces_.clear();
  }
  SetState(kDeviceInDocument);
  SetPagePending(true);
  SetPageOpen(false);
  bandPage_ = 0;
  channelMode_ = 0;
  ignoreOutput_ = 0;
  return 1;
}

int32_t GGraphicsDeviceNT::StartPage(SURFOBJ* surface) {
  pageSurface_ = surface;
  if (CheckCallOrder(kCallStartPage) != 0) return 0;
  uint16_t code = IsJobOpen() ? StartDocument() : 0;
  if (code == 0) code = EnsurePageStarted();
  if (code == 0) code = SubmitPendingFaces();
  if (code != 0) {
    SetLastErrorFromCode(code);
    SetState(kDeviceFailed);
    return 0;
  }
  // The band follows the scale the page start settled.
  if (RasterizeGraphics(0) != 0) band_.StartPage(PageFactors());
  return 1;
}

int32_t GGraphicsDeviceNT::SendPage() {
  if (CheckCallOrder(kCallSendPage) != 0) return 0;
  // A page of one band sends it before the page end.
  if (RasterizeGraphics(0) != 0 && GetState() != kDeviceFailed) band_.EndPage(PageFactors());
  ReleaseImageCache();
  const uint16_t code = GetState() == kDeviceFailed ? kCallAfterFailure : Send(NewPageEnd());
  SetPageOpen(false);
  SetPagePending(true);
  if (code != 0) {
    SetLastErrorFromCode(code);
    SetState(kDeviceFailed);
    return 0;
  }
  return 1;
}

int32_t GGraphicsDeviceNT::EndDoc(uint32_t flags) {
  if (GetState() == kDeviceInDocument && IsJobOpen()) {
    // No page was ever started: nothing was sent, nothing is owed.
    SetState(kDeviceEnabled);
    SetPagePending(false);
    SetJobOpen(false);
    return 1;
  }
  int32_t provisional = 1;
  if ((flags & 1) != 0 && IsPageOpen() && GetState() != kDeviceFailed) provisional = SendPage();
  return FinishEndDoc(flags, provisional);
}

int32_t GGraphicsDeviceNT::FinishEndDoc(uint32_t flags, int32_t provisional) {
  // A document end the engine may not make here never reports a printed job.
  if (CheckCallOrder(kCallEndDoc) != 0) {
    SetLastErrorFromCode(kCallAfterFailure);
    // The engine ends the document here all the same: a started job is
    // abandoned, and the device leaves the document so that its surface and
    // PDEV can go.
    if (GetState() == kDeviceInDocument) {
      if (!IsJobOpen()) Send(new GJobAbort());
      SetState(kDeviceFailed);
      SetPageOpen(false);
      SetPagePending(false);
      ClearFontDatabase();
    }
    pendingFaces_.clear();
    return 0;
  }
  if (GetState() == kDeviceFailed) {
    // The failed command already travelled and the job was aborted.
    SetLastErrorFromCode(kCallAfterFailure);
    SetPageOpen(false);
    SetPagePending(false);
    ClearFontDatabase();
    return 0;
  }
  GCommand* command = (flags & 1) != 0 ? static_cast<GCommand*>(new GJobAbort()) : static_cast<GCommand*>(NewDocumentEnd());
  const uint16_t code = Send(command);
  SetDocumentFlag(1);
  ClearFontDatabase();
  pendingFaces_.clear();
  if (code != 0) {
    SetLastErrorFromCode(code);
    return 0;
  }
  SetState(kDeviceEnabled);
  SetPagePending(false);
  return provisional;
}

void GGraphicsDeviceNT::AbandonJob() noexcept {
  pendingFaces_.clear();
  if (GetState() != kDeviceInDocument) return;
  try {
    if (!IsJobOpen()) Send(new GJobAbort());
  } catch (...) {
    // The abort could not travel either; the device fails all the same.
  }
  SetState(kDeviceFailed);
  // Nothing replays the job's pages any more: its spool files go now.
  ClearFontDatabase();
}

// ---- job name ---------------------------------------------------------------------------

void GGraphicsDeviceNT::SetJobName() {
  GStringAttribute* attribute = StringIn(JobGroup(AttributeId::PrintingGroup), kJobNameAttribute);
  if (attribute == nullptr) {
    wideJobName_.clear();
    SetJobText({});
    return;
  }
  attribute->SetString(BuildJobName());
}

std::string GGraphicsDeviceNT::BuildJobName() {
  std::u16string name = DocumentName();
  if (name.empty()) {
    GStringAttribute* host = StringIn(JobGroup(AttributeId::PrintingGroup), kLifecycleHostDescription);
    if (host != nullptr && !host->String().empty()) {
      name = Utf8ToUtf16(host->String());
    } else if (GOSFactory* factory = GetOSFactory()) {
      GLocalTime local, shifted;
      int32_t bias = 0;
      if (factory->GetLocalTimes(&local, &shifted, &bias) != 0) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%4.4d%2.2d%2.2d%2.2d%2.2d%2.2d", local.year, local.month, local.day,
                      local.hour, local.minute, local.second);
        name = Utf8ToUtf16(stamp);
      }
    }
  } else {
    name = jobname::StripDocumentName(name);
  }
  wideJobName_ = jobname::CutJobName(name);
  const std::string utf8 = jobname::ToUtf8(wideJobName_);
  SetJobText(utf8);
  return utf8;
}

GPjlJobFacts GGraphicsDeviceNT::JobFacts() {
  GPjlJobFacts facts{this, RefreshPrinterInfo(), jobId_};
  if (GDevmode* devmode = Devmode()) {
    facts.hasTimeBias = true;
    facts.timeBias = devmode->TimeBias();
  }
  return facts;
}
