/*
 * Checks the account combo box model against accounts read from a generated company. The suite
 * set-up creates the company file and reads its accounts into a static vector, and the tests give
 * that shared list to models of their own, so no test depends on the choices or text another one
 * left behind. They follow an entry through the model: rows are built and filtered, typed text is
 * searched or completed, and the text is finally checked through callbacks.
 */
#include "controls/accounting/account_combo_model.h"

#include <thread>

#include <gtest/gtest.h>

#include "controls/accounting/pl_globals.h"
#include "platform/accounting/qb_connection.h"
#include "platform/company/testing/company_generator.h"
#include "platform/xml/encoding.h"
#include "tests/support/temp_dir.h"

namespace corvalin::controls {
namespace {

// The company's accounts are read once, on the thread of the test, from a generated company.
class AccountComboModelTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new testing::TempDir();
        company::GeneratorOptions options;
        options.size = 150;
        options.seed = 11;
        const std::string path = (dir_->path() / "company.qbc").string();
        company::GenerateCompany(path, options);
        // The connection is opened, used and closed inside this one thread. Joining at once keeps
        // the captured path alive while the thread runs and guarantees that accounts_ is filled
        // before the first test reads it.
        std::thread([&] {
            auto connection = std::make_shared<accounting::QBConnection>();
            connection->Open("", "Test", 2, path);
            accounts_ = new std::vector<AccountRecord>(FetchAccounts(*connection));
            connection->Close();
        }).join();
    }
    static void TearDownTestSuite() {
        delete accounts_;
        delete dir_;
    }
    static testing::TempDir* dir_;
    static std::vector<AccountRecord>* accounts_;
};

// The pointers start null and get their objects in SetUpTestSuite. The tests only read the account
// list, which is why one copy can serve them all.
testing::TempDir* AccountComboModelTest::dir_ = nullptr;
std::vector<AccountRecord>* AccountComboModelTest::accounts_ = nullptr;

TEST_F(AccountComboModelTest, RowsAreIndentedTypedAndFiltered) {
    ASSERT_FALSE(accounts_->empty());
    bool sawBank = false;
    for (const auto& a : *accounts_) {
        EXPECT_GT(a.AccountType, 0) << a.FullName;
        sawBank |= a.AccountType == 3;
    }
    EXPECT_TRUE(sawBank);

    AccountComboModel model;
    model.SetAccounts(*accounts_);
    // Without a filter and without AllowAdd there is exactly one row per account, in the order of
    // the list. The loop below relies on this when it uses the same index for both.
    ASSERT_EQ(model.Rows().size(), accounts_->size());
    for (size_t i = 0; i < accounts_->size(); ++i) {
        const auto& a = (*accounts_)[i];
        const auto& row = model.Rows()[i];
        EXPECT_EQ(row[0], a.FullName);
        // The indent is three spaces per level plus one: level 0 gets 1 space, level 1 gets 4 and
        // level 2 gets 7.
        EXPECT_EQ(row[1], std::string(3 * a.Sublevel + 1, ' ') + a.DisplayText);
        EXPECT_FALSE(row[4].empty());
    }

    model.AllowAdd = true;
    model.SetListFilter(plAccountBank);
    // Two rows precede the accounts, the add entry and the dashes, so at least 3 rows means that
    // at least one bank account passed the filter. Otherwise the loop from index 2 would check
    // nothing.
    ASSERT_GE(model.Rows().size(), 3u);
    EXPECT_EQ(model.Rows()[0][0], "< Add New >");
    EXPECT_EQ(model.Rows()[1][1], std::string(100, '-'));
    for (size_t i = 2; i < model.Rows().size(); ++i)
        EXPECT_EQ(model.Account(model.Rows()[i][0])->AccountType, 3);

    const auto widths = model.ColumnWidths();
    EXPECT_FLOAT_EQ(widths[1], 2400);
    EXPECT_FLOAT_EQ(widths[4], 1600);
    // The same account type 9 is refused by the deposit-to filter but admitted by filter 99, so
    // the answer depends on the pair and not on the type alone.
    EXPECT_TRUE(AccountFilterAdmits(plAccountDepositTo, 12));
    EXPECT_FALSE(AccountFilterAdmits(plAccountDepositTo, 9));
    EXPECT_TRUE(AccountFilterAdmits(99, 9));
}

TEST_F(AccountComboModelTest, SearchTypeAheadAndNames) {
    AccountComboModel model;
    model.SetAccounts(*accounts_);
    const AccountRecord& target = accounts_->back();
    const std::string typed = target.FullName.substr(0, 3);

    EXPECT_EQ(model.Search(""), -1);
    const int row = model.Search(target.FullName);
    // An assertion that stops the test, because a row of -1 would be used as an index on the next
    // line.
    ASSERT_GE(row, 0);
    EXPECT_EQ(model.Rows()[row][0], target.FullName);
    EXPECT_EQ(model.FullNameFromText(target.FullName), target.FullName);
    EXPECT_EQ(model.Search("zzzz-no-such-account"), -1);
    EXPECT_EQ(model.CurrentRow(), row);  // a failed search leaves the choice

    AccountComboModel::Selection sel;
    ASSERT_TRUE(model.TypeAhead(typed, sel));
    const std::string shown = model.EditText();
    // The part after what was typed is selected (after the number of a numbered account).
    const auto at = shown.find(typed);
    ASSERT_NE(at, std::string::npos);
    // The 3 is the length of the typed text. find works in bytes while the selection counts UTF-16
    // units, so the text before the selection has to be measured again instead of using the byte
    // position directly.
    EXPECT_EQ(sel.start, xml::Utf16Length(shown.substr(0, at + 3)));
    EXPECT_EQ(sel.length, xml::Utf16Length(shown) - sel.start);
    // Unlike a failed Search, a failed TypeAhead does change the state: the typed text stays in
    // the edit field and the current row becomes -1.
    EXPECT_FALSE(model.TypeAhead("zzzz", sel));
    EXPECT_EQ(model.EditText(), "zzzz");
    EXPECT_EQ(model.CurrentRow(), -1);

    // Numbered accounts are found by "number · name".
    for (const auto& a : *accounts_) {
        // Accounts without a second search text are passed over, and the first one that has it is
        // enough for the check.
        if (a.SearchText2.empty()) continue;
        EXPECT_EQ(model.FullNameFromText(a.DisplayText),
                  model.Rows()[model.Search(a.SearchText2)][0]);
        break;
    }

    model.SetFullName(target.FullName);
    EXPECT_EQ(model.FullName(), target.FullName);
    EXPECT_EQ(model.EditText(), target.DisplayText);
    // An unknown name is an error here, whereas an empty name is a valid way to clear both the row
    // and the text.
    EXPECT_THROW(model.SetFullName("No Such Account"), com::ComError);
    model.SetFullName("");
    EXPECT_EQ(model.CurrentRow(), -1);
    EXPECT_EQ(model.EditText(), "");
}

