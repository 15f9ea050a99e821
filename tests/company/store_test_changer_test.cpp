/*
 * Drives the store changer against a private copy of a company file and reads the effects back
 * through a request session on the same path. The tests find a record with a query, change it
 * through the changer and then ask again, so a write counts once a query answers with it. The
 * fixture sets the changer's clock to 2025-03-01 09:30:00 before the test body starts, which is
 * why exact times can be compared. A record's identifier is read before the change, since it is
 * the key both for the changer and for the later queries.
 */
#include "platform/company/testing/store_test_changer.h"

#include <gtest/gtest.h>

#include "platform/com/com_error.h"
#include "tests/company/company_test_support.h"
#include "tests/support/temp_dir.h"

namespace corvalin::company {
namespace {

using corvalin::testing::TempDir;

class Changer : public ::testing::Test {
  protected:
    Changer() : path_(testing::CopyCompany(dir_.path())), changer_(path_) {
        changer_.SetClock(com::OleDate::FromCivil(2025, 3, 1, 9, 30, 0));
    }
    // Members are initialised in this order, and the constructor relies on it: the copy needs
    // dir_, and changer_ needs the finished path_. Moving a member up or down would use one before
    // it exists.
    TempDir dir_;
    std::string path_;
    StoreTestChanger changer_;
};

TEST_F(Changer, AModifiedRecordShowsInTheNextModifiedWindowWithANewEditSequence) {
    testing::Session s(path_);
    pugi::xml_node c =
        s.Ask("<CustomerQueryRq><MaxReturned>1</MaxReturned></CustomerQueryRq>").first_child();
    std::string id = c.child_value("ListID");
    std::string oldSeq = c.child_value("EditSequence");
    const char* window =
        "<CustomerQueryRq><ActiveStatus>All</ActiveStatus><FromModifiedDate>"
        "2025-03-01T09:00:00</FromModifiedDate><ToModifiedDate>2025-03-01T10:00:00"
        "</ToModifiedDate></CustomerQueryRq>";
    // Status 1 means nothing matched. The window from 09:00 to 10:00 must be empty first, or a
    // record found in it later would prove nothing.
    EXPECT_EQ(s.Ask(window).attribute("statusCode").as_int(), 1);

    EXPECT_EQ(changer_.ModifyRecord("Customer", id, "BillAddress/City", "Springfield"),
              "2025-03-01T09:30:00");
    pugi::xml_node changed = s.Ask(window);
    ASSERT_EQ(changed.attribute("statusCode").as_int(), 0);
    pugi::xml_node rec = changed.first_child();
    EXPECT_STREQ(rec.child_value("ListID"), id.c_str());
    EXPECT_STREQ(rec.child("BillAddress").child_value("City"), "Springfield");
    // The changer returns the bare local time, while the stored record carries the same time with
    // its offset, here -08:00.
    EXPECT_STREQ(rec.child_value("TimeModified"), "2025-03-01T09:30:00-08:00");
    EXPECT_STRNE(rec.child_value("EditSequence"), oldSeq.c_str());
    // No second record in the window: the change left the times of all other customers alone.
    EXPECT_EQ(rec.next_sibling(), pugi::xml_node());

    // Two changes in the same second still get different edit sequences.
    std::string seq1 = rec.child_value("EditSequence");
    changer_.TouchRecord("Customer", id);
    pugi::xml_node again = s.Ask(window).first_child();
    EXPECT_STRNE(again.child_value("EditSequence"), seq1.c_str());
}

TEST_F(Changer, RenamesAndActiveFlagsReachTheFilters) {
    testing::Session s(path_);
    std::string id = s.Ask("<VendorQueryRq><MaxReturned>1</MaxReturned></VendorQueryRq>")
                         .first_child()
                         .child_value("ListID");
    changer_.ModifyRecord("Vendor", id, "Name", "Zed Renamed Supply");
    // The name is asked for in lower case although it was stored with capitals, so this also shows
    // that the match ignores case.
    EXPECT_EQ(s.Ask("<VendorQueryRq><FullName>zed renamed supply</FullName></VendorQueryRq>")
                  .attribute("statusCode")
                  .as_int(),
              0);
    changer_.SetActive("Vendor", id, false);
    // The filter needs both changes above: the new name for StartsWith and the cleared flag for
    // InactiveOnly.
    pugi::xml_node inactive = s.Ask(
        "<VendorQueryRq><ActiveStatus>InactiveOnly</ActiveStatus><NameFilter>"
        "<MatchCriterion>StartsWith</MatchCriterion><Name>Zed Renamed</Name></NameFilter>"
        "</VendorQueryRq>");
    EXPECT_STREQ(inactive.first_child().child_value("IsActive"), "false");
}

TEST_F(Changer, DeletedRecordsMoveToTheDeletedLists) {
    testing::Session s(path_);
    std::string inv = s.Ask("<InvoiceQueryRq><MaxReturned>1</MaxReturned></InvoiceQueryRq>")
                          .first_child()
                          .child_value("TxnID");
    // Read while the invoice can still be queried; after the deletion the same query answers 500.
    std::string ref = s.Ask("<InvoiceQueryRq><TxnID>" + inv + "</TxnID></InvoiceQueryRq>")
                          .first_child()
                          .child_value("RefNumber");
    changer_.DeleteRecord("Invoice", inv);
    EXPECT_EQ(s.Ask("<InvoiceQueryRq><TxnID>" + inv + "</TxnID></InvoiceQueryRq>")
                  .attribute("statusCode")
                  .as_int(),
              500);
    pugi::xml_node del = s.Ask(
        "<TxnDeletedQueryRq><TxnDelType>Invoice</TxnDelType>"
        "<DeletedDateRangeFilter><FromDeletedDate>2025-03-01"
        "</FromDeletedDate></DeletedDateRangeFilter></TxnDeletedQueryRq>");
    ASSERT_EQ(del.attribute("statusCode").as_int(), 0);
    EXPECT_STREQ(del.first_child().child_value("TxnID"), inv.c_str());
    EXPECT_STREQ(del.first_child().child_value("RefNumber"), ref.c_str());
    EXPECT_STREQ(del.first_child().child_value("TimeDeleted"), "2025-03-01T09:30:00-08:00");
    // A record that is gone is refused with an exception, not passed over as a change of nothing.
    EXPECT_THROW(changer_.DeleteRecord("Invoice", inv), com::ComError);
    EXPECT_THROW(changer_.ModifyRecord("Invoice", inv, "Memo", "x"), com::ComError);
}

TEST_F(Changer, TheClockMovesForEverySession) {
    // The step is in seconds: 86400 is one day, so 1 March 09:30 becomes 2 March 09:30.
    changer_.MoveClock(86400);
    EXPECT_EQ(changer_.Now().ToIsoDateTime(), "2025-03-02T09:30:00");
    testing::Session s(path_);
    std::string id = s.Ask("<ClassQueryRq><MaxReturned>1</MaxReturned></ClassQueryRq>")
                         .first_child()
                         .child_value("ListID");
    EXPECT_EQ(changer_.TouchRecord("Class", id), "2025-03-02T09:30:00");
    changer_.ResetClock();
    EXPECT_GT(changer_.Now(), com::OleDate::FromCivil(2025, 1, 1));
}

}  // namespace
}  // namespace corvalin::company
