/*
 * Tests an address box in both directions: the fields of an address object become lines of text,
 * and typed text is parsed back into fields. Parsing looks for a state word; the words before it
 * on its line become the city, those after it the postal code, earlier lines the street and the
 * next line the country. The fixture ties one control to a recording prompter and to a counter for
 * the event raised when no state word is found. SetAddress must come before typed text can reach a
 * field.
 */
#include "controls/input/pl_address.h"

#include <gtest/gtest.h>

#include <memory>

#include "controls/input/key_codes.h"
#include "platform/com/com_error.h"

namespace corvalin::controls {
namespace {

using F = AddressField;

class PlAddressTest : public ::testing::Test {
  protected:
    PlAddressTest() {
        control.SetPrompter(prompter);
        badAddress = control.BadAdress.Connect([this] { ++badAddressCount; });
    }
    // The handler captures the fixture, so it is disconnected while the counter it writes to still
    // exists.
    ~PlAddressTest() override { badAddress.Disconnect(); }

    void Fill(std::initializer_list<std::pair<F, const char*>> fields) {
        for (const auto& [f, v] : fields) address->Set(f, v);
    }
    void TypeAndLeave(const std::string& text) {
        control.BoxTextEdited(text);
        control.BoxValidate();
    }

    std::shared_ptr<PlainAddress> address = std::make_shared<PlainAddress>();
    std::shared_ptr<RecordingPrompter> prompter = std::make_shared<RecordingPrompter>();
    plAddress control;
    com::Connection badAddress;
    int badAddressCount = 0;
};

TEST(PlAddressStateTable, HoldsTheUsAreasThenTheCanadianOnes) {
    // Rows 58 and 59 pin the border between the two groups: WY closes the first and AB opens the
    // second.
    const auto& table = plAddress::StateTable();
    EXPECT_STREQ(table[0].name, "ALABAMA");
    EXPECT_STREQ(table[58].code, "WY");
    EXPECT_STREQ(table[59].code, "AB");
    EXPECT_STREQ(table[70].name, "YUKON");
    for (const auto& row : table) EXPECT_EQ(std::string(row.code).size(), 2u) << row.name;
}

TEST_F(PlAddressTest, ShowsStreetLinesThenCityStateAndPostalCodeThenCountry) {
    // Addr2 is empty here and yields no line, whereas an empty Addr1 above a filled Addr2 shows as
    // a blank line.
    Fill({{F::Addr1, "Acme Ltd"},
          {F::Addr3, "123 Main St"},
          {F::City, "Springfield"},
          {F::State, "IL"},
          {F::PostalCode, "62701"},
          {F::Country, "USA"}});
    control.SetAddress(address);
    EXPECT_EQ(control.BoxText(), "Acme Ltd\r\n123 Main St\r\nSpringfield, IL 62701\r\nUSA");
    EXPECT_EQ(control.ShownText(), control.BoxText());

    auto streetOnly = std::make_shared<PlainAddress>();
    streetOnly->Set(F::Addr2, "Suite 5");
    control.SetAddress(streetOnly);
    EXPECT_EQ(control.BoxText(), "\r\nSuite 5");  // an empty first line keeps its place
}

TEST_F(PlAddressTest, AShownAddressParsesBackToTheSameFields) {
    Fill({{F::Addr1, "1 Harbour Rd"},
          {F::City, "Halifax"},
          {F::State, "NS"},
          {F::PostalCode, "B3H 1A1"},
          {F::Country, "Canada"}});
    control.SetAddress(address);
    const std::string shown = control.BoxText();
    PlainAddress before = *address;
    // Overwriting the fields after the copy was taken proves that the values compared below come
    // from the parse and are not left over.
    for (F f : {F::Addr1, F::City, F::State, F::PostalCode, F::Country}) address->Set(f, "x");
    // A trailing empty line makes the text an edit without changing any field.
    TypeAndLeave(shown + "\r\n");
    for (F f : {F::Addr1, F::City, F::State, F::PostalCode, F::Country})
        EXPECT_EQ(address->Get(f), before.Get(f));
    EXPECT_EQ(badAddressCount, 0);
}

TEST_F(PlAddressTest, ParsesStateCityPostalCodeCountryAndStreet) {
    Fill({{F::Addr2, "keep 2"}, {F::Addr3, "keep 3"}, {F::Addr4, "keep 4"}});
    control.SetAddress(address);
    TypeAndLeave("123 Main St\r\nSpringfield, IL 62701\r\nUSA");
    EXPECT_EQ(address->State(), "IL");
    EXPECT_EQ(address->PostalCode(), "62701");
    EXPECT_EQ(address->City(), "Springfield");
    EXPECT_EQ(address->Country(), "USA");
    EXPECT_EQ(address->Addr1(), "123 Main St");
    EXPECT_EQ(address->Addr2(), "keep 2");
    EXPECT_EQ(address->Addr4(), "keep 4");
    EXPECT_EQ(badAddressCount, 0);
    // The typed text stays in the box.
    EXPECT_EQ(control.BoxText(), "123 Main St\r\nSpringfield, IL 62701\r\nUSA");
}

TEST_F(PlAddressTest, StateWordsAndWhatSurroundsThem) {
    struct Case {
        const char* text;
        const char* state;
        const char* city;
        const char* postalCode;
    };
    // A state word is a code or a one-word name, in either letter case. The comma before it is
    // dropped from the city, and spaces inside the postal code stay while those around it go.
    // Missing parts differ: with no words before the state the city is emptied, but with nothing
    // after it the old postal code remains.
    const Case cases[] = {
        {"Houston Texas 77002", "TX", "Houston", "77002"},
        {"New York NY 10001", "NY", "New York", "10001"},
        {"Albany, NY 12207", "NY", "Albany", "12207"},
        {"Toronto on M5V 2T6", "ON", "Toronto", "M5V 2T6"},
        {"Toronto ON  M5V   2T6 ", "ON", "Toronto", "M5V   2T6"},
        {"IL 62701", "IL", "", "62701"},
        {"Big  Sky MT", "MT", "Big  Sky", "keep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Fill writes through this pointer, so the new object must come first; with a shared one,
        // the state and street of one case would carry over to the next.
        address = std::make_shared<PlainAddress>();
        Fill({{F::PostalCode, "keep"}, {F::City, "old city"}});
        control.SetAddress(address);
        TypeAndLeave(std::string("Street\r\n") + c.text);
        EXPECT_EQ(address->State(), c.state);
        EXPECT_EQ(address->City(), c.city);
        EXPECT_EQ(address->PostalCode(), c.postalCode);
        EXPECT_EQ(address->Addr1(), "Street");
    }
}

TEST_F(PlAddressTest, ACodeWithACommaAttachedIsNoStateWord) {
    control.SetAddress(address);
    // "IL," with its comma equals no code, so the match is "in" on the first line: "12 Walk"
    // before it becomes the city, "Lane" after it the postal code, and the second line the
    // country. No line is left for the street.
    TypeAndLeave("12 Walk in Lane\r\nSpringfield IL,");
    // The street line's "in" is the last state word found.
    EXPECT_EQ(address->State(), "IN");
    EXPECT_EQ(address->City(), "12 Walk");
    EXPECT_EQ(address->PostalCode(), "Lane");
    EXPECT_EQ(address->Country(), "Springfield IL,");
    EXPECT_EQ(address->Addr1(), "");
    EXPECT_EQ(badAddressCount, 0);
}

TEST_F(PlAddressTest, NoStateWordWritesStreetLinesAndRaisesBadAdress) {
    Fill({{F::City, "Old"}, {F::State, "OR"}});
    control.SetAddress(address);
    // Without a state word the first four lines fill Addr1 to Addr4, the fifth is not joined to
    // the fourth, and city and state keep their old values.
    TypeAndLeave("one\r\ntwo\r\nthree\r\nfour\r\nfive");
    EXPECT_EQ(badAddressCount, 1);
    EXPECT_EQ(address->Addr1(), "one");
    EXPECT_EQ(address->Addr4(), "four");
    EXPECT_EQ(address->City(), "Old");
    EXPECT_EQ(address->State(), "OR");

    // A state name of two words is found only by its code.
    TypeAndLeave("Albany New York 12207");
    EXPECT_EQ(badAddressCount, 2);
    EXPECT_EQ(address->Addr1(), "Albany New York 12207");

    // An unchanged text is not parsed; a typed text that stays is parsed each time.
    control.BoxValidate();
    EXPECT_EQ(badAddressCount, 3);
    // SetAddress fills the box from the fields again, so its text no longer counts as typed and
    // the next validation leaves the counter at 3.
    control.SetAddress(address);
    control.BoxValidate();
    EXPECT_EQ(badAddressCount, 3);
}

TEST_F(PlAddressTest, AStateOnTheFirstLineIsAMatch) {
    Fill({{F::Addr1, "keep"}});
    control.SetAddress(address);
    TypeAndLeave("Springfield, IL 62701\r\nUSA");
    EXPECT_EQ(badAddressCount, 0);
    EXPECT_EQ(address->State(), "IL");
    EXPECT_EQ(address->City(), "Springfield");
    EXPECT_EQ(address->Country(), "USA");
    EXPECT_EQ(address->Addr1(), "keep");
}

TEST_F(PlAddressTest, TextWithoutAnAddressObjectIsKeptAndParsedNowhere) {
    control.BoxTextEdited("anything\nIL 62701");
    control.BoxValidate();
    EXPECT_EQ(control.BoxText(), "anything\r\nIL 62701");
    EXPECT_EQ(badAddressCount, 0);
    EXPECT_THROW(control.ShowDetails(nullptr), com::ComError);
}

TEST_F(PlAddressTest, KeysThatWouldRunPastTheSeventhLineBeep) {
    // Seven lines mean six line breaks, so Enter passes with five and is refused with six. A
    // refused key is set to 0 through the reference and sounds one beep.
    control.BoxTextEdited("1\r\n2\r\n3\r\n4\r\n5\r\n6");  // five line breaks
    int16_t key = key::kReturn;
    control.BoxKeyPress(key);
    EXPECT_EQ(key, key::kReturn);
    control.BoxTextEdited("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7");  // six
    control.BoxKeyPress(key);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(prompter->beeps, 1);

    const std::string text = control.BoxText();
    // Seven digits and six two-character breaks make 19 characters, so Right is refused at
    // position 17 and passes at 18.
    const int length = static_cast<int>(text.size());
    int16_t shift = 0;
    key = key::kRight;
    control.BoxKeyDown(key, shift, length - 2);
    EXPECT_EQ(key, 0);
    key = key::kRight;
    control.BoxKeyDown(key, shift, length - 1);
    EXPECT_EQ(key, key::kRight);

    // The fourth line ends at position 10 ("1\r\n2\r\n3\r\n4" is 10 characters).
    key = key::kDown;
    control.BoxKeyDown(key, shift, 10);
    EXPECT_EQ(key, key::kDown);
    control.BoxKeyDown(key, shift, 11);
    EXPECT_EQ(key, 0);
    // One beep each for the refused Enter, Right and Down.
    EXPECT_EQ(prompter->beeps, 3);

    control.BoxTextEdited("1\r\n2");
    key = key::kDown;
    control.BoxKeyDown(key, shift, 4);
    EXPECT_EQ(key, key::kDown);
}

TEST_F(PlAddressTest, DetailsDialogWritesEditedFieldsAndShowsTheAddressAgain) {
    Fill({{F::Addr1, "a"},
          {F::Addr3, "c"},
          {F::City, "Old Town"},
          {F::State, "VT"},
          {F::Country, "A very long country name beyond thirty-one chars"}});
    control.SetAddress(address);
    int owner = 0;
    void* seenOwner = nullptr;
    // The runner stands in for the modal loop. The postal code is edited but not validated, so its
    // new value shows that Ok writes pending edits. The street box closes the gap left by the
    // empty Addr2, yet "c" stays in Addr3 because that box is not edited.
    control.Details().SetModalRunner([&](frmAddressDetails& dialog, void* o) {
        seenOwner = o;
        EXPECT_EQ(dialog.StreetText(), "a\r\nc");
        EXPECT_EQ(dialog.FieldText(frmAddressDetails::kCity), "Old Town");
        dialog.FieldEdited(frmAddressDetails::kCity, "New Town");
        dialog.FieldValidated(frmAddressDetails::kCity);
        dialog.FieldEdited(frmAddressDetails::kPostalCode, "05401");
        // Unedited fields are never written back (a long value stays whole).
        dialog.FieldValidated(frmAddressDetails::kCountry);
        dialog.Ok();
    });
    control.ShowDetails(&owner);
    EXPECT_EQ(seenOwner, &owner);
    EXPECT_EQ(address->City(), "New Town");
    EXPECT_EQ(address->PostalCode(), "05401");
    EXPECT_EQ(address->Country(), "A very long country name beyond thirty-one chars");
    EXPECT_EQ(address->Addr3(), "c");
    EXPECT_EQ(control.BoxText(),
              "a\r\nc\r\nNew Town, VT 05401\r\nA very long country name beyond thirty-one chars");
}

TEST_F(PlAddressTest, DetailsStreetBoxWritesItsLinesAndCancelWritesNothingMore) {
    Fill({{F::Addr1, "a"}, {F::Addr2, "b"}});
    control.SetAddress(address);
    control.Details().SetModalRunner([](frmAddressDetails& dialog, void*) {
        EXPECT_TRUE(frmAddressDetails::StreetAcceptsEnter("1\r\n2\r\n3"));
        EXPECT_FALSE(frmAddressDetails::StreetAcceptsEnter("1\n2\n3\n4"));
        // The street has four fields, so the fifth line is joined to the fourth with a space,
        // giving "w extra". StreetValidated has written these lines before Cancel, which does not
        // undo them; the state edit was never validated and is dropped.
        dialog.StreetEdited("x\ny\nz\nw\nextra");
        dialog.StreetValidated();
        dialog.FieldEdited(frmAddressDetails::kState, "ZZ");
        dialog.Cancel();
    });
    control.ShowDetails(nullptr);
    EXPECT_EQ(address->Addr1(), "x");
    EXPECT_EQ(address->Addr4(), "w extra");
    EXPECT_EQ(address->State(), "");

    control.Details().SetModalRunner([](frmAddressDetails& dialog, void*) {
        // Ok writes this edit without a prior StreetValidated and empties the fields beyond the
        // single line, so the "y" from the first dialog leaves Addr2.
        dialog.StreetEdited("only");
        dialog.Ok();
    });
    control.ShowDetails(nullptr);
    EXPECT_EQ(address->Addr1(), "only");
    EXPECT_EQ(address->Addr2(), "");
    EXPECT_EQ(control.BoxText(), "only");
}

TEST_F(PlAddressTest, SettingsAndSize) {
    PropertyBag bag;
    control.WriteProperties(bag);
    EXPECT_TRUE(bag.Names().empty());
    // Settings at their defaults are not stored, so both must be changed before the bag has
    // something to carry to the second control.
    control.SetBorderStyle(0);
    control.SetEnabled(false);
    control.WriteProperties(bag);
    plAddress loaded;
    loaded.ReadProperties(bag);
    EXPECT_EQ(loaded.BorderStyle(), 0);
    EXPECT_FALSE(loaded.Enabled());
    int w = 100, h = 5000;
    // Both sizes are corrected in place: width 100 is raised to 2535 and height 5000 is cut to
    // 1050.
    loaded.Resize(w, h);
    EXPECT_EQ(w, 2535);
    EXPECT_EQ(h, 1050);
}

}  // namespace
}  // namespace corvalin::controls
