/*
 * Drives a GPeripheralComposite with document, page, graphic and bundle commands and reads back
 * what its children saw from one shared log of "tag.Visit" strings. The fixtures build a root with
 * recorder children, and Send passes a command through the root and hands back whatever the walk
 * left in its place. Children are reached only between a document start and a document end or job
 * abort, so the walk tests open a document first and often clear the log after it. GraphicsWalk
 * swaps in members that let graphics go by, and AddOns gives the root a proxy factory and a list
 * of module names. The closing tests compare the composite's stored bytes, its round trips and its
 * deep copy.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "core/configuration.h"
#include "pipeline/commandcomposite.h"
#include "pipeline/peripheralcomposite.h"
#include "pipeline/shapegraphic.h"
#include "settings/state.h"
#include "settings/attributecomposite.h"
#include "tests/pipeline/recorder.h"
#include "tests/settings/goldenbytes.h"

namespace {

using golden::Bytes;
using recorder::Log;
using recorder::Recorder;

// The chain root of the tests: children a and b, logging to one log.
class Chain : public ::testing::Test {
 protected:
  // The chain holds the recorders once they are inserted; a_ and b_ are plain pointers for the
  // tests to steer and compare with, usable only while something else holds the object.
  void SetUp() override {
    root_.Assign(new GPeripheralComposite(353));
    a_ = new Recorder("a", &log_);
    b_ = new Recorder("b", &log_);
    root_->Insert(a_);
    root_->Insert(b_);
  }
  GPeripheralComposite& Root() { return *root_.As<GPeripheralComposite>(); }
  // Puts the command in out_ and lets ProcessHeld replace it there, so the result may be the same
  // command, an error, a GNoCommand or a bundle. The returned pointer is borrowed from out_: the
  // next Send overwrites the holder, so read the result before sending again.
  GCommand* Send(GCommand* command) {
    out_ = command;
    Root().ProcessHeld(out_);
    return static_cast<GCommand*>(out_.Get());
  }

  // Declared before root_, so it is destroyed after it: the recorders keep a pointer to this log
  // for as long as they live.
  Log log_;
  GCountedPtr root_;
  Recorder* a_ = nullptr;
  Recorder* b_ = nullptr;
  GCountedRef out_;
};

// Each command visits a and then b before the next one is sent. The document end also empties the
// list of active children, which the last check reads.
TEST_F(Chain, CommandsVisitTheChildrenInChainOrder) {
  Send(new GDocumentStart());
  Send(new GPageStart());
  Send(new GPageEnd());
  Send(new GDocumentEnd());
  EXPECT_EQ(log_, (Log{"a.DocumentStart", "b.DocumentStart", "a.PageStart", "b.PageStart", "a.PageEnd",
                       "b.PageEnd", "a.DocumentEnd", "b.DocumentEnd"}));
  EXPECT_TRUE(Root().ActiveChildren().Empty());
}

// Switching off happens during the document start, so a still logs that one visit and is missing
// from the page start and document end. It leaves the active list but stays a child, which is why
// Count remains 2.
TEST_F(Chain, AChildThatSwitchesItselfOffSitsOutTheDocument) {
  a_->DeactivateAtDocumentStart();
  Send(new GDocumentStart());
  Send(new GPageStart());
  Send(new GDocumentEnd());
  EXPECT_EQ(log_, (Log{"a.DocumentStart", "b.DocumentStart", "b.PageStart", "b.DocumentEnd"}));
  EXPECT_EQ(Root().Count(), 2u);
  // The next document decides anew after the chain is reset.
  Root().Reset();
  // Cleared so that the last comparison holds only the second document's visits.
  log_.clear();
  Send(new GDocumentStart());
  EXPECT_EQ(log_, (Log{"a.DocumentStart", "b.DocumentStart"}));
}

// Tests both gaps: before a first document start and after a document end. A page start sent in
// either leaves the log empty.
TEST_F(Chain, NothingReachesTheChildrenBetweenDocuments) {
  Send(new GPageStart());
  EXPECT_TRUE(log_.empty());
  Send(new GDocumentStart());
  Send(new GDocumentEnd());
  log_.clear();
  Send(new GPageStart());
  EXPECT_TRUE(log_.empty());
}

// A visit that returns a code other than 0 turns into a GErrorCommand, which takes the command's
// place in out_ and carries both the code, here 7, and the command that failed.
TEST_F(Chain, AnErrorStopsTheWalkAndIsReturned) {
  Send(new GDocumentStart());
  a_->Fail("PageStart", 7);
  auto* page = new GPageStart();
  auto* error = dynamic_cast<GErrorCommand*>(Send(page));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->GetCode(), 7);
  EXPECT_EQ(error->GetFailedCommand(), page);
  // a logs its visit before it reports the failure, so its entry is the last one, and b must have
  // no entry for this page start.
  EXPECT_EQ(log_.back(), "a.PageStart");
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "b.PageStart"), 0);
}

TEST_F(Chain, ANoCommandStopsTheWalk) {
  // Lets the recorder log the visit and then answers with a GNoCommand instead of the command,
  // which tells the walk that there is nothing left to hand on.
  class Swallower : public Recorder {
   public:
    using Recorder::Recorder;
    GCommand* Transform(GCommand* command) override {
      Recorder::Transform(command);
      return new GNoCommand(0);
    }
  };
  // Takes the fixture's own recorders out of the chain, so a_ and b_ are not to be used in the
  // rest of this test.
  Root().Clear();
  auto* first = new Swallower("s", &log_);
  root_->Insert(first);
  root_->Insert(new Recorder("b", &log_));
  // s swallows the document start as well, so b does not see it either. The document is still open
  // afterwards, or the page start below would not reach s.
  Send(new GDocumentStart());
  log_.clear();
  EXPECT_EQ(Send(new GPageStart())->isA(), GNoCommand::kClassId);
  EXPECT_EQ(log_, Log{"s.PageStart"});
}

// b fails the document end with code 5 and the error comes back to the sender, yet the active list
// is emptied all the same. Without that, the page start sent next would still reach the children
// of a document that is over.
TEST_F(Chain, TheDocumentEndsWhateverTheMembersAnswer) {
  Send(new GDocumentStart());
  b_->Fail("DocumentEnd", 5);
  auto* error = dynamic_cast<GErrorCommand*>(Send(new GDocumentEnd()));
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(Root().ActiveChildren().Empty());
  log_.clear();
  Send(new GPageStart());
  EXPECT_TRUE(log_.empty());
}

// An abort is shown to the members before the active list is emptied: the last entry is b's, so
// the walk got to the end of the chain first.
TEST_F(Chain, AJobAbortEndsTheDocument) {
  Send(new GDocumentStart());
  Send(new GJobAbort());
  EXPECT_TRUE(Root().ActiveChildren().Empty());
  EXPECT_EQ(log_.back(), "b.JobAbort");
}

// A member that notes the rectangles it draws and says from its page
// starts whether it passes graphics on: it does on the pages listed.
class GraphicMember : public Recorder {
 public:
  // The base is initialised before the members, so Recorder gets its copy of the tag before the
  // tag is moved from. With the default empty page list the member passes graphics on no page.
  GraphicMember(std::string tag, Log* log, std::vector<int> passingPages = {})
      : Recorder(tag, log), tag_(std::move(tag)), log_(log), passingPages_(std::move(passingPages)) {}
  // Graphics come back wrapped in a bundle of their own.
  void WrapGraphics() { wraps_ = true; }
  // While this is true the walk leaves the member out for graphics; other commands still reach it.
  // The answer changes only in PageStart.
  bool PassesGraphics() const override { return passes_; }
  // Counts pages from 1 over the member's whole life, with no reset between documents. With the
  // list {1}, the first page start makes passes_ true and the second makes it false again.
  uint16_t PageStart(GPageStart& c) override {
    ++page_;
    passes_ = std::find(passingPages_.begin(), passingPages_.end(), page_) != passingPages_.end();
    return Recorder::PageStart(c);
  }
  uint16_t DrawRectangle(GRectangleGraphic&) override {
    log_->push_back(tag_ + ".DrawRectangle");
    return 0;
  }
  // Wraps only when wrapping is on, the visit left the command unchanged and the command is a
  // graphic. An error or replacement from the recorder goes back as it is, and so do page commands
  // and bundles, so nothing is wrapped twice.
  GCommand* Transform(GCommand* command) override {
    GCommand* result = Recorder::Transform(command);
    if (!wraps_ || result != command || !command->IsKindOf(GGraphic::kClassId)) return result;
    auto* bundle = new GCommandComposite();
    bundle->Insert(command);
    return bundle;
  }

 private:
  std::string tag_;
  Log* log_;
  std::vector<int> passingPages_;
  int page_ = 0;
  bool passes_ = false;
  bool wraps_ = false;
};

class GraphicsWalk : public Chain {
 protected:
  // Replaces the fixture's two children with the given ones; the order of the vector is the order
  // of the chain. a_ and b_ no longer belong to the chain after this.
  void Use(std::vector<GraphicMember*> members) {
    Root().Clear();
    for (GraphicMember* member : members) root_->Insert(member);
  }
  static GCommand* Rectangle() { return new GRectangleGraphic(GRect{0, 0, 10, 10}, nullptr, 0); }
};

// a passes graphics on page 1, so only b draws the rectangle, while the pass-through and page
// commands go to both. No member replaced the graphic, so the very pointer that was sent comes
// back.
TEST_F(GraphicsWalk, AMemberThatPassesGraphicsStillSeesEverythingElse) {
  Use({new GraphicMember("a", &log_, {1}), new GraphicMember("b", &log_)});
  Send(new GDocumentStart());
  log_.clear();
  Send(new GPageStart());
  GCommand* graphic = Rectangle();
  EXPECT_EQ(Send(graphic), graphic);
  Send(new GPassThroughCommand("x", 1, 767, 0));
  Send(new GPageEnd());
  EXPECT_EQ(log_, (Log{"a.PageStart", "b.PageStart", "b.DrawRectangle", "a.PassThrough", "b.PassThrough",
                       "a.PageEnd", "b.PageEnd"}));
}

// Page 1 skips a, page 2 skips b and page 3 skips neither, so the rectangle is drawn by b, then by
// a, then by both. The answers change inside the page start itself, so an answer remembered from
// before that command would send page 2's rectangle to the wrong member.
TEST_F(GraphicsWalk, TheAnswersAreAskedAgainAfterEveryOtherCommand) {
  // a passes graphics on page 1 only, b on page 2 only.
  Use({new GraphicMember("a", &log_, {1}), new GraphicMember("b", &log_, {2})});
  Send(new GDocumentStart());
  log_.clear();
  for (int page = 1; page <= 3; ++page) {
    Send(new GPageStart());
    Send(Rectangle());
    Send(new GPageEnd());
  }
  EXPECT_EQ(log_, (Log{"a.PageStart", "b.PageStart", "b.DrawRectangle", "a.PageEnd", "b.PageEnd",  //
                       "a.PageStart", "b.PageStart", "a.DrawRectangle", "a.PageEnd", "b.PageEnd",  //
                       "a.PageStart", "b.PageStart", "a.DrawRectangle", "b.DrawRectangle", "a.PageEnd",
                       "b.PageEnd"}));
}

TEST_F(GraphicsWalk, AGraphicMadeIntoABundleReachesEveryLaterMember) {
  auto* wrapper = new GraphicMember("a", &log_);
  wrapper->WrapGraphics();
  // b would pass a graphic, but what reaches it is a bundle.
  Use({wrapper, new GraphicMember("b", &log_, {1}), new GraphicMember("c", &log_)});
  Send(new GDocumentStart());
  Send(new GPageStart());
  // Drops the start entries, so the comparison below shows only how the one rectangle travelled.
  log_.clear();
  GCommand* result = Send(Rectangle());
  EXPECT_EQ(result->isA(), GCommandComposite::kClassId);
  EXPECT_EQ(log_, (Log{"a.DrawRectangle", "b.DrawRectangle", "c.DrawRectangle"}));
}

// A bundle goes through one member as a whole before the next member gets it: a sees its three
// commands, then b starts on them and stops at the pass-through. The sender gets the bundle itself
// back rather than an error, and finds the error with code 9 inside it. b.PageEnd is missing from
// the log because b went no further.
TEST_F(Chain, ErrorsInsideABundleReachTheProducer) {
  Send(new GDocumentStart());
  b_->Fail("PassThrough", 9);
  auto* bundle = new GCommandComposite();
  bundle->Insert(new GPageStart());
  bundle->Insert(new GPassThroughCommand("x", 1, 767, 0));
  bundle->Insert(new GPageEnd());
  GCommand* result = Send(bundle);
  ASSERT_EQ(result, bundle);
  auto* error = dynamic_cast<GErrorCommand*>(bundle->FindByClassId(GErrorCommand::kClassId));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->GetCode(), 9);
  EXPECT_EQ(log_, (Log{"a.DocumentStart", "b.DocumentStart", "a.PageStart", "a.PassThrough", "a.PageEnd",
                       "b.PageStart", "b.PassThrough"}));
}

// The document start inside the bundle has to activate the children before the rest of the bundle
// is handled, since the page start in the same bundle already reaches both. The log again runs
// member by member, not command by command.
TEST_F(Chain, ABundleHoldingADocumentStartStartsTheDocument) {
  auto* bundle = new GCommandComposite();
  bundle->Insert(new GDocumentStart());
  bundle->Insert(new GPageStart());
  Send(bundle);
  EXPECT_EQ(Root().ActiveChildren().Size(), 2u);
  EXPECT_EQ(log_, (Log{"a.DocumentStart", "a.PageStart", "b.DocumentStart", "b.PageStart"}));
}

TEST_F(Chain, QueriesOverTheChildren) {
  // Without children the scale is the neutral factor 1.0 on both axes.
  GPeripheral::Scale none = GPeripheralComposite().GetScale(nullptr, nullptr, 0, 0);
  EXPECT_EQ(static_cast<double>(none.first), 1.0);
  EXPECT_EQ(static_cast<double>(none.second), 1.0);

  a_->SetScale(0.5, 2.0);
  b_->SetScale(0.5, 3.0);
  a_->SetChangeFlags(0x2);
  b_->SetChangeFlags(0x10);
  // Scales multiply and change flags are joined by OR: 0.5 * 0.5 = 0.25 for the first factor, 2.0
  // * 3.0 = 6.0 for the second, and 0x2 | 0x10 = 0x12.
  GPeripheral::Scale scale = Root().GetScale(nullptr, nullptr, 1, 0);
  EXPECT_DOUBLE_EQ(static_cast<double>(scale.first), 0.25);
  EXPECT_DOUBLE_EQ(static_cast<double>(scale.second), 6.0);
  EXPECT_EQ(Root().GetChangeFlags(), 0x12);
  // An inactive child drops out of both queries, which leaves a's factor 2.0 and a's flag 0x2.
  b_->Deactivate();
  scale = Root().GetScale(nullptr, nullptr, 1, 0);
  EXPECT_DOUBLE_EQ(static_cast<double>(scale.second), 2.0);
  EXPECT_EQ(Root().GetChangeFlags(), 0x2);
  // Enabled only when every child is, active or not.
  EXPECT_EQ(Root().QueryEnabled(), 1);
  b_->SetEnabled(0);
  EXPECT_EQ(Root().QueryEnabled(), 0);
}

// With a at 0 the combined scale is 0 on both axes, whatever b's -1.0 would bring to it.
TEST_F(Chain, ZeroScalesStopTheProduct) {
  a_->SetScale(0.0, 0.0);
  b_->SetScale(-1.0, -1.0);
  GPeripheral::Scale scale = Root().GetScale(nullptr, nullptr, 1, 0);
  EXPECT_EQ(static_cast<double>(scale.first), 0.0);
  EXPECT_EQ(static_cast<double>(scale.second), 0.0);
}

TEST_F(Chain, ChildrenKnowTheirComposite) {
  EXPECT_EQ(a_->GetDependents(), std::vector<GPeripheral*>{&Root()});
  // Remove hands the child back and the new holder keeps it alive, so a_ can still be asked for
  // its dependents, which must now be empty.
  GCountedPtr removed(root_->Remove(a_));
  EXPECT_EQ(removed.Get(), a_);
  EXPECT_TRUE(a_->GetDependents().empty());
  EXPECT_EQ(Root().Count(), 1u);
  // An attribute is not a peripheral, so the composite does not take it and the count stays at 1.
  root_->Insert(new GValueAttribute(1, 2));
  EXPECT_EQ(Root().Count(), 1u);
  // A composite that goes leaves no dangling relation behind.
  GCountedPtr keep(b_);
  // keep holds b_ across this release. Without it b_ could go together with the root, and the
  // check below would read a deleted object.
  root_.Release();
  EXPECT_TRUE(b_->GetDependents().empty());
}

// UpdateSettings rebuilds the gathered configuration: the root's own group comes first, followed
// by the children's in chain order, which makes 1 + 2 = 3 entries. They are the same objects, not
// copies, and looking up 202 finds the attribute nested in a's group.
TEST_F(Chain, TheConfigurationGathersTheOwnGroupAndTheChildren) {
  auto* own = new GState(198);
  own->Add(new GValueAttribute(1, 317));
  Root().SetConfiguration(own);
  a_->GetConfiguration()->Insert(new GValueAttribute(2, 202));
  Root().UpdateSettings(&Root());
  GConfiguration* configuration = Root().GetConfiguration();
  ASSERT_EQ(configuration->Count(), 3u);
  EXPECT_EQ(configuration->At(0), own);
  EXPECT_EQ(configuration->At(1), a_->GetConfiguration());
  EXPECT_NE(configuration->FindById(202), nullptr);
}

// ---- add-on proxies --------------------------------------------------------------

class Proxy : public Recorder {
 public:
  // An id of its own lets a test tell a proxy from the plain recorder beside it through isA.
  static constexpr RWClassID kClassId = 779;
  Proxy(std::string tag, Log* log) : Recorder(std::move(tag), log) {}
  RWClassID isA() const override { return kClassId; }
};

// MakeProxy is a free function with a fixed parameter list, so the log of the running test reaches
// it through this global.
Log* gProxyLog = nullptr;
// The module names the factory was asked for, in order, including those it refused.
std::vector<std::u16string> gAsked;

// Notes the name before deciding, so refused requests show up too. It makes a proxy only for kind
// 6 and mode 1 and answers null for "missing".
GPeripheral* MakeProxy(const std::u16string& module, int32_t kind, int32_t mode) {
  gAsked.push_back(module);
  if (module == u"missing" || mode != 1 || kind != 6) return nullptr;
  return new Proxy("proxy", gProxyLog);
}

class AddOns : public Chain {
 protected:
  // Replaces the root built by Chain::SetUp with one whose last two arguments, 6 and 1, are the
  // kind and mode MakeProxy accepts. The names sit in group 64 of the root's own configuration.
  // Only a_ is made anew here, so b_ is not part of this chain.
  void SetUp() override {
    Chain::SetUp();
    gProxyLog = &log_;
    gAsked.clear();
    GPeripheralComposite::SetProxyFactory(MakeProxy);
    root_.Assign(new GPeripheralComposite("root", nullptr, nullptr, 353, 64, 6, 1));
    a_ = new Recorder("a", &log_);
    root_->Insert(a_);
    auto* own = new GState(198);
    auto* modules = new GAttributeComposite(64);
    modules->Insert(new GStringAttribute("first", 0));
    modules->Insert(new GStringAttribute("missing", 0));
    modules->Insert(new GStringAttribute("../escape", 0));
    modules->Insert(new GStringAttribute("dir/name", 0));
    own->Add(modules);
    Root().SetConfiguration(own);
  }
  // The factory is shared by all composites and outlives the fixture, so it is taken out again
  // before other tests run.
  void TearDown() override { GPeripheralComposite::SetProxyFactory(nullptr); }
};

// One proxy from four names: "first" gives a member, "missing" is asked for and refused, and the
// two names with a slash are not even offered to the factory. The proxy is put before a, sees the
// whole document and is removed when the document ends.
TEST_F(AddOns, ProxiesStandInFrontForOneDocument) {
  Send(new GDocumentStart());
  ASSERT_EQ(Root().Count(), 2u);
  EXPECT_EQ(Root().At(0)->isA(), Proxy::kClassId);
  EXPECT_EQ(Root().At(1), a_);
  EXPECT_EQ(gAsked, (std::vector<std::u16string>{u"first", u"missing"}));
  Send(new GPageStart());
  Send(new GDocumentEnd());
  EXPECT_EQ(log_, (Log{"proxy.DocumentStart", "a.DocumentStart", "proxy.PageStart", "a.PageStart",
                       "proxy.DocumentEnd", "a.DocumentEnd"}));
  ASSERT_EQ(Root().Count(), 1u);
  EXPECT_EQ(Root().At(0), a_);
  // A second document does not pile proxies up.
  Send(new GDocumentStart());
  // Again 2 and not 3, since the first document's proxy was removed. An abort removes the new one
  // just as a document end does.
  EXPECT_EQ(Root().Count(), 2u);
  Send(new GJobAbort());
  EXPECT_EQ(Root().Count(), 1u);
}

// a's failure with code 3 is reported, but the clean-up still runs: the proxy is gone and no child
// is active.
TEST_F(AddOns, ProxiesGoEvenWhenTheDocumentEndFails) {
  Send(new GDocumentStart());
  a_->Fail("DocumentEnd", 3);
  EXPECT_EQ(Send(new GDocumentEnd())->isA(), GErrorCommand::kClassId);
  EXPECT_EQ(Root().Count(), 1u);
  EXPECT_TRUE(Root().ActiveChildren().Empty());
}

// A composite made from an id alone has mode 2. The factory is still installed and the name
// "first" would be accepted, but an empty gAsked shows that it was not called at all.
TEST_F(AddOns, ModeTwoTakesNoAddOns) {
  GCountedPtr plain(new GPeripheralComposite(1));
  auto* own = new GState(198);
  auto* modules = new GAttributeComposite(64);
  modules->Insert(new GStringAttribute("first", 0));
  own->Add(modules);
  plain.As<GPeripheralComposite>()->SetConfiguration(own);
  GCountedRef out(new GDocumentStart());
  plain.As<GPeripheralComposite>()->ProcessHeld(out);
  EXPECT_EQ(plain->Count(), 0u);
  EXPECT_TRUE(gAsked.empty());
}

// ---- stored form -----------------------------------------------------------------

Bytes& EmptyState(Bytes& b, int32_t id, int32_t serial) {
  // Appends a stored attribute group without members, opened and closed here, and returns the
  // builder so that calls can be chained.
  return b.open(758).attribute(id, serial, 1).i32(1).u32(0).i32(1).close();
}

// Each part gets a serial number of its own, 1 to 7, so a part written in the wrong place shows up
// as a difference in the bytes.
TEST(CompositeStoredForm, PeripheralPartThenChildrenAndOwnGroups) {
  GCountedPtr held(new GPeripheralComposite(353));
  auto* root = held.As<GPeripheralComposite>();
  root->SetName("root");
  root->SetSerialNumber(1);
  root->GetSettings()->SetSerialNumber(2);
  root->GetWorkingSettings()->SetSerialNumber(3);
  root->GetConfiguration()->SetSerialNumber(4);
  root->GetOwnWorkingSettings()->SetSerialNumber(5);
  root->GetOwnSettings()->SetSerialNumber(6);
  root->GetOwnConfiguration()->SetSerialNumber(7);
  // Puts the own configuration into the gathered one. It is therefore written in full there, as
  // the fifth object, and its own slot at the end holds only a reference to object 5.
  root->UpdateSettings(root);

  Bytes b;
  b.open(770).attribute(353, 1, 1).i32(1);
  EmptyState(b, 243, 2);                                            // settings, ordinal 2
  EmptyState(b, 243, 3);                                            // working settings, ordinal 3
  b.open(759).component(198, 4).i32(1).u32(1);                      // configuration, ordinal 4
  EmptyState(b, 198, 7);                                            // own configuration, ordinal 5
  b.u32(1).close();
  b.u8(0x3A).u32(0);                                                // dependents
  b.str("root").i32(64).i32(6).i32(2);
  b.i32(1);                                                         // composite version
  b.open(752).component(0, 0).i32(1).u32(0).close();                // children, ordinal 6
  EmptyState(b, 243, 5);                                            // own working settings
  EmptyState(b, 243, 6);                                            // own settings
  b.ref(5).close();                                                 // own configuration again

  std::vector<uint8_t> bytes = golden::Save(root);
  EXPECT_EQ(bytes, b.get());
  GCountedPtr back(golden::Load<GPeripheralComposite>(bytes));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->isEqual(root));
  auto* restored = back.As<GPeripheralComposite>();
  // The reference has to lead back to one shared object, not to two equal ones.
  EXPECT_EQ(restored->GetConfiguration()->At(0), restored->GetOwnConfiguration());
}

// Relations between parent and child are checked after a load and after a deep copy: each child
// must name the new parent as its dependent, not the parent of the original tree.
TEST(CompositeStoredForm, NestedChainsRoundTripWithTheirRelations) {
  GCountedPtr held(new GPeripheralComposite(353));
  auto* root = held.As<GPeripheralComposite>();
  auto* printer = new GPeripheralComposite(76);
  printer->Insert(new GPeripheralComposite(106));
  printer->Insert(new GPeripheralComposite(101));
  root->Insert(new GPeripheralComposite(500));
  root->Insert(printer);
  root->GetOwnSettings()->Add(new GValueAttribute(3, 291));

  GCountedPtr back(golden::Load<GPeripheralComposite>(golden::Save(root)));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->isEqual(root));
  auto* restored = back.As<GPeripheralComposite>();
  auto* restoredPrinter = dynamic_cast<GPeripheralComposite*>(restored->FindById(76));
  ASSERT_NE(restoredPrinter, nullptr);
  EXPECT_EQ(restoredPrinter->GetDependents(), std::vector<GPeripheral*>{restored});
  EXPECT_EQ(restoredPrinter->At(1)->GetDependents(), std::vector<GPeripheral*>{restoredPrinter});
  // 101 lies below the printer, so the lookup has to go down more than one level.
  EXPECT_NE(restored->FindById(101), nullptr);

  GCountedPtr deep(root->DeepCopy());
  EXPECT_TRUE(deep->isEqual(root));
  auto* deepRoot = deep.As<GPeripheralComposite>();
  // A deep copy has children and settings of its own, so changing it leaves the original alone.
  EXPECT_NE(deepRoot->At(1), printer);
  EXPECT_EQ(deepRoot->At(1)->GetDependents(), std::vector<GPeripheral*>{deepRoot});
  EXPECT_NE(deepRoot->GetOwnSettings(), root->GetOwnSettings());
}

TEST(CompositeStoredForm, StoredChildrenMustBePeripherals) {
  GCountedPtr held(new GPeripheralComposite(1));
  std::vector<uint8_t> bytes = golden::Save(held.Get());
  // Swap the empty children list for one that holds a settings value.
  Bytes list;
  // Must match the stored bytes of an empty children list exactly, because the search below uses
  // it to find the place to cut.
  list.open(752).component(0, 0).i32(1).u32(0).close();
  Bytes hostileList;
  hostileList.open(752).component(0, 0).i32(1).u32(1).open(763).attribute(0, 9, 1).i32(1).i16(0).close().close();
  auto at = std::search(bytes.begin(), bytes.end(), list.get().begin(), list.get().end());
  ASSERT_NE(at, bytes.end());
  size_t offset = static_cast<size_t>(at - bytes.begin());
  // The altered record is put together from the bytes before the list, the substitute list and the
  // bytes after the original list.
  std::vector<uint8_t> hostile(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(offset));
  hostile.insert(hostile.end(), hostileList.get().begin(), hostileList.get().end());
  // The back-references after the list shift by the one extra object.
  Bytes tail;
  tail.append(std::vector<uint8_t>(bytes.begin() + static_cast<ptrdiff_t>(offset + list.get().size()), bytes.end()));
  hostile.insert(hostile.end(), tail.get().begin(), tail.get().end());
  // The load gives null for the whole object rather than a composite without the odd child.
  EXPECT_EQ(golden::Load<GPeripheralComposite>(hostile), nullptr);
}

}  // namespace
