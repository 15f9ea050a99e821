// Rows a second that the database writer stores from qbXML responses, beside a baseline
// measured in the same run: the same rows inserted by a minimal prepared-statement loop (one
// INSERT per table, parameter arrays, one transaction per response) with no XML at all.
//
// The data: 100,000 invoices of three lines each (400,000 header and line rows), delivered
// as ten responses of 10,000 records, the way a windowed or iterator load hands them over:
// the first written anew (write mode 1), the others added (mode 2). A third figure replaces
// every row once more in refresh mode (3), which looks up and removes the old rows first.
// Parsing the responses is not timed; only the writes are.
//
// Databases: a SQLite mirror file in the temporary folder, and a MariaDB mirror on a
// private server started for the run with tests/support/mariadb_fixture.sh (skipped with a
// note when the script or the server is not available). Both mirrors are built by the
// schema builder. Targets: at least 50,000 rows a second into SQLite, and the writer within
// 2x of the baseline on both.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "mirror/engine/library_startup.h"
#include "mirror/engine/qb_tables.h"
#include "mirror/schema/schema_builder.h"
#include "platform/accounting/database_writer.h"
#include "platform/accounting/qb_connection.h"
#include "platform/com/ole_date.h"
#include "platform/com/variant.h"
#include "platform/db/command.h"
#include "platform/db/connection.h"

namespace {

using namespace corvalin;

// Must stay a multiple of kPerResponse: the load loops step by kPerResponse and build a full
// response each time, so a remainder would write invoices past kInvoices that kRows does not
// count.
constexpr int kInvoices = 100000;
constexpr int kPerResponse = 10000;
constexpr int kLines = 3;
// 100,000 * (1 + 3) = 400,000. Report divides this by the measured seconds for writer and baseline
// alike, so both sides have to store exactly this many header and line rows.
constexpr int kRows = kInvoices * (1 + kLines);

// --- The data, once as XML and once as bound values. ---

struct Line {
    std::string id, itemId, item, desc, quantity, rate, amount;
};
struct Invoice {
    // Every value is kept as the text that goes into the XML. The baseline converts dates, amounts
    // and the number from the same text, so the two sides cannot drift apart.
    std::string id, created, editSequence, number, customerId, customer, date, ref, addr1, city,
        state, postal, due, subtotal, tax, balance, memo;
    bool pending = false, paid = false, printed = true;
    std::vector<Line> lines;
};

std::string Hex(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", n);
    return buf;
}

// Expects a non-negative amount, since a negative one would carry its sign into both halves. 1063
// gives "10.63" and 1005 gives "10.05". Amount relies on there being exactly two decimals.
std::string Money(long cents) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld.%02ld", cents / 100, cents % 100);
    return buf;
}

// Depends on nothing but i, so the XML for the writer and the rows for the baseline can be built
// separately and still hold the same data, and a refresh round meets the ids that an earlier round
// stored.
Invoice MakeInvoice(int i) {
    Invoice v;
    v.id = Hex(0x10000 + i) + "-1700000000";
    // The literal digits keep each part valid: the month runs from 01 to 09, the day and the
    // minute from 10 to 19. For i = 12 this gives 2024-04-12T10:12:00-08:00.
    v.created = "2024-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10) + "T10:1" +
                std::to_string(i % 10) + ":00-08:00";
    v.editSequence = std::to_string(1700000000 + i);
    v.number = std::to_string(1000 + i);
    v.customerId = "8000" + Hex(i % 500) + "-1700000000";
    v.customer = "Customer " + std::to_string(i % 500);
    v.date = "2024-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10);
    v.ref = "INV-" + std::to_string(i);
    v.addr1 = std::to_string(100 + i % 900) + " Main Street";
    v.city = "Bayshore";
    v.state = "CA";
    v.postal = "94" + std::to_string(100 + i % 900);
    // The month is 10, 11 or 12, so the date is valid for every i.
    v.due = "2024-1" + std::to_string(i % 3) + "-01";
    long subtotal = 0;
    for (int l = 0; l < kLines; ++l) {
        Line line;
        line.id = Hex(0x20000 + i * kLines + l) + "-1700000000";
        line.itemId = "2000" + Hex(l + i % 40) + "-1700000000";
        line.item = "Item " + std::to_string(l + i % 40);
        line.desc = "Description of line " + std::to_string(l);
        const int quantity = 1 + (i + l) % 7;
        // In cents, from 1050 to 6049. Whole cents keep the sums exact: for i = 0 and l = 1 the
        // rate is 1063 and the quantity 2, giving "10.63" and "21.26".
        const long rate = 1050 + (i * 7 + l * 13) % 5000;
        line.quantity = std::to_string(quantity);
        line.rate = Money(rate);
        line.amount = Money(rate * quantity);
        subtotal += rate * quantity;
        v.lines.push_back(line);
    }
    v.subtotal = Money(subtotal);
    // 7.75 percent, with the fraction of a cent dropped. The balance repeats the same integer
    // expression so that it equals subtotal plus tax: for i = 0 the lines add up to 1050 + 2126 +
    // 3228 = 6404, the tax is 496 and the balance "69.00".
    v.tax = Money(subtotal * 775 / 10000);
    v.balance = Money(subtotal + subtotal * 775 / 10000);
    v.memo = "Thank you for your business, order " + std::to_string(i);
    v.pending = i % 17 == 0;
    v.paid = i % 3 == 0;
    return v;
}

