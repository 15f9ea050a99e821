// The list picker's typing, search, picking and entry check, on a small customer list.
#include "controls/accounting/list_combo.h"

#include <gtest/gtest.h>

#include "controls/accounting/account_combo_model.h"
#include "controls/accounting/pl_globals.h"
#include "controls/accounting/utf8_text.h"
#include "controls/input/property_bag.h"
#include "platform/com/com_error.h"

namespace corvalin::controls {
namespace {

ListEntry Customer(const std::string& fullName, int16_t level) {
    ListEntry e;
    e.objectType = 14;
    e.fullName = fullName;
    e.name =
        fullName.substr(fullName.rfind(':') == std::string::npos ? 0 : fullName.rfind(':') + 1);
    e.sublevel = level;
    return e;
}

struct Picker {
    std::shared_ptr<RecordingPrompter> prompter = std::make_shared<RecordingPrompter>();
    ListComboPresenter p{prompter};
    std::vector<std::string> added;
    std::vector<ListEntry> entries{Customer("Acme", 0), Customer("Acme:Warehouse", 1),
                                   Customer("Baker", 0), Customer("Zeta Ltd", 0)};
    int checks = 0;
    // The host's AddNew adds the entry to the list, as a company would.
    Picker(bool allowAdd = false, int32_t listId = 5) {
        p.ListId = listId;
        p.AllowAdd = allowAdd;
        p.addNew = [this](std::string& name, bool&) {
            added.push_back(name);
            if (name.empty()) name = "Zeta Ltd";
            if (!p.ListObject() && name != "Zeta Ltd") {
                entries.push_back(Customer(name, 0));
                p.SetEntries(entries);
            }
        };
        p.checkData = [this] {
            ++checks;
            return false;
        };
        p.SetEntries(entries);
    }
    // Types characters as the field would hand them over.
    void Type(const std::string& text) {
        for (char c : text) p.KeyPress(static_cast<unsigned char>(c), p.SelStart(), p.SelLength());
    }
};

TEST(ListComboTest, TypingCompletesFromTheRowsAndBackspaceShortensTheTyping) {
    Picker t;
    t.Type("a");
    EXPECT_EQ(t.p.EditText(), "Acme");
    EXPECT_EQ(t.p.SelStart(), 1);
    EXPECT_EQ(t.p.SelLength(), 3);
    EXPECT_EQ(t.p.CurrentIndex(), 0);
    t.Type("c");
    EXPECT_EQ(t.p.EditText(), "Acme");
    EXPECT_EQ(t.p.SelStart(), 2);
    // Backspace over the completion removes the last typed letter and completes again.
    t.p.KeyPress(8, t.p.SelStart(), t.p.SelLength());
    EXPECT_EQ(t.p.EditText(), "Acme");
    EXPECT_EQ(t.p.SelStart(), 1);
    // A sub-entry is found by its own name and shown by its full name, the typed part at
    // its word start.
    t.p.KeyPress('w', 0, 4);
    EXPECT_EQ(t.p.EditText(), "Acme:Warehouse");
    EXPECT_EQ(t.p.SelStart(), 6);
    EXPECT_EQ(t.p.SelLength(), 8);
    // Letters that match no row stay as typed, the caret after them, no current row.
    t.p.KeyPress('q', 0, 14);
    t.Type("x");
    EXPECT_EQ(t.p.EditText(), "qx");
    EXPECT_EQ(t.p.SelStart(), 2);
    EXPECT_EQ(t.p.CurrentIndex(), -1);
    // Backspace without a selection removes the last character and completes again.
    t.p.KeyPress(8, 2, 0);
    EXPECT_EQ(t.p.EditText(), "q");
    // Typing over a selection of the user's own is the field's.
    Picker u;
    u.Type("b");
    EXPECT_FALSE(u.p.KeyPress('z', 0, 2));
    // Copy, Enter, paste, cut, Escape and Tab pass.
    for (char32_t c : {3, 13, 22, 24, 27, 9}) EXPECT_FALSE(u.p.KeyPress(c, 0, 0));
}

TEST(ListComboTest, SearchCtrlArrowsAndPicking) {
    Picker t(true);
    ASSERT_EQ(t.p.Rows().size(), 6u);  // "< Add New >", the separator, four customers
    EXPECT_EQ(t.p.Rows()[0][0], "< Add New >");
    EXPECT_EQ(t.p.Rows()[1][1], std::string(150, '-'));
    EXPECT_EQ(t.p.Search(""), -1);
    EXPECT_EQ(t.p.Search("bak"), 4);
    EXPECT_EQ(t.p.CurrentIndex(), 4);
    t.p.CtrlArrow(true);
    t.p.CtrlArrow(true);
    EXPECT_EQ(t.p.CurrentIndex(), 5);  // the last row stays
    t.p.RowPicked(1);                  // the separator names nothing
    EXPECT_TRUE(t.added.empty());
    t.p.RowPicked(0);  // "< Add New >": the host adds and names the entry
    ASSERT_EQ(t.added.size(), 1u);
    EXPECT_EQ(t.added[0], "");
    EXPECT_EQ(t.p.EditText(), "Zeta Ltd");
}

TEST(ListComboTest, KeyDownsTabAndTheArrows) {
    Picker t;
    std::vector<int> raised;
    std::vector<bool> tabs;
    t.p.keyDown = [&](int16_t& code, int16_t&) { raised.push_back(code); };
    t.p.tabPressed = [&](bool shift) { tabs.push_back(shift); };
    t.p.Search("acme");
    int16_t code = 40;
    EXPECT_TRUE(t.p.KeyDown(code, 4, false));  // Alt+Down: the combo opens its list
    EXPECT_TRUE(raised.empty());
    EXPECT_TRUE(t.p.KeyDown(code, 0, true));  // the open list moves itself
    EXPECT_TRUE(raised.empty());
    EXPECT_FALSE(t.p.KeyDown(code, 0, false));  // closed: raised, consumed, no move
    EXPECT_EQ(raised, std::vector<int>{40});
    EXPECT_EQ(t.p.CurrentIndex(), 0);
    code = 38;
    EXPECT_FALSE(t.p.KeyDown(code, 2, false));  // Ctrl+Up on the first row: nothing
    EXPECT_EQ(t.p.CurrentIndex(), 0);
    EXPECT_EQ(raised.size(), 1u);
    code = 40;
    EXPECT_FALSE(t.p.KeyDown(code, 2, false));
    EXPECT_EQ(t.p.CurrentIndex(), 1);
    code = 9;
    EXPECT_TRUE(t.p.KeyDown(code, 1, false));  // Shift+Tab
    EXPECT_FALSE(t.p.KeyPress(9, 0, 0));
    EXPECT_EQ(tabs, std::vector<bool>{true});
}

TEST(ListComboTest, TheEntryCheckOnLeaving) {
    Picker t;
    t.p.SetText("Nobody");
    EXPECT_FALSE(t.p.ValidateData(false));
    EXPECT_TRUE(t.prompter->messages.empty());
    EXPECT_FALSE(t.p.LeaveField());
    ASSERT_EQ(t.prompter->messages.size(), 1u);
    EXPECT_EQ(t.prompter->messages[0].title, "Warning");
    EXPECT_EQ(t.prompter->messages[0].text, "Nobody is not in the " + t.p.ListName() + " list.");

    t.p.SetText("Baker");
    t.checks = 0;
    EXPECT_TRUE(t.p.LeaveField());
    EXPECT_EQ(t.checks, 2);  // once inside the check, once after it

    // With AllowAdd: No keeps the entry refused; Yes on another list asks the host.
    Picker items(true, 4);
    items.p.SetText("New Thing");
    items.prompter->answers = {MessageResult::No, MessageResult::Yes};
    EXPECT_FALSE(items.p.LeaveField());
    EXPECT_NE(items.prompter->messages[0].text.find("Would you like to add this item?"),
              std::string::npos);
    EXPECT_EQ(items.prompter->messages[0].title, "");
    EXPECT_TRUE(items.p.ValidateData(true));
    ASSERT_EQ(items.added.size(), 1u);
    EXPECT_EQ(items.added[0], "New Thing");
    // The customer list is reloaded instead, without asking the host; a name the reload
    // does not bring stays refused.
    Picker customers(true, 5);
    customers.p.SetText("Walk-in");
    customers.prompter->answers = {MessageResult::Yes};
    EXPECT_FALSE(customers.p.ValidateData(true));
    EXPECT_TRUE(customers.added.empty());
}

TEST(ListComboTest, TheHostFiltersEntriesAndHearsKeys) {
    Picker t;
    std::vector<std::string> asked;
    t.p.filterObject = [&](const ListEntry& e, bool& include) {
        asked.push_back(e.fullName);
        include = e.fullName != "Baker";
    };
    t.p.FillRows();
    EXPECT_EQ(asked, (std::vector<std::string>{"Acme", "Acme:Warehouse", "Baker", "Zeta Ltd"}));
    EXPECT_EQ(RowNamed(t.p.Rows(), "Baker"), -1);
    // An entry left out is no entry for the check either.
    t.p.SetText("Baker");
    EXPECT_FALSE(t.p.ValidateData(false));

    std::vector<int32_t> presses;
    std::vector<int16_t> ups;
    t.p.keyPress = [&](int32_t& c) {
        presses.push_back(c);
        if (c == 'z') c = 0;
    };
    t.p.keyUp = [&](int16_t& code, int16_t&) { ups.push_back(code); };
    t.p.SetText("");
    t.Type("zb");
    EXPECT_EQ(presses, (std::vector<int32_t>{'z', 'b'}));
    EXPECT_EQ(t.p.EditText(), "b");  // the dropped key typed nothing
    t.p.KeyUp(66, 0);
    EXPECT_EQ(ups, std::vector<int16_t>{66});
}

TEST(ListComboTest, ListKindsTheCompanyOrThePickerCannotTake) {
    Picker t;
    try {
        t.p.SetList(4, {Customer("Stray", 0)});
        ADD_FAILURE() << "a list of another kind was taken";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, kErrListTypeMismatch);
        EXPECT_EQ(e.description, "List type does not match control setting.");
    }
    EXPECT_EQ(RowNamed(t.p.Rows(), "Acme"), 0);  // the bound list stays
    t.p.SetListId(0);
    EXPECT_EQ(t.p.ListId, 5);
    try {
        t.p.SetListId(9999);
        ADD_FAILURE() << "an unknown kind was bound";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, kErrUnableToSetListId);
        EXPECT_EQ(e.source, "pelorOCX:plListCombo");
    }
    EXPECT_FALSE(t.p.Bound());
}

