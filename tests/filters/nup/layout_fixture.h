// Jobs from the producer through the sample model's chain, read back as
// sheets: for each sheet of the PCL XL stream its orientation and media, and
// the page transforms it sets in order, each with the rectangles drawn under
// it. Page i of a job carries i rectangles, so a logical page is told by the
// rectangles under its transform.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <ostream>

#include "pipeline/shapegraphic.h"
#include "tests/pipeline/producer/producer_fixture.h"

namespace layouttest {

using namespace producertest;

// One transform as the generator set it, and what was drawn under it.
struct Placed {
  double x = 0, y = 0, angle = 0, scale = 1;
  int rects = 0;
  std::vector<double> boxes;  // the rectangles' bounding boxes, four numbers each
};

inline bool operator==(const Placed& a, const Placed& b) {
  return a.x == b.x && a.y == b.y && a.angle == b.angle && std::fabs(a.scale - b.scale) < 1e-4 && a.rects == b.rects;
}
inline std::ostream& operator<<(std::ostream& os, const Placed& p) {
  return os << "{" << p.x << "," << p.y << " @" << p.angle << " x" << p.scale << " rects " << p.rects << "}";
}

struct Sheet {
  double orientation = -1;
  double mediaSize = -1;
  std::vector<Placed> placed;
  int rects = 0;  // rectangles of the whole sheet
};

class LayoutTest : public ProducerTest {
 protected:
  void SetUp() override {
    spool_ = std::filesystem::temp_directory_path() / ("prn-layout-" + std::to_string(::getpid()));
    std::filesystem::remove_all(spool_);
    std::filesystem::create_directories(spool_);
    std::filesystem::permissions(spool_, std::filesystem::perms::owner_all);
    ::setenv("TMP", spool_.c_str(), 1);
    ProducerTest::SetUp();
  }
  void TearDown() override {
    ProducerTest::TearDown();
    ::unsetenv("TMP");
    std::filesystem::remove_all(spool_);
  }

  static GAttributeComposite* Group(TestProducer& p, int32_t id) {
    if (id == 0) return p.GetJobSettings();
    return dynamic_cast<GAttributeComposite*>(p.GetJobSettings()->FindById(id));
  }
  static void Set(GAttributeComposite* g, int32_t id, int16_t value) {
    ASSERT_NE(g, nullptr);
    if (auto* v = dynamic_cast<GValueAttribute*>(g->FindById(id))) {
      v->SetValue(value);
    } else {
      g->Insert(new GValueAttribute(value, id));
    }
  }
  static void Set(TestProducer& p, int32_t group, int32_t id, int16_t value) { Set(Group(p, group), id, value); }

  // The n-up choice as the document settings carry it.
  static void SetNup(TestProducer& p, int16_t pages, int16_t order, int16_t border) {
    GAttributeComposite* printing = Group(p, A::PrintingGroup);
    ASSERT_NE(printing, nullptr);
    while (MPersistentComponent* old = printing->RemoveById(A::NupGroup)) DeleteIfUnreferenced(old);
    auto* nup = new GAttributeComposite(A::NupGroup);
    nup->Insert(Value(pages, A::NupPages));
    nup->Insert(Value(order, A::NupOrder));
    nup->Insert(Value(border, A::NupBorder));
    printing->Insert(nup);
  }

  uint16_t PrintMarked(TestProducer& p, int pages) {
    p.OpenDocument(u"Layout");
    for (int i = 1; i <= pages; ++i) {
      if (uint16_t code = p.StartPage()) return code;
      for (int r = 0; r < i; ++r) {
        const GRect rect{static_cast<int16_t>(10 * r), 10, static_cast<int16_t>(10 * r + 5), 20};
        if (uint16_t code = p.Submit(new GRectangleGraphic(rect, p.CurrentBundle(), 0))) return code;
      }
      if (uint16_t code = p.EndPage()) return code;
    }
    return p.EndDocument();
  }

  std::vector<Sheet> Sheets() {
    Job job = Split(Output().bytes);
    EXPECT_TRUE(job.xl.ok) << job.xl.error << " at " << job.xl.errorOffset;
    std::vector<Sheet> sheets;
    Placed pending;
    for (const xltest::XLOperation& op : job.xl.operations) {
      if (op.code == 0x43) {
        sheets.emplace_back();
        if (const auto* a = op.Find(0x28)) sheets.back().orientation = a->value.numbers.at(0);
        if (const auto* a = op.Find(0x25)) sheets.back().mediaSize = a->value.numbers.at(0);
      }
      if (sheets.empty()) continue;
      Sheet& sheet = sheets.back();
      switch (op.code) {
        case 0x75:
          pending = Placed{};
          pending.x = op.attributes.at(0).value.numbers.at(0);
          pending.y = op.attributes.at(0).value.numbers.at(1);
          break;
        case 0x76:
          pending.angle = op.attributes.at(0).value.numbers.at(0);
          break;
        case 0x77:
          pending.scale = op.attributes.at(0).value.numbers.at(0);
          sheet.placed.push_back(pending);
          break;
        case 0xA0:
        case 0xA1:
          ++sheet.rects;
          if (!sheet.placed.empty()) {
            ++sheet.placed.back().rects;
            if (const auto* box = op.Find(0x42))
              for (double n : box->value.numbers) sheet.placed.back().boxes.push_back(n);
          }
          break;
        default:
          break;
      }
    }
    return sheets;
  }
  // The transforms under which something was drawn, sheet by sheet.
  std::vector<std::vector<Placed>> Pages() {
    std::vector<std::vector<Placed>> pages;
    for (const Sheet& sheet : Sheets()) {
      pages.emplace_back();
      for (const Placed& placed : sheet.placed)
        if (placed.rects > 0) pages.back().push_back(placed);
    }
    return pages;
  }

  std::filesystem::path spool_;
};

}  // namespace layouttest