// The value goes in without escaping. That holds while MakeInvoice produces only letters, digits,
// spaces and plain punctuation; a value with & or < would make the response malformed.
void Element(std::string& out, const char* name, const std::string& value) {
    out += '<';
    out += name;
    out += '>';
    out += value;
    out += "</";
    out += name;
    out += '>';
}

void Ref(std::string& out, const char* name, const std::string& id, const std::string& full) {
    out += '<';
    out += name;
    out += '>';
    Element(out, "ListID", id);
    Element(out, "FullName", full);
    out += "</";
    out += name;
    out += '>';
}

// A field added here also needs its column in Prepare and its value in BaselineRows, or the writer
// stores more per row than the baseline it is compared with.
void AppendXml(std::string& out, const Invoice& v) {
    out += "<InvoiceRet>";
    Element(out, "TxnID", v.id);
    Element(out, "TimeCreated", v.created);
    Element(out, "TimeModified", v.created);
    Element(out, "EditSequence", v.editSequence);
    Element(out, "TxnNumber", v.number);
    Ref(out, "CustomerRef", v.customerId, v.customer);
    Ref(out, "ARAccountRef", "80000010-1700000000", "Accounts Receivable");
    Element(out, "TxnDate", v.date);
    Element(out, "RefNumber", v.ref);
    out += "<BillAddress>";
    Element(out, "Addr1", v.addr1);
    Element(out, "City", v.city);
    Element(out, "State", v.state);
    Element(out, "PostalCode", v.postal);
    out += "</BillAddress>";
    Element(out, "IsPending", v.pending ? "true" : "false");
    Element(out, "DueDate", v.due);
    Element(out, "Subtotal", v.subtotal);
    Element(out, "SalesTaxTotal", v.tax);
    Element(out, "BalanceRemaining", v.balance);
    Element(out, "Memo", v.memo);
    Element(out, "IsPaid", v.paid ? "true" : "false");
    Element(out, "IsToBePrinted", v.printed ? "true" : "false");
    for (const Line& line : v.lines) {
        out += "<InvoiceLineRet>";
        Element(out, "TxnLineID", line.id);
        Ref(out, "ItemRef", line.itemId, line.item);
        Element(out, "Desc", line.desc);
        Element(out, "Quantity", line.quantity);
        Element(out, "Rate", line.rate);
        Element(out, "Amount", line.amount);
        Ref(out, "SalesTaxCodeRef", "10000-1700000000", "Tax");
        out += "</InvoiceLineRet>";
    }
    out += "</InvoiceRet>";
}

