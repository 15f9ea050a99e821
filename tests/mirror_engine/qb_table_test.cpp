// CanSelect: the order of its tests and their outcomes, as a table of cases over the facts
// the connected accounting program gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "mirror/engine/library_startup.h"
#include "mirror/engine/qb_table.h"
#include "mirror/engine/qb_tables.h"
#include "mirror/engine/rk_database.h"
#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_connection.h"
#include "platform/com/com_error.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_company.h"

namespace corvalin::mirror {
namespace {

// Facts given by the case; records which ones were asked for.
struct Facts : SelectionFacts {
    // The defaults describe a US desktop company at version 13.0 with both preferences on, so a
    // test sets just the facts it is about.
    std::string company = "/data/company.qbw";
    float supported = 13.0f;
    bool us = true;
    bool online = false;
    std::string versionText = "13.0";
    bool currency = true;
    bool sites = true;
    // Names are appended in call order, and a fact asked twice would appear twice. Comparing the
    // whole list therefore checks both the order of the questions and where they stop.
    std::vector<std::string> asked;

    // The comma operator throws away the void result of push_back and returns the field, so
    // recording and answering stay in one expression.
    std::string CompanyPath() override { return asked.push_back("company"), company; }
    float SupportedVersion() override { return asked.push_back("version"), supported; }
    bool IsUSEdition() override { return asked.push_back("us"), us; }
    bool IsOnline() override { return asked.push_back("online"), online; }
    std::string VersionText() override { return asked.push_back("text"), versionText; }
    bool CurrencyEnabled() override { return asked.push_back("currency"), currency; }
    bool InventorySitesEnabled() override { return asked.push_back("sites"), sites; }
};

// The rows fill this aggregate by position. Neighbouring fields share types (us and online,
// currency and sites), so swapped values would still compile; add new fields with every row in
// mind.
struct Case {
    const char* what;
    double selectable;
    float supported;
    qbEnumInternationalSupport country;
    bool us;
    bool online;
    // Read for online companies in place of the selectable version: 0 means never offered online,
    // otherwise versionText must reach it. The row with text 1.1 is refused against 2 although the
    // supported version is 13.0.
    double qboe;
    const char* versionText;
    // 65 is gated by the currency preference, 70 and 72 by inventory sites. The other values used
    // here ignore both.
    int32_t enumValue;
    bool currency;
    bool sites;
    bool expected;
};

constexpr auto All = qbNationalAll;
constexpr auto USOnly = qbNationalUSOnly;
constexpr auto CDNOnly = qbNationalCDNOnly;

const Case kCases[] = {
    {"never offered: version 0", 0, 13.0f, All, true, false, 0, "13.0", 1, true, true, false},
    {"never offered: version -1", -1, 13.0f, All, true, false, 0, "13.0", 1, true, true, false},
    {"2.1 offered by a supported 2.1", 2.1, 2.1f, All, true, false, 0, "2.1", 52, true, true, true},
    {"2.1 not offered by 2.0", 2.1, 2.0f, All, true, false, 0, "2.0", 52, true, true, false},
    {"version 8 table on 7.0", 8, 7.0f, All, true, false, 0, "7.0", 65, true, true, false},
    {"US only on a US edition", 1, 13.0f, USOnly, true, false, 0, "13.0", 11, true, true, true},
    {"US only on another edition", 1, 13.0f, USOnly, false, false, 0, "3.0", 11, true, true, false},
    {"Canadian only on a US edition", 1, 13.0f, CDNOnly, true, false, 0, "13.0", 11, true, true,
     false},
    {"Canadian only on another edition", 1, 3.0f, CDNOnly, false, false, 0, "3.0", 11, true, true,
     true},
    {"all editions on another edition", 1, 3.0f, All, false, false, 0, "3.0", 1, true, true, true},
    {"online: never offered online", 1, 13.0f, All, true, true, 0, "13.0", 1, true, true, false},
    {"online: from 2, version 2.0", 1, 2.0f, All, true, true, 2, "2.0", 1, true, true, true},
    {"online: from 2, version 13.0", 1, 13.0f, All, true, true, 2, "13.0", 1, true, true, true},
    {"online: from 2, version 1.1", 1, 13.0f, All, true, true, 2, "1.1", 1, true, true, false},
    {"online: preferences not asked", 8, 13.0f, All, true, true, 2, "13.0", 65, false, false, true},
    {"currency allowed", 8, 13.0f, All, true, false, 0, "13.0", 65, true, false, true},
    {"currency refused", 8, 13.0f, All, true, false, 0, "13.0", 65, false, true, false},
    {"inventory sites allowed", 10, 13.0f, All, true, false, 0, "13.0", 70, false, true, true},
    {"inventory sites refused", 10, 13.0f, All, true, false, 0, "13.0", 70, true, false, false},
    {"transfers follow sites", 10, 13.0f, All, true, false, 0, "13.0", 72, true, false, false},
    {"other tables ignore preferences", 1, 13.0f, All, true, false, 0, "13.0", 36, false, false,
     true},
};

TEST(QBTableCanSelect, TableOfCases) {
    for (const Case& c : kCases) {
        QBTable t;
        // Currency is fixed point with four decimals, so 2.1 is held as 21000 and not as a binary
        // fraction.
        t.SetSelectableVersion(com::Currency::FromDouble(c.selectable));
        t.SetInternationalSupport(c.country);
        t.SetQBOEVersion(com::Currency::FromDouble(c.qboe));
        t.SetEnumValue(c.enumValue);
        Facts f;
        f.supported = c.supported;
        f.us = c.us;
        f.online = c.online;
        f.versionText = c.versionText;
        f.currency = c.currency;
        f.sites = c.sites;
        // Expectations do not stop the loop, so one run reports all the failing rows, each under
        // its own text. The call has to come before f.asked is examined, since it fills that list.
        EXPECT_EQ(t.CanSelectWith(f), c.expected) << c.what;
        // Preferences are only read for the desktop tables they gate.
        const bool askedPrefs = std::count(f.asked.begin(), f.asked.end(), "currency") +
                                    std::count(f.asked.begin(), f.asked.end(), "sites") >
                                0;
        // The check goes one way only. A gated desktop table need not have asked, because an
        // earlier test may refuse it: the version 8 table on 7.0 has value 65 and is expected to
        // fail on its version.
        if (c.online || (c.enumValue != 65 && c.enumValue != 70 && c.enumValue != 72)) {
            EXPECT_FALSE(askedPrefs) << c.what;
        }
    }
}

TEST(QBTableCanSelect, NoCompanyFileFailsBeforeAnyVersionTest) {
    QBTable t;
    t.SetSelectableVersion(com::Currency{10000});
    Facts f;
    // An empty path stands for no connected company. The other facts keep their usual answers, so
    // they give no reason for the failure.
    f.company.clear();
    try {
        t.CanSelectWith(f);
        // FAIL returns from the test at once, so the list of questions below is compared only
        // after the expected error was caught.
        FAIL() << "no failure";
    } catch (const com::ComError& e) {
        EXPECT_EQ(e.number, -1);
        EXPECT_EQ(e.source, "");
        EXPECT_EQ(e.description, "You must be connected to QuickBooks to access this property");
    }
    // A single entry shows that the error was raised before the version was asked for.
    EXPECT_EQ(f.asked, std::vector<std::string>{"company"});
}

TEST(QBTableCanSelect, AsksInOrderAndStopsAtTheFirstRefusal) {
    QBTable t;
    t.SetSelectableVersion(com::Currency{10000});
    // Scaled by 10000 this is 2.0, which the default text 13.0 satisfies, so the online path runs
    // to its end and answers true.
    t.SetQBOEVersion(com::Currency{20000});
    t.SetEnumValue(65);
    Facts f;
    f.online = true;
    EXPECT_TRUE(t.CanSelectWith(f));
    // The value 65 would lead to the currency question on a desktop company. Its absence here
    // shows that the online answer is final.
    EXPECT_EQ(f.asked, (std::vector<std::string>{"company", "version", "us", "online", "text"}));

    // A second Facts is needed because asked keeps growing over calls. Here 0.5 is below the
    // table's 1.0, so the questions end at the version.
    Facts old;
    old.supported = 0.5f;
    EXPECT_FALSE(t.CanSelectWith(old));
    EXPECT_EQ(old.asked, (std::vector<std::string>{"company", "version"}));
}

TEST(QBTableCanSelect, OnlineVersionTextThatIsNotANumberFails) {
    QBTable t;
    t.SetSelectableVersion(com::Currency{10000});
    t.SetQBOEVersion(com::Currency{20000});
    Facts f;
    f.online = true;
    // The text is read only on the online path, hence the mark above. Text that cannot be
    // converted must raise an error and not count as a refusal.
    f.versionText = "unknown";
    EXPECT_THROW(t.CanSelectWith(f), com::ComError);
}

// The catalogue's answers over the thread's shared connection to real company files.
class CanSelectOverTheConnection : public ::testing::Test {
  protected:
    // Multiple currencies on, inventory sites off.
    static testing::TestCompany SmallCompany(qbxml::Edition edition = qbxml::Edition::US) {
        testing::TestCompany company(edition);
        company.Named("Mirror Test Company").InventorySites(false);
        return company;
    }

