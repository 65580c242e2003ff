// A page file that keeps in memory, from its recording on, what a walk of
// the file would give: a reader that leaves commands as read gets those
// once, and they must be what the file gives back, whatever happened since
// to the objects the recording was handed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/colour.h"
#include "pipeline/brush.h"
#include "pipeline/clip.h"
#include "pipeline/commandcompositeondisk.h"
#include "pipeline/documentcommands.h"
#include "pipeline/graphicattributes.h"
#include "pipeline/graphicbundle.h"
#include "pipeline/nullcommand.h"
#include "pipeline/paint.h"
#include "pipeline/passthrough.h"
#include "pipeline/pen.h"
#include "pipeline/peripheral.h"
#include "pipeline/shapegraphic.h"
#include "pipeline/transform.h"
#include "platform/classlib/rwfile.h"
#include "platform/classlib/rwobjectio.h"
#include "tests/core/store/store_fixture.h"
#include "tools/demoimages.h"

using namespace storetest;

namespace {

// The stored form of a command: what its record in a page file holds.
std::vector<uint8_t> StoredBytes(const GCommand& command) {
  RWVectorSink sink;
  RWFileStoreOStream out(sink);
  RWWriteObject(out, &command);
  return sink.Take();
}

// Reads pages as the printer does, leaving every command as it came, and
// holds each command it is given, noting its stored form as it came (its
// processing merges and applies its settings).
class Reader : public GPeripheral {
 public:
  Reader() { Activate(); }
  uint16_t GetChangeFlags() override { return 0; }
  bool LeavesCommandsAsRead() const override { return true; }
  GCommand* Process(GCommand* command) override {
    if (command != nullptr && command->IsComposite() == 0) {
      given.emplace_back(command);
      bytes.push_back(StoredBytes(*command));
    }
    return GPeripheral::Process(command);
  }
  std::vector<GCountedRef> given;
  std::vector<std::vector<uint8_t>> bytes;
};

struct Read {
  std::vector<GCountedRef> given;
  std::vector<std::vector<uint8_t>> bytes;
};

// What a reader is given for `page`.
Read ReadAsPrinter(GCommandCompositeOnDisk& page) {
  GCountedRef reader(new Reader);
  GCountedRef hold(&page);
  reader.As<Reader>()->Process(&page);
  hold.Reset();
  return {reader.As<Reader>()->given, reader.As<Reader>()->bytes};
}

// The stored forms of what a plain walk of the file gives.
std::vector<std::vector<uint8_t>> FileWalk(GCommandCompositeOnDisk& page) {
  std::vector<std::vector<uint8_t>> walked;
  std::unique_ptr<GCommandCursor> cursor(page.CreateCommandCursor());
  while (cursor->Advance()) walked.push_back(StoredBytes(*cursor->Current()));
  return walked;
}

// The attribute objects a device shares among the calls that draw alike.
struct DeviceState {
  GCountedRef pen{new GPen(3, new GColorPaint(new GRGBColor(200, 50, 40)), 0)};
  GCountedRef brush{new GBrush(new GColorPaint(new GRGBColor(40, 140, 60)), 0)};
  GCountedRef clip{new GClipToPage};
  GCountedRef joint{new GMiterJoint(GReal(4.0f), 0)};

