// The paper-handling rules on the document sheet of the sample model: each
// row sets the settings up, makes the user's change (or opens the sheet),
// answers the message boxes and checks the settings and UI states after.
//
// The sample model numbers its papers by Windows paper code (Letter 1,
// Legal 5, A4 9, A5 11, Envelope #10 20); its trays are sources 4, 1 and 2
// with 7 for the printer's own choice, so the rules' Tray 1 (source 6) is
// no tray of it and a source moved there ends at 19 (any tray).
#include "tests/ui/rules/rulesfixture.h"
#include "ui/availabilityrules.h"
#include "ui/optionrules.h"
#include "ui/paperrules.h"

namespace rulestest {
namespace paperrules_test {
namespace {

class PaperRulesTest : public RulesTest, public ::testing::WithParamInterface<Row> {};

TEST_P(PaperRulesTest, Row) { Run(GetParam(), kBase, kMessages); }

const Row kRows[] = {
    // Type versus duplexing.
    {"LabelsWithManualDuplexOkTurnsDuplexOff", {{245, int16_t{3}}}, {}, {{262, std::string("Labels")}}, {kOk},
     {5101}, {{253, int16_t{0}}, {262, std::string("Labels")}, {0x4000001D, int16_t{5112}}}},
    {"LabelsWithManualDuplexCancelRestoresTheType", {{245, int16_t{3}}}, {}, {{262, std::string("Labels")}},
     {kCancel}, {5101}, {{253, int16_t{1}}, {262, std::string("Plain")}, {0x4000001D, int16_t{0}}}},
    // Size versus duplexing with the duplex unit only.
    {"DuplexOnWithA5OkTurnsItOff", {{260, kA5}, {253, int16_t{0}}}, {}, {{253, int16_t{1}}}, {kOk}, {5102},
     {{253, int16_t{0}}, {0x4000001D, int16_t{5111}}, {0x4000001F, int16_t{1}}}},
    {"DuplexOnWithA5CancelTakesItBack", {{260, kA5}, {253, int16_t{0}}}, {}, {{253, int16_t{1}}}, {kCancel},
     {5102}, {{253, int16_t{0}}, {0x4000001D, int16_t{5111}}}},
    {"A5ChosenWithDuplexOnOkTurnsDuplexOff", {}, {}, {{260, kA5}}, {kOk}, {5102},
     {{253, int16_t{0}}, {260, kA5}}},
    {"A5ChosenWithDuplexOnCancelRestoresTheSize", {}, {}, {{260, kA5}}, {kCancel}, {5102},
     {{253, int16_t{1}}, {260, kA4}, {0x4000001D, int16_t{0}}}},
    {"A5NotTheUsersChangeDuplexGoesOffWhateverTheAnswer", {{260, kA5}}, {}, {}, {kCancel},
     {5102}, {{253, int16_t{0}}, {0x4000001D, int16_t{5111}}}},
    // Duplex locked by the administrator.
    {"LockedDuplexRevertsAnEnvelopeSize", {}, {253}, {{260, kEnvelope10}}, {}, {5201},
     {{260, kA4}, {253, int16_t{1}}, {0x4000001D, int16_t{5200}}}},
    {"LockedDuplexOtherChangeTakesTheLocalePaper", {{260, kEnvelope10}}, {253}, {}, {}, {5201},
     {{253, int16_t{1}}, {260, kLocalePaper}}},
    // Source versus size (Tray 2 is source 1: Letter, Legal, A4, B5 ...).
    {"SizeChosenForTrayTwoOkMovesTheSource", {{258, int16_t{1}}, {253, int16_t{0}}}, {}, {{260, kA5}}, {kOk}, {5104},
     {{260, kA5}, {258, int16_t{19}}}},
    {"SizeChosenForTrayTwoCancelRestoresTheSize", {{258, int16_t{1}}}, {}, {{260, kA5}}, {kCancel}, {5104},
     {{260, kA4}, {258, int16_t{1}}}},
    {"TrayTwoChosenForA5IsRefusedAndTheTrayStays", {{260, kA5}, {253, int16_t{0}}}, {}, {{258, int16_t{1}}}, {},
     {5106}, {{260, kA5}, {258, int16_t{7}}}},
    {"LegalFitsTrayTwo", {{258, int16_t{1}}}, {}, {{260, kLegal}}, {}, {}, {{260, kLegal}, {258, int16_t{1}}}},
    // Source versus type.
    {"HeavyOnTrayTwoOkMovesTheSource", {{258, int16_t{1}}, {253, int16_t{0}}}, {}, {{261, std::string("Heavy")}},
     {kOk}, {5103}, {{261, std::string("Heavy")}, {258, int16_t{19}}}},
    {"HeavyOnTrayTwoCancelRestoresTheType", {{258, int16_t{1}}, {253, int16_t{0}}}, {},
     {{261, std::string("Heavy")}}, {kCancel}, {5103}, {{261, std::string("Plain")}, {258, int16_t{1}}}},
    {"TrayTwoChosenForHeavyIsRefused", {{261, std::string("Heavy")}, {253, int16_t{0}}}, {}, {{258, int16_t{1}}},
     {}, {5105}, {{258, int16_t{7}}}},
    {"TrayTwoChosenForALockedHeavyType", {{261, std::string("Heavy")}, {253, int16_t{0}}}, {261},
     {{258, int16_t{1}}}, {}, {5203}, {{258, int16_t{7}}}},
    // Other pages on the first page's tray take its type.
    {"OtherPagesOnTheFirstPagesTrayTakeItsType",
     {{0x40000054, int16_t{1}}, {264, int16_t{1}}, {258, int16_t{1}}, {263, int16_t{2}}, {261, std::string("Bond")}},
     {}, {{263, int16_t{1}}}, {}, {},
     {{262, std::string("Bond")}, {0x40000097, int16_t{1}}, {0x40000098, int16_t{5161}}}},
    {"OtherPagesOnTheFirstPagesTrayWithALockedType",
     {{0x40000054, int16_t{1}}, {264, int16_t{1}}, {258, int16_t{1}}, {263, int16_t{2}}, {261, std::string("Bond")}},
     {261}, {{263, int16_t{1}}}, {}, {5209},
     {{263, int16_t{2}}, {262, std::string("Plain")}, {0x40000098, int16_t{5200}}, {0x400000CF, int16_t{1}}}},
    // Job retention on a printer without a hard disk, where the defaults say it needs one.
    {"JobRetentionWithoutHardDisk", {{287, int16_t{1}}, {239, int16_t{1}}}, {}, {{239, int16_t{0}}}, {}, {},
     {{287, int16_t{0}}}, [](RulesTest* t) { t->NeedsDiskForRetention(); }},
    // Form-to-tray assignments: sources follow the table, a size without a form gives way.
    {"FormToTrayForcesAnyTrayAndDisablesTheSourceList", {{253, int16_t{0}}, {264, int16_t{1}}}, {},
     {{258, int16_t{2}}}, {}, {},
     {{258, int16_t{19}}, {263, int16_t{19}}, {0x40000052, int16_t{1}}, {0x40000053, int16_t{1}}},
     [](RulesTest* t) { t->AddFormToTray(1, kLegal, 11108); }},
    {"FormToTraySizeWithoutAFormTakesTheTablesFirst", {{253, int16_t{0}}, {260, kLegal}}, {}, {{260, kA4}}, {},
     {}, {{260, kLegal}, {261, std::string("")}, {258, int16_t{19}}},
     [](RulesTest* t) { t->AddFormToTray(1, kLegal, 11108); }},
    // Neither a duplexing unit nor manual duplexing.
    {"NoDuplexingAtAllHidesTheCheckBoxAndItsHint", {{308, int16_t{0}}, {245, int16_t{0}}}, {}, {}, {}, {},
     {{0x4000001F, int16_t{2}}, {0x4000001C, int16_t{2}}}},
    // Printing on another size.
    {"AnotherSizeShowsTheSizeHint", {}, {}, {{270, int16_t{1}}, {272, kLegal}}, {}, {},
     {{0x40000046, int16_t{1}}, {0x40000047, int16_t{5301}}}},
};

INSTANTIATE_TEST_SUITE_P(EdgeCases, PaperRulesTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace paperrules_test
}  // namespace rulestest