    // Runs `body` on a thread of its own (the online mark and the connection belong to the
    // thread) with the connection open on `company`.
    void WithCompany(const testing::TestCompany& company, const std::string& companyPath,
                     const std::function<void(RkDatabase&)>& body) {
        // Capturing by reference is sound because the join below keeps this call, and so its
        // arguments, alive until the thread ends.
        std::thread([&] {
            // An exception leaving a thread's function ends the whole program through
            // std::terminate, so a ComError is reported as a test failure here.
            try {
                // The counter gives each call its own file, c1.qbc then c2.qbc, so a test can use
                // two companies in the same directory.
                const std::string file =
                    company.Write(dir_.file("c" + std::to_string(++made_) + ".qbc"));
                RkDatabase db;
                // An empty companyPath means the written file is the company. Another value, such
                // as QBOE, changes only what Connect is told; Open below still gets the file.
                db.Connect("Corvalin Tests", companyPath.empty() ? file : companyPath);
                db.QBConn()->Open("", "Corvalin Tests", 2, file);
                // The database lives only until this block ends, so body must not keep the
                // reference or hand it to something that outlives the call.
                body(db);
            } catch (const com::ComError& e) {
                ADD_FAILURE() << e.number << " " << e.description;
            }
        }).join();
    }

    // An unknown name makes Item raise an error, so a misspelt table cannot pass for one that is
    // refused. The explicit string_view selects the look-up by name among Item's overloads.
    static bool Offered(RkDatabase& db, const char* name) {
        return db.QBTables()->Item(std::string_view(name))->CanSelect();
    }