// Holds the invoices from `from` up to, but not including, from + count, so consecutive calls
// neither overlap nor leave a gap.
std::string ResponseXml(int from, int count) {
    std::string out =
        "<?xml version=\"1.0\" ?><QBXML><QBXMLMsgsRs><InvoiceQueryRs requestID=\"1\" "
        "statusCode=\"0\" statusSeverity=\"Info\" statusMessage=\"Status OK\">";
    // Sets aside 22 MB for 10,000 records at once, to spare most of the regrowing and copying
    // while the records are appended.
    out.reserve(static_cast<std::size_t>(count) * 2200);
    for (int i = from; i < from + count; ++i) AppendXml(out, MakeInvoice(i));
    out += "</InvoiceQueryRs></QBXMLMsgsRs></QBXML>";
    return out;
}

com::Variant Date(const std::string& text) {
    // The parse result is dereferenced without a check, so the text must be a valid ISO date,
    // which MakeInvoice ensures.
    return com::Variant(*com::OleDate::ParseIso(text));
}
com::Variant Amount(const std::string& text) {
    const auto dot = text.find('.');
    // Currency counts ten-thousandths, so whole units are scaled by 10,000 and cents by 100:
    // "10.63" becomes 100000 + 6300 = 106300. The text must have two decimals; "10.5" would be
    // read as 5 cents.
    int64_t scaled =
        std::stoll(text.substr(0, dot)) * 10000 + std::stoll(text.substr(dot + 1)) * 100;
    return com::Variant(com::Currency{scaled});
}

// The columns the baseline fills: the writer's columns for the same fields.
struct BaselineStatements {
    std::unique_ptr<db::Command> header, line;
};

BaselineStatements Prepare(const std::shared_ptr<db::Connection>& c, bool mysql) {
    // DESC is a reserved word in SQL. The SQLite mirror keeps the name and needs the brackets,
    // while the MySQL mirror has the column under another name.
    const std::string desc = mysql ? "Description" : "[Desc]";
    BaselineStatements s;
    // The 23 placeholders are filled by position, so the column order here and the value order in
    // BaselineRows must change together.
    s.header = std::make_unique<db::Command>(
        c,
        "INSERT INTO invoice (TxnID, TimeCreated, TimeModified, EditSequence, TxnNumber, "
        "CustomerRef_ListID, CustomerRef_FullName, ARAccountRef_ListID, ARAccountRef_FullName, "
        "TxnDate, RefNumber, BillAddress_Addr1, BillAddress_City, BillAddress_State, "
        "BillAddress_PostalCode, IsPending, DueDate, Subtotal, SalesTaxTotal, BalanceRemaining, "
        "Memo, IsPaid, IsToBePrinted) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "?, ?, ?, ?, ?, ?, ?)");
    // IDKEY comes last and receives the TxnID of the invoice that owns the line.
    s.line = std::make_unique<db::Command>(
        c, "INSERT INTO invoicelinedetail (TxnLineID, ItemRef_ListID, ItemRef_FullName, " + desc +
               ", Quantity, Rate, Amount, SalesTaxCodeRef_ListID, SalesTaxCodeRef_FullName, "
               "IDKEY) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    return s;
}

// Booleans are text on MySQL mirrors and BOOLEAN on the desktop database.
com::Variant Bool(bool value, bool mysql) {
    return mysql ? com::Variant(value ? "true" : "false") : com::Variant(value);
}

// Replaces the contents of both vectors, which the caller passes in again for each response so
// their storage can be reused. It is called before the clock starts, so generating and converting
// the values costs the baseline nothing.
void BaselineRows(int from, int count, bool mysql, std::vector<std::vector<com::Variant>>& headers,
                  std::vector<std::vector<com::Variant>>& lines) {
    headers.clear();
    lines.clear();
    for (int i = from; i < from + count; ++i) {
        const Invoice v = MakeInvoice(i);
        headers.push_back({v.id,
                           v.created,
                           v.created,
                           v.editSequence,
                           com::Variant(std::stoll(v.number)),
                           v.customerId,
                           v.customer,
                           "80000010-1700000000",
                           "Accounts Receivable",
                           Date(v.date),
                           v.ref,
                           v.addr1,
                           v.city,
                           v.state,
                           v.postal,
                           Bool(v.pending, mysql),
                           Date(v.due),
                           Amount(v.subtotal),
                           Amount(v.tax),
                           Amount(v.balance),
                           v.memo,
                           Bool(v.paid, mysql),
                           Bool(v.printed, mysql)});
        for (const Line& l : v.lines) {
            lines.push_back({l.id, l.itemId, l.item, l.desc, l.quantity, l.rate, Amount(l.amount),
                             "10000-1700000000", "Tax", v.id});
        }
    }
}

// --- The mirrors. ---

struct Mirror {
    // Serves as the label in the benchmark names and as the key into gFigures, so it must differ
    // between mirrors.
    std::string name;
    std::shared_ptr<db::Connection> connection;
    bool mysql = false;
};

// The connection must be open already, because the sink is given it to carry out what the builder
// produces. `database` is empty for SQLite, which has no named database here.
void BuildMirror(Mirror& m, db::Dialect dialect, const std::string& database) {
    mirror::QBTables catalogue;
    mirror::BuildCatalogue(catalogue);
    mirror::ConnectionSink sink(m.connection);
    mirror::SchemaBuilder builder(sink, mirror::SchemaBuildOptions(dialect, database));
    builder.BuildServerTables(qbxml::Edition::US, catalogue);
}

// Every round starts from empty tables in the same state: on MariaDB truncated (made anew)
// rather than emptied row by row, which would leave the next round the purge of the rows.
void Empty(Mirror& m) {
    // Baseline and writer share one mirror and store the same ids, so rows left from the round
    // before would be met again. The callers do this outside the timed part.
    for (const char* table : {"invoicelinedetail", "invoicelinegroupdetail", "linkedtxndetail",
                              "dataextdetail", "invoice"}) {
        m.connection->Execute((m.mysql ? "TRUNCATE TABLE " : "DELETE FROM ") + std::string(table));
    }
}

// The process id keeps runs at the same time apart. main calls this again at the end to find the
// file to remove, so the result must stay the same throughout the run.
std::filesystem::path SqlitePath() {
    return std::filesystem::temp_directory_path() /
           ("corvalin-bench-writer-" + std::to_string(::getpid()) + ".mdb");
}

// The file is created and closed before the connection opens it, and the tables are built last,
// over the open connection.
std::unique_ptr<Mirror> SqliteMirror() {
    auto m = std::make_unique<Mirror>();
    m->name = "SQLite";
    const auto path = SqlitePath();
    std::filesystem::remove(path);
    { std::ofstream create(path); }  // an empty file is an empty SQLite database
    m->connection = std::make_shared<db::Connection>();
    m->connection->Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + path.string());
    BuildMirror(*m, db::Dialect::SQLite, "");
    return m;
}

