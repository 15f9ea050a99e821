/*
 * Supports tests that load a generated company file into a mirror database and check what the
 * mirror then holds. The fixture creates the company, builds the mirror tables, then connects a
 * session to both; its teardown undoes the thread-wide settings before it releases them. The
 * larger checks take a session factory, so one body can serve more than one database: they load,
 * change the company or the mirror, load again through a new session and compare. Planted invoices
 * stand for changes a user has not yet written back, and must outlive a load. The default clock
 * and the current thread's state are shared beyond a single object, so they have to be put back
 * after use.
 */
#include "tests/mirror_loads/loads_test_support.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <numeric>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <tuple>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "mirror/engine/library_startup.h"
#include "mirror/schema/schema_builder.h"
#include "mirror/schema/statement_sink.h"
#include "platform/accounting/log_writer.h"
#include "platform/accounting/qb_connection.h"
#include "platform/com/clock.h"
#include "platform/com/com_error.h"
#include "platform/company/store/company_store.h"
#include "platform/company/testing/company_generator.h"
#include "platform/company/testing/store_test_changer.h"
#include "platform/db/recordset.h"
#include "platform/qbxml/qbxml_data.h"
#include "tests/support/database_fixtures.h"
#include "tests/support/test_company.h"

namespace corvalin::testing {

namespace {

// Walks depth first and writes one line per leaf, with the names of its ancestors joined by
// slashes: a Filter element holding From with text 5 gives "Filter/From=5". Siblings keep document
// order, so two requests with reordered elements give different outlines.
void Outline(const pugi::xml_node& node, const std::string& prefix, std::ostringstream& out) {
    for (pugi::xml_node child : node.children()) {
        if (child.type() != pugi::node_element) continue;
        const std::string path = prefix + child.name();
        // Only the first child decides whether to descend. An element without children therefore
        // counts as a leaf and gives its path followed by a bare equals sign, so an empty element
        // still shows in the outline.
        if (child.first_child().type() == pugi::node_element) {
            Outline(child, path + "/", out);
        } else {
            out << path << "=" << child.text().get() << "\n";
        }
    }
}

}  // namespace

// Keeps the sending order and any repeats, so a load that goes out in several blocks shows one
// entry per request.
std::vector<SentRequest> TableQueries(const ProcessorScript& script) {
    std::vector<SentRequest> out;
    for (auto& r : script.Sent()) {
        // Host and preferences queries belong to the connection, custom-field definitions
        // to the database writer (which asks for them as a load of table 64 would).
        if (r.name == "HostQueryRq" || r.name == "PreferencesQueryRq" ||
            r.name == "DataExtDefQueryRq") {
            continue;
        }
        // Requests of other sorts, such as additions, are dropped here by their name's ending.
        if (r.name.ends_with("QueryRq")) out.push_back(r);
    }
    return out;
}

// Describes the first request of the message: its name, then its attributes marked with @, then
// the outline of its elements. Later requests in the same message are not looked at. Text without
// such a request gives a lone newline, because pugixml answers a missing node with an empty name
// and no children.
std::string RequestOutline(const std::string& messageText) {
    pugi::xml_document doc;
    doc.load_string(messageText.c_str());
    pugi::xml_node request = doc.child("QBXML").child("QBXMLMsgsRq").first_child();
    std::ostringstream out;
    out << request.name() << "\n";
    for (pugi::xml_attribute a : request.attributes()) {
        out << "@" << a.name() << "=" << a.value() << "\n";
    }
    Outline(request, "", out);
    return out.str();
}

// Puts a fixed text in place of the iterator's id, so that messages differing only in that id
// compare equal. The pattern stops at the closing quote and leaves the attributes after it
// untouched; the regex is static so that it is built once.
std::string WithoutIteratorId(std::string text) {
    static const std::regex id(R"(iteratorID="[^"]*")");
    return std::regex_replace(text, id, R"(iteratorID="{ITERATOR}")");
}

// Read in binary mode, so the text keeps the line ends it has on disk and a comparison sees them.
// A file that cannot be opened throws, which keeps a misspelt name from passing as an empty
// fixture.
std::string Fixture(const std::string& name) {
    std::ifstream in(SourceDir() / "tests" / "fixtures" / "mirror_loads" / name, std::ios::binary);
    if (!in) throw std::runtime_error("missing fixture " + name);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates the server tables of the US edition through the given connection. The flag alone picks
// the SQL dialect; it is not derived from the connection, so the caller must pass the one that
// matches.
void BuildUSMirror(const std::shared_ptr<db::Connection>& connection, bool mysql,
                   const std::string& databaseName) {
    mirror::ConnectionSink sink(connection);
    mirror::SchemaBuilder builder(sink,
                                  {mysql ? db::Dialect::MySQL : db::Dialect::SQLite, databaseName});
    mirror::QBTables catalogue;
    // The builder reads the table definitions from the catalogue, so it has to be filled before
    // the tables are built.
    mirror::BuildCatalogue(catalogue);
    builder.BuildServerTables(qbxml::Edition::US, catalogue);
}

// The name is quoted by the connection's own dialect, which lets one call serve SQLite and MySQL.
// A count query yields one row even for an empty table, so there is no end-of-rows check.
long RowCount(db::Connection& connection, const std::string& table) {
    auto rs = connection.OpenRecordset("SELECT COUNT(*) FROM " +
                                       connection.sqlDialect().QuoteIdentifier(table));
    return rs->Fields(0L).Value().ToLong();
}

// Returns a copy of the error the call raises, for the test to inspect. Exceptions of other types
// pass through to the caller.
com::ComError ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const com::ComError& e) {
        return e;
    }
    // The non-fatal form is needed here: the fatal assertions of GoogleTest return without a value
    // and would not compile in a function that returns one. The test goes on with an error whose
    // code is 0.
    ADD_FAILURE() << "no error raised";
    return com::ComError(0, "", "");
}

// Unlike the fixture reader, a file that cannot be opened gives an empty string here and no
// exception.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Installs a manual clock as the process default and keeps a reference to it for as long as the
// scope lives.
ManualClockScope::ManualClockScope(com::OleDate now)
    : clock_(std::make_shared<com::ManualClock>(now)) {
    com::SetDefaultClock(clock_);
}

// Passes null and not the clock that was in force before, which is not remembered. An outer
// scope's clock is therefore not brought back when an inner scope ends.
ManualClockScope::~ManualClockScope() {
    com::SetDefaultClock(nullptr);
}

// The query has no ordering, so tests should look rows up by table name and not rely on their
// position. The field numbers follow the select list and must change with it.
std::vector<HistoryRow> HistoryRows(db::Connection& connection) {
    std::vector<HistoryRow> rows;
    auto rs = connection.OpenRecordset("SELECT TableName, ModifiedDate, QBWFile FROM history");
    for (; !rs->Eof(); rs->MoveNext()) {
        rows.push_back({rs->Fields(0L).Value().ToString(), rs->Fields(1L).Value().ToDate(),
                        rs->Fields(2L).Value().ToString()});
    }
    return rows;
}

// Fields 0 to 6 are read by their place in the select list; adding or moving a column there means
// renumbering the reads below. As no ordering is asked for, the rows come as the database gives
// them.
std::vector<LogRow> LogRows(db::Connection& connection) {
    std::vector<LogRow> rows;
    auto rs = connection.OpenRecordset(
        "SELECT TableName, QBWFile, Operation, Result, RecordsProcessed, StartTime, EndTime "
        "FROM cv_log");
    for (; !rs->Eof(); rs->MoveNext()) {
        LogRow row;
        row.table = rs->Fields(0L).Value().ToString();
        row.file = rs->Fields(1L).Value().ToString();
        row.operation = rs->Fields(2L).Value().ToString();
        row.result = rs->Fields(3L).Value().ToString();
        row.records = rs->Fields(4L).Value().ToLong();
        row.start = rs->Fields(5L).Value().ToDate();
        row.end = rs->Fields(6L).Value().ToDate();
        rows.push_back(row);
    }
    return rows;
}

// Returns one line per table that differs from the company, so an empty result means agreement.
// Table names must be given in lower case, since they are looked up among lower-cased kinds:
// "invoice" finds the kind "Invoice".
std::vector<std::string> CompareWithCompany(db::Connection& mirror, const std::string& companyPath,
                                            const std::vector<std::string>& tables) {
    auto store = company::CompanyStore::Open(companyPath);
    std::map<std::string, std::string> kinds;  // lower-case kind -> kind
    {
        company::StoreStatement st(store->handle(), "SELECT DISTINCT kind FROM records");
        while (st.Step()) {
            std::string kind(st.Text(0));
            std::string lower = kind;
            // The cast is required: tolower has undefined behaviour for a negative char, which a
            // byte above 127 is where char is signed.
            for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
            kinds[lower] = kind;
        }
    }
    std::vector<std::string> differences;
    for (const std::string& table : tables) {
        auto kind = kinds.find(table);
        // A table with no kind of that name among the company's records is passed over. It adds no
        // difference, even if the mirror holds rows in it.
        if (kind == kinds.end()) continue;
        std::set<std::string> expected;
        // The loads ask for the public custom-field definitions only (OwnerID 0).
        company::StoreStatement st(
            store->handle(),
            "SELECT id FROM records WHERE kind = ? AND (kind <> 'DataExtDef' OR subtype = '0')");
        st.Bind(1, kind->second);
        while (st.Step()) expected.insert(std::string(st.Text(0)));

        std::string idColumn;
        for (const auto& column : mirror.Columns(table)) {
            // Transactions are told apart by TxnID and list entries by ListID. A table with
            // neither leaves the name empty and is then compared by its number of rows alone.
            if (column.name == "TxnID" || column.name == "ListID") idColumn = column.name;
        }
        std::set<std::string> found;
        long rows = 0;
        if (!idColumn.empty()) {
            auto rs = mirror.OpenRecordset("SELECT " + idColumn + " FROM " +
                                           mirror.sqlDialect().QuoteIdentifier(table));
            for (; !rs->Eof(); rs->MoveNext(), ++rows)
                found.insert(rs->Fields(0L).Value().ToString());
        } else {
            rows = RowCount(mirror, table);
        }
        // The set comparison finds missing and foreign ids, the row count finds doubled ones. With
        // A and B in the company and A, B, B in the mirror, the sets are equal but 3 rows against
        // 2 distinct ids reports a difference.
        const bool same = idColumn.empty() ? rows == long(expected.size())
                                           : found == expected && rows == long(found.size());
        if (!same) {
            // Only counts are printed, so two equal numbers in the message mean that the ids
            // themselves differ.
            differences.push_back(table + ": company " + std::to_string(expected.size()) +
                                  ", mirror " + std::to_string(rows));
        }
    }
    return differences;
}

// Adds a list entry modelled on an existing one and returns its new ListID. The id, name and times
// are held both in the record's XML and in the row's own columns, so both are rewritten. A missing
// source throws before anything is inserted, and the transaction is committed only after the
// insert.
std::string AddCopyOfListEntry(const std::string& companyPath, const std::string& kind,
                               const std::string& sourceId, const std::string& name) {
    auto store = company::CompanyStore::Open(companyPath);
    company::CompanyStore::Transaction tx(*store, true);
    auto row = store->FindRecord(kind, sourceId);
    if (!row) throw std::runtime_error("no " + kind + " " + sourceId);
    const std::string now = store->Now().ToIsoDateTime();
    // The counter is kept in the company file, so repeated copies get different ids: a count of 3
    // gives "7FFF3-1999999999".
    const std::string id =
        "7FFF" + std::to_string(store->NextCounter("test-copies")) + "-1999999999";
    pugi::xml_document doc;
    doc.load_string(row->xml.c_str());
    pugi::xml_node record = doc.first_child();
    record.child("ListID").text().set(id.c_str());
    record.child("Name").text().set(name.c_str());
    // The full name becomes the plain name, as for an entry without a parent. Where a record has
    // no such element, pugixml ignores the assignment and none is added.
    record.child("FullName").text().set(name.c_str());
    // The times inside the XML carry the company's UTC offset, while the row's time columns
    // further down take the same moment without it.
    record.child("TimeCreated").text().set((now + store->info().utcOffset).c_str());
    record.child("TimeModified").text().set((now + store->info().utcOffset).c_str());
    std::ostringstream xml;
    doc.save(xml, "", pugi::format_raw | pugi::format_no_declaration);
    // Starting from the source row carries over the columns not set below, so the copy differs
    // only where it must.
    company::RecordRow copy = *row;
    copy.seq = 0;
    copy.id = id;
    copy.name = name;
    copy.timeCreated = copy.timeModified = now;
    copy.xml = xml.str();
    store->InsertRecord(copy);
    tx.Commit();
    return id;
}

// Lists the records without a parent in the order of their seq, so the first ids are the same ones
// on each call for an unchanged company. A null and an empty parent both count as none.
std::vector<std::string> CompanyIds(const std::string& companyPath, const std::string& kind) {
    auto store = company::CompanyStore::Open(companyPath);
    company::StoreStatement st(store->handle(),
                               "SELECT id FROM records WHERE kind = ? AND "
                               "(parent_id IS NULL OR parent_id = '') ORDER BY seq");
    st.Bind(1, kind);
    std::vector<std::string> ids;
    while (st.Step()) ids.emplace_back(st.Text(0));
    return ids;
}

// Only the id is bound as a parameter; the column names go into the statement as written, so they
// must be plain names from the test itself. No matching row gives Null, and where several match,
// the first one returned is read.
com::Variant MirrorValue(db::Connection& mirror, const std::string& table,
                         const std::string& idColumn, const std::string& id,
                         const std::string& column) {
    auto rs = mirror.OpenRecordset("SELECT " + column + " FROM " +
                                       mirror.sqlDialect().QuoteIdentifier(table) + " WHERE " +
                                       idColumn + " = ?",
                                   {com::Variant(id)});
    if (rs->Eof()) return com::Variant::Null();
    return rs->Fields(0L).Value();
}

// The order matters: the company file must exist before the session connects to it, and the
// mirror's tables before the session opens the database. The fixture's own connection stays open
// beside the session, so a test can read what the session wrote.
void LoadsTest::SetUpLoads(int64_t size) {
    companyPath_ = dir_.file("company.qbc").string();
    company::GeneratorOptions options;
    options.size = size;
    company::GenerateCompany(companyPath_, options);

    mirrorPath_ = NewDesktopDatabase(dir_, "mirror.mdb").string();
    mirror_ = std::make_shared<db::Connection>();
    mirror_->Open(mirrorPath_);
    BuildUSMirror(mirror_, false);

    // Made before the session and released after it, so that the session's whole life falls within
    // the recorder's.
    recorder_ = std::make_unique<ProcessorScript>();
    db_ = std::make_unique<mirror::RkDatabase>();
    db_->Connect("Corvalin Tests", companyPath_);
    db_->OpenDatabase(mirrorPath_);
}

void LoadsTest::TearDown() {
    // The thread's shared connection and marks outlive the test when tests share a process.
    if (db_) {
        // Done while the session still exists, as the shared connection is reached through it. The
        // checks for null here and below let a test tear down that never called the setup.
        db_->QBConn()->SetOverrideQBXMLVersion("");
        db_->QBConn()->SetTraceFilePath("");
    }
    mirror::CurrentThreadState().online = false;
    db_.reset();
    recorder_.reset();
    if (mirror_) mirror_->Close();
}

db::Connection& LoadsTest::Mirror() {
    return *mirror_;
}

// Opens the company afresh on each call, so records added since the last one are counted.
long LoadsTest::CompanyCount(const std::string& kind) {
    auto store = company::CompanyStore::Open(companyPath_);
    return long(store->CountRecords(kind));
}

// Needs the setup to have run, since the writer comes from the session's connection. Lines are
// sent to the same file that LogLines reads back.
void LoadsTest::CaptureLog() {
    auto writer = db_->QBConn()->GetLogWriter();
    writer->SetFilePath(dir_.file("engine.log").string());
    // The engine holds the writer it found first; this is the same object.
    mirror::CurrentThreadState().logWriter = writer;
}

std::vector<std::string> LoadsTest::LogLines() {
    return LogFileLines(dir_.file("engine.log"));
}

// Returns the message part of each log line. A file that does not exist yet counts as an empty
// log, so a caller may ask before anything was written.
std::vector<std::string> LogFileLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    if (!std::filesystem::exists(path)) return lines;
    std::istringstream in(ReadFile(path));
    std::string line;
    while (std::getline(in, line)) {
        // The file was read in binary mode, so a Windows line end leaves its carriage return on
        // the line; kept, it would spoil exact comparisons.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // "date time<TAB>level<TAB>source<TAB>text"
        size_t tab = 0;
        // Finds the third tab. In "d t<TAB>INFO<TAB>src<TAB>text" the tabs stand at 3, 8 and 12,
        // and the message starts at 13. The test for npos ends the search early; adding 1 to npos
        // would wrap to 0 and start over.
        for (int i = 0; i < 3 && tab != std::string::npos; ++i) tab = line.find('\t', tab + 1);
        // A line with fewer than three tabs is kept whole, and tabs within the message stay in it.
        lines.push_back(tab == std::string::npos ? line : line.substr(tab + 1));
    }
    return lines;
}