  GGraphicBundle* Bundle() {
    auto* bundle = new GGraphicBundle;
    bundle->SetClip(clip.As<GClip>());
    bundle->SetBrush(brush.As<GBrush>());
    bundle->SetPen(pen.As<GPen>());
    bundle->SetJoint(joint.As<GJoint>());
    return bundle;
  }
};

GCommand* Rectangle(DeviceState& device, int16_t x) {
  return new GRectangleGraphic(GRect{x, 100, static_cast<int16_t>(x + 300), 400}, device.Bundle(), 0);
}

// Borrows `points`, as a graphic of the engine's call does.
GCommand* Triangle(DeviceState& device, const GPoint* points) {
  return new GPolygonGraphic(GPointList{0, nullptr, points, 3}, device.Bundle(), 0);
}

class KeptRecordingTest : public StoreTest {
 protected:
  std::string path_ = NewPath("kept");
};

TEST_F(KeptRecordingTest, AReaderIsGivenOnceWhatTheFileGivesBackThoughTheSharedObjectsChangedSince) {
  DeviceState device;
  GCommandCompositeOnDisk page(Wide(path_), 1, 0);
  page.KeepStoredCommands();
  std::vector<GCountedRef> originals;
  GPoint call[] = {{10, 10}, {400, 30}, {200, 380}};
  for (GCommand* command : {static_cast<GCommand*>(new GPageStart(1)), static_cast<GCommand*>(new GNullCommand(0)),
                            Rectangle(device, 100), Triangle(device, call), Rectangle(device, 900),
                            static_cast<GCommand*>(new GPageEnd(1))}) {
    originals.emplace_back(command);
    ASSERT_EQ(page.StoreCommand(command), 0);
  }
  page.Close();
  EXPECT_TRUE(page.HasKeptRecording());

  // The engine's call is over: its memory holds something else.
  for (GPoint& point : call) point = GPoint{-7, -7};
  // A generator sending the device's objects clears their pending marks; the
  // device changes no value, but the stored marks are what prints.
  for (GCountedRef* shared : {&device.pen, &device.brush, &device.clip, &device.joint})
    shared->As<GAttribute>()->SetState(0);

  const Read read = ReadAsPrinter(page);
  const std::vector<GCountedRef>& given = read.given;
  EXPECT_FALSE(page.HasKeptRecording());
  ASSERT_EQ(given.size(), originals.size());
  for (size_t i = 0; i < given.size(); ++i) {
    EXPECT_NE(given[i].Get(), originals[i].Get()) << i;
    GState* group = given[i].As<GCommand>()->GetAttributes();
    if (group == nullptr || group->isA() != GGraphicBundle::kClassId) continue;
    auto* bundle = static_cast<GGraphicBundle*>(group);
    EXPECT_NE(bundle->GetPen(), device.pen.Get()) << i;
    EXPECT_NE(bundle->GetBrush(), device.brush.Get()) << i;
    EXPECT_EQ(bundle->GetPen()->GetState(), 1) << i;
  }
  // Only now is the file read: the reader's walk did not open it.
  const auto fromFile = FileWalk(page);
  EXPECT_EQ(read.bytes, fromFile);

  // The next reader reads the file.
  const Read again = ReadAsPrinter(page);
  EXPECT_EQ(again.bytes, fromFile);
  ASSERT_EQ(again.given.size(), given.size());
  EXPECT_NE(again.given[2].Get(), given[2].Get());
}

TEST_F(KeptRecordingTest, CopiesInARowGetTheKeptCommandsEachTime) {
  DeviceState device;
  GCommandCompositeOnDisk page(Wide(path_), 1, 0);
  page.KeepStoredCommands();
  for (GCommand* command : {static_cast<GCommand*>(new GPageStart(1)), Rectangle(device, 100),
                            static_cast<GCommand*>(new GPageEnd(1))})
    ASSERT_EQ(page.StoreCommand(command), 0);
  page.Close();
  page.RememberWalks(true);
  const Read first = ReadAsPrinter(page);
  EXPECT_TRUE(page.HasKeptWalk());
  const Read second = ReadAsPrinter(page);
  ASSERT_EQ(second.given.size(), 3u);
  ASSERT_EQ(first.given.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(second.given[i].Get(), first.given[i].Get()) << i;
  page.RememberWalks(false);
  EXPECT_EQ(first.bytes, FileWalk(page));
}

struct Unkept {
  const char* name;
  GCommand* (*make)(DeviceState& device);
};

const Unkept kUnkept[] = {
    {"pass-through data",
     [](DeviceState&) -> GCommand* {
       static const uint8_t kData[] = {1, 2, 3, 4};
       return new GPassThroughCommand(kData, sizeof kData, 0, 0);
     }},
    {"a transform in the bundle",
     [](DeviceState& device) -> GCommand* {
       GCommand* shape = Rectangle(device, 100);
       shape->GetAttributes()->Add(new GTransformAttribute(0, {100, 0}, {GReal(0.5f), GReal(0.5f)}));
       return shape;
     }},
    {"a miter limit no 32-bit float holds",
     [](DeviceState& device) -> GCommand* {
       GCommand* shape = Rectangle(device, 100);
       static_cast<GGraphicBundle*>(shape->GetAttributes())->SetJoint(new GMiterJoint(GReal(4.1), 0));
       return shape;
     }},
    {"an image",
     [](DeviceState&) -> GCommand* {
       return demo::DemoImage(demo::DemoBitmap(24, 8, 8, std::vector<uint8_t>(size_t{8} * 24, 7)),
                              GRect{0, 0, 8, 8});
     }},
};

TEST_F(KeptRecordingTest, APageWithACommandThatCannotBeKeptIsReadFromItsFile) {
  for (const Unkept& c : kUnkept) {
    SCOPED_TRACE(c.name);
    DeviceState device;
    const std::string path = NewPath("unkept");
    GCommandCompositeOnDisk page(Wide(path), 1, 0);
    page.KeepStoredCommands();
    for (GCommand* command : {static_cast<GCommand*>(new GPageStart(1)), Rectangle(device, 100), c.make(device),
                              static_cast<GCommand*>(new GPageEnd(1))})
      ASSERT_EQ(page.StoreCommand(command), 0);
    page.Close();
    const bool kept = page.HasKeptRecording();
    // The user library's reals are 32-bit floats: any limit is stored exactly.
    if (std::string(c.name) == "a miter limit no 32-bit float holds" && sizeof(GReal) == sizeof(float)) {
      EXPECT_TRUE(kept);
      continue;
    }
    EXPECT_FALSE(kept);
    const Read read = ReadAsPrinter(page);
    EXPECT_EQ(read.given.size(), 4u);
    EXPECT_EQ(read.bytes, FileWalk(page));
  }
}

TEST_F(KeptRecordingTest, AFileChangedAfterItsCloseIsWhatTheReaderGets) {
  DeviceState device;
  GCommandCompositeOnDisk page(Wide(path_), 1, 0);
  page.KeepStoredCommands();
  for (GCommand* command : {static_cast<GCommand*>(new GPageStart(1)), Rectangle(device, 100),
                            static_cast<GCommand*>(new GPageEnd(1))})
    ASSERT_EQ(page.StoreCommand(command), 0);
  page.Close();
  ASSERT_TRUE(page.HasKeptRecording());
  {
    // Another peripheral's walk writes a replacement into the file.
    std::unique_ptr<GCommandCursor> cursor(page.CreateCommandCursor());
    ASSERT_TRUE(cursor->Advance());
    ASSERT_TRUE(cursor->Advance());
    cursor->ReplaceCurrent(new GNullCommand(5));
    EXPECT_EQ(cursor->Finish(), 0);
  }
  const std::vector<GCountedRef> given = ReadAsPrinter(page).given;
  ASSERT_EQ(given.size(), 3u);
  EXPECT_EQ(given[1].As<GCommand>()->isA(), GNullCommand::kClassId);
  EXPECT_EQ(given[1].As<GCommand>()->GetId(), 5);
}

TEST_F(KeptRecordingTest, ACommandStoredAfterTheCloseEndsTheKeepingAndAKeptPageDoesNotPark) {
  DeviceState device;
  GCommandCompositeOnDisk page(Wide(path_), 1, 0);
  page.KeepStoredCommands();
  ASSERT_EQ(page.StoreCommand(new GPageStart(1)), 0);
  page.Close();
  ASSERT_TRUE(page.HasKeptRecording());
  // A page that keeps commands stays a bundle: parked, it would lose them.
  MParkedStoreFile parked;
  EXPECT_FALSE(page.Park(parked));
  ASSERT_EQ(page.StoreCommand(new GPageEnd(1)), 0);
  page.Close();
  EXPECT_FALSE(page.HasKeptRecording());
  const std::vector<GCountedRef> given = ReadAsPrinter(page).given;
  ASSERT_EQ(given.size(), 2u);
  EXPECT_EQ(given[1].As<GCommand>()->isA(), GPageEnd::kClassId);
}

}  // namespace
