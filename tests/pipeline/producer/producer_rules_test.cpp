// The producer's rules, case by case: copies and collation, the copy count,
// the pass-through decision, first-sheet paper sources, local port names,
// error codes of the chain, caps and joints, paths and clips, media.
#include "core/configuration.h"
#include "pipeline/clip.h"
#include "pipeline/commandcomposite.h"
#include "pipeline/graphic.h"
#include "pipeline/graphicattributes.h"
#include "pipeline/graphicbundle.h"
#include "pipeline/peripheralcomposite.h"
#include "settings/state.h"
#include "settings/media.h"
#include "settings/mediapool.h"
#include "settings/stringattribute.h"
#include "tests/pipeline/producer/producer_fixture.h"

namespace producertest {
namespace {

// No case expects -999, so a missing attribute fails the comparison instead of passing as a
// plausible 0.
int16_t ValueAt(MPersistentComponent* tree, int32_t id) { return FindValueOr(tree, id, -999); }

// Overwrites the attribute where the model already supplies it and adds it otherwise, so a case
// does not depend on the model's contents. The group must exist, since Insert is called on it
// directly.
void Set(MPersistentComponent* group, int32_t id, int16_t value) {
  if (auto* v = FindValueAttribute(group, id)) v->SetValue(value);
  else group->Insert(Value(value, id));
}

// ---- copies ------------------------------------------------------------------------

struct CopiesCase {
  // The first three are inputs, the printer's collation unit and the job's two settings. The last
  // two are the counts expected in 247 and 257.
  int16_t unit, collate, copies, documentCopies, pageCopies;
};

class CopiesTest : public ProducerTest, public ::testing::WithParamInterface<CopiesCase> {};

// The document repeats only when the unit and the collate setting are both 1; otherwise each page
// does. Three copies give 3 x 1 with a unit and 1 x 3 without one, so the product stays the number
// asked for.
TEST_P(CopiesTest, CollationUnitDecidesWhoRepeats) {
  const CopiesCase c = GetParam();
  TestProducer& p = *producer_;
  Set(p.JobGroup(A::PhysicalGroup), A::CollationUnit, c.unit);
  Set(p.JobGroup(A::PrintingGroup2), A::Collate, c.collate);
  Set(p.JobGroup(A::PrintingGroup2), A::Copies, c.copies);
  // The settings were written straight into their groups, past SetCopies, so the derived counts
  // are stale until this call.
  RecomputeCopies(p);
  EXPECT_EQ(ValueAt(p.JobGroup(A::PrintingGroup), 247), c.documentCopies);
  EXPECT_EQ(ValueAt(p.JobGroup(A::PageDefaultsGroup), 257), c.pageCopies);
}

INSTANTIATE_TEST_SUITE_P(Producer, CopiesTest,
                         ::testing::Values(CopiesCase{1, 1, 3, 3, 1}, CopiesCase{0, 1, 3, 1, 3},
                                           CopiesCase{1, 0, 3, 1, 3}, CopiesCase{1, 1, 1, 1, 1}));

// The document group carries the document copies; the page end the page copies.
TEST_F(ProducerTest, GroupsCarryTheCopies) {
  Set(producer_->JobGroup(A::PrintingGroup2), A::Copies, 4);
  // RecomputeCopies is not called here: building the attributes has to bring the changed count by
  // itself.
  GCountedRef document(producer_->BuildJobAttributes());
  EXPECT_EQ(ValueAt(document.Get(), 247), 4);  // the sample printer collates
  EXPECT_EQ(document.Get()->GetId(), 246);
  GCountedRef end(producer_->NewPageEnd());
  // The document already repeats four times, so the page end must ask for one copy. A 4 here as
  // well would print sixteen.
  EXPECT_EQ(ValueAt(static_cast<GCommand*>(end.Get())->GetAttributes(), 257), 1);
}

struct SetCopiesCase {
  int16_t requested, stored;
};

class SetCopiesTest : public ProducerTest, public ::testing::WithParamInterface<SetCopiesCase> {};

// Negative and zero counts ask for one copy; the model's range (1..999) caps the rest.
TEST_P(SetCopiesTest, ClampsToTheRange) {
  const SetCopiesCase c = GetParam();
  Set(producer_->JobGroup(A::PrintingGroup2), A::Copies, 2);
  // No case grants -1, so an output that SetCopies left untouched would be noticed.
  int16_t granted = -1;
  // The answer is the count from before the call, 2 in each case. The count actually granted comes
  // back through the pointer.
  EXPECT_EQ(producer_->SetCopies(c.requested, &granted), 2);
  EXPECT_EQ(granted, c.stored);
  EXPECT_EQ(ValueAt(producer_->GetJobSettings(), A::Copies), c.stored);
  // SetCopies also brings the derived document copies up to date, without a separate
  // RecomputeCopies. They take the whole count because the sample printer collates.
  EXPECT_EQ(ValueAt(producer_->JobGroup(A::PrintingGroup), 247), c.stored);
}

INSTANTIATE_TEST_SUITE_P(Producer, SetCopiesTest,
                         ::testing::Values(SetCopiesCase{-5, 1}, SetCopiesCase{0, 1}, SetCopiesCase{1, 1},
                                           SetCopiesCase{7, 7}, SetCopiesCase{999, 999},
                                           SetCopiesCase{5000, 999}));

// ---- pass-through ---------------------------------------------------------------------

struct PassThroughCase {
  int16_t switchValue;  // -1: no attribute 1115
  int64_t stored;       // -1: no printer-data value
  int16_t mode;
};

class PassThroughTest : public ProducerTest, public ::testing::WithParamInterface<PassThroughCase> {};

// A stored 0 turns pass-through off, and a stored 1 turns it on even against a switch of 0. A
// stored 2, like no stored value, leaves the decision to the switch: {0, 2} gives 0 and {1, 2}
// gives 1. A switch of 2 refuses even a stored 1. The value 0x10000 has zero low 16 bits and so
// counts as a stored 0.
TEST_P(PassThroughTest, PrinterDataDecides) {
  const PassThroughCase c = GetParam();
  GConfiguration* configuration = producer_->GetDeviceConfiguration();
  ASSERT_NE(configuration, nullptr);
  // The case's switch in place of the model's own.
  while (MPersistentComponent* old = configuration->RemoveById(1115)) DeleteIfUnreferenced(old);
  if (c.switchValue >= 0) configuration->Insert(Value(c.switchValue, 1115));
  if (c.stored >= 0) SetPrinterDword("PassThrough", static_cast<uint32_t>(c.stored));
  // The fixture has already started a job with the model's own switch, so the job is started again
  // to decide from the values set above. The configuration's 561 and 562 must then agree with the
  // mode.
  producer_->StartJob();
  EXPECT_EQ(producer_->PassThroughMode(), c.mode);
  EXPECT_EQ(ValueAt(configuration, 561), c.mode != 0 ? 3 : 2);
  EXPECT_EQ(ValueAt(configuration, 562), c.mode != 0 ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Producer, PassThroughTest,
    ::testing::Values(PassThroughCase{-1, -1, 0}, PassThroughCase{1, -1, 1},  // missing value 255 enables
                      PassThroughCase{0, -1, 0}, PassThroughCase{1, 0, 0}, PassThroughCase{0, 1, 1},
                      PassThroughCase{0, 2, 0}, PassThroughCase{1, 2, 1}, PassThroughCase{2, 1, 0},
                      PassThroughCase{1, 0x10000, 0}));  // only the low 16 bits count

// ---- first sheet ------------------------------------------------------------------------

int16_t SourceOfPage(GPageStart* start) { return ValueAt(start->GetAttributes(), A::PaperSource); }

// Duplex 2-up without booklet: the first sheet holds pages 1 to 4.
TEST_F(ProducerTest, FirstSheetTakesTheFirstSource) {
  TestProducer& p = *producer_;
  GAttributeComposite* settings = p.GetJobSettings();
  Set(p.JobGroup(A::PrintingGroup), A::Duplex, 2);
  // Source 2 belongs to the first sheet and the InputBin value 3 to the sheets after it. They
  // differ so that the list of sources shows where the change falls.
  Set(p.JobGroup(A::PrintingGroup2), A::PaperSource, 2);
  while (MPersistentComponent* old = settings->RemoveById(A::NupGroup)) DeleteIfUnreferenced(old);
  // The model's own group was removed above, so the new one holds nothing but the 2 pages per
  // side, and no other layout setting can change the size of a sheet.
  auto* nup = new GAttributeComposite(A::NupGroup);
  nup->Insert(Value(2, A::NupPages));
  settings->Insert(nup);
  Set(settings, A::UseDiffFirstPage, 1);
  Set(settings, A::InputBin, 3);
  std::vector<int16_t> sources;
  // Two pages on each of two sides fill a sheet with four, so six page starts reach into the
  // second sheet. The commands are only built, not sent, because building one is enough to advance
  // the page count.
  for (int page = 0; page < 6; ++page) {
    GCountedRef start(p.NewPageStart());
    sources.push_back(SourceOfPage(start.As<GPageStart>()));
  }
  EXPECT_EQ(sources, (std::vector<int16_t>{2, 2, 2, 2, 3, 3}));

  // The host's override: every page from the first-sheet source.
  p.StartJob();
  p.OpenDocument(u"Override");
  p.SetFirstSheetOverride(1);
  GCountedRef document(p.NewDocumentStart(u"Override", u"USB001"));  // pages count from 1 again
  sources.clear();
  for (int page = 0; page < 6; ++page) {
    GCountedRef start(p.NewPageStart());
    sources.push_back(SourceOfPage(start.As<GPageStart>()));
  }
  // Pages 5 and 6, which took source 3 before, now take source 2 as well.
  EXPECT_EQ(sources, (std::vector<int16_t>(6, 2)));
}

// ---- port names -----------------------------------------------------------------------

struct PortCase {
  const char16_t* port;
  // Expected value of attribute 1012: 1 for a local port, 3 for any other.
  int16_t local;
};

class PortTest : public ProducerTest, public ::testing::WithParamInterface<PortCase> {};

// A name is local when it begins with USB, LPT or DOT4 in either case. "US" and "DOT" are too
// short for a match, "XUSB" has the letters in the wrong place, and "FILE:" does not count as
// local. The attribute and IsLocalPortName are checked together so that they cannot drift apart.
TEST_P(PortTest, LocalPortsAreMarked) {
  const PortCase c = GetParam();
  producer_->SetNames(u"Colour 1", u"ColourLaser 5500 Series", c.port);
  GCountedRef document(producer_->BuildJobAttributes());
  EXPECT_EQ(ValueAt(document.Get(), 1012), c.local);
  EXPECT_EQ(IsLocalPortName(c.port), c.local == 1);
}

INSTANTIATE_TEST_SUITE_P(Producer, PortTest,
                         ::testing::Values(PortCase{u"USB001", 1}, PortCase{u"usb001", 1}, PortCase{u"LPT1:", 1},
                                           PortCase{u"lpt2:", 1}, PortCase{u"DOT4_001", 1}, PortCase{u"Dot4_002", 1},
                                           PortCase{u"IP_192.168.1.20", 3}, PortCase{u"\\\\server\\laser", 3},
                                           PortCase{u"FILE:", 3}, PortCase{u"US", 3}, PortCase{u"DOT", 3},
                                           PortCase{u"XUSB", 3}, PortCase{u"", 3}));

// ---- error commands in the chain's answer ---------------------------------------------------

// A chain root that answers every command with the error commands it is
// given (one alone, or a composite of several) and counts job aborts.
class ErrorChain : public GPeripheralComposite {
 public:
  // Codes to answer with, in order. While the list is empty, commands come back unchanged, which
  // the producer reads as success.
  std::vector<int16_t> codes;
  int aborts = 0;
  GCommand* Process(GCommand* command) override {
    // The abort is let through before the codes are looked at. Otherwise the abort that follows a
    // failure would be answered with an error too.
    if (command->isA() == GJobAbort::kClassId) {
      ++aborts;
      return command;
    }
    if (codes.empty()) return command;
    if (codes.size() == 1) return new GErrorCommand(codes[0], nullptr, 0);
    auto* composite = new GCommandComposite;
    // The leading command is no error, so the producer has to search the composite and cannot just
    // look at its first member.
    composite->Insert(new GNoCommand(0));
    for (int16_t code : codes) composite->Insert(new GErrorCommand(code, nullptr, 0));
    return composite;
  }
};

struct ErrorCase {
  std::vector<int16_t> codes;
  uint16_t answer;
  int aborts;
};

class ErrorCodesTest : public ::testing::TestWithParam<ErrorCase> {};

// Zero codes are skipped in favour of a later one, so {0, 7} answers 7, while {3, 9} answers 3.
// Two errors in one answer still lead to a single abort, and any error leaves the producer in
// state 3.
TEST_P(ErrorCodesTest, FirstNonZeroCodeAndOneAbort) {
  const ErrorCase c = GetParam();
  // A bare producer with a chain of its own is enough here, so the case needs no model, driver
  // server or printer.
  TestProducer p;
  auto* chain = new ErrorChain;
  chain->codes = c.codes;
  p.SetModelRoot(chain);
  EXPECT_EQ(p.Send(new GPageEnd(0)), c.answer);
  EXPECT_EQ(chain->aborts, c.aborts);
  EXPECT_EQ(p.GetState(), c.aborts != 0 ? 3 : 0);
}

// An error command without a code still fails the job: it must not read as success.
INSTANTIATE_TEST_SUITE_P(Producer, ErrorCodesTest,
                         ::testing::Values(ErrorCase{{}, 0, 0}, ErrorCase{{5}, 5, 1}, ErrorCase{{0, 7}, 7, 1},
                                           ErrorCase{{3, 9}, 3, 1}, ErrorCase{{0}, kProducerUncodedError, 1},
                                           ErrorCase{{0, 0}, kProducerUncodedError, 1}));

// A command the state holder's pending mark is waiting for passes; others wait.
TEST(ProducerState, PendingCommandPassesOnce) {
  TestProducer p;
  auto* chain = new ErrorChain;
  p.SetModelRoot(chain);
  GDeviceState& holder = p.StateHolder();
  // Both commands have the same class and argument, so only their identity can tell the awaited
  // one from the other.
  GNoCommand pending(0);
  GNoCommand other(0);
  holder.SetPending(&pending);
  // Both checks answer 0, so the difference shows only in HasPending: the mark outlasts the other
  // command and is cleared by its own.
  EXPECT_EQ(holder.Check(&other), 0);
  EXPECT_TRUE(holder.HasPending());
  EXPECT_EQ(holder.Check(&pending), 0);
  EXPECT_FALSE(holder.HasPending());
  EXPECT_EQ(holder.Advance(1), 2);
}

// ---- caps and joints ------------------------------------------------------------------

TEST(ProducerDrawing, CapIsHandedOutOnceJointEveryTime) {
  TestProducer p;
  GCap* first = p.CapForStyle(1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetStyle(), 1);
  // Asking again for the same style answers null, so callers have to expect null and must not use
  // the result unchecked.
  EXPECT_EQ(p.CapForStyle(1), nullptr);
  GCap* round = p.CapForStyle(2);
  ASSERT_NE(round, nullptr);
  EXPECT_EQ(round->GetStyle(), 2);
  EXPECT_EQ(p.CapForStyle(2), nullptr);

  GJoint* joint = p.JoinForStyle(1, 10.0f);
  ASSERT_NE(joint, nullptr);
  // Unlike a cap, an unchanged joint is answered again as the same object.
  EXPECT_EQ(p.JoinForStyle(1, 10.0f), joint);
  EXPECT_EQ(joint->GetStyle(), 1);
  auto* miter = dynamic_cast<GMiterJoint*>(p.JoinForStyle(0, 4.0f));
  ASSERT_NE(miter, nullptr);
  EXPECT_EQ(p.JoinForStyle(0, 4.0f), miter);
  EXPECT_EQ(miter->GetMiterLimit(), 4.0f);
  // A miter joint depends on its limit as well as its style, so 6 after 4 must not bring back the
  // old limit. The pointers are not compared, which leaves open whether the object is reused.
  auto* other = dynamic_cast<GMiterJoint*>(p.JoinForStyle(0, 6.0f));
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->GetMiterLimit(), 6.0f);
}

// ---- paths and clips ------------------------------------------------------------------

TEST(ProducerDrawing, NestedPathEndsInsideItsOuterPathAndFinishesOnce) {
  TestProducer p;
  // BeginPath answers the new nesting depth, and EndPath the depth that remains.
  EXPECT_EQ(p.BeginPath(), 1);
  GPathGraphic* outer = p.CurrentPath();
  EXPECT_EQ(p.BeginPath(), 2);
  GPathGraphic* inner = p.CurrentPath();
  ASSERT_NE(inner, outer);
  // Makes the producer's ClosesNestedPath hook answer 1, so that the inner path is closed when it
  // ends.
  p.closeNested = 1;
  EXPECT_EQ(p.EndPath(7), 1);
  EXPECT_EQ(p.CurrentPath(), outer);
  EXPECT_TRUE(inner->IsClosed());
  // The ended inner path became a member of the outer one.
  EXPECT_EQ(outer->Count(), 1u);
  EXPECT_TRUE(p.finished.empty());
  EXPECT_EQ(p.EndPath(8), 0);
  // FinishPath runs only for the outermost path and gets the argument of that end, so the 7 of the
  // inner end never arrives.
  EXPECT_EQ(p.finished, std::vector<int32_t>{8});
  // An unmatched end does not finish the path again.
  EXPECT_EQ(p.EndPath(9), 0);
  EXPECT_EQ(p.finished, std::vector<int32_t>{8});
  EXPECT_EQ(p.PathDepth(), 0);
}

struct ClipCase {
  // Operation and argument are the inputs, the other two the expected clip. PathOperation takes
  // the argument first and the operation second.
  int32_t operation, argument, fillRule, region;
};

class ClipTest : public ::testing::TestWithParam<ClipCase> {};

// Operation 2 gives fill rule 0, and region 0 only for argument 1, while 0 and 5 both give region
// 1. Operation 3 gives fill rule 1 and region 0 for either argument.
TEST_P(ClipTest, PathBecomesTheClip) {
  const ClipCase c = GetParam();
  TestProducer p;
  p.BeginPath();
  // An ended path stays current until an operation uses it, which is why it is still there on the
  // next line.
  p.EndPath(0);
  ASSERT_NE(p.CurrentPath(), nullptr);
  EXPECT_EQ(p.PathOperation(c.argument, c.operation), 1);
  // The clip used up the path, so a further clip operation would find none and fall back to the
  // page.
  EXPECT_EQ(p.CurrentPath(), nullptr);
  auto* clip = dynamic_cast<GClipToPath*>(p.CurrentClip());
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->GetFillRule(), c.fillRule);
  EXPECT_EQ(clip->GetRegion(), c.region);
  GGraphicBundle* bundle = p.CurrentBundle();  // held by the producer alone: emptied
  EXPECT_EQ(bundle->GetClip(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Producer, ClipTest,
                         ::testing::Values(ClipCase{2, 0, 0, 1}, ClipCase{2, 1, 0, 0}, ClipCase{2, 5, 0, 1},
                                           ClipCase{3, 0, 1, 0}, ClipCase{3, 1, 1, 0}));

TEST(ProducerDrawing, WithoutPathOrSavedStateTheClipIsThePage) {
  TestProducer p;
  EXPECT_EQ(p.PathOperation(0, 2), 1);
  // HeldBundle looks at the bundle as it is. CurrentBundle would empty one that only the producer
  // holds, and the clip to be checked would be gone.
  GGraphicBundle* bundle = p.HeldBundle();
  ASSERT_NE(bundle, nullptr);
  ASSERT_NE(dynamic_cast<GClipToPage*>(bundle->GetClip()), nullptr);
  EXPECT_EQ(bundle->GetClip()->GetId(), 177);
  // The page clip is set in the bundle only; a null current clip stands for the whole page.
  EXPECT_EQ(p.CurrentClip(), nullptr);
  // An operation the producer does not know answers 0 and not 1.
  EXPECT_EQ(p.PathOperation(0, 9), 0);

  GCountedRef taken(p.CurrentBundle());  // a graphic took the bundle: the next one is new
  // With nothing saved, the restore falls back to the page clip. It must set it in a new bundle,
  // because the one held by the reference above may already belong to a graphic.
  p.RestoreGraphicState();  // empty stack
  ASSERT_NE(p.HeldBundle(), taken.As<GGraphicBundle>());
  ASSERT_NE(dynamic_cast<GClipToPage*>(p.HeldBundle()->GetClip()), nullptr);
}

TEST(ProducerDrawing, RestoreBringsBackStateAndClip) {
  TestProducer p;
  p.BeginPath();
  p.EndPath(0);
  p.PathOperation(0, 2);
  // Cap 2 and joint 0 differ from the values set after the save, so a restore that did nothing
  // would be noticed.
  p.CurrentState().cap = 2;
  p.CurrentState().joint = 0;
  p.CurrentState().miterLimit = 3.0f;
  EXPECT_EQ(p.PathOperation(0, 0), 1);  // save
  EXPECT_EQ(p.SavedStateCount(), 1u);
  p.CurrentState().cap = 0;
  p.CurrentState().joint = 1;
  // Replaces the path clip after the save, so the path clip found at the end can only come from
  // the saved state.
  p.PathOperation(0, 2);  // no path now: clip to the page
  EXPECT_EQ(p.CurrentClip(), nullptr);
  EXPECT_EQ(p.PathOperation(0, 1), 1);  // restore
  EXPECT_EQ(p.SavedStateCount(), 0u);
  EXPECT_EQ(p.CurrentState().cap, 2);
  EXPECT_EQ(p.CurrentState().joint, 0);
  ASSERT_NE(dynamic_cast<GClipToPath*>(p.CurrentClip()), nullptr);
  // The restore has to rebuild the bundle too, not only the state: cap 2 and joint 0 reappear as a
  // cap of style 2 and a miter joint. It is read through HeldBundle because CurrentBundle would
  // empty it.
  GGraphicBundle* bundle = p.HeldBundle();
  ASSERT_NE(bundle->GetCap(), nullptr);
  EXPECT_EQ(bundle->GetCap()->GetStyle(), 2);
  ASSERT_NE(dynamic_cast<GMiterJoint*>(bundle->GetJoint()), nullptr);
  EXPECT_NE(dynamic_cast<GClipToPath*>(bundle->GetClip()), nullptr);
}

// ---- media ------------------------------------------------------------------------------

struct MarginCase {
  // The margins go into attributes 501 and 502; x and y are the origin expected from them.
  int16_t m1, m2;
  int32_t orientation;
  int16_t x, y;
};

class PrintableAreaTest : public ProducerTest, public ::testing::WithParamInterface<MarginCase> {};

// A pool record given to PrintableArea stays in its pool.
TEST_P(PrintableAreaTest, MarginsAtTheMediaResolution) {
  // At 600 x 600 a margin of 1667 becomes 100. Upright, 501 sets x and 502 sets y; at 90 degrees
  // they change places, so {1667, 0} gives (0, 100).
  const MarginCase c = GetParam();
  GConfiguration* configuration = producer_->GetDeviceConfiguration();
  configuration->Insert(Value(c.m1, 501));
  configuration->Insert(Value(c.m2, 502));
  GMedia* borrowed = producer_->GetMediaPool()->FindMedia(9, c.orientation, 600, 600);
  ASSERT_NE(borrowed, nullptr);
  const GMediaSize paper = borrowed->PaperSize();
  GCountedRef area(producer_->PrintableArea(borrowed));
  auto* media = area.As<GMedia>();
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(media->GetId(), 190);
  EXPECT_EQ(media->ImageableOrigin(), (GMediaPoint{c.x, c.y}));
  // The margin is taken off on both sides, so an x of 100 makes the area 200 narrower than the
  // paper. The casts are needed because the subtraction yields int, which braces do not narrow to
  // int16_t.
  EXPECT_EQ(media->ImageableSize(), (GMediaSize{static_cast<int16_t>(paper.width - 2 * c.x),
                                                static_cast<int16_t>(paper.height - 2 * c.y)}));
  EXPECT_EQ(media->PaperSize(), paper);
  EXPECT_EQ(media->GetMediaKey(), 9);
  // The pool must still find the same record with its paper size unchanged, which a result that
  // took over or altered the borrowed record would break.
  EXPECT_EQ(producer_->GetMediaPool()->FindMedia(9, c.orientation, 600, 600), borrowed);
  EXPECT_EQ(borrowed->PaperSize(), paper);
}

INSTANTIATE_TEST_SUITE_P(Producer, PrintableAreaTest,
                         ::testing::Values(MarginCase{1667, 1667, 0, 100, 100}, MarginCase{1667, 0, 0, 100, 0},
                                           MarginCase{1667, 0, 90, 0, 100}, MarginCase{0, 0, 0, 0, 0}));

TEST_F(ProducerTest, MediaForPaperIds) {
  EXPECT_EQ(producer_->MediaForPaperId(0x4005), nullptr);  // custom id without a size
  GCountedRef a4(producer_->MediaForPaperId(9));
  ASSERT_NE(a4.As<GMedia>(), nullptr);
  EXPECT_EQ(a4.As<GMedia>()->GetMediaKey(), 9);
  EXPECT_EQ(producer_->MediaForPaperId(-3), nullptr);  // no such paper
  // Reoriented in place, keeping its id.
  a4->SetId(259);
  // Changes the object itself, so the reference stays good and the id set just before must
  // survive.
  producer_->ReorientMedia(a4.As<GMedia>(), 90);
  EXPECT_EQ(a4.As<GMedia>()->GetOrientation(), 90);
  EXPECT_EQ(a4->GetId(), 259);
}

// The page group carries the job's media as 259 in place of the paper key.
TEST_F(ProducerTest, PageGroupCarriesTheMedia) {
  GCountedRef start(producer_->NewPageStart());
  GState* group = start.As<GPageStart>()->GetAttributes();
  // The key must be gone and not merely joined by the media, or the group would name its paper
  // twice.
  EXPECT_EQ(group->FindById(A::PaperSizeKey), nullptr);
  auto* media = dynamic_cast<GMedia*>(group->FindById(A::CurrentMedia));
  ASSERT_NE(media, nullptr);
  EXPECT_EQ(media->String2(), "Plain");
}

TEST(ProducerGray, MissingNodeKeepsTheFixedConversion) {
  // No model is loaded, so there is no node to choose a conversion from, and both selections must
  // leave a usable converter in place.
  TestProducer p;
  p.SelectGrayConversion(1);
  EXPECT_EQ(p.GetGrayConverter(), &FixedGray);
  p.SelectGrayConversion(2);
  EXPECT_EQ(p.GetGrayConverter(), &FixedGray);
}

}  // namespace
}  // namespace producertest

namespace producertest {
namespace {

// ---- job flags --------------------------------------------------------------------------

struct RenderCase {
  int16_t asked;  // attribute 255; 0: none
  uint32_t appFlags;
  // The last three are expected results: the mode, and the answers of RasterizeGraphics for
  // arguments 0 and 1.
  int16_t mode;
  int32_t rasterize0, rasterize1;
};

class RenderModeTest : public ProducerTest, public ::testing::WithParamInterface<RenderCase> {};

// Mode 1 rasterises nothing, mode 2 only for argument 0, and mode 3 for both. A valid setting wins
// over flag 0x200000, so {1, 0x200000} stays 1, while without a setting that flag gives 3 and
// 0x400000 gives 2. Flag 0x08000000 overrides even a setting of 2. A setting of 7 is out of range
// and ends as mode 1.
TEST_P(RenderModeTest, SettingThenApplicationFlags) {
  const RenderCase c = GetParam();
  if (c.asked != 0) Set(producer_->GetJobSettings(), A::RasterizationChoice, c.asked);
  producer_->SetAppFlags(c.appFlags);
  // The setting and the flags must both be in place before the job starts. The job started by the
  // fixture knew neither.
  producer_->StartJob();
  EXPECT_EQ(producer_->RenderMode(), c.mode);
  EXPECT_EQ(producer_->RasterizeGraphics(0), c.rasterize0);
  EXPECT_EQ(producer_->RasterizeGraphics(1), c.rasterize1);
}

// Without capability set 136 the model cannot draw what flags 0x04000000 and
// 0x08000000 ask for, so those jobs are rasterised.
INSTANTIATE_TEST_SUITE_P(Producer, RenderModeTest,
                         ::testing::Values(RenderCase{0, 0, 1, 0, 0}, RenderCase{3, 0, 3, 1, 1},
                                           RenderCase{2, 0, 2, 1, 0}, RenderCase{1, 0x200000, 1, 0, 0},
                                           RenderCase{0, 0x200000, 3, 1, 1}, RenderCase{0, 0x400000, 2, 1, 0},
                                           RenderCase{0, 0x04000000, 3, 1, 1}, RenderCase{2, 0x08000000, 3, 1, 1},
                                           RenderCase{7, 0, 1, 0, 0}));

struct GrayCase {
  int16_t setting;
  int16_t mode;
};

class GrayModeTest : public ProducerTest, public ::testing::WithParamInterface<GrayCase> {};

TEST_P(GrayModeTest, FromPrintColorAsGray) {
  // Written at both levels, so a lookup meets the case's value whether it starts at the group or
  // at the whole job settings.
  Set(producer_->JobGroup(A::PrintingGroup), A::PrintColorAsGray, GetParam().setting);
  Set(producer_->GetJobSettings(), A::PrintColorAsGray, GetParam().setting);
  producer_->StartJob();
  EXPECT_EQ(producer_->GrayMode(), GetParam().mode);
}

INSTANTIATE_TEST_SUITE_P(Producer, GrayModeTest,
                         ::testing::Values(GrayCase{0, 1}, GrayCase{3, 2}, GrayCase{1, 0}, GrayCase{2, 0}));

TEST_F(ProducerTest, TextAndTrueTypeFlags) {
  Set(producer_->GetJobSettings(), A::TextAsBlack, 1);
  Set(producer_->GetJobSettings(), A::TrueTypeAsBitmap, 1);
  producer_->StartJob();
  EXPECT_TRUE(producer_->IsTextAsBlack());
  EXPECT_TRUE(producer_->IsTrueTypeAsBitmap());
  EXPECT_EQ(producer_->GeneratorClassId(), 767);
  EXPECT_FALSE(producer_->IsPostScript());
  // No page has been started yet, so there is no orientation to report.
  EXPECT_EQ(producer_->PageOrientation(), GDevice::kNoOrientation);
}

// ---- watermark selection ----------------------------------------------------------------

TEST_F(ProducerTest, SelectedWatermarkTravelsWithTheDocument) {
  GCountedRef none(producer_->BuildJobAttributes());
  // Without a selection the document still carries a watermark group, and its mode 2 says that
  // there is none to print.
  EXPECT_EQ(ValueAt(none.Get()->FindById(A::CurrentWatermark), A::WatermarkSelectionMode), 2);
  EXPECT_EQ(producer_->HasWatermark(), 0);

  // The list entry holds the watermark's properties, here 45 in attribute 390. The selection made
  // below holds only a name, and the two are matched by it.
  auto* entry = new GAttributeComposite(0);
  entry->Insert(new GStringAttribute("Draft", A::WatermarkEntryName));
  entry->Insert(Value(45, 390));
  producer_->JobGroup(A::StorageGroup)->FindById(A::WatermarkList)->Insert(entry);
  auto* selection = new GAttributeComposite(A::CurrentWatermark);
  selection->Insert(Value(0, A::WatermarkSelectionMode));
  selection->Insert(Value(0, 381));
  selection->Insert(new GStringAttribute("Draft", A::WatermarkSelectedName));
  GAttributeComposite* printing = producer_->JobGroup(A::PrintingGroup2);
  ASSERT_NE(printing, nullptr);
  // The model's own selection has to go first, or a lookup by id could find it in place of the new
  // one.
  DeleteIfUnreferenced(printing->RemoveById(A::CurrentWatermark));
  printing->Insert(selection);

  EXPECT_EQ(producer_->HasWatermark(), 1);
  GCountedRef document(producer_->BuildJobAttributes());
  MPersistentComponent* mark = document.Get()->FindById(A::CurrentWatermark);
  ASSERT_NE(mark, nullptr);
  // The 45 exists only in the list entry and the mode 0 only in the selection, so the document's
  // group must have been put together from both.
  EXPECT_EQ(ValueAt(mark, 390), 45);
  EXPECT_EQ(ValueAt(mark, A::WatermarkSelectionMode), 0);
  auto* name = dynamic_cast<GStringAttribute*>(mark->FindById(A::WatermarkEntryName));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->String(), "Draft");

  // A name the list does not hold selects nothing.
  static_cast<GStringAttribute*>(selection->FindById(A::WatermarkSelectedName))->SetString("Secret");
  // The mode still asks for a watermark; only the name fails to match, and the answer is null
  // rather than some other entry.
  EXPECT_EQ(producer_->FindSelectedWatermark(), nullptr);
}

}  // namespace
}  // namespace producertest