// The private MariaDB server of this run.
struct Server {
    std::filesystem::path dir;
    std::map<std::string, std::string> settings;
    // Set once the start script has succeeded. While it is false the destructor neither stops a
    // server nor removes the folder.
    bool running = false;

    // The stop script must run before the folder is removed, because it is told which server to
    // stop by that folder. Connections to the server should be gone by then, which main sees to.
    ~Server() {
        if (!running) return;
        const std::string stop = std::string(CORVALIN_SOURCE_DIR) +
                                 "/tests/support/mariadb_fixture.sh stop '" + dir.string() +
                                 "' >/dev/null 2>&1";
        if (std::system(stop.c_str()) != 0) std::cerr << "note: stopping MariaDB failed\n";
        std::filesystem::remove_all(dir);
    }
};

// A missing script or a failed start returns null with the reason in `note`. Later failures, such
// as a refused connection, arrive as exceptions, which main turns into a note as well.
std::unique_ptr<Mirror> MariaDbMirror(Server& server, std::string& note) {
    const std::string script =
        std::string(CORVALIN_SOURCE_DIR) + "/tests/support/mariadb_fixture.sh";
    if (!std::filesystem::exists(script)) {
        note = "MariaDB skipped: " + script + " is not there";
        return nullptr;
    }
    server.dir = std::filesystem::temp_directory_path() /
                 ("corvalin-bench-mariadb-" + std::to_string(::getpid()));
    const std::string start = script + " start '" + server.dir.string() + "' >/dev/null 2>&1";
    if (std::system(start.c_str()) != 0) {
        note = "MariaDB skipped: the private server did not start (" + script + ")";
        return nullptr;
    }
    // Set before anything that can throw, so that a failure while connecting or building the
    // tables still leaves the destructor to stop the server.
    server.running = true;
    std::ifstream env(server.dir / "connection.env");
    std::string line;
    while (std::getline(env, line)) {
        // Splits at the first equals sign, so a value may contain more of them: "a=b=c" gives the
        // key a and the value b=c. Lines without one are passed over.
        const auto eq = line.find('=');
        if (eq != std::string::npos) server.settings[line.substr(0, eq)] = line.substr(eq + 1);
    }
    // Reads the settings with operator[], so a key absent from connection.env becomes an empty
    // part of the string and shows up as a failed connection, not as an error here.
    auto connectionString = [&](const std::string& database) {
        return "DRIVER={MySQL ODBC 8.0 Unicode Driver}; SERVER=" + server.settings["host"] +
               "; DATABASE=" + database + "; UID=" + server.settings["user"] +
               ";PWD=" + server.settings["password"] + "; PORT=" + server.settings["port"] +
               "; OPTION=3;";
    };
    {
        // The database has to exist before a connection can name it, hence this short-lived
        // connection without one.
        db::Connection admin;
        admin.Open(connectionString(""));
        admin.Execute("CREATE DATABASE corvalin_bench CHARACTER SET utf8mb4");
    }
    auto m = std::make_unique<Mirror>();
    m->name = "MariaDB";
    m->mysql = true;
    m->connection = std::make_shared<db::Connection>();
    m->connection->Open(connectionString("corvalin_bench"));
    BuildMirror(*m, db::Dialect::MySQL, "corvalin_bench");
    return m;
}

