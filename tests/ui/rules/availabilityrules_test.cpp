// The availability rules on the document sheet of the sample model, one row
// per case, and the order in which the sheet runs its rules.
#include <typeinfo>

#include "tests/ui/rules/rulesfixture.h"
#include "ui/availabilityrules.h"
#include "ui/paperrules.h"

namespace rulestest {
namespace availabilityrules_test {
namespace {

constexpr int16_t kA3 = 8;  // A3 by Windows paper code: a large paper

// The rows need a fixture that is both a RulesTest and a parameterised test. session_ is null
// until SetUp has run, so AddRasterRule may only be called from a row's prepare step. Run takes
// that step before the sheet opens, so the added rule takes part in the opening check.
class AvailabilityRulesTest : public RulesTest, public ::testing::WithParamInterface<Row> {
 public:
  // The PCL 5e rule, as the sheet adds it for a PCL 5e model.
  void AddRasterRule() { session_->AddRule(new GRasterModeConstraint(session_)); }
};

// kBase goes in before the row's own settings, so the row wins: the base has 253 at 1, and a row
// with {253, 0} starts from 0. The list of expected boxes is empty in these rows, so a message box
// of any text fails them.
TEST_P(AvailabilityRulesTest, Row) { Run(GetParam(), kBase, kMessages); }

// Row::prepare is a plain function pointer that takes the base fixture, hence the cast down. It
// holds only while the row runs in AvailabilityRulesTest; a row of another suite must not use this
// function.
void Pcl5e(RulesTest* test) { static_cast<AvailabilityRulesTest*>(test)->AddRasterRule(); }

// The braces after the name are setup, locked, change, answers, boxes and expected. Where change
// is empty, opening the sheet is the action under test; the two rows that set 266 or 291 make
// their change after an opening pass. A setting that is absent reads as -999, so an expected 0
// means that the value is really there. State 0x4000002E shows the range: 0 where the booklet
// stays, 1 where it is disabled, 2 where its controls are hidden.
const Row kRows[] = {
    {"DuplexOffDisablesTheBookletListWithoutAHint", {{253, int16_t{0}}, {279, int16_t{1}}}, {}, {}, {}, {},
     {{279, int16_t{0}}, {0x4000002E, int16_t{1}}, {0x4000002F, int16_t{11902}}}},
    {"NoDuplexingAtAllHidesTheBookletControls", {{308, int16_t{0}}, {245, int16_t{0}}, {279, int16_t{1}}}, {}, {},
     {}, {}, {{279, int16_t{0}}, {0x4000002E, int16_t{2}}}},
    {"BookletThenTwoPagesPerSheet", {{279, int16_t{1}}, {280, kA4}}, {}, {{266, int16_t{2}}}, {}, {},
     {{279, int16_t{0}}, {253, int16_t{2}}, {0x4000002E, int16_t{1}}, {0x4000002F, int16_t{5109}}}},
    {"BookletStaysOnAnAllowedPaper", {{279, int16_t{1}}, {280, kA4}}, {}, {{291, int16_t{2}}}, {}, {},
     {{279, int16_t{1}}, {253, int16_t{1}}, {0x4000002E, int16_t{0}}}},
    {"A3GivesThePagesPerSheetHint", {{260, kA3}, {253, int16_t{0}}}, {}, {}, {}, {},
     {{0x40000028, int16_t{1}}, {0x40000029, int16_t{5108}}}},
    {"ScaleNot100GivesThePagesPerSheetHint", {{269, int16_t{50}}}, {}, {}, {}, {},
     {{0x40000028, int16_t{1}}, {0x40000029, int16_t{5108}}, {0x4000002B, int16_t{0}}}},
    {"TwoPagesPerSheetGivesTheScaleHint", {{266, int16_t{2}}}, {}, {}, {}, {},
     {{0x4000002B, int16_t{1}}, {0x4000002C, int16_t{5109}}, {0x40000031, int16_t{1}}, {0x40000032, int16_t{5109}}}},
    {"TrueTypeBitmapsGoOffWithAScale", {{293, int16_t{1}}, {269, int16_t{50}}}, {}, {}, {}, {},
     {{293, int16_t{0}}, {0x4000004C, int16_t{1}}, {0x4000004D, int16_t{5108}}}},
    {"Pcl5ePageRasterWithTwoPagesPerSheet", {{255, int16_t{3}}, {266, int16_t{2}}}, {}, {}, {}, {},
     {{255, int16_t{0}}, {0x400000E8, int16_t{1}}, {0x400000EB, int16_t{1}}, {0x400000E9, int16_t{14122}},
      {0x400000EC, int16_t{14122}}},
     &Pcl5e},
    {"Pcl5ePageRasterAlone", {{255, int16_t{3}}, {585, int16_t{1}}}, {}, {}, {}, {},
     {{255, int16_t{3}}, {585, int16_t{0}}, {0x400000EE, int16_t{1}}, {0x400000EF, int16_t{14123}},
      {0x400000E9, int16_t{14123}}, {0x400000EC, int16_t{14123}}},
     &Pcl5e},
    {"Pcl5eTextAsBlackGivesThePageRasterHint", {{585, int16_t{1}}}, {}, {}, {}, {},
     {{0x400000E8, int16_t{1}}, {0x400000E9, int16_t{14120}}, {0x400000EB, int16_t{0}}}, &Pcl5e},
    {"AdminLockOnTheFirstPageType", {}, {261}, {}, {}, {},
     {{0x400000CF, int16_t{1}}, {0x40000097, int16_t{1}}, {0x40000098, int16_t{5200}}}},
    {"AdminLocksOnDuplexSourceAndGrayscale", {}, {253, 258, 296}, {}, {}, {},
     {{0x4000001C, int16_t{1}}, {0x4000001D, int16_t{5200}}, {0x400000CD, int16_t{1}}, {0x400000CE, int16_t{5200}},
      {0x400000BC, int16_t{1}}, {0x400000BD, int16_t{5200}}}},
    {"FormToTrayTurnsTypesInTheSourceListOff", {{197, int16_t{1}}, {253, int16_t{0}}}, {}, {}, {}, {},
     {{197, int16_t{0}}, {0x400000D4, int16_t{1}}, {0x400000D5, int16_t{5167}}},
     [](RulesTest* t) { t->AddFormToTray(1, kLegal, 11108); }},
};

// The row's name becomes part of the test's name, so it must be unique in the table and hold only
// letters and digits.
INSTANTIATE_TEST_SUITE_P(EdgeCases, AvailabilityRulesTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// This runs on the plain fixture, without AddRasterRule, so the list holds just what the sheet
// added itself.
TEST_F(RulesTest, TheSheetRunsItsRulesInThePagesOrder) {
  // type_info objects can't be copied, so the table keeps their addresses; they live as long as
  // the program.
  const std::vector<const std::type_info*> expected = {
      &typeid(GPagesPerSheetConstraint),  &typeid(GPaperSizeHintConstraint),   &typeid(GSourceMediaConstraint),
      &typeid(GDuplexMediaConstraint),    &typeid(GBookletConstraint),         &typeid(GJobRetentionDiskConstraint),
      &typeid(GPermissionConstraint),     &typeid(GScaleConstraint),           &typeid(GFitToPageConstraint),
      &typeid(GUpdateStatusConstraint),   &typeid(GTrueTypeBitmapConstraint),  &typeid(GOption703Constraint),
      &typeid(GDefaultTrayConstraint),    &typeid(GSourceTypeLinkConstraint),  &typeid(GJobRetentionMemoryConstraint),
      &typeid(GBackCoverBookletConstraint), &typeid(GWatermarkPermissionConstraint), &typeid(GFormToTrayConstraint),
      &typeid(GFormToTrayTypesConstraint), &typeid(GUserConfigurationConstraint), &typeid(GAdminLockConstraint)};
  // A wrong count has to stop the test here, because the loop asks RuleAt for every index of the
  // expected list.
  ASSERT_EQ(session_->RuleCount(), expected.size());  // a PCL XL model: no rendering-mode rule
  for (size_t i = 0; i < expected.size(); ++i) {
    GConstraint* rule = session_->RuleAt(i);
    // typeid on the object gives its own class, so a subclass of the expected rule does not match.
    // The objects are compared, not their addresses, since one type may have more than one
    // type_info.
    EXPECT_TRUE(typeid(*rule) == *expected[i]) << i << ": " << typeid(*rule).name();
  }
}

}  // namespace
}  // namespace availabilityrules_test
}  // namespace rulestest
