// The form-to-tray database.
#include <gtest/gtest.h>

#include <vector>

#include "settings/formtray.h"
#include "tests/settings/goldenbytes.h"

namespace {

// The keys come in the order the database holds its assignments, which decides which tray wins a
// look-up by form.
std::vector<int16_t> TrayOrder(const GFormToTrayDatabase& database) {
  std::vector<int16_t> keys;
  database.CollectTrayKeys(keys);
  return keys;
}

TEST(FormToTray, FreshDatabaseAnswersTheDefaults) {
  GFormToTrayDatabase database(510);
  // A tray the database does not hold is no error: it answers the default form 0 and the default
  // media type 11913, even for a negative key.
  for (int16_t tray : {1, 258, -3}) {
    EXPECT_EQ(database.GetFormForTray(tray), 0);
    EXPECT_EQ(database.GetMediaTypeForTray(tray), 11913);
  }
  EXPECT_EQ(database.GetMediaTypeForForm(9), 11913);
  EXPECT_EQ(database.GetFormForMediaType(11101), 0);
  EXPECT_EQ(database.GetFirstNonDefaultForm(), 0);
  EXPECT_FALSE(database.HasNonDefaultAssignment());
  // The answer counts as a yes or no: 0 when there was nothing to remove, 1 for a removed tray in
  // the next test.
  EXPECT_EQ(database.RemoveAssignment(1), 0);
}

TEST(FormToTray, AssignmentsLookUpsAndOrder) {
  GFormToTrayDatabase database(510);
  database.SetAssignment(1, 16385, 11101);
  database.SetAssignment(2, 16385, 11102, u"Letterhead");
  database.SetAssignment(3, 9, 11913);
  EXPECT_EQ(database.GetFormForTray(2), 16385);
  EXPECT_EQ(database.GetMediaTypeForForm(16385), 11101);  // the earlier tray wins
  EXPECT_EQ(database.GetFormForMediaType(11102), 16385);
  EXPECT_EQ(database.FindByMediaType(11913)->GetTrayKey(), 3);
  EXPECT_TRUE(database.IsFormWithTypeAssigned(16385, 11102));
  // Form 9 is in tray 3 and type 11101 in tray 1. Both must be in the same tray to count as
  // assigned together.
  EXPECT_FALSE(database.IsFormWithTypeAssigned(9, 11101));
  EXPECT_TRUE(database.IsFormWithNameAssigned(16385, u"Letterhead"));
  EXPECT_FALSE(database.IsFormWithNameAssigned(16385, u"Letterheads"));
  EXPECT_TRUE(database.HasTray(3));
  EXPECT_FALSE(database.IsFormAssigned(10));

  database.SetAssignment(1, 10, 11120);
  EXPECT_EQ(TrayOrder(database), (std::vector<int16_t>{2, 3, 1}));  // a reassigned tray moves to the end
  // Tray 1 now holds form 10, so tray 2 is the only one left with form 16385.
  EXPECT_EQ(database.GetMediaTypeForForm(16385), 11102);

  EXPECT_EQ(database.RemoveAssignment(2), 1);
  EXPECT_EQ(TrayOrder(database), (std::vector<int16_t>{3, 1}));
  // A reset puts the defaults into the tray but keeps its entry, so HasTray is still true.
  // RemoveAssignment drops the entry itself.
  database.ResetTray(1);
  EXPECT_EQ(database.GetFormForTray(1), 0);
  EXPECT_EQ(database.GetMediaTypeForTray(1), 11913);
  EXPECT_TRUE(database.HasTray(1));
  database.Clear();
  EXPECT_TRUE(TrayOrder(database).empty());
}

TEST(FormToTray, NonDefaultAssignments) {
  GFormToTrayDatabase database(510);
  database.SetAssignment(1, 0, 11913);
  database.SetAssignment(2, 0, 11913);
  EXPECT_FALSE(database.HasNonDefaultAssignment());
  EXPECT_EQ(database.GetFirstNonDefaultMediaType(), 11913);
  // One differing half is enough to make an assignment non-default. The media type is still the
  // default, so its look-up keeps falling back to 11913.
  database.SetAssignment(2, 16390, 11913);
  EXPECT_TRUE(database.HasNonDefaultAssignment());
  EXPECT_EQ(database.GetFirstNonDefaultForm(), 16390);
  EXPECT_EQ(database.GetFirstNonDefaultMediaType(), 11913);
}

TEST(FormToTray, DefaultsAreNotKeptByTheObjectStream) {
  GFormToTrayDatabase database(510);
  // The media type comes first here, whereas SetAssignment takes the form before the media type.
  database.SetDefaults(11105, 16385);
  database.SetAssignment(1, 16385, 11105);
  EXPECT_FALSE(database.HasNonDefaultAssignment());
  GCountedPtr back(golden::Load<GFormToTrayDatabase>(golden::Save(&database)));
  ASSERT_TRUE(back);
  auto* restored = back.As<GFormToTrayDatabase>();
  EXPECT_EQ(restored->GetDefaultMediaType(), 11913);
  EXPECT_EQ(restored->GetDefaultForm(), 0);
  // The assignment is unchanged, but it is now measured against 0 and 11913 again, so what was a
  // default before saving is none after loading.
  EXPECT_TRUE(restored->HasNonDefaultAssignment());
  EXPECT_TRUE(restored->IsDeepEqual(&database));  // the defaults are not compared
}

TEST(FormToTray, CopiesChangeIndependently) {
  GFormToTrayDatabase database(510);
  database.SetAssignment(1, 5, 11101);
  GFormToTrayDatabase copy(database);
  EXPECT_TRUE(copy.IsDeepEqual(&database));
  // Both a changed and an added assignment are tried, because a copy that shared its entries could
  // pass one check and fail the other.
  copy.SetAssignment(1, 6, 11101);
  copy.SetAssignment(2, 6, 11101);
  EXPECT_EQ(database.GetFormForTray(1), 5);
  EXPECT_FALSE(database.HasTray(2));
  EXPECT_FALSE(copy.IsDeepEqual(&database));
  GCountedPtr deep(database.DeepCopy());
  EXPECT_TRUE(deep->IsDeepEqual(&database));
}

TEST(FormToTray, AssociationEquality) {
  GFormToTrayAssociation a(1, 2, 3, u"x");
  GFormToTrayAssociation b(1, 2, 3, u"x");
  // Differs in the name alone, as the next one differs only in the third number, so each
  // inequality has a single cause.
  GFormToTrayAssociation c(1, 2, 3, u"y");
  GFormToTrayAssociation d(1, 2, 4, u"x");
  EXPECT_TRUE(a.IsDeepEqual(&b));
  EXPECT_FALSE(a.IsDeepEqual(&c));
  EXPECT_FALSE(a.IsDeepEqual(&d));
  EXPECT_EQ(GFormToTrayAssociation().GetTrayKey(), 0);
}

}  // namespace
