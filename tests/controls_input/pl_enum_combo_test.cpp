/*
 * Checks a combo box that lists the values of one accounting enumeration and converts between a
 * value's code and its description. Loading stored settings in run mode is what fills the rows; a
 * fresh control, or one in the designer, has none. After that the enumeration id alone decides how
 * text converts to a code, so rows and id can drift apart. Selection calls count as user choices
 * only between a mouse press and release. Expected rows and codes are taken from the accounting
 * library, not written out here.
 */
#include "controls/input/pl_enum_combo.h"

#include <gtest/gtest.h>

#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_enums.h"
#include "platform/com/com_error.h"

namespace corvalin::controls {
namespace {

using accounting::qbEnumIdDateMacro;
using accounting::qbEnumIdPostingStatus;

// The last argument is the default, and a bag drops values equal to it. An id of 1 would therefore
// leave the bag empty.
PropertyBag BagWithEnumeration(int32_t id) {
    PropertyBag bag;
    bag.WriteProperty("Enumeration", id, int32_t(1));
    return bag;
}

TEST(PlEnumCombo, ReadingStoredSettingsInRunModeFillsTheListAndSelectsTheFirstValue) {
    plEnumCombo combo;
    combo.ReadProperties(BagWithEnumeration(qbEnumIdDateMacro));

    auto enumeration = accounting::FindEnumeration(qbEnumIdDateMacro);
    ASSERT_TRUE(enumeration);
    // An ASSERT, because the loop below asks for one library item per row and would run past the
    // last item if the counts differed.
    ASSERT_EQ(combo.Rows().size(), static_cast<size_t>(enumeration->Count()));
    // Library items count from 1 while ListIndex counts from 0, so row 0 corresponds to Item(1).
    int i = 1;
    for (const auto& row : combo.Rows()) {
        auto value = enumeration->Item(i++);
        EXPECT_EQ(row.description, value->Description());
        EXPECT_EQ(row.code, std::to_string(value->LongCode()));
    }
    EXPECT_EQ(combo.ListIndex(), 0);
    EXPECT_EQ(combo.Text(), enumeration->Item(1)->Description());
    EXPECT_EQ(combo.EnumValue(), enumeration->Item(1)->LongCode());

    const auto& layout = combo.layout();
    EXPECT_TRUE(layout.applied);
    EXPECT_EQ(layout.style, 2);
    EXPECT_EQ(layout.columns, 2);
    // The second column holds the codes and has width 0, so the user sees only the descriptions.
    EXPECT_EQ(layout.columnWidths, (std::vector<int>{2235, 0}));
    EXPECT_EQ(layout.listWidth, 2235);  // the width the control was created with
}

TEST(PlEnumCombo, WithoutStoredSettingsOrInTheDesignerTheListStaysEmpty) {
    plEnumCombo fresh;
    EXPECT_TRUE(fresh.Rows().empty());
    EXPECT_EQ(fresh.EnumValue(), 0);

    AmbientProperties designer;
    // With user mode off, the same bag that fills the list in the test above must leave it empty
    // and the layout unapplied.
    designer.userMode = false;
    plEnumCombo designed(designer);
    designed.ReadProperties(BagWithEnumeration(qbEnumIdDateMacro));
    EXPECT_TRUE(designed.Rows().empty());
    EXPECT_FALSE(designed.layout().applied);
}

TEST(PlEnumCombo, EnumValueRoundTripsThroughTheDescriptions) {
    plEnumCombo combo;
    combo.ReadProperties(BagWithEnumeration(qbEnumIdDateMacro));
    for (int32_t id : {qbEnumIdDateMacro, qbEnumIdPostingStatus}) {
        combo.SetEnumeration(id);
        // The code is read back from the text shown, so this holds only while no two values of an
        // enumeration share a description.
        for (const auto& value : *accounting::FindEnumeration(id)) {
            combo.SetEnumValue(value->LongCode());
            EXPECT_EQ(combo.Text(), value->Description());
            EXPECT_EQ(combo.EnumValue(), value->LongCode()) << value->Description();
        }
    }
    combo.SetEnumValue(0);
    // Code 0 clears the choice, and an empty text reads back as 0.
    EXPECT_EQ(combo.Text(), "");
    EXPECT_EQ(combo.ListIndex(), -1);
    EXPECT_EQ(combo.EnumValue(), 0);
}

TEST(PlEnumCombo, ChangingTheEnumerationKeepsTheRowsButConvertsWithTheNewId) {
    plEnumCombo combo;
    combo.ReadProperties(BagWithEnumeration(qbEnumIdDateMacro));
    // A copy, taken before the id changes, to compare the row count with afterwards.
    const auto rows = combo.Rows();
    combo.SetEnumeration(0);  // ignored
    EXPECT_EQ(combo.Enumeration(), qbEnumIdDateMacro);

    combo.SetEnumeration(qbEnumIdPostingStatus);
    EXPECT_EQ(combo.Rows().size(), rows.size());
    auto status = accounting::FindEnumeration(qbEnumIdPostingStatus)->Item(2);
    combo.SetEnumValue(status->LongCode());
    // The rows still belong to the date macros, yet the text comes from the posting statuses. A
    // description can thus be shown with no row selected, and it still converts to its code.
    EXPECT_EQ(combo.Text(), status->Description());
    EXPECT_EQ(combo.ListIndex(), -1);  // not one of the rows shown
    EXPECT_EQ(combo.EnumValue(), status->LongCode());
    EXPECT_EQ(combo.ChangedProperties(), std::vector<std::string>{"Enumeration"});
}

TEST(PlEnumCombo, OnlyAMouseChoiceRaisesSelChange) {
    plEnumCombo combo;
    combo.ReadProperties(BagWithEnumeration(qbEnumIdDateMacro));
    std::vector<std::pair<int32_t, std::string>> seen;
    auto connection = combo.SelChange.Connect(
        [&](int32_t& value, std::string& description) { seen.emplace_back(value, description); });

    auto enumeration = accounting::FindEnumeration(qbEnumIdDateMacro);
    // Row 5 counts from 0, so the matching library value is Item(6). The value follows the choice
    // even though no event is raised.
    combo.ComboSelected(5);  // keyboard
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(combo.EnumValue(), enumeration->Item(6)->LongCode());

    // Press and release frame the choice; a selection between them is reported once, with its code
    // and description.
    combo.ComboMouseDown();
    combo.ComboSelected(2);
    combo.ComboMouseUp();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].first, enumeration->Item(3)->LongCode());
    EXPECT_EQ(seen[0].second, enumeration->Item(3)->Description());