// --- The runs. ---

struct Figures {
    // Rows a second, the best so far. Zero means that the run has not taken place, and the ratio
    // in main guards against it.
    double writer = 0, baseline = 0, refresh = 0;
};
// The benchmarks create an entry on first use, so the closing table lists only the mirrors that
// were actually measured, even when a filter left some out.
std::map<std::string, Figures> gFigures;

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Keeps the best of the rounds: the machine is shared, and a round that another process
// slowed down says nothing about either side.
void Report(benchmark::State& state, double seconds, double& figure) {
    // The benchmarks are registered with UseManualTime, so this is the time the library reports.
    // The counters show this round alone, while `figure` keeps the maximum: a round of 8 s gives
    // 400,000 / 8 = 50,000 rows a second.
    state.SetIterationTime(seconds);
    figure = std::max(figure, kRows / seconds);
    state.counters["rows"] = kRows;
    state.counters["rows/s"] = kRows / seconds;
}

// The writer: ten responses, the first anew and the rest added, as a divided load writes.
double WriteAll(Mirror& m, accounting::DatabaseWriter& writer, int firstMode, int laterMode) {
    double seconds = 0;
    int32_t progressed = 0;
    // Keeps the last count reported, for the check below. The flag passed by reference is left as
    // it came.
    auto progress = [&](int32_t current, int32_t, bool&) { progressed = current; };
    for (int from = 0; from < kInvoices; from += kPerResponse) {
        pugi::xml_document response;
        const std::string text = ResponseXml(from, kPerResponse);
        response.load_buffer(text.data(), text.size());
        // Building the text and parsing it are done by now, so the clock covers WriteTo alone.
        const auto start = std::chrono::steady_clock::now();
        // The total and the offset describe the whole load and not this response, which is why the
        // progress of the tenth call is expected to end at kInvoices.
        writer.WriteTo(m.connection, from == 0 ? firstMode : laterMode, response, "invoice",
                       kInvoices, from, progress);
        seconds += Seconds(start);
    }
    // Shows a load that ended early, whose rate would be meaningless. It is only a note; the
    // figure is still reported.
    if (progressed != kInvoices) std::cerr << "note: progress stopped at " << progressed << "\n";
    return seconds;
}

// One writer serves all ten responses of a round, and the next round gets a new one.
void BM_Writer(benchmark::State& state, Mirror* m) {
    for (auto _ : state) {
        Empty(*m);
        accounting::DatabaseWriter writer{nullptr};
        Report(state, WriteAll(*m, writer, accounting::qbWriteReplace, accounting::qbWriteAppend),
               gFigures[m->name].writer);
    }
}

