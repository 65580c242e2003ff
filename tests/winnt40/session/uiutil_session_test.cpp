// UI utilities that read the session: paper name resolution, the form-to-tray
// database and the option string ids of the paper sources.
#include "settings/customsize.h"
#include "settings/formtray.h"
#include "tests/winnt40/session/sessionfixture.h"
#include "winnt40/uiutil.h"

namespace sessiontest {
namespace {

class UIUtilSessionTest : public SessionTest {
 protected:
  // The ASSERT leaves only this helper, so a test goes on without the paper if the list is
  // missing. All papers get the same size, which means a lookup can tell them apart only by key or
  // name.
  void AddCustomPaper(MediaKey key, const char* name) {
    MPersistentComponent* sizes = session_->Settings()->FindById(A::UserCustomSizes);
    ASSERT_NE(sizes, nullptr);
    sizes->Insert(new GCustomMediaSize(key, name, kUnitHundredthInch, 413, 583, 0));
  }
};

TEST_F(UIUtilSessionTest, OlderPaperCodesFindTheirCustomPaperByExactName) {
  AddCustomPaper(0x4003, "A6");
  AddCustomPaper(0x4004, "Japanese Postcard ");  // with its trailing blank
  AddCustomPaper(0x4005, "Japanese Postcard");
  // Code 51 finds A6 and code 69 finds the name with the trailing blank, 0x4004. No code gives
  // 0x4005, so the blank counts in the comparison. The other codes come back as 0.
  const struct {
    int32_t code;
    int32_t key;
  } cases[] = {{51, 0x4003}, {69, 0x4004}, {57, 0}, {56, 0}, {0, 0}};
  for (const auto& c : cases) {
    int32_t record = c.code;
    ResolveLegacyPaperName(&record, session_.get());
    EXPECT_EQ(record, c.key) << c.code;
  }
}

TEST_F(UIUtilSessionTest, CustomPaperIdsWithoutAMatchingModelPaperStay) {
  AddCustomPaper(0x4006, "My Size");
  // The ids cover two below 0x4000, a custom paper that is present and one that is not. Unlike the
  // lookup of older codes, a miss leaves the id as it was instead of setting it to 0.
  for (int32_t id : {9, 0x3FFF, 0x4006, 0x4100}) {
    int32_t resolved = id;
    ResolveCustomPaperId(&resolved, session_.get());
    EXPECT_EQ(resolved, id);
  }
}

TEST_F(UIUtilSessionTest, TheFormToTrayDatabaseIsDefaultUntilATrayGetsAnotherForm) {
  EXPECT_EQ(IsFormTrayDatabaseDefault(session_.get()), 1);  // the sample's empty database
  auto* database = dynamic_cast<GFormToTrayDatabase*>(session_->Settings()->FindById(510));
  // If the settings hold no such database, one is added, so the steps below have a tray to change
  // either way.
  if (database == nullptr) {
    database = new GFormToTrayDatabase(510);
    session_->Settings()->Insert(database);
  }
  database->ResetTray(1);
  EXPECT_EQ(IsFormTrayDatabaseDefault(session_.get()), 1);
  database->SetAssignment(1, 9, 11913);
  // The answer is compared with the database's own view first and then with the fixed 0, so the
  // two cannot be wrong together unnoticed.
  EXPECT_EQ(IsFormTrayDatabaseDefault(session_.get()), database->HasNonDefaultAssignment() ? 0 : 1);
  EXPECT_EQ(IsFormTrayDatabaseDefault(session_.get()), 0);
}

TEST_F(UIUtilSessionTest, PaperSourcesGiveTheStringIdOfTheirMapping) {
  // An id of 0 is a real answer from a mapping and differs from kNoStringId, which stands for an
  // unknown source or a null session.
  EXPECT_EQ(LookupOptionStringId(4, session_.get()), 0);  // the sample model's mappings carry id 0
  EXPECT_EQ(LookupOptionStringId(77, session_.get()), kNoStringId);
  EXPECT_EQ(LookupOptionStringId(4, nullptr), kNoStringId);
}

}  // namespace
}  // namespace sessiontest
