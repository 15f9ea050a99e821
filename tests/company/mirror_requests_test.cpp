// The requests the mirror's loads send, for every table of its catalogue, are answered
// without an error: one-request loads, record counts, iterator blocks, date windows and
// refreshes, each built by the mirror's own request builder.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mirror/engine/library_startup.h"
#include "mirror/engine/load_requests.h"
#include "mirror/engine/load_support.h"
#include "mirror/engine/qb_tables.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/qb_enums.h"
#include "platform/accounting/xml_builder.h"
#include "platform/com/ole_date.h"
#include "tests/company/company_test_support.h"

namespace corvalin::company {
namespace {

// The top-level tables of the catalogue that are requested on their own (US edition), by
// their mirror table names.
const char* const kTables[] = {
    "account",
    "bill",
    "billpaymentcheck",
    "billpaymentcreditcard",
    "charge",
    "check",
    "class",
    "creditcardcharge",
    "creditcardcredit",
    "creditmemo",
    "customermsg",
    "customertype",
    "terms",
    "datedriventerms",
    "standardterms",
    "deposit",
    "entity",
    "employee",
    "customer",
    "othername",
    "vendor",
    "estimate",
    "inventoryadjustment",
    "invoice",
    "Items",
    "itemdiscount",
    "itemfixedasset",
    "itemgroup",
    "iteminventory",
    "iteminventoryassembly",
    "itemnoninventory",
    "itemothercharge",
    "itempayment",
    "itemsalestax",
    "itemsalestaxgroup",
    "itemservice",
    "itemsubtotal",
    "itemreceipt",
    "jobtype",
    "journalentry",
    "paymentmethod",
    "payrollitemwage",
    "payrollitemnonwage",
    "purchaseorder",
    "receivepayment",
    "receivepaymenttodeposit",
    "salesorder",
    "salesreceipt",
    "salesrep",
    "salestaxcode",
    "salestaxpaymentcheck",
    "shipmethod",
    "template",
    "timetracking",
    "todo",
    "vendorcredit",
    "vendortype",
    "arrefundcreditcard",
    "buildassembly",
    "pricelevel",
    "vehicle",
    "vehiclemileage",
    "dataextdef",
    "currency",
    "company",
    "transaction",
    "unitofmeasureset",
    "billingrate",
    "inventorysite",
    "itemsites",
    "transferinventory",
    "transfer",
};

// Transactions whose queries take no transaction date window.
bool TakesNoDateWindow(const std::string& tableName) {
    return tableName == "timetracking" || tableName == "vehiclemileage";
}

com::OleDate Date(int year, int month, int day) {
    return com::OleDate::FromCivil(year, month, day, 0, 0, 0);
}

// The requests are built by the mirror's own request builder (mirror/engine/load_requests.h)
// and sent through a connection of the accounting library, as the loads send them.
class MirrorRequests : public ::testing::Test {
  protected:
    void SetUp() override {
        mirror::BuildCatalogue(catalogue_);
        connection_ = std::make_shared<accounting::QBConnection>();
        connection_->Open("", "Mirror request tests", accounting::qbConnectDoNotCare,
                          testing::SharedCompany());
    }
    void TearDown() override { connection_->Close(); }

    const mirror::QBTable* Table(const std::string& tableName) const {
        for (const auto& entry : catalogue_) {
            if (entry->TableName() == tableName) return entry.get();
        }
        return nullptr;
    }

    // Sends the request that `add` builds; fails the test on an error status.
    template <typename Add>
    pugi::xml_node Expect(const mirror::QBTable& table, Add add) {
        accounting::XMLBuilder builder(connection_);
        add(builder);
        const std::string request = builder.RequestText();
        pugi::xml_node r;
        EXPECT_NO_THROW({
            responses_.push_back(builder.SendUnchecked());
            r = mirror::load::QueryResponse(*responses_.back());
        }) << request;
        int code = r.attribute("statusCode").as_int(-1);
        EXPECT_TRUE(code == 0 || code == 1)
            << table.TableName() << ": " << r.attribute("statusCode").value() << " "
            << r.attribute("statusMessage").value() << "\n"
            << request;
        return r;
    }

    mirror::QBTables catalogue_;
    std::shared_ptr<accounting::QBConnection> connection_;
    std::vector<std::shared_ptr<pugi::xml_document>> responses_;
};

TEST_F(MirrorRequests, EveryCatalogueTableAnswersEveryLoadShape) {
    using namespace mirror::load;
    const LoadDates everyDate;
    for (const char* tableName : kTables) {
        SCOPED_TRACE(tableName);
        const mirror::QBTable* table = Table(tableName);
        ASSERT_NE(table, nullptr);
        const std::string name = QueryRequestName(table->EnumValue(), table->ObjectType());

        // One request for the whole table.
        pugi::xml_node whole = Expect(*table, [&](accounting::XMLBuilder& b) {
            AddWholeTableQuery(b, *table, name, everyDate, false);
        });
        int records = int(std::distance(whole.children().begin(), whole.children().end()));
        EXPECT_GT(records, 0) << tableName << " has no records in the sample company";

        // Refresh: what changed in a window.
        pugi::xml_node refreshed = Expect(*table, [&](accounting::XMLBuilder& b) {
            AddRefreshQuery(b, *table, RefreshRequestName(*table), Date(2020, 1, 1),
                            Date(2030, 1, 1), false);
        });
        EXPECT_EQ(int(std::distance(refreshed.children().begin(), refreshed.children().end())),
                  records);

        // Date windows of transactions.
        if (table->IsTxn() && !TakesNoDateWindow(tableName)) {
            Expect(*table, [&](accounting::XMLBuilder& b) {
                AddWindowQuery(b, *table, name, Date(2023, 1, 1), Date(2023, 4, 1));
            });
        }
        if (!NeverInBlocks(tableName)) {
            // The count before an iterator load: the fourth attribute.
            pugi::xml_node count = Expect(*table, [&](accounting::XMLBuilder& b) {
                AddCountQuery(b, *table, name, everyDate, false);
            });
            std::vector<std::string> attrs = testing::AttributeNames(count);
            ASSERT_GE(attrs.size(), 4u);
            EXPECT_EQ(attrs[3], "retCount");
            EXPECT_EQ(count.attribute("retCount").as_int(), records);

            // Iterator blocks of 5 until nothing remains.
            pugi::xml_node first = Expect(*table, [&](accounting::XMLBuilder& b) {
                AddFirstBlockQuery(b, *table, name, 5, everyDate, false);
            });
            ASSERT_GT(testing::AttributeNames(first).size(), 5u);
            int total = first.attribute("retCount").as_int() +
                        first.attribute("iteratorRemainingCount").as_int();
            EXPECT_EQ(total, records);
            std::string id = first.attribute("iteratorID").value();
            int got = first.attribute("retCount").as_int();
            for (int requested = 5; requested < total; requested += 5) {
                pugi::xml_node next = Expect(*table, [&](accounting::XMLBuilder& b) {
                    AddNextBlockQuery(b, *table, name, 5, id, false);
                });
                got += next.attribute("retCount").as_int();
            }
            EXPECT_EQ(got, records);
        }
    }
}

}  // namespace
}  // namespace corvalin::company