    testing::TempDir dir_;
    int made_ = 0;
};

TEST_F(CanSelectOverTheConnection, ClosedConnectionFails) {
    // A new thread starts without a connection of its own, and this one never calls Connect, so
    // the look-up of Invoice succeeds but CanSelect has no company to ask.
    std::thread([] {
        RkDatabase db;
        try {
            Offered(db, "Invoice");
            ADD_FAILURE() << "no failure";
        } catch (const com::ComError& e) {
            EXPECT_EQ(e.number, -1);
        }
    }).join();
}

TEST_F(CanSelectOverTheConnection, USDesktopCompany) {
    WithCompany(SmallCompany(), "", [](RkDatabase& db) {
        EXPECT_TRUE(Offered(db, "Invoice"));
        EXPECT_TRUE(Offered(db, "Sales Order"));
        EXPECT_TRUE(Offered(db, "Item Sales Tax"));
        EXPECT_TRUE(Offered(db, "Currency"));
        EXPECT_FALSE(Offered(db, "Inventory Site"));
        EXPECT_FALSE(Offered(db, "Transfer Inventory"));
        EXPECT_FALSE(Offered(db, "Applied To Txn Detail"));
        EXPECT_FALSE(Offered(db, "Linked Txn Detail"));
        // A line table is reached through its parent's children. It is refused although Invoice
        // itself is offered.
        const auto line = db.QBTables()
                              ->Item(std::string_view("Invoice"))
                              ->ChildTables()
                              ->Item(std::string_view("Invoice Line Detail"));
        EXPECT_FALSE(line->CanSelect());
    });
    // Both preferences are reversed against the first company, and the three answers that depend
    // on them must reverse too.
    WithCompany(SmallCompany().MultiCurrency(false).InventorySites(true), "", [](RkDatabase& db) {
        EXPECT_FALSE(Offered(db, "Currency"));
        EXPECT_TRUE(Offered(db, "Inventory Site"));
        EXPECT_TRUE(Offered(db, "Transfer Inventory"));
    });
}

TEST_F(CanSelectOverTheConnection, CanadianCompany) {
    WithCompany(SmallCompany(qbxml::Edition::Canada), "", [](RkDatabase& db) {
        // The US company above is offered this table, so the answer turns on the edition and the
        // version that comes with it.
        EXPECT_FALSE(Offered(db, "Item Sales Tax"));
        EXPECT_FALSE(Offered(db, "Sales Tax Payment Check"));
        EXPECT_TRUE(Offered(db, "Sales Order"));  // from 2.1, the company speaks 3.0
        EXPECT_TRUE(Offered(db, "Item Fixed Asset"));
        EXPECT_FALSE(Offered(db, "Price Level"));  // from 4
        EXPECT_FALSE(Offered(db, "Currency"));     // from 8
    });
}

TEST_F(CanSelectOverTheConnection, OnlineCompanyOffersOnlyItsTables) {
    WithCompany(SmallCompany(), "QBOE", [](RkDatabase& db) {
        // Checked first because the answers below mean something only if the thread is marked
        // online; otherwise the desktop rules would be giving them.
        EXPECT_TRUE(CurrentThreadState().online);
        EXPECT_TRUE(Offered(db, "Invoice"));
        EXPECT_TRUE(Offered(db, "Entity"));
        EXPECT_FALSE(Offered(db, "Charge"));
        EXPECT_FALSE(Offered(db, "Estimate"));
        EXPECT_TRUE(Offered(db, "Standard Terms"));
        EXPECT_FALSE(Offered(db, "Date Driven Terms"));
    });
}

}  // namespace
}  // namespace corvalin::mirror
