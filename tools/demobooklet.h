// The demo's booklet job: a four-page brochure that the application asks to
// be printed as a booklet (the private choice 279, left binding) on A4: the
// driver spools the pages, orders them for folding and lays two pages on
// each side of the sheet (4 | 1 on the front, 2 | 3 on the back). Page n
// (from 1) shows a coloured title bar and n numbered squares, so each
// logical page can be told on the printed sheet. The job is printed from the
// application's side with the "Confidential" watermark, which the interface
// library draws at each page's end.
#pragma once

#include <cstdint>
#include <vector>

#include "settings/attributecomposite.h"
#include "settings/attrids.h"
#include "settings/stringattribute.h"
#include "settings/valueattribute.h"
#include "tools/demopages.h"
#include "tools/demorequest.h"

namespace demo {

inline constexpr int kBookletPages = 4;

// Page `index` (from 0): a title bar in the page's colour and index + 1
// squares below it.
inline std::vector<GCommand*> BookletPage(int index) {
  static const uint8_t kColours[][3] = {{200, 40, 40}, {40, 140, 60}, {40, 70, 190}, {220, 160, 20}};
  const uint8_t* c = kColours[index % 4];
  std::vector<GCommand*> page;
  page.push_back(new GRectangleGraphic(GRect{400, 400, 4400, 1000},
                                       DemoBundle(nullptr, new GBrush(DemoColour(c[0], c[1], c[2]), 0)), 0));
  for (int i = 0; i <= index; ++i) {
    const auto x = static_cast<int16_t>(400 + i * 1000);
    page.push_back(new GRectangleGraphic(GRect{x, 1400, static_cast<int16_t>(x + 800), 2200},
                                         DemoBundle(nullptr, new GBrush(DemoColour(60, 60, 60), 0)), 0));
  }
  return page;
}

// Booklet printing with the left binding, on the job's own paper.
inline void ChooseBooklet(GAttributeComposite* settings) {
  namespace A = AttributeId;
  auto* printing = settings != nullptr ? dynamic_cast<GAttributeComposite*>(settings->FindById(A::PrintingGroup))
                                       : nullptr;
  GAttributeComposite* group = printing != nullptr ? printing : settings;
  if (group == nullptr) return;
  auto set = [&](int32_t id, int16_t value) {
    if (auto* v = dynamic_cast<GValueAttribute*>(group->FindById(id))) {
      v->SetValue(value);
    } else {
      group->Insert(new GValueAttribute(value, id));
    }
  };
  set(A::BookletPrinting, 1);
  set(A::BookletTargetSize, 9);  // A4
}

// The watermark the booklet carries on every page: one of the default list
// the interface library makes for a new printer. The selection lives in the
// print settings (group 364) of the job's settings, which the DEVMODE keeps.
inline constexpr char kBookletWatermark[] = "Confidential";

// The watermark selection (group 379 in 364): on every page (382 = 0),
// enabled (381 = 0), by its name (383).
inline void ChooseWatermark(GAttributeComposite* settings, const char* name) {
  namespace A = AttributeId;
  auto* printing = settings != nullptr ? dynamic_cast<GAttributeComposite*>(settings->FindById(A::PrintingGroup2))
                                       : nullptr;
  if (printing == nullptr) return;
  auto* selection = new GAttributeComposite(A::CurrentWatermark);
  selection->Insert(new GValueAttribute(0, A::WatermarkSelectionMode));
  selection->Insert(new GValueAttribute(0, 381));
  selection->Insert(new GStringAttribute(name, A::WatermarkSelectedName));
  if (MPersistentComponent* old = printing->RemoveById(A::CurrentWatermark)) DeleteIfUnreferenced(old);
  printing->Insert(selection);
}

inline JobRequest BookletRequest() {
  JobRequest request;
  request.documentName = u"Product brochure";
  request.jobId = 8;
  request.copies = 1;
  request.pages = kBookletPages;
  request.fileName = "booklet-job.pxl";
  request.pageGraphics = [](int page) { return BookletPage(page); };
  request.settings = [](GAttributeComposite* settings) {
    ChooseBooklet(settings);
    ChooseWatermark(settings, kBookletWatermark);
  };
  request.application = true;
  return request;
}

}  // namespace demo