// Does not empty the tables: it needs the rows that the last Writer round left behind. Run alone
// through a filter, it would find an empty mirror and measure something else.
void BM_WriterRefresh(benchmark::State& state, Mirror* m) {
    for (auto _ : state) {
        // Every record replaces a row that is there already.
        accounting::DatabaseWriter writer{nullptr};
        Report(state, WriteAll(*m, writer, accounting::qbWriteRefresh, accounting::qbWriteRefresh),
               gFigures[m->name].refresh);
    }
}

void BM_Baseline(benchmark::State& state, Mirror* m) {
    for (auto _ : state) {
        Empty(*m);
        // Preparing the statements stays outside the timed part; each round prepares its own.
        BaselineStatements s = Prepare(m->connection, m->mysql);
        std::vector<std::vector<com::Variant>> headers, lines;
        double seconds = 0;
        for (int from = 0; from < kInvoices; from += kPerResponse) {
            BaselineRows(from, kPerResponse, m->mysql, headers, lines);
            const auto start = std::chrono::steady_clock::now();
            // The commit is timed too, since making the rows permanent is part of the cost of
            // storing them.
            m->connection->BeginTrans();
            s.header->ExecuteBatch(headers);
            s.line->ExecuteBatch(lines);
            m->connection->CommitTrans();
            seconds += Seconds(start);
        }
        Report(state, seconds, gFigures[m->name].baseline);
    }
}

constexpr int kRounds = 3;

// Baseline and writer take turns, round by round, so both see the same machine.
void Register(Mirror* m) {
    // The benchmarks run in the order of registration, which gives Baseline, Writer, Baseline,
    // Writer and so on. They hold the bare pointer, so the mirror must live until the runs are
    // over.
    const std::string name = m->name;
    for (int round = 1; round <= kRounds; ++round) {
        const std::string suffix = "/" + name + "/round" + std::to_string(round);
        // One iteration is already a full load of 400,000 rows, so the library must not choose a
        // count of its own.
        benchmark::RegisterBenchmark(("Baseline" + suffix).c_str(), BM_Baseline, m)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
        benchmark::RegisterBenchmark(("Writer" + suffix).c_str(), BM_Writer, m)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    }
    // Registered after the rounds because it replaces the rows that the last Writer round stored.
    benchmark::RegisterBenchmark(("WriterRefresh/" + name).c_str(), BM_WriterRefresh, m)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kSecond);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    std::unique_ptr<Mirror> sqlite = SqliteMirror();
    // Declared before the MariaDB mirror so that it is destroyed after it: the connection closes
    // first, then the server stops.
    Server server;
    std::string note;
    std::unique_ptr<Mirror> mariadb;
    // MariaDB is optional, so a failure in setting it up becomes a note and the SQLite runs go on.
    // The SQLite mirror is built outside this block, as there is nothing to measure without it.
    try {
        mariadb = MariaDbMirror(server, note);
    } catch (const std::exception& e) {
        note = std::string("MariaDB skipped: ") + e.what();
    }
    Register(sqlite.get());
    if (mariadb) Register(mariadb.get());

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%d invoices with %d lines each: %d header and line rows (best of %d rounds)\n",
                kInvoices, kLines, kRows, kRounds);
    std::printf("%-8s %14s %14s %8s %16s\n", "database", "writer rows/s", "baseline rows/s",
                "ratio", "refresh rows/s");
    // The ratio is baseline over writer, so lower is better for the writer: 100,000 against 80,000
    // rows a second prints 1.25. It prints 0.00 when the writer was not run.
    for (const auto& [name, f] : gFigures) {
        std::printf("%-8s %14.0f %14.0f %8.2f %16.0f\n", name.c_str(), f.writer, f.baseline,
                    f.writer > 0 ? f.baseline / f.writer : 0.0, f.refresh);
    }
    if (!note.empty()) std::printf("%s\n", note.c_str());
    std::printf("targets: at least 50000 rows/s into SQLite; baseline/writer at most 2\n");

    // Lets go of the connections first, so that the SQLite file is closed before it is removed and
    // the MariaDB server has no client from here when it is stopped on return.
    sqlite.reset();
    mariadb.reset();
    std::filesystem::remove(SqlitePath());
    return 0;
}
