/*
 * Tests the logic behind the small accounting dialogs without opening a window: quantity texts,
 * the invoice customizing rows, the field chooser, the notes presenter and the collection that
 * holds shared objects. Templates and property descriptors come from the shared Globals(), while
 * the presenter's messages land in a recording prompter. One test changes LC_ALL for the whole
 * process and puts it back at its end.
 */
#include "controls/accounting/template_dialogs.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "controls/accounting/notes.h"
#include "controls/accounting/pl_collection.h"
#include "controls/accounting/pl_globals.h"
#include "platform/com/com_error.h"
#include "tests/support/com_errors.h"

namespace corvalin::controls {
namespace {

// Quantities in the grouping and decimal characters of two locales; a whole number ends in
// no decimal character in either.
TEST(TemplateDialogsTest, QuantitiesFollowTheLocalesCharacters) {
    struct Case {
        double value;
        const char* us;
        const char* de;
    };
    // At most four decimals are kept, rounded, so .123456 becomes .1235; 0.25 is written without
    // its leading zero.
    const Case cases[] = {{1234.5, "1,234.5", "1.234,5"},
                          {12, "12", "12"},
                          {0, "0", "0"},
                          {0.25, ".25", ",25"},
                          {-3, "-3", "-3"},
                          {-1000, "-1,000", "-1.000"},
                          {1234567.123456, "1,234,567.1235", "1.234.567,1235"}};
    const NumberChars us = NumberCharsOf("en_US.UTF-8"), de = NumberCharsOf("de_DE.UTF-8");
    ASSERT_EQ(de.decimal, ",") << "install locales-all";
    for (const auto& c : cases) {
        EXPECT_EQ(FormatQuantity(c.value, us), c.us) << c.value;
        EXPECT_EQ(FormatQuantity(c.value, de), c.de) << c.value;
    }
    // Without a character of its own the C locale groups nothing.
    EXPECT_EQ(FormatQuantity(1234.5, NumberCharsOf("C")), "1234.5");
    // The one-argument form reads the user's locale from the environment.
    const char* saved = std::getenv("LC_ALL");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string previous = saved ? saved : "";
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    EXPECT_EQ(FormatQuantity(1234.5), "1.234,5");
    ::setenv("LC_ALL", "en_US.UTF-8", 1);
    EXPECT_EQ(FormatQuantity(1234.5), "1,234.5");
    // A variable that was not set before is removed, not left behind as an empty one.
    if (saved) {
        ::setenv("LC_ALL", previous.c_str(), 1);
    } else {
        ::unsetenv("LC_ALL");
    }
}

// Available is 12 on hand less 15 on other orders; a shortage shows as -3 and is not cut off at
// zero.
TEST(TemplateDialogsTest, TheShortQuantityWarning) {
    const QtyWarning w = MakeQtyWarning("Widget", 12, 15);
    EXPECT_EQ(w.onHand, "12");
    EXPECT_EQ(w.onOtherOrders, "15");
    EXPECT_EQ(w.available, "-3");
}

TEST(TemplateDialogsTest, CustomizeShowsTheBuiltInInvoiceHeader) {
    auto& forms = Globals().gFormTemplates;
    const auto rows = CustomizeHeaderRows(*forms.Item("Intuit Product Invoice"));
    EXPECT_TRUE(rows[0].ticked);
    EXPECT_EQ(rows[0].title, "Invoice");
    // Of the built-in header fields only "Title" bears a row name.
    for (int i = 1; i < 5; ++i) EXPECT_FALSE(rows[i].ticked) << rows[i].label;
    EXPECT_EQ(CustomizeFieldRows().size(), 18u);
    EXPECT_EQ(CustomizeFieldRows().front().label, "P.O. No.");
}

// The chooser edits one space-separated string: its first word is a lead that stays in place, the
// others name properties. A chosen property leaves the available list and returns to it when
// removed.
TEST(TemplateDialogsTest, ChoosingAndOrderingCustomerFields) {
    const auto& d = Globals().gPropertyDescriptors;
    FieldChooser alone("Lead", d);
    EXPECT_TRUE(alone.ChosenTexts().empty());
    long customerFields = 0;
    // Each match adds 1, so this counts the customer properties, the only ones on offer.
    for (const auto& p : d) customerFields += p->AppliesTo == kObjectTypeCustomer;
    EXPECT_EQ(static_cast<long>(alone.AvailableTexts().size()), customerFields);
    alone.Ok();
    EXPECT_EQ(alone.Result(), "Lead");

    FieldChooser chooser("Lead CustPhone CustName", d);
    ASSERT_EQ(chooser.ChosenTexts().size(), 2u);
    EXPECT_EQ(chooser.ChosenTexts()[0], d.Item(std::string_view("CustPhone"))->LongName);
    EXPECT_EQ(static_cast<long>(chooser.AvailableTexts().size()), customerFields - 2);
    // Entry 1 is CustName; moving it up swaps it with CustPhone, and the selection follows it to
    // 0.
    chooser.SelectChosen(1);
    chooser.MoveUp();
    EXPECT_EQ(chooser.ChosenSelection(), 0);
    chooser.Ok();
    EXPECT_EQ(chooser.Result(), "Lead CustName CustPhone");

    // Removing the last entry selects the one before; removing the only one, none.
    chooser.SelectChosen(1);
    chooser.Remove();
    EXPECT_EQ(chooser.ChosenSelection(), 0);
    chooser.Remove();
    EXPECT_EQ(chooser.ChosenSelection(), -1);
    EXPECT_EQ(static_cast<long>(chooser.AvailableTexts().size()), customerFields);
    chooser.SelectAvailable(0);
    chooser.Add();
    EXPECT_EQ(chooser.ChosenTexts().size(), 1u);

    EXPECT_EQ(testing::ErrorNumberOf([&] { FieldChooser("", d); }),
              com::err::kInvalidProcedureCall);
    // The double space leaves an empty word between the names, which the constructor refuses.
    EXPECT_EQ(testing::ErrorNumberOf([&] { FieldChooser("Lead  CustName", d); }),
              com::err::kInvalidProcedureCall);
}

TEST(NotesTest, ReadOnlyBeforeVersionThreeAndTheDateStamp) {
    auto prompter = std::make_shared<RecordingPrompter>();
    NotesPresenter notes(prompter);
    auto other = std::make_shared<NotesRecord>();
    other->kind = 45;
    EXPECT_FALSE(notes.Open(other, 13.0f, com::OleDate::FromCivil(2026, 1, 2)));
    ASSERT_EQ(prompter->messages.size(), 1u);
    EXPECT_EQ(prompter->messages[0].text, "Invalid Entity Specified to ShowNotes");
    EXPECT_EQ(prompter->messages[0].title, "");

    auto record = std::make_shared<NotesRecord>(
        NotesRecord{14, "Acme", "Called twice.", "Acme Ltd", "Ann", "555-1234", "", ""});
    ASSERT_TRUE(notes.Open(record, 2.1f, com::OleDate::FromCivil(2026, 1, 2)));
    EXPECT_FALSE(notes.Editable());
    EXPECT_EQ(notes.Caption(), "Notepad-Acme (Read-only)");
    EXPECT_EQ(notes.FrameCaption(), "Notes for: Acme");
    EXPECT_EQ(notes.Labels()[0], "Company: Acme Ltd");
    EXPECT_EQ(notes.Labels()[4], "");
    // Read-only notes ignore the text handed to Ok, so the record keeps its own.
    notes.Ok("changed");
    EXPECT_EQ(record->notes, "Called twice.");

    ASSERT_TRUE(notes.Open(record, 13.0f, com::OleDate::FromCivil(2026, 1, 2)));
    EXPECT_EQ(notes.Caption(), "Notepad-Acme");
    // The stamp goes in at the caret, which is passed by reference and ends up behind it:
    // "1/2/2026" is 8 characters, and the colon and two spaces make 11.
    int caret = 0;
    const std::string stamped =
        notes.DateStamp(notes.Notes(), caret, com::OleDate::FromCivil(2026, 1, 2));
    EXPECT_EQ(stamped, "1/2/2026:  Called twice.");
    EXPECT_EQ(caret, 11);
    notes.Ok(stamped);
    EXPECT_EQ(record->notes, stamped);
    EXPECT_NE(notes.PrintText().find("Contact Notes"), std::string::npos);
}

TEST(PlCollectionTest, KeysPositionsAndElementsOfOtherClasses) {
    plCollection c;
    auto d = Globals().gPropertyDescriptors.Item(1L);
    c.AddExisting(d);
    c.AddExisting(d);
    EXPECT_EQ(c.Count(), 2);
    c.AddExisting(d, "Key");
    // Keys ignore letter case, so KEY clashes with Key, and the failed call leaves the count at 3.
    EXPECT_EQ(testing::ErrorNumberOf([&] { c.AddExisting(d, "KEY"); }),
              com::err::kKeyAlreadyExists);
    EXPECT_EQ(c.Count(), 3);
    EXPECT_EQ(c.Item(std::string_view("key")), d);
    // The collection accepts an object of another class; the mismatch shows only when Item fetches
    // it as a descriptor.
    c.AddExisting(std::make_shared<std::string>("not a descriptor"), "Other");
    EXPECT_EQ(testing::ErrorNumberOf([&] { c.Item(std::string_view("Other")); }),
              com::err::kTypeMismatch);
    // Four elements are held by now. A position out of range and a missing key raise different
    // errors.
    EXPECT_EQ(testing::ErrorNumberOf([&] { c.Item(9L); }), com::err::kSubscriptOutOfRange);
    EXPECT_EQ(testing::ErrorNumberOf([&] { c.Item(std::string_view("none")); }),
              com::err::kInvalidProcedureCall);
    c.Clear();
    EXPECT_EQ(c.Count(), 0);
}

}  // namespace
}  // namespace corvalin::controls