    // The mouse button is up again, so this selection is silent like the keyboard one.
    combo.ComboSelected(1);
    EXPECT_EQ(seen.size(), 1u);
    connection.Disconnect();
}

TEST(PlEnumCombo, AnEnumerationTheLibraryLacksFailsEnumValueAndSilencesSelChange) {
    plEnumCombo combo;
    combo.ReadProperties(BagWithEnumeration(qbEnumIdDateMacro));
    // Setting an unknown id does not fail by itself. The error appears only when the text has to
    // be converted to a code.
    combo.SetEnumeration(9999);
    try {
        (void)combo.EnumValue();
        FAIL() << "no error";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, com::err::kInvalidProcedureCall);
    }
    int raised = 0;
    auto connection = combo.SelChange.Connect([&](int32_t&, std::string&) { ++raised; });
    combo.ComboMouseDown();
    combo.ComboSelected(1);
    // Even a mouse choice stays silent here, since the row's text has no code under the unknown
    // id, and no error escapes either.
    EXPECT_EQ(raised, 0);
    connection.Disconnect();

    // A stored id the library lacks fails the load, as any library error does.
    plEnumCombo loaded;
    EXPECT_THROW(loaded.ReadProperties(BagWithEnumeration(9999)), com::ComError);
}

TEST(PlEnumCombo, ValidatePassesTheHostsCancelBack) {
    plEnumCombo combo;
    auto connection = combo.Validate.Connect([](bool& cancel) { cancel = true; });
    bool cancel = false;
    combo.ComboValidate(cancel);
    EXPECT_TRUE(cancel);
    connection.Disconnect();
}

TEST(PlEnumCombo, SettingsAreWrittenInOrderAndListWidthIsNeverRead) {
    plEnumCombo combo;
    combo.InitProperties();
    PropertyBag bag;
    combo.WriteProperties(bag);
    // A newly initialised control equals its defaults throughout, so nothing is stored.
    EXPECT_TRUE(bag.Names().empty());

    combo.SetEnumeration(qbEnumIdPostingStatus);
    combo.SetCausesValidation(false);
    combo.SetListWidth(3000);
    combo.SetAppearance(2);
    combo.WriteProperties(bag);
    // The stored order is fixed by WriteProperties: ListWidth comes first although it was set
    // third.
    EXPECT_EQ(bag.Names(), (std::vector<std::string>{"ListWidth", "Appearance", "Enumeration",
                                                     "CausesValidation"}));
    EXPECT_EQ(bag.ReadProperty("ListWidth", 0).ToLong(), 3000);

    // Created 1800 wide, so a ListWidth of 1800 after loading shows that the stored 3000 was not
    // used.
    plEnumCombo loaded(AmbientProperties{}, 1800);
    loaded.ReadProperties(bag);
    EXPECT_EQ(loaded.ListWidth(), 1800);
    EXPECT_EQ(loaded.Enumeration(), qbEnumIdPostingStatus);
    EXPECT_EQ(loaded.Appearance(), 2);
    EXPECT_FALSE(loaded.CausesValidation());
    EXPECT_EQ(loaded.Rows().size(),
              static_cast<size_t>(accounting::FindEnumeration(qbEnumIdPostingStatus)->Count()));
}

TEST(PlEnumCombo, ResizeFollowsTheAppearance) {
    plEnumCombo combo;
    int height = 600;
    // The height is forced, not just given a minimum: 600 comes back as 285. The combo is 10
    // narrower than the control, while the list takes the full 3000. Appearance 2 adds 30 to the
    // height.
    combo.Resize(3000, height);
    EXPECT_EQ(height, 285);
    EXPECT_EQ(combo.ComboWidth(), 2990);
    EXPECT_EQ(combo.ListWidth(), 3000);
    combo.SetAppearance(2);
    combo.Resize(3000, height);
    EXPECT_EQ(height, 315);
}

}  // namespace
}  // namespace corvalin::controls