// Typing into a sub-account's full name: the shown text holds what was typed, and the
// selection (in UTF-16 units, the middle dot of a numbered account being one) starts right
// after it.
TEST_F(AccountComboModelTest, TypeAheadOnSubAccountsSelectsWhatFollowsTheTyping) {
    AccountComboModel model;
    model.SetAccounts(*accounts_);
    int checked = 0;
    for (const auto& a : *accounts_) {
        const auto colon = a.FullName.find(':');
        // At least one character must follow the colon. In "Utilities:Telephone" the colon is at
        // 9, so the typed text is the first 11 characters, "Utilities:T"; a name ending in its
        // colon is skipped.
        if (colon == std::string::npos || colon + 2 > a.FullName.size()) continue;
        const std::string typed = a.FullName.substr(0, colon + 2);
        AccountComboModel::Selection sel;
        ASSERT_TRUE(model.TypeAhead(typed, sel)) << typed;
        const std::string shown = model.EditText();
        const auto at = shown.find(typed);
        ASSERT_NE(at, std::string::npos) << shown << " / " << typed;
        EXPECT_EQ(sel.start, xml::Utf16Length(shown.substr(0, at + typed.size()))) << shown;
        EXPECT_EQ(sel.length, xml::Utf16Length(shown) - sel.start) << shown;
        ++checked;
    }
    // Guards against a list without sub-accounts, for which the loop would pass without testing
    // anything.
    EXPECT_GT(checked, 0);
    // A numbered account typed by its number: the selection follows the number.
    AccountRecord numbered{"Utilities:Telephone",
                           "6100 \xC2\xB7 Utilities:Telephone",
                           "Utilities:Telephone",
                           "6100",
                           13,
                           1};
    // With a single account the completion is known, so the selection can be compared with plain
    // numbers. The shown text has 26 UTF-16 units: 7 for the number, blanks and dot, and 19 for
    // the name.
    AccountComboModel one;
    one.SetAccounts({numbered});
    AccountComboModel::Selection sel;
    ASSERT_TRUE(one.TypeAhead("util", sel));
    EXPECT_EQ(sel.start, 11);  // "6100 · Util": the dot is one unit
    EXPECT_EQ(sel.length, 15);
    // Typing digits matches from the start of the number, so 2 units are typed and the other 24
    // are selected. The "util" case above also shows that letter case is ignored.
    ASSERT_TRUE(one.TypeAhead("61", sel));
    EXPECT_EQ(sel.start, 2);
    EXPECT_EQ(sel.length, 24);
}

TEST_F(AccountComboModelTest, EntryCheck) {
    AccountComboModel model;
    std::vector<std::string> shown;
    int checkData = 0;
    std::string added;
    // The callbacks capture these variables by reference, so changing answerYes later changes the
    // reply without building new callbacks.
    bool answerYes = true;
    AccountComboModel::CheckCallbacks cb;
    cb.checkData = [&] {
        ++checkData;
        return false;
    };
    cb.askYesNo = [&](const std::string& text) {
        shown.push_back(text);
        return answerYes;
    };
    cb.message = [&](const std::string& text) { shown.push_back(text); };
    cb.addNew = [&](const std::string& name) {
        added = name;
        return false;
    };

    model.SetEditText("Anything");
    EXPECT_TRUE(model.CheckEntry(true, cb));  // no account list yet

    model.SetAccounts(*accounts_);
    const AccountRecord& target = accounts_->front();
    model.SetFullName(target.FullName);
    EXPECT_TRUE(model.CheckEntry(true, cb));
    // The count covers both calls so far: the one made without an account list passed without
    // asking checkData, and the one with a chosen account asked it once.
    EXPECT_EQ(checkData, 1);

    // Text edited after the choice no longer passes as that account.
    model.SetEditText("Not An Account");
    EXPECT_FALSE(model.CheckEntry(false, cb));
    EXPECT_FALSE(model.CheckEntry(true, cb));
    EXPECT_EQ(shown.back(), "Not An Account is not in the Account list.");

    model.AllowAdd = true;
    // Answering yes hands the typed text to addNew. The entry passes even though addNew returns
    // false here, while answering no, further down, makes the check fail.
    EXPECT_TRUE(model.CheckEntry(true, cb));
    EXPECT_EQ(shown.back(),
              "Not An Account is not in the Account list.  Would you like to add this item?");
    EXPECT_EQ(added, "Not An Account");
    answerYes = false;
    EXPECT_FALSE(model.CheckEntry(true, cb));
}

}  // namespace
}  // namespace corvalin::controls