std::vector<std::string> LoadsTest::QueryNames() {
    std::vector<std::string> names;
    for (const auto& r : TableQueries(*recorder_)) names.push_back(r.name);
    return names;
}

}  // namespace corvalin::testing

namespace corvalin::testing {

namespace {
// Marks the planted rows. A row that carries its expected status but another memo has been
// overwritten by a load.
constexpr const char* kUserMemo = "the user's own change";
}

// Turns four of the company's invoices into rows with pending changes and adds two that the
// company does not know. The invoice table should already be loaded, so that the four are changed
// in place. Fewer than four ids make at() throw.
HeldInvoices HeldInvoices::Plant(db::Connection& mirror,
                                 const std::vector<std::string>& companyInvoices) {
    HeldInvoices held;
    // The statuses differ in case and in surrounding blanks on purpose: " update" and "UPDATEHO "
    // are to be held just as "Add" is.
    held.rows = {{"USER-ADDED-1", "Add"},
                 {"USER-ADDED-2", "Error"},
                 {companyInvoices.at(0), " update"},
                 {companyInvoices.at(1), "UPDATEHO "},
                 {companyInvoices.at(2), "delete"},
                 {companyInvoices.at(3), "ERROR"}};
    for (const auto& [id, status] : held.rows) {
        const long changed =
            mirror.Execute("UPDATE invoice SET Status = ?, Memo = ? WHERE TxnID = ?",
                           {com::Variant(status), com::Variant(kUserMemo), com::Variant(id)});
        // No row changed means that the id is not in the mirror, which is so for the USER-ADDED
        // ids, and the row is inserted instead. Its number is built from the id's last character:
        // USER-ADDED-1 becomes U1.
        if (changed == 0) {
            mirror.Execute(
                "INSERT INTO invoice (TxnID, RefNumber, Status, Memo) VALUES (?, ?, ?, ?)",
                {com::Variant(id), com::Variant("U" + id.substr(id.size() - 1)),
                 com::Variant(status), com::Variant(kUserMemo)});
        }
        // Each held invoice also gets a line of its own, tied to it by IDKEY. For a company
        // invoice it stands beside the lines already loaded, and shows whether a load clears the
        // lines of a row it keeps.
        mirror.Execute(
            "INSERT INTO invoicelinedetail (TxnLineID, IDKEY, Amount) VALUES (?, ?, 12.5)",
            {com::Variant("LINE-" + id), com::Variant(id)});
    }
    return held;
}

// Looks up each planted row and describes what became of it; an empty result means that all of
// them, with their lines, are as planted.
std::vector<std::string> HeldInvoices::Missing(db::Connection& mirror) const {
    std::vector<std::string> missing;
    for (const auto& [id, status] : rows) {
        auto rs = mirror.OpenRecordset("SELECT Status, Memo FROM invoice WHERE TxnID = ?",
                                       {com::Variant(id)});
        if (rs->Eof()) {
            missing.push_back(id + ": row gone");
            // With the row gone there are no fields to read, so the remaining checks for this id
            // are skipped.
            continue;
        }
        // The status is compared exactly, blanks and case included, so a load that tidied "
        // update" into "update" is reported as well.
        if (rs->Fields(0L).Value().ToString() != status ||
            rs->Fields(1L).Value().ToString() != kUserMemo) {
            missing.push_back(id + ": row replaced");
        }
        rs->MoveNext();
        // A second row under the same TxnID means that the load stored the company's record beside
        // the held one.
        if (!rs->Eof()) missing.push_back(id + ": row doubled");
        auto line = mirror.OpenRecordset(
            "SELECT COUNT(*) FROM invoicelinedetail WHERE IDKEY = ? AND TxnLineID = ?",
            {com::Variant(id), com::Variant("LINE-" + id)});
        if (line->Fields(0L).Value().ToLong() != 1) missing.push_back(id + ": line gone");
    }
    return missing;
}

namespace {

constexpr int32_t kInvoiceTable = 36;

// Ends each line with a newline and gives an empty string for no lines. Comparing the result with
// "" thus prints the offending lines when an expectation fails.
std::string Join(const std::vector<std::string>& lines) {
    return std::accumulate(lines.begin(), lines.end(), std::string(),
                           [](std::string a, const std::string& b) { return a + b + "\n"; });
}

struct LoadPath {
    const char* name;
    // A plain function pointer is enough, as the lambdas in the table below capture nothing. It
    // runs on a new session before the load starts.
    void (*setup)(mirror::RkDatabase&);
    bool all;  // PopulateAll rather than the invoice table alone
    int kept;  // rows the log says were kept
};

// Each way a populate can run: one request, a date filter, iterator blocks, date windows,
// Append, every table, and the options a scheduled task sets.
const LoadPath kLoadPaths[] = {
    {"one request", [](mirror::RkDatabase& db) { db.QBConn()->SetOverrideQBXMLVersion("4.0"); },
     false, 6},
    {"date filter",
     [](mirror::RkDatabase& db) {
         // The same override as in the path before, so this date filter is tried apart from the
         // one combined with iterator blocks further down.
         db.QBConn()->SetOverrideQBXMLVersion("4.0");
         db.SetDateMacro(999);
         db.SetStartTxnDate(com::OleDate::FromCivil(2024, 1, 1));
         db.SetEndTxnDate(com::OleDate::FromCivil(2024, 3, 31));
     },
     false, 6},
    {"iterator blocks", [](mirror::RkDatabase& db) { db.SetBlockSize(7); }, false, 6},
    {"date filter in iterator blocks",
     [](mirror::RkDatabase& db) {
         db.SetBlockSize(7);
         db.SetDateMacro(999);
         db.SetStartTxnDate(com::OleDate::FromCivil(2024, 1, 1));
         db.SetEndTxnDate(com::OleDate::FromCivil(2024, 12, 31));
     },
     false, 6},
    {"date windows",
     [](mirror::RkDatabase& db) {
         db.SetChunkByDate(true);
         db.SetBlockSize(60);
         db.SetStartTxnDate(com::OleDate::FromCivil(2019, 1, 1));
         db.SetEndTxnDate(com::OleDate::FromCivil(2025, 12, 31));
     },
     false, 6},
    // Append replaces only the rows of the records it stores: the company's four invoices.
    {"append", [](mirror::RkDatabase& db) { db.SetAppend(true); }, false, 4},
    {"all tables", [](mirror::RkDatabase&) {}, true, 6},
    {"scheduled, overwrite, all dates in windows",
     [](mirror::RkDatabase& db) {
         db.SetInproc(false);
         db.SetDateMacro(9);
         db.SetStartTxnDate(com::OleDate::FromCivil(1998, 1, 1));
         // Taken from the default clock, so the range ends a day past the present even when a test
         // has set a manual clock.
         db.SetEndTxnDate(com::DefaultClock().Now().AddDays(1));
         db.SetChunkByDate(true);
         db.SetBlockSize(90);
     },
     false, 6},
};

// Shared with the MariaDB suite: every path above, each on a freshly loaded invoice table
// with held rows planted in it.
}  // namespace

// For each path the invoice table is emptied, loaded plainly, planted with held rows and loaded
// again the way the path says. The factory must return a new session on each call, since a path's
// settings stay on the session it was given.
void ExpectHeldRowsSurviveEveryLoad(
    const std::function<std::unique_ptr<mirror::RkDatabase>()>& session, db::Connection& mirror,
    const std::string& companyPath, const std::function<std::vector<std::string>()>& logLines) {
    const auto ids = CompanyIds(companyPath, "Invoice");
    // Planting takes the first four ids. Being fatal, the assertion ends the check here before
    // at() could throw.
    ASSERT_GE(ids.size(), 4u);
    for (const LoadPath& path : kLoadPaths) {
        SCOPED_TRACE(path.name);
        mirror.Execute("DELETE FROM invoicelinedetail");
        mirror.Execute("DELETE FROM invoice");
        {
            auto first = session();
            // Brings in the company's invoices first, so that planting changes existing rows. The
            // block ends this session before the rows are planted.
            first->PopulateTable(kInvoiceTable);
        }
        const HeldInvoices held = HeldInvoices::Plant(mirror, ids);
        // The log keeps growing from path to path. Remembering its length lets the search below
        // see only this path's lines, so an earlier path's message cannot satisfy it.
        const size_t logBefore = logLines().size();
        {
            auto db = session();
            path.setup(*db);
            if (path.all) {
                // The two calls report success differently: PopulateAll with 0, PopulateTable with
                // false.
                EXPECT_EQ(db->PopulateAll(), 0);
            } else {
                EXPECT_FALSE(db->PopulateTable(kInvoiceTable));
            }
            // The override lies on the connection, which can outlive the session. Left set, it
            // would carry over to the paths that follow.
            db->QBConn()->SetOverrideQBXMLVersion("");
        }
        EXPECT_EQ(Join(held.Missing(mirror)), "");
        // The other invoices were loaded all the same.
        EXPECT_GT(RowCount(mirror, "invoice"), long(held.rows.size()));
        const auto lines = logLines();
        const bool told =
            std::any_of(lines.begin() + long(logBefore), lines.end(), [&](const std::string& line) {
                // The whole message has to match, number included: most paths expect "Invoice:
                // kept 6 rows with changes not yet written back", append expects 4.
                return line == "Invoice: kept " + std::to_string(path.kept) +
                                   " rows with changes not yet "
                                   "written back";
            });
        EXPECT_TRUE(told) << Join({lines.begin() + long(logBefore), lines.end()});
    }
}

// Sets up two invoice rows under one TxnID, the company's record and a user's row refused with an
// error, and checks that reloading updates the first and leaves the second alone. The callback
// runs before and after the company's change, which keeps the first load, the change and the
// reload apart in time.
void ExpectARecordSharingItsKeyWithARowToAddStays(
    const std::function<std::unique_ptr<mirror::RkDatabase>()>& session, db::Connection& mirror,
    const std::string& companyPath, const std::function<void()>& later) {
    mirror.Execute("DELETE FROM invoicelinedetail");
    mirror.Execute("DELETE FROM invoice");
    session()->PopulateTable(kInvoiceTable);
    const std::string key = CompanyIds(companyPath, "Invoice").at(0);
    // Binds the invoice's key as the only parameter, so a statement passed in must hold exactly
    // one placeholder.
    auto count = [&](const std::string& sql) {
        return mirror.OpenRecordset(sql, {com::Variant(key)})->Fields(0L).Value().ToLong();
    };
    const long lines = count("SELECT COUNT(*) FROM invoicelinedetail WHERE IDKEY = ?");
    // Without lines of the company's own, the later comparison with one line more could not show
    // that they were kept.
    ASSERT_GT(lines, 0);
    // The user's row, refused by the updater, and its line.
    mirror.Execute(
        "INSERT INTO invoice (TxnID, RefNumber, Status, Memo) VALUES (?, 'U', 'ERROR', ?)",
        {com::Variant(key), com::Variant(std::string(kUserMemo))});
    mirror.Execute("INSERT INTO invoicelinedetail (TxnLineID, IDKEY, Amount) VALUES ('MINE', ?, 1)",
                   {com::Variant(key)});
    later();
    {
        // The changer lives in a block of its own, so it is gone before the next load reads the
        // company.
        company::StoreTestChanger changer(companyPath);
        changer.ModifyRecord("Invoice", key, "Memo", "changed in the company");
    }
    later();
    // Refresh comes first, while the change is still new to the mirror. After a populate the
    // record would already hold the new memo, and the refresh would prove nothing.
    for (const bool refresh : {true, false}) {
        SCOPED_TRACE(refresh ? "refresh" : "populate");
        {
            auto db = session();
            if (refresh) {
                EXPECT_EQ(db->RefreshTable(kInvoiceTable), 0);
            } else {
                EXPECT_FALSE(db->PopulateTable(kInvoiceTable));
            }
        }
        EXPECT_EQ(mirror
                      .OpenRecordset("SELECT COUNT(*) FROM invoice WHERE TxnID = ? AND "
                                     "Status = 'ERROR' AND Memo = ?",
                                     {com::Variant(key), com::Variant(std::string(kUserMemo))})
                      ->Fields(0L)
                      .Value()
                      .ToLong(),
                  1);
        // The record takes the company's change while the user's row waits; its lines are
        // the company's, the user's line stays beside them.
        auto record = mirror.OpenRecordset(
            "SELECT Memo FROM invoice WHERE TxnID = ? AND (Status IS NULL OR Status <> 'ERROR')",
            {com::Variant(key)});
        // Fatal, because the next line reads a field of this row.
        ASSERT_FALSE(record->Eof()) << "the company's record left the mirror";
        EXPECT_EQ(record->Fields(0L).Value().ToString(), "changed in the company");
        record->MoveNext();
        EXPECT_TRUE(record->Eof()) << "the record is stored once";
        // With 3 company lines the count must be 4. Fewer means that lines were lost, more that
        // the reload added the company's lines without removing the old ones.
        EXPECT_EQ(count("SELECT COUNT(*) FROM invoicelinedetail WHERE IDKEY = ?"), lines + 1);
        EXPECT_EQ(count("SELECT COUNT(*) FROM invoicelinedetail WHERE IDKEY = ? AND "
                        "TxnLineID = 'MINE'"),
                  1);
    }
    // Once the user's row is mended (here: removed), a populate stores the company's record.
    mirror.Execute("DELETE FROM invoice WHERE TxnID = ? AND Status = 'ERROR'", {com::Variant(key)});
    mirror.Execute("DELETE FROM invoicelinedetail WHERE TxnLineID = 'MINE'");
    EXPECT_FALSE(session()->PopulateTable(kInvoiceTable));
    EXPECT_EQ(MirrorValue(mirror, "invoice", "TxnID", key, "Memo").ToString(),
              "changed in the company");
    // With the user's row and line gone, the count is back at the company's own lines, with
    // nothing doubled by the three reloads.
    EXPECT_EQ(count("SELECT COUNT(*) FROM invoicelinedetail WHERE IDKEY = ?"), lines);
}

}  // namespace corvalin::testing

