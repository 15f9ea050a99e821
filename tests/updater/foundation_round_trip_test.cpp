// The foundation's routines in the order a writer runs them: pending rows of a mirror,
// records built from their columns and references, sent to the company, keys and marks
// written back, error rows for what the company refused, progress after every row.
#include <gtest/gtest.h>

#include "platform/accounting/qb_connection.h"
#include "platform/accounting/xml_builder.h"
#include "platform/db/recordset.h"
#include "tests/updater/updater_fixture.h"
#include "updater/common/database_master.h"
#include "updater/common/entity_collection.h"
#include "updater/common/pending_rows.h"
#include "updater/common/record_filling.h"
#include "updater/common/record_keys.h"
#include "updater/common/record_response.h"
#include "updater/common/reference_lookup.h"
#include "updater/common/row_fields.h"
#include "updater/common/table_schema.h"
#include "updater/common/updater_state.h"
#include "updater/common/updater_types.h"

namespace corvalin::updater {
namespace {

using testing::Backend;
using testing::TestMirror;

// Asks the company for one customer and follows the answer down by element name to its FullName.
// The test writes that name into its rows, so the customer reference names a record the company
// holds.
std::string FirstCustomer(const std::shared_ptr<accounting::QBConnection>& company) {
    accounting::XMLBuilder query(company);
    query.BeginRequest("CustomerQueryRq", "", "", "");
    query.AddElement("MaxReturned", "1");
    query.EndRequest("CustomerQueryRq");
    return query.Send()
        ->document_element()
        .child("QBXMLMsgsRs")
        .child("CustomerQueryRs")
        .child("CustomerRet")
        .child_value("FullName");
}

class FoundationRoundTripTest : public ::testing::TestWithParam<Backend> {};

TEST_P(FoundationRoundTripTest, PendingInvoicesAreSentRekeyedAndMarked) {
    TestMirror mirror(GetParam());
    testing::ResetAnswering();
    auto company = testing::OpenAnsweringCompany();
    const std::string customer = FirstCustomer(company);
    // Two rows are pending and OLD-3 is not, so a run that took the wrong statuses would show a
    // total other than 2. Only TMP-1 has a billing city.
    mirror.Exec(
        "INSERT INTO invoice (TxnID, Status, CustomerRef_FullName, RefNumber, Memo, "
        "BillAddress_City) VALUES ('TMP-1', 'ADD', ?, 'R-1', 'first', 'Reno'), "
        "('TMP-2', 'ADD', ?, 'R-2', 'second', NULL), ('OLD-3', 'DOWNLOADED', ?, 'R-3', '', NULL)",
        {customer, customer, customer});
    mirror.Exec(
        "INSERT INTO invoicelinedetail (IDKEY, ItemRef_FullName, Quantity) VALUES "
        "('TMP-1', 'Consulting', '2'), ('TMP-1', 'Consulting', '3'), ('TMP-2', 'Consulting', '1')");

    auto master = DatabaseMaster::Create();
    master->SetConnectionString(mirror.ConnectionString());
    master->SetQBConnection(company);
    // With this setting on, an accepted row ends as DOWNLOADED and a refused one as ERROR; the
    // status checks at the end depend on it.
    master->SetSetStatusError(true);
    ASSERT_TRUE(master->ConnectToDatabase()) << master->ConnectionError();
    int progress = 0;
    // The handler runs inside RaiseRecordEvent, at the end of a pass. Refusal is therefore
    // switched on only after TMP-1 has been committed, and TMP-2 is the first invoice to meet it.
    master->RecordProcessed.Connect([&](int32_t& current, int32_t& total, bool&) {
        EXPECT_EQ(total, 2);
        progress = current;
        // The company refuses the second invoice.
        testing::Answering().refuse = true;
    });

    // The run as a writer makes it.
    UpdaterThreadState& state = UpdaterState();
    // The counter belongs to the thread's state and not to this run, so it starts at zero for the
    // final check of one error to hold.
    state.errorCount = 0;
    ASSERT_TRUE(CheckConnections());
    // The count comes first because GetRecordSet raises on an empty selection. It also supplies
    // the total that the progress handler receives.
    const int32_t pending = CountPendingRows("Invoice", QueryUpdatesAddsAndDeletes, "");
    ASSERT_EQ(pending, 2);
    auto rows = GetRecordSet("Invoice", QueryUpdatesAddsAndDeletes, "", "");
    ASSERT_EQ(CheckTableSchema(13), "");
    EntityCollection invoices("Invoice", state.qbConnection);
    int32_t done = 0;
    for (; !rows->Eof(); rows->MoveNext()) {
        const std::string key = FieldText(rows->Fields("TxnID"));
        // The key must name a single row: the later rewrite and marks find the row by it, so a
        // duplicate would be changed along with it.
        ASSERT_EQ(CountKeyRows("invoice", KeyTxnID, key), 1);
        auto record = invoices.NewRecord();
        std::string listName;
        record->SetValue("CustomerRef/FullName", FetchListRef(*rows, "Customer", listName, true));
        SetRefNumber(*rows, *record);
        record->SetValue("Memo", FieldText(rows->Fields("Memo")));
        SetAddress(*rows, "BillAddress", *record, "BillAddress");
        auto lines = GetRecordSet("InvoiceLineDetail", 0, key, "");
        // The count sets the number of passes: 2 for TMP-1, 1 for TMP-2. The recordset is opened
        // before it, so an invoice without lines would already raise there.
        for (int32_t k = CountPendingRows("InvoiceLineDetail", 0, key); k > 0; --k) {
            auto line = record->AddLine("InvoiceLine");
            line->SetValue("ItemRef/FullName", FetchItemRef(*lines, "Item", 0, true));
            line->SetValue("Quantity", FieldText(lines->Fields("Quantity")));
            lines->MoveNext();
        }
        const int32_t status = invoices.Commit(*record);
        // Only an accepted invoice has a company key to take. A refused one stays under the old
        // key, where MarkRecordError finds it below.
        if (status == 0) ReplaceTxnKey(key, record->TxnID(), "invoice");
        ProcessResponse(*record, status, "invoice", key, KeyTxnID);
        if (status != 0) MarkRecordError("invoice", key, KeyTxnID);
        // The counter is raised before the call, so the handler sees 1 and then 2. A true answer
        // ends the run early.
        if (master->RaiseRecordEvent(++done, pending)) break;
    }

    EXPECT_EQ(progress, 2);
    EXPECT_EQ(state.errorCount, 1);
    // The accepted invoice carries the company's key in its header and its lines.
    const std::string newKey = mirror.Value("SELECT TxnID FROM invoice WHERE RefNumber = 'R-1'");
    EXPECT_EQ(newKey.rfind("NEW-", 0), 0u);
    EXPECT_EQ(mirror.Value("SELECT Status FROM invoice WHERE RefNumber = 'R-1'"), "DOWNLOADED");
    EXPECT_EQ(mirror.Count("invoicelinedetail", "IDKEY = ?", {newKey}), 2);
    // The refused one keeps its key and lines, marked, with the company's reason.
    EXPECT_EQ(mirror.Value("SELECT Status FROM invoice WHERE TxnID = 'TMP-2'"), "ERROR");
    EXPECT_EQ(mirror.Count("invoicelinedetail", "IDKEY = 'TMP-2'"), 1);
    EXPECT_EQ(mirror.Rows("SELECT error_table, error_field, error_desc, IDKEY FROM error_table"),
              (std::vector<std::vector<std::string>>{
                  {"invoice", "invoiceadd", "The name is already in use.", "TMP-2"}}));
    // What went to the company for the first invoice.
    std::string sent;
    // Keeping just the first match leaves the request for TMP-1, because the invoices are
    // committed in turn and a later match belongs to TMP-2.
    for (const std::string& request : testing::AnsweringScript().Requests()) {
        if (sent.empty() && request.find("<InvoiceAddRq>") != std::string::npos) sent = request;
    }
    // Quantity 3 belongs to the second line, so finding it shows that the line recordset moved
    // forward.
    for (const std::string& part :
         {std::string("<FullName>") + customer + "</FullName>", std::string("<City>Reno</City>"),
          std::string("<RefNumber>R-1</RefNumber>"), std::string("<Quantity>3</Quantity>")}) {
        EXPECT_NE(sent.find(part), std::string::npos) << part << "\n" << sent;
    }
}

INSTANTIATE_TEST_SUITE_P(Mirrors, FoundationRoundTripTest,
                         ::testing::Values(Backend::SQLite, Backend::MariaDB),
                         testing::BackendParamName);

}  // namespace
}  // namespace corvalin::updater
