/*
 * Builds the surroundings the writer tests run in: a mirror database, a company connection and a
 * database master joined to both, plus lookups of the requests sent, the error rows written and
 * the company's own records. WritersTest and CanadianWriters work against the answering company,
 * whose script keeps the requests. WriteBackTest runs that setup first and then puts the shared
 * company in its place; RecordedWriteBackTest wraps this in a processor script that must exist
 * before the company is opened and outlive its connection. The free functions at the end list
 * writer classes and their settings, so a test can walk them by table.
 */
#include "tests/updater_writers/writers_fixture.h"

#include <set>

#include <pugixml.hpp>

#include "platform/accounting/database_writer.h"
#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/xml_builder.h"
#include "platform/com/com_error.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"
#include "platform/qbxml/mirror_names.h"
#include "tests/support/test_company.h"
#include "updater/common/database_master.h"
#include "updater/common/entity_collection.h"
#include "updater/common/entity_writer.h"
#include "updater/common/items_master.h"
#include "updater/common/pending_rows.h"
#include "updater/common/sql_names.h"
#include "updater/common/updater_state.h"
#include "updater/common/writer_registry.h"
#include "updater/writers/do_bill_payment.h"

namespace corvalin::updater::testing {

// Runs once for each test and backend, the backend being the test parameter. The master gets its
// connection string and company before it connects.
void WritersTest::SetUp() {
    mirror_ = std::make_unique<TestMirror>(GetParam());
    ResetAnswering();
    company_ = OpenAnsweringCompany();
    RegisterUpdaterClasses();
    master_ = DatabaseMaster::Create();
    master_->SetConnectionString(mirror_->ConnectionString());
    master_->SetQBConnection(company_);
    master_->SetSetStatusError(true);
    master_->SetTracePath("");
    // The read-back on, as an update task runs the writers.
    master_->SetRefreshAfterUpdate(true);
    // A fatal failure here keeps the test body from running, but TearDown still follows, so it has
    // to cope with a setup that stopped halfway.
    ASSERT_TRUE(master_->ConnectToDatabase()) << master_->ConnectionError();
}

void WritersTest::TearDown() {
    // The users of the company go before the company itself: first the master, then the reference
    // in the updater state, which does not belong to the fixture and would otherwise carry this
    // test's connection into the next one. Only then is the company closed.
    master_.reset();
    UpdaterState().qbConnection.reset();
    if (company_) company_->Close();
}

// A missing class is a test failure but not a fatal one, as a function that returns a value cannot
// use ASSERT. The caller still gets the null pointer and must check it before use.
std::shared_ptr<EntityWriter> WritersTest::Writer(const char* className) {
    auto writer = master_->Writer(className);
    EXPECT_TRUE(writer) << className;
    return writer;
}

std::vector<std::string> WritersTest::Sent(const std::string& name) {
    std::vector<std::string> found;
    for (const std::string& request : AnsweringScript().Requests()) {
        // The name must end at a bracket or at a blank before attributes, so "InvoiceAdd" finds
        // <InvoiceAdd> but not <InvoiceAddRq>.
        if (request.find("<" + name + ">") != std::string::npos ||
            request.find("<" + name + " ") != std::string::npos) {
            found.push_back(request);
        }
    }
    return found;
}

// Tests address the columns by position: 0 is the table, 1 the error number, 2 the field, 3 the
// description and 4 the key of the refused row. A change to the select list shifts them all.
std::vector<std::vector<std::string>> WritersTest::ErrorRows() {
    return mirror_->Rows(
        "SELECT error_table, error_num, error_field, error_desc, IDKEY FROM error_table");
}

// Position counts from zero, and no more records are asked for than needed: position 2 requests
// three and returns the FullName of the third. The result is empty when the company returns fewer
// records or the record has no FullName.
std::string WritersTest::FirstName(const char* request, int position) {
    accounting::XMLBuilder query(company_);
    query.BeginRequest(request, "", "", "");
    query.AddElement("MaxReturned", std::to_string(position + 1));
    query.EndRequest(request);
    const auto answer = query.Send();
    pugi::xml_node rs = answer->document_element().child("QBXMLMsgsRs").first_child();
    int index = 0;
    for (pugi::xml_node ret : rs.children()) {
        if (index++ == position) return ret.child_value("FullName");
    }
    return "";
}

// The same preparation as WritersTest::SetUp, but as a plain object with a fixed SQLite mirror and
// the Canadian edition on both the mirror and the company. A constructor cannot use ASSERT, so a
// failed connection is recorded and the test goes on.
CanadianWriters::CanadianWriters() : mirror(Backend::SQLite, qbxml::Edition::Canada) {
    ResetAnswering();
    company = OpenAnsweringCompany(qbxml::Edition::Canada);
    RegisterUpdaterClasses();
    master = DatabaseMaster::Create();
    master->SetConnectionString(mirror.ConnectionString());
    master->SetQBConnection(company);
    master->SetSetStatusError(true);
    master->SetRefreshAfterUpdate(true);
    EXPECT_TRUE(master->ConnectToDatabase()) << master->ConnectionError();
}

// Keeps the order of WritersTest::TearDown: master, updater state, then company.
CanadianWriters::~CanadianWriters() {
    master.reset();
    UpdaterState().qbConnection.reset();
    if (company) company->Close();
}

std::string CanadianWriters::First(const char* request, const char* element) {
    return FirstField(company, request, element);
}

// Each match overwrites the one before, so the latest request remains, or an empty string if none
// matched. The name is matched as a prefix, unlike in Sent: "InvoiceAdd" also finds
// <InvoiceAddRq>.
std::string CanadianWriters::LastSent(const std::string& name) {
    std::string sent;
    for (const std::string& request : AnsweringScript().Requests()) {
        if (request.find("<" + name) != std::string::npos) sent = request;
    }
    return sent;
}

std::vector<std::vector<std::string>> CanadianWriters::ErrorRows() {
    return mirror.Rows(
        "SELECT error_table, error_num, error_field, error_desc, IDKEY FROM error_table");
}

void WriteBackTest::SetUp() {
    WritersTest::SetUp();
    company_ = OpenSharedCompany();
    master().SetQBConnection(company_);
    // The base setup switched the read-back on through the master; this checks that it reached the
    // state the writers share, since without it there would be nothing written back to compare.
    ASSERT_TRUE(UpdaterState().refreshAfterUpdate);
}

// The returned node points into read_, which the next call replaces, so a node from an earlier
// call must not be used after it. Line items are requested only where the query's schema has that
// element.
pugi::xml_node WriteBackTest::Read(const std::string& entity, const std::string& key) {
    const bool txn = EntityCollection(entity, company_).IsTxn();
    std::vector<std::pair<std::string, std::string>> filters = {{txn ? "TxnID" : "ListID", key}};
    const qbxml::Element* query = qbxml::Request(qbxml::Edition::US, entity + "QueryRq");
    if (query && query->Child("IncludeLineItems")) filters.emplace_back("IncludeLineItems", "true");
    auto records = corvalin::testing::CompanyRecords(company_, entity + "QueryRq", filters);
    // With no record found, read_ becomes an empty document and the result is a null node, which
    // pugixml lets callers query and answers with empty text.
    read_ = std::move(records.empty() ? pugi::xml_document() : std::move(records.front()));
    return read_.first_child();
}

// Puts one company record into the mirror by the collection's own read. The local pointer shares
// the object company_ points to, so the database connection is attached just for the read and
// detached afterwards, while the write mode stays as set here.
void WriteBackTest::Load(const std::string& entity, const std::string& key) {
    auto connection = company_;
    connection->SetWriteMode(accounting::qbWriteReread);
    connection->SetDBConnection(UpdaterState().DbConnection());
    EntityCollection collection(entity, connection);
    collection.SetIncludeDataExtensions(true);
    collection.ReadIntoDatabase(key, true);
    connection->SetDBConnection(nullptr);
}

// Item writers come from the items master, other classes from the master. An item class without a
// branch here falls out of the loop and is asked for by name like the rest.
std::shared_ptr<EntityWriter> WriteBackTest::MakeWriter(const std::string& writerClass) {
    for (const UpdateStep& step : ItemUpdateOrder()) {
        if (writerClass != step.writerClass) continue;
        auto items = master().ItemsMaster();
        if (writerClass == "DoItemService") return items->DoItemService();
        if (writerClass == "DoItemNonInventory") return items->DoItemNonInventory();
        if (writerClass == "DoItemOtherCharge") return items->DoItemOtherCharge();
        if (writerClass == "DoItemInventory") return items->DoItemInventory();
        if (writerClass == "DoItemDiscount") return items->DoItemDiscount();
        if (writerClass == "DoItemAssembly") return items->DoItemAssembly();
    }
    return Writer(writerClass.c_str());
}

// Update returns the number of errors, with 0 for a clean run, so -1 can only mean that there was
// no writer.
int32_t WriteBackTest::Run(const std::string& writerClass) {
    std::shared_ptr<EntityWriter> writer = MakeWriter(writerClass);
    return writer ? writer->Update() : -1;
}

std::string WriteBackTest::Errors() {
    return ::testing::PrintToString(ErrorRows());
}

// The script is created and the thread's shared connection closed before the base setup opens the
// company, so the company is opened with the script already in place.
void RecordedWriteBackTest::SetUp() {
    script_ = std::make_unique<corvalin::testing::ProcessorScript>();
    accounting::LibraryRoot::ForThread()->SharedConnection()->Close();
    WriteBackTest::SetUp();
}

// Mirrors SetUp in reverse: the script goes last, after the shared connection is closed, so no
// connection opened under it remains when it is destroyed.
void RecordedWriteBackTest::TearDown() {
    WriteBackTest::TearDown();
    accounting::LibraryRoot::ForThread()->SharedConnection()->Close();
    script_.reset();
}

std::vector<std::string> RecordedWriteBackTest::Requests(const std::string& name) const {
    std::vector<std::string> found;
    for (const std::string& request : script_->Requests()) {
        if (request.find("<" + name) != std::string::npos) found.push_back(request);
    }
    return found;
}

void RecordedWriteBackTest::ClearRequests() {
    script_->ClearRequests();
}

// Calls walk once for each table writer inside the class, after setting part_, entity_, keyColumn_
// and candidates_ for it to read. An entity with no records in the company is noted in uncovered_
// and skipped, so walk can count on at least one candidate key.
void RecordedWriteBackTest::WalkParts(const std::string& writerClass,
                                      const std::function<void()>& walk) {
    SCOPED_TRACE(writerClass);
    // WritersOf returns bare pointers into the writer, so the member must keep it alive for as
    // long as part_ is used.
    writer_ = MakeWriter(writerClass);
    ASSERT_TRUE(writer_);
    for (const WriterBase* part : WritersOf(*writer_)) {
        part_ = part;
        entity_ = part->Settings().entity;
        keyColumn_ = KeyColumn(part->Settings().keyKind);
        candidates_ = CompanyKeys(entity_);
        if (candidates_.empty()) {
            uncovered_.push_back(entity_ + ": the test company holds none");
            continue;
        }
        walk();
    }
}

// Returns at most 12 keys, the TxnID for transactions and the ListID for list entries.
std::vector<std::string> RecordedWriteBackTest::CompanyKeys(const std::string& entity) {
    const bool txn = EntityCollection(entity, company_).IsTxn();
    std::vector<std::pair<std::string, std::string>> filters = {{"MaxReturned", "12"}};
    const qbxml::Element* query = qbxml::Request(qbxml::Edition::US, entity + "QueryRq");
    if (query && query->Child("IncludeLineItems")) filters.emplace_back("IncludeLineItems", "true");
    std::vector<std::string> keys;
    for (const auto& record :
         corvalin::testing::CompanyRecords(company_, entity + "QueryRq", filters)) {
        keys.push_back(record.first_child().child_value(txn ? "TxnID" : "ListID"));
    }
    return keys;
}

// A deletion that fails with a COM error is passed over and the next key is tried, so callers
// cannot assume that every key is gone afterwards.
void RecordedWriteBackTest::TakeOut(const std::string& entity,
                                    const std::vector<std::string>& keys) {
    for (const std::string& key : keys) {
        try {
            EntityCollection(entity, company_).Delete(key);
        } catch (const com::ComError&) {
        }
    }
}

// Duplicates a record's mirror rows under another key. The first table is the header, found by
// keyColumn; the others are detail tables, found by IDKEY. Copying 'A' to 'B' over invoice and
// invoicelinedetail inserts an invoice with TxnID 'B' and its lines with IDKEY 'B', leaving the
// rows of 'A' as they were.
void RecordedWriteBackTest::CopyRows(const std::string& key, const std::string& copy,
                                     const std::vector<std::string>& tables,
                                     const std::string& keyColumn, const std::string& listName) {
    auto connection = UpdaterState().DbConnection();
    const db::Dialect dialect = connection->dialect();
    for (size_t t = 0; t < tables.size(); ++t) {
        const bool header = t == 0;
        const std::string table = mirror().Table(LowerText(tables[t]));
        std::shared_ptr<db::Recordset> rows;
        try {
            rows =
                connection->OpenRecordset("SELECT * FROM " + table + " WHERE " +
                                              (header ? keyColumn : std::string("IDKEY")) + " = ?",
                                          {com::Variant(key)});
        } catch (const com::ComError&) {
            continue;  // a table the mirror lacks
        }
        for (; !rows->Eof(); rows->MoveNext()) {
            std::string columns, marks;
            std::vector<com::Variant> values;
            for (long i = 0; i < rows->FieldCount(); ++i) {
                db::Field& field = rows->Fields(i);
                const std::string name = LowerText(field.Name());
                com::Variant value = field.Value();
                // In a detail table only IDKEY changes: a TxnID column there, as in
                // linkedtxndetail, names another record and is copied as it is.
                if (header ? name == LowerText(keyColumn) : name == "idkey") {
                    value = com::Variant(copy);
                }
                // The copy starts with no mark and no edit sequence, so it does not inherit the
                // pending state or the version of its source.
                if (header && (name == "status" || name == "editsequence")) {
                    value = com::Variant::Null();
                }
                if (header && (name == "name" || name == "fullname") && !listName.empty()) {
                    value = com::Variant(listName);
                }
                // Columns and marks grow together, giving for two fields a list such as "a, b"
                // beside "?, ?". Values are bound rather than written into the text, and names are
                // quoted in the dialect of the mirror.
                columns +=
                    (columns.empty() ? "" : ", ") + qbxml::QuoteIdentifier(field.Name(), dialect);
                marks += marks.empty() ? "?" : ", ?";
                values.push_back(value);
            }
            mirror().Exec("INSERT INTO " + table + " (" + columns + ") VALUES (" + marks + ")",
                          values);
        }
    }
}

// The items step stands for a whole group, which is expanded in place, so the result keeps the
// order in which an update runs the classes.
std::vector<std::string> AllWriterClasses() {
    std::vector<std::string> classes;
    for (const UpdateStep& step : UpdateOrder()) {
        if (std::string_view(step.writerClass) == kItemsStep) {
            for (const UpdateStep& item : ItemUpdateOrder()) classes.emplace_back(item.writerClass);
        } else {
            classes.emplace_back(step.writerClass);
        }
    }
    return classes;
}

// A bill payment writer is made of several table writers and is asked for them first; a plain
// writer is its own single part. Any other class gives an empty list. The pointers are valid only
// while the writer lives.
std::vector<const WriterBase*> WritersOf(const EntityWriter& writer) {
    if (const auto* payments = dynamic_cast<const DoBillPayment*>(&writer)) {
        return payments->Writers();
    }
    if (const auto* base = dynamic_cast<const WriterBase*>(&writer)) return {base};
    return {};
}

// Follows a path of element names and returns the text at its end, or an empty string once a step
// is missing. For "CustomerRef/ListID" the slash is at 11, so the first step is CustomerRef and
// the second starts at 12.
std::string ValueAt(pugi::xml_node node, const std::string& path) {
    size_t start = 0;
    while (node) {
        const size_t slash = path.find('/', start);
        // On the last step slash is npos, and the oversized length makes substr take the rest of
        // the path.
        node = node.child(path.substr(start, slash - start).c_str());
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return node ? node.child_value() : "";
}

// An empty kind yields the record itself, so header fields can be compared like lines.
// "InvoiceLine" collects the children named InvoiceLineRet or InvoiceLine in document order; with
// a slash, the part before it names the child element that holds them.
std::vector<pugi::xml_node> LinesOf(pugi::xml_node record, const std::string& kind) {
    if (kind.empty()) return {record};
    pugi::xml_node at = record;
    std::string last = kind;
    const size_t slash = kind.rfind('/');
    if (slash != std::string::npos) {
        at = record.child(kind.substr(0, slash).c_str());
        last = kind.substr(slash + 1);
    }
    std::vector<pugi::xml_node> lines;
    for (pugi::xml_node child : at.children()) {
        if (child.name() == last + "Ret" || child.name() == last) lines.push_back(child);
    }
    return lines;
}

std::string ParamName(const ::testing::TestParamInfo<Backend>& info) {
    return BackendName(info.param);
}

// Lists each mirror table once, compared in lower case. When several classes write the same table,
// the first one keeps it, and the master's classes come before the item classes.
std::vector<WriterTable> EveryWriterTable() {
    RegisterUpdaterClasses();
    std::vector<std::string> classes(MasterWriterClasses().begin(), MasterWriterClasses().end());
    for (const UpdateStep& step : ItemUpdateOrder()) classes.emplace_back(step.writerClass);
    std::vector<WriterTable> tables;
    std::set<std::string> seen;
    for (const std::string& name : classes) {
        std::shared_ptr<EntityWriter> writer = WriterRegistry::Instance().Create(name);
        const std::vector<const WriterBase*> parts = WritersOf(*writer);
        EXPECT_FALSE(parts.empty()) << name << " has no settings to walk";
        for (const WriterBase* part : parts) {
            if (seen.insert(LowerText(part->Settings().table)).second) {
                tables.push_back({name, part->Settings()});
            }
        }
    }
    return tables;
}

}  // namespace corvalin::updater::testing