TEST(ListComboTest, PickersKeepTheirSettingsInTheHostsPropertyBag) {
    ListComboPresenter list;
    PropertyBag empty;
    list.WriteProperties(empty);
    PropertyBag readBack;
    readBack.WriteProperty("ListId", int32_t(4), int32_t(5));
    readBack.WriteProperty("AllowAdd", true, false);
    list.ReadProperties(readBack);
    EXPECT_EQ(list.ListId, 4);
    EXPECT_TRUE(list.AllowAdd);
    EXPECT_EQ(list.ListWidth, 4000);
    // The look: saved in the host's order, each only when it differs from its default.
    list.Enabled = false;
    list.BorderStyle = 0;
    list.BackColor = 0x00FFEEDD;
    list.ForeColor = ole_color::kButtonFace;
    list.Font.name = "Serif";
    list.Appearance = 2;
    PropertyBag saved;
    list.WriteProperties(saved);
    EXPECT_EQ(saved.Names(),
              (std::vector<std::string>{"ListId", "AllowAdd", "Appearance", "Enabled",
                                        "BorderStyle", "BackColor", "ForeColor", "Font"}));
    ListComboPresenter again;
    again.ReadProperties(saved);
    EXPECT_EQ(again.ListId, 4);
    EXPECT_TRUE(again.AllowAdd);
    EXPECT_FALSE(again.Enabled);
    EXPECT_EQ(again.BorderStyle, 0);
    EXPECT_EQ(again.BackColor, 0x00FFEEDDu);
    EXPECT_EQ(again.ForeColor, ole_color::kButtonFace);
    EXPECT_EQ(again.Font.name, "Serif");
    EXPECT_EQ(again.Appearance, 2);

    AccountComboModel account;
    account.ListFilter = plAccountBank;
    account.StartingType = 3;
    PropertyBag accountBag;
    account.WriteProperties(accountBag);
    AccountComboModel loaded;
    loaded.ReadProperties(accountBag);
    EXPECT_EQ(loaded.ListFilter, plAccountBank);
    EXPECT_EQ(loaded.StartingType, 3);
    EXPECT_EQ(loaded.ListWidth, 4000);
}

}  // namespace
}  // namespace corvalin::controls