namespace corvalin::testing {

namespace {

// Adds a transaction to the company as its user would; its TxnID.
std::string AddToCompany(const std::shared_ptr<accounting::QBConnection>& company,
                         const std::string& kind, const std::string& content) {
    const std::string add = kind + "Add";
    const std::string answer = company->ProcessRequest(
        "<?xml version=\"1.0\"?><?qbxml version=\"" + company->RequestVersionText() +
        "\"?><QBXML><QBXMLMsgsRq onError=\"stopOnError\"><" + add + "Rq><" + add + ">" + content +
        "</" + add + "></" + add + "Rq></QBXMLMsgsRq></QBXML>");
    pugi::xml_document response;
    response.load_string(answer.c_str());
    const pugi::xml_node rs = response.child("QBXML").child("QBXMLMsgsRs").first_child();
    // Not fatal, as the function returns a value. After a refusal there is no record in the answer
    // to read, and the returned TxnID is empty.
    EXPECT_STREQ(rs.attribute("statusCode").value(), "0")
        << kind << ": " << rs.attribute("statusMessage").value();
    return rs.first_child().child_value("TxnID");
}

std::string Named(const char* element, const std::string& name) {
    return std::string("<") + element + "><FullName>" + name + "</FullName></" + element + ">";
}

// The values of `idElement` in the nested records `element` of a company record: its direct
// children, and for lines also those inside its line groups.
std::multiset<std::string> NestedIds(const pugi::xml_node& record, const std::string& element,
                                     const char* idElement) {
    // A multiset, because one record may link to the same transaction twice, and each link should
    // then have a row of its own.
    std::multiset<std::string> ids;
    for (pugi::xml_node child : record.children()) {
        if (child.name() == element) ids.insert(child.child_value(idElement));
        // Links and applied payments are taken from the record itself only. Without this, links
        // nested deeper in the record would be counted as the record's own.
        if (element == "LinkedTxn" || element == "AppliedToTxnRet") continue;
        for (pugi::xml_node inner : child.children(element.c_str())) {
            ids.insert(inner.child_value(idElement));
        }
    }
    return ids;
}

}  // namespace

// Creates orders and documents linked to them, populates the mirror, and compares the nested rows
// with the company's answers parent by parent. It then links the orders again and repeats the
// comparison after a refresh.
void ExpectEveryNestedRecordUnderItsParent(
    const std::function<std::unique_ptr<mirror::RkDatabase>()>& session, db::Connection& mirror,
    const std::string& companyPath, const std::function<void()>& later) {
    auto company = std::make_shared<accounting::QBConnection>();
    company->Open("", "Corvalin Tests", 2, companyPath);
    const std::string customer = FirstField(company, "CustomerQueryRq", "FullName");
    const std::string vendor = FirstField(company, "VendorQueryRq", "Name");
    const std::string item = FirstField(company, "ItemServiceQueryRq", "FullName");
    // The party is a ready-made customer or vendor reference and goes before the line. Each order
    // has a single line of two items.
    auto order = [&](const std::string& kind, const std::string& party) {
        return AddToCompany(company, kind,
                            party + "<" + kind + "LineAdd>" + Named("ItemRef", item) +
                                "<Quantity>2</Quantity><Rate>25.00</Rate></" + kind + "LineAdd>");
    };
    // The first document of an order takes its lines; a later one, finding the order filled,
    // gives a line of its own beside the link, as the company wants.
    std::set<std::string> linked;
    auto ownLine = [&](const std::string& order, const std::string& kind) {
        // The insert succeeds only on the first call for an order. Billing the estimate twice thus
        // gives a first invoice with just the link and a second one with a line of its own.
        if (linked.insert(order).second) return std::string();
        return "<" + kind + "LineAdd>" + Named("ItemRef", item) + "<Quantity>1</Quantity></" +
               kind + "LineAdd>";
    };
    auto bill = [&](const std::string& order) {
        // The second argument is the prefix of the line element, not always the document's kind:
        // bills and item receipts both take item lines, hence "Item" in the lambda below.
        const std::string line = ownLine(order, "Invoice");
        AddToCompany(
            company, "Invoice",
            Named("CustomerRef", customer) + "<LinkToTxnID>" + order + "</LinkToTxnID>" + line);
    };
    auto receive = [&](const std::string& kind, const std::string& order) {
        const std::string line = ownLine(order, "Item");
        AddToCompany(
            company, kind,
            Named("VendorRef", vendor) + "<LinkToTxnID>" + order + "</LinkToTxnID>" + line);
    };
    const std::string estimate = order("Estimate", Named("CustomerRef", customer));
    const std::string salesOrder = order("SalesOrder", Named("CustomerRef", customer));
    const std::string purchaseOrder = order("PurchaseOrder", Named("VendorRef", vendor));
    // Two documents per order give the order several links at once, so a load that kept only one
    // row per parent would be found out.
    for (const std::string& billed : {estimate, estimate, salesOrder, salesOrder}) bill(billed);
    receive("Bill", purchaseOrder);
    receive("ItemReceipt", purchaseOrder);

    struct Kind {
        const char* name;  // the company's kind
        int32_t table;     // the catalogue's table
    };
    // The last two kinds are loaded by the same table, 42, which is therefore populated twice; the
    // second run must not double the nested rows.
    const std::vector<Kind> kinds = {{"Invoice", 36},
                                     {"Estimate", 40},
                                     {"SalesOrder", 52},
                                     {"PurchaseOrder", 29},
                                     {"Bill", 23},
                                     {"ItemReceipt", 55},
                                     {"CreditMemo", 39},
                                     {"VendorCredit", 32},
                                     {"ReceivePayment", 41},
                                     {"Check", 27},
                                     {"CreditCardCharge", 33},
                                     {"CreditCardCredit", 34},
                                     {"Charge", 47},
                                     {"BillPaymentCheck", 42},
                                     {"BillPaymentCreditCard", 42}};
    struct Nested {
        const char* element;
        const char* table;
        const char* id;  // the element (and column) that tells the nested records apart
    };
    // These detail tables are shared by several kinds of transaction. Their rows are assigned to a
    // parent by IDKEY, which holds the parent's TxnID.
    const std::vector<Nested> nested = {{"LinkedTxn", "linkedtxndetail", "TxnID"},
                                        {"AppliedToTxnRet", "appliedtotxndetail", "TxnID"},
                                        {"ItemLineRet", "txnitemlinedetail", "TxnLineID"},
                                        {"ItemGroupLineRet", "txnitemgrouplinedetail", "TxnLineID"},
                                        {"ExpenseLineRet", "txnexpenselinedetail", "TxnLineID"}};
    // Compares the mirror with the company; what the company holds of each kind and element.
    auto compare = [&](const std::string& after) {
        std::map<std::string, int> held;  // "Kind/element" -> records holding some
        for (const Kind& kind : kinds) {
            const std::string request = std::string(kind.name) + "QueryRq";
            std::vector<std::pair<std::string, std::string>> filters;
            const qbxml::Element* query = qbxml::Request(qbxml::Edition::US, request);
            for (const char* option : {"IncludeLineItems", "IncludeLinkedTxns"}) {
                // Not all queries know both options. Each is asked for only where the schema's
                // request has it, as an element foreign to the request would make it invalid.
                if (query && query->Child(option)) filters.emplace_back(option, "1");
            }
            for (const pugi::xml_document& record : CompanyRecords(company, request, filters)) {
                const pugi::xml_node ret = record.first_child();
                const std::string key = ret.child_value("TxnID");
                for (const Nested& n : nested) {
                    const std::multiset<std::string> expected = NestedIds(ret, n.element, n.id);
                    // Counts the company's records that hold such an element. Two empty sets
                    // compare equal, so the caller uses these counts to see that something was
                    // compared at all.
                    if (!expected.empty()) ++held[std::string(kind.name) + "/" + n.element];
                    std::multiset<std::string> found;
                    auto rows = mirror.OpenRecordset(
                        std::string("SELECT ") + n.id + " FROM " + n.table + " WHERE IDKEY = ?",
                        {com::Variant(key)});
                    for (; !rows->Eof(); rows->MoveNext()) {
                        found.insert(rows->Fields(0L).Value().ToString());
                    }
                    // Comparing multisets finds lost, foreign and doubled rows in one step, and
                    // also rows left behind under a parent that should have none.
                    EXPECT_EQ(found, expected)
                        << after << ": " << kind.name << " " << key << ", " << n.table;
                }
            }
        }
        return held;
    };

    {
        auto db = session();
        for (const Kind& kind : kinds) EXPECT_FALSE(db->PopulateTable(kind.table)) << kind.name;
    }
    const std::map<std::string, int> held = compare("populate");
    // So that none of the shared tables is compared empty.
    for (const char* what :
         {"Invoice/LinkedTxn", "Estimate/LinkedTxn", "SalesOrder/LinkedTxn",
          "PurchaseOrder/LinkedTxn", "Bill/LinkedTxn", "ItemReceipt/LinkedTxn",
          "ReceivePayment/AppliedToTxnRet", "BillPaymentCheck/AppliedToTxnRet", "Bill/ItemLineRet",
          "Bill/ExpenseLineRet", "ItemReceipt/ItemLineRet", "Check/ExpenseLineRet"}) {
        // An element that no record holds has no entry in the map, and at() would throw for it;
        // the count turns that into a plain failure.
        EXPECT_GT(held.count(what) ? held.at(what) : 0, 0) << what;
    }
    // The orders linked again: a refresh replaces their rows, it never adds to them.
    later();
    // The estimate and the sales order are already among the linked ones, so these invoices bring
    // lines of their own. Each order now has three links, and the refresh must show three, not the
    // old two plus three.
    bill(estimate);
    bill(salesOrder);
    receive("ItemReceipt", purchaseOrder);
    {
        auto db = session();
        EXPECT_EQ(db->RefreshAll(), 0);
    }
    compare("refresh");
    company->Close();
}

// Renames a vendor and an item while a populate is under way, after the documents naming them are
// stored and before their lists are loaded. The references in those documents must then carry the
// new names, and the mirror must remember the old and the new ones.
void ExpectAListLoadedAfterItsDocumentsCarriesANameChangedBetween(
    const std::function<std::unique_ptr<mirror::RkDatabase>()>& session, db::Connection& mirror,
    const std::string& companyPath) {
    // Gives the first field as text, or an empty string when there is no row. Counts are for this
    // reason compared as text, for example with "0".
    auto first = [&](const std::string& select) {
        auto rs = mirror.OpenRecordset(select);
        return rs->Eof() ? std::string() : rs->Fields(0L).Value().ToString();
    };
    // Top-level service items, whose full name is their name.
    const std::vector<std::string> services = CompanyIds(companyPath, "ItemService");
    // Into the empty mirror, then over its rows.
    for (const std::string run : {"1", "2"}) {
        // New names in each run make the second a real change again, this time over rows that are
        // already in the mirror.
        SCOPED_TRACE(run);
        const std::string vendorName = "Vendor Anew " + run;
        const std::string itemName = "Item Anew " + run;
        // Filled in by the handler during the populate and checked afterwards, so they are
        // declared outside the session's block.
        std::string vendor, item, vendorBefore, itemBefore;
        std::vector<std::string> announced;
        {
            auto db = session();
            // The lists load after the documents that name their entries.
            auto rename = db->TablePopulate.Connect([&](std::string& message, bool&) {
                // Recorded in the order of the announcements, which is later used to show that the
                // documents came before the lists.
                announced.push_back(message);
                company::StoreTestChanger changer(companyPath);
                if (message == "Vendor") {
                    // Read from the bills this populate has stored. If the vendors came before the
                    // bills in the empty mirror, nothing would be found and the assertion on an
                    // empty id would fail.
                    vendor = first("SELECT VendorRef_ListID FROM bill ORDER BY TxnID");
                    vendorBefore =
                        first("SELECT VendorRef_FullName FROM bill WHERE VendorRef_ListID = '" +
                              vendor + "'");
                    if (!vendor.empty()) changer.ModifyRecord("Vendor", vendor, "Name", vendorName);
                }
                if (message == "Items") {
                    auto rs = mirror.OpenRecordset(
                        "SELECT ItemRef_ListID FROM invoicelinedetail ORDER BY IDKEY");
                    for (; !rs->Eof() && item.empty(); rs->MoveNext()) {
                        const std::string key = rs->Fields(0L).Value().ToString();
                        // Takes the first line whose item is a top-level service. Sub-items are
                        // passed over because their full name includes the parent's, and would not
                        // equal the new name.
                        if (std::count(services.begin(), services.end(), key)) item = key;
                    }
                    itemBefore = first(
                        "SELECT ItemRef_FullName FROM invoicelinedetail WHERE ItemRef_ListID = '" +
                        item + "'");
                    if (!item.empty()) changer.ModifyRecord("ItemService", item, "Name", itemName);
                }
            });
            ASSERT_EQ(db->PopulateAll(), 0);
        }
        auto at = [&](const char* table) {
            // A name never announced gives the length of the list. A missing "Bill" therefore
            // fails the ordering check, while a missing "Vendor" is caught by the empty id below.
            return std::find(announced.begin(), announced.end(), table) - announced.begin();
        };
        ASSERT_LT(at("Bill"), at("Vendor"));
        ASSERT_LT(at("Invoice"), at("Items"));
        ASSERT_FALSE(vendor.empty());
        ASSERT_FALSE(item.empty());
        // Both sides count the vendor's bills, the left only those with the new name. They are
        // equal when no bill still carries the old one.
        EXPECT_EQ(first("SELECT COUNT(*) FROM bill WHERE VendorRef_ListID = '" + vendor +
                        "' AND VendorRef_FullName = '" + vendorName + "'"),
                  first("SELECT COUNT(*) FROM bill WHERE VendorRef_ListID = '" + vendor + "'"));
        EXPECT_EQ(
            first("SELECT COUNT(*) FROM invoicelinedetail WHERE ItemRef_ListID = '" + item +
                  "' AND ItemRef_FullName = '" + itemName + "'"),
            first("SELECT COUNT(*) FROM invoicelinedetail WHERE ItemRef_ListID = '" + item + "'"));
        // Every reference names its entry as the entry's list does.
        EXPECT_EQ(
            first("SELECT COUNT(*) FROM bill b JOIN vendor v ON v.ListID = b.VendorRef_ListID "
                  "WHERE b.VendorRef_FullName <> v.Name"),
            "0");
        // SQL does not count a comparison with null as a difference, so these queries find
        // references whose name is wrong, not those without a name.
        EXPECT_EQ(first("SELECT COUNT(*) FROM invoicelinedetail l JOIN itemservice i ON i.ListID "
                        "= l.ItemRef_ListID WHERE l.ItemRef_FullName <> i.FullName"),
                  "0");
        EXPECT_EQ(first("SELECT COUNT(*) FROM invoice d JOIN customer c ON c.ListID = "
                        "d.CustomerRef_ListID WHERE d.CustomerRef_FullName <> c.FullName"),
                  "0");
        // Every entry's name is one the mirror has known it by, under its list's kind, and so
        // are the names the renamed two had.
        for (const auto& [table, name, kind] :
             std::vector<std::tuple<std::string, std::string, std::string>>{
                 {"vendor", "Name", "entity"},
                 {"customer", "FullName", "entity"},
                 {"itemservice", "FullName", "item"},
                 {"account", "FullName", "account"}}) {
            // Counts the entries whose current name is not among the known ones; vendors and
            // customers are both filed under the kind "entity".
            EXPECT_EQ(first("SELECT COUNT(*) FROM " + table +
                            " e WHERE NOT EXISTS (SELECT 1 FROM "
                            "cv_known_names f WHERE f.ListID = e.ListID AND f.FullName = e." +
                            name + " AND f.ListKind = '" + kind + "')"),
                      "0")
                << table;
        }
        for (const auto& [key, name] : {std::pair{vendor, vendorBefore},
                                        {vendor, vendorName},
                                        {item, itemBefore},
                                        {item, itemName}}) {
            // Exactly one row is expected per id and name, so meeting the same name again in a
            // later load must not record it twice.
            EXPECT_EQ(first("SELECT COUNT(*) FROM cv_known_names WHERE ListID = '" + key +
                            "' AND FullName = '" + name + "'"),
                      "1")
                << name;
        }
    }
}

}  // namespace corvalin::testing
