#include "platform/accounting/database_writer_session.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <set>

#include "platform/accounting/qb_connection.h"
#include "platform/accounting/row_values.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"
#include "platform/db/transaction_scope.h"

namespace corvalin::accounting::writer {
namespace {

// Records converted before their rows are sent; each flush sends every table's rows as
// parameter arrays.
constexpr std::size_t kChunkRecords = 1000;
// The longest text a string keeps without storage of its own.
const std::size_t kInlineText = std::string().capacity();
// Keys looked up (or removed) in one statement when a write replaces rows by key: a few
// statement sizes, so that a refresh of three records does not send a thousand keys, and a
// load of thousands needs one statement per batch.
constexpr std::size_t kKeyGroups[] = {8, 64, 1000};

std::size_t KeyGroup(std::size_t keys) {
    for (std::size_t size : kKeyGroups) {
        if (keys <= size) return size;
    }
    return kKeyGroups[std::size(kKeyGroups) - 1];
}

// The keys in groups of one statement each, the last group filled up with its last key.
std::vector<std::vector<com::Variant>> KeyGroups(const std::vector<std::string>& keys) {
    std::vector<std::vector<com::Variant>> groups;
    for (std::size_t from = 0; from < keys.size();) {
        const std::size_t size = KeyGroup(keys.size() - from);
        std::vector<com::Variant>& group = groups.emplace_back(size);
        for (std::size_t i = 0; i < size; ++i) {
            group[i] = com::Variant(keys[std::min(from + i, keys.size() - 1)]);
        }
        from += size;
    }
    return groups;
}
// Batches of more keys than this go through the key table (MirrorSchema::LoadKeys); fewer
// are cheaper listed in the statement. Filling SQLite's key table costs no round trip, and
// its statements look up only the keys given, where a list pads its last group.
constexpr std::size_t kKeyTableFrom = 64;
constexpr std::size_t kDesktopKeyTableFrom = 8;

// A row with one of these in Status waits to be sent (or failed): loads leave it alone.
constexpr const char* kHeldStatuses = "('ADD', 'UPDATE', 'UPDATEHO', 'DELETE', 'ERROR')";

bool IsHeldStatus(std::string_view status) {
    while (!status.empty() && status.front() == ' ') status.remove_prefix(1);
    while (!status.empty() && status.back() == ' ') status.remove_suffix(1);
    std::string upper(status);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper == "ADD" || upper == "UPDATE" || upper == "UPDATEHO" || upper == "DELETE" ||
           upper == "ERROR";
}

using text::EqualsNoCase;
using text::Lower;

bool EndsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool HasElementChildren(const pugi::xml_node& node) {
    for (pugi::xml_node child : node.children()) {
        if (child.type() == pugi::node_element) return true;
    }
    return false;
}

// A table name as a caller may write it ("[check]", "`transaction`") without its quotes.
std::string Unquoted(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (c != '[' && c != ']' && c != '`' && c != '"') out.push_back(c);
    }
    return out;
}

struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, std::size_t size) override {
        text.append(static_cast<const char*>(data), size);
    }
};

// The XML of an aggregate's children, the form one text column keeps it in.
std::string InnerXml(const pugi::xml_node& node) {
    StringWriter writer;
    for (pugi::xml_node child : node.children()) {
        child.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
    }
    return writer.text;
}

std::string Placeholders(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += i == 0 ? "?" : ", ?";
    return out;
}

// The condition of the rows a load may replace: no pending or failed Status.
// `qualifier`: the table's alias in the statement ("t."), or empty.
std::string Replaceable(const MirrorTable& table, const std::string& qualifier = {}) {
    if (table.status() < 0) return {};
    const std::string s = qualifier + table.ColumnSql(table.status());
    return "(" + s + " IS NULL OR UPPER(LTRIM(RTRIM(" + s + "))) NOT IN " + kHeldStatuses + ")";
}

// The condition of the rows that wait to be sent (the complement of Replaceable).
std::string Held(const MirrorTable& table, const std::string& qualifier = {}) {
    const std::string s = qualifier + table.ColumnSql(table.status());
    return "UPPER(LTRIM(RTRIM(" + s + "))) IN " + kHeldStatuses;
}

// The column of a table's rows that tells which version of the company's record a row was
// copied from (after a comma, for a select list), or nothing when the table has none.
std::string CopyColumn(const MirrorTable& table, const std::string& qualifier = {}) {
    const int column = table.Find("EditSequence");
    return column >= 0 ? ", " + qualifier + table.ColumnSql(column) : std::string();
}

// A record of the current batch of rows, which may yet turn out to be held.
struct BatchRecord {
    bool dropped = false;
    bool counted = false;  // counted in the summary's records
    // Its TimeModified and EditSequence; they point into the response, which outlives the
    // write.
    std::string_view modified;
    std::string_view sequence;
};

// Rows of one table waiting to be sent. Each row holds the values of `columns` (table
// column indexes, in the order the write first filled them), so the rows go to the database
// as they are.
struct Buffer {
    MirrorTable* table = nullptr;
    std::vector<int> columns;
    std::vector<int> position;  // table column -> place in the rows, -1 when not yet used
    std::vector<std::vector<com::Variant>> rows;
    std::vector<int> records;  // the batch record of each row

    int Position(int column) {
        int& p = position[column];
        if (p < 0) {
            p = static_cast<int>(columns.size());
            columns.push_back(column);
        }
        return p;
    }

    // Puts the columns (and the values of every row, each as long as the columns) in the
    // table's order: the same columns met in another order would otherwise need a prepared
    // statement of their own, in every block of a load, and the server driver keeps each
    // one's buffers for as long as it is prepared.
    void SortColumns() {
        std::vector<int> order(columns.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
        std::sort(order.begin(), order.end(),
                  [&](int a, int b) { return columns[a] < columns[b]; });
        for (std::vector<com::Variant>& row : rows) {
            std::vector<com::Variant> sorted;
            sorted.reserve(order.size());
            for (int from : order) sorted.push_back(std::move(row[from]));
            row = std::move(sorted);
        }
        std::sort(columns.begin(), columns.end());
        for (std::size_t i = 0; i < columns.size(); ++i) position[columns[i]] = static_cast<int>(i);
    }
};

// A row being filled.
struct PendingRow {
    Buffer* buffer = nullptr;
    std::vector<com::Variant> values;
};

// A table that takes records in this write.
struct TableWork {
    LevelPlan* plan = nullptr;  // its records' plan: the detail tables that go with a row
    bool anew = false;          // emptied by this write: no key needs looking up
    // Keys of rows known to wait to be sent, each with the EditSequence of the mirror's copy
    // (empty when unknown).
    std::unordered_map<std::string, std::string, NameHash, NameEqual> held;
    // Keys of those that a downloaded record holds too (a row to add under a record's key,
    // refused): the record is still stored, beside the waiting row.
    std::unordered_set<std::string, NameHash, NameEqual> shared;
    // Keys stored by this write; they point into the response, which outlives the write.
    std::unordered_set<std::string_view> written;
    // Keys of the current batch whose old rows are looked up (and then replaced, or kept
    // when they wait to be sent), with the batch record of each.
    std::vector<std::string> probe;
    std::unordered_map<std::string_view, int> probeRecord;
};

// Notes a key whose row waits to be sent; rows of one key copied from two versions leave
// the copy unknown.
void HoldKey(TableWork& work, std::string key, std::string copy) {
    const auto [it, added] = work.held.try_emplace(std::move(key), copy);
    if (!added && it->second != copy) it->second.clear();
}

// A row that was there before the write: its key, whether it waits to be sent, and the
// EditSequence of the company's record it was copied from (empty when unknown).
struct ExistingRow {
    std::string key;
    bool held = false;
    std::string copy;
};

class Session {
  public:
    Session(MirrorSchema& schema, const SessionSettings& settings)
        : schema_(schema),
          settings_(settings),
          connection_(*schema.connection()),
          enforceWidth_(schema.dialect() != db::Dialect::SQLite) {}

    WriteSummary Run(const pugi::xml_document& response, std::string_view mirrorTable);

  private:
    // Opens the write's scope: its own transaction, or a savepoint of an open batch or of
    // the caller's transaction; undone unless Run commits it.
    void Begin() {
        if (!scope_) scope_.emplace(connection_, "cv_write");
    }
    MirrorTable& RequireTable(std::string_view name, std::string_view forWhat);
    TableWork& Work(LevelPlan& plan, bool replaceAll = true);
    void Prepare(TableWork& work, bool replaceAll);
    // Keys that a row waiting to be sent shares with a row a load would replace.
    std::vector<std::string> SharedHeldKeys(MirrorTable& table);
    bool StoreRecord(LevelPlan& plan, const pugi::xml_node& record, bool replaceAll = true);
    void StoreAggregateRow(LevelPlan& plan, const pugi::xml_node& record);
    bool Admit(TableWork& work, std::string_view key, bool counted, const pugi::xml_node& record);
    // A record left out because its row waits to be sent, whose row was copied from the
    // company's version `copy` (its EditSequence; empty when unknown).
    void Pass(std::string_view modified, std::string_view sequence, std::string_view copy);
    void Fill(LevelPlan& plan, const pugi::xml_node& element, PendingRow& row,
              std::string_view key);
    void AddDetail(LevelPlan& plan, const pugi::xml_node& element, std::string_view key,
                   std::string_view groupKey);
    void StoreDataExt(LevelPlan& plan, const FieldPlan& field, const pugi::xml_node& element,
                      PendingRow& row, std::string_view key);
    void Set(LevelPlan& plan, PendingRow& row, int column, std::string_view text,
             const pugi::xml_node& element);
    PendingRow NewRow(MirrorTable& table);
    void Push(PendingRow&& row);
    void Flush();
    std::vector<ExistingRow> Probe(MirrorTable& table, const std::vector<std::string>& keys);
    void DeleteRecords(TableWork& work, const std::vector<std::string>& keys);
    bool KeysInTable(const std::vector<std::string>& keys);
    std::string InKeyTable(const MirrorTable& table, const std::string& column) const;
    void SendRows(Buffer& buffer);
    // The lines of records stored beside a waiting row: their old rows go by their line id,
    // the waiting row's lines (other ids) stay.
    void ReplaceSharedLines(Buffer& buffer);
    const std::vector<CustomFieldDefinition>* Definitions();
    void NoteMissing(const std::string& what);

    MirrorSchema& schema_;
    const SessionSettings& settings_;
    db::Connection& connection_;
    bool enforceWidth_;
    std::unordered_map<MirrorTable*, TableWork> work_;
    std::vector<MirrorTable*> workOrder_;
    std::unordered_map<MirrorTable*, Buffer> buffers_;
    // Keys of records stored beside a waiting row of the same key (TableWork::shared).
    std::unordered_set<std::string, NameHash, NameEqual> sharedKeys_;
    std::vector<MirrorTable*> bufferOrder_;
    std::vector<BatchRecord> batchRecords_;
    int currentRecord_ = -1;
    std::size_t recordCount_ = 0;  // records in the response
    // Emptied rows of sent batches, and the storage of their long texts.
    std::vector<std::vector<com::Variant>> spareRows_;
    std::vector<std::string> spareTexts_;
    // The keys in the server's key table, sorted; trusted only within this write (every
    // write on the connection loads its own).
    std::vector<std::string> tableKeys_;
    std::set<std::string> noted_;
    const std::vector<CustomFieldDefinition>* definitions_ = nullptr;
    bool definitionsAsked_ = false;
    WriteSummary summary_;
    std::optional<db::TransactionScope> scope_;
};

MirrorTable& Session::RequireTable(std::string_view name, std::string_view forWhat) {
    if (MirrorTable* table = schema_.Find(name)) return *table;
    com::RaiseError(kErrWriterNoTable, kDatabaseWriterSource,
                    "The mirror database has no table \"" + std::string(name) + "\" for " +
                        std::string(forWhat) + ".");
}

WriteSummary Session::Run(const pugi::xml_document& response, std::string_view mirrorTable) {
    pugi::xml_node messages = response.child("QBXML").child("QBXMLMsgsRs");
    if (!messages) {
        com::RaiseError(kErrWriterResponse, kDatabaseWriterSource,
                        "The document is no qbXML response: it holds no QBXML/QBXMLMsgsRs "
                        "message set.");
    }
    std::vector<pugi::xml_node> responses;
    std::vector<pugi::xml_node> records;
    for (pugi::xml_node r : messages.children()) {
        if (r.type() != pugi::node_element) continue;
        // An error answer stores nothing: the table keeps what it has.
        if (EqualsNoCase(r.attribute("statusSeverity").value(), "Error")) {
            com::RaiseError(com::ObjectError(r.attribute("statusCode").as_int()), "QuickBooks",
                            r.attribute("statusMessage").value());
        }
        responses.push_back(r);
    }
    for (pugi::xml_node r : responses) {
        for (pugi::xml_node record : r.children()) {
            if (record.type() == pugi::node_element && EndsWith(record.name(), "Ret")) {
                records.push_back(record);
            }
        }
    }
    const std::string firstResponse = responses.empty() ? "" : responses.front().name();

    // An aggregate table (entity, items, terms) lists the records of several kinds.
    std::string aggregateName, aggregateResponse;
    if (!mirrorTable.empty() && MirrorLayout::IsAggregateTable(Unquoted(mirrorTable))) {
        aggregateName = Unquoted(mirrorTable);
        aggregateResponse = MirrorLayout::AggregateResponseOfTable(aggregateName);
    } else if (mirrorTable.empty()) {
        for (pugi::xml_node r : responses) {
            std::string_view table = MirrorLayout::AggregateTableOfResponse(r.name());
            if (!table.empty()) {
                aggregateName = table;
                aggregateResponse = r.name();
                break;
            }
        }
    }

    recordCount_ = records.size();
    const int32_t total = settings_.totalRecords > 0
                              ? settings_.totalRecords
                              : settings_.writtenBefore + static_cast<int32_t>(records.size());
    const qbxml::Edition edition = settings_.edition;
    const db::Dialect dialect = schema_.dialect();

    // A write of no record that replaces nothing opens its scope only where it empties a
    // table without a key (Prepare): a refresh writes such an answer for every table without
    // changes, and a savepoint for nothing cost two statements (on a server, round trips).
    if (!records.empty() || settings_.mode == qbWriteReplace) Begin();

    LevelPlan* aggregatePlan = nullptr;
    bool allWhole = true;
    // Only whole records go to their own tables: the entity load asks for three elements of
    // each, which must not replace the full rows that the entity kinds' own loads stored.
    auto whole = [](const pugi::xml_node& record) {
        return static_cast<bool>(record.child("EditSequence"));
    };
    if (!aggregateName.empty()) {
        MirrorTable& table = RequireTable(aggregateName, "the " + aggregateName + " list");
        aggregatePlan = &schema_.MainPlan(table, "", edition);
        Work(*aggregatePlan);
        // A whole load of whole records is a whole load of each kind's table; otherwise the
        // kinds' rows are only replaced by key.
        allWhole = std::all_of(records.begin(), records.end(), whole);
        if (settings_.mode == qbWriteReplace && allWhole) {
            if (auto members = MirrorLayout::Get().AggregateMembers(aggregateResponse)) {
                for (const std::string& member : *members) {
                    if (MirrorTable* own = schema_.Find(qbxml::MainTable(member, dialect).name)) {
                        Work(schema_.MainPlan(*own, member, edition));
                    }
                }
            }
        }
    } else if (!mirrorTable.empty()) {
        MirrorTable& table = RequireTable(Unquoted(mirrorTable), "the records of " + firstResponse);
        std::string recordName;
        if (!records.empty()) {
            recordName = records.front().name();
        } else if (auto kind = MirrorLayout::Get().RecordOfResponse(firstResponse)) {
            recordName = kind->name;
        }
        Work(schema_.MainPlan(table, recordName, edition));
    } else if (records.empty()) {
        // No record to name the table: the response's kind does (a whole load of none).
        if (auto kind = MirrorLayout::Get().RecordOfResponse(firstResponse)) {
            if (MirrorTable* own = schema_.Find(qbxml::MainTable(kind->name, dialect).name)) {
                Work(schema_.MainPlan(*own, kind->name, edition));
            }
        }
    }

    int32_t done = 0;
    std::size_t chunk = 0;
    for (const pugi::xml_node& record : records) {
        const std::string recordName = record.name();
        if (aggregatePlan) {
            StoreAggregateRow(*aggregatePlan, record);
            if (whole(record)) {
                MirrorTable& own = RequireTable(qbxml::MainTable(recordName, dialect).name,
                                                "the records " + recordName);
                StoreRecord(schema_.MainPlan(own, recordName, edition), record, allWhole);
            }
        } else {
            std::string tableName = mirrorTable.empty() ? qbxml::MainTable(recordName, dialect).name
                                                        : Unquoted(mirrorTable);
            MirrorTable& table = RequireTable(tableName, "the records " + recordName);
            StoreRecord(schema_.MainPlan(table, recordName, edition), record);
        }
        ++done;
        if (settings_.progress) {
            bool cancel = false;
            settings_.progress(settings_.writtenBefore + done, total, cancel);
            if (cancel) {
                scope_->Rollback();
                WriteSummary cancelled;
                cancelled.cancelled = true;
                return cancelled;
            }
        }
        if (++chunk >= kChunkRecords) {
            Flush();
            chunk = 0;
        }
    }
    Flush();
    if (scope_) scope_->Commit();
    return summary_;
}

TableWork& Session::Work(LevelPlan& plan, bool replaceAll) {
    auto [it, added] = work_.try_emplace(plan.table);
    if (added) {
        it->second.plan = &plan;
        // Each record's key is noted: room for all of them at once.
        if (plan.table->key() >= 0) it->second.written.reserve(recordCount_);
        workOrder_.push_back(plan.table);
        Prepare(it->second, replaceAll);
    }
    return it->second;
}

// First use of a table in this write: a whole load (or any load of a table without a key)
// removes the rows it replaces, and the rows that wait to be sent are noted, to be left
// alone.
void Session::Prepare(TableWork& work, bool replaceAll) {
    MirrorTable& table = *work.plan->table;
    const bool keyless = table.key() < 0;
    const std::string replaceable = Replaceable(table);
    std::string where = replaceable.empty() ? "" : " WHERE " + replaceable;
    if ((settings_.mode == qbWriteReplace && replaceAll) || keyless) {
        Begin();
        // A key that a row waiting to be sent shares with a downloaded row (a row to add
        // under a record's key): both stay as they are, the record's lines with them, since
        // the lines of the two cannot be told apart.
        std::string spared;  // " NOT IN (?, ...)", or empty
        std::vector<com::Variant> sparedKeys;
        if (!keyless && !replaceable.empty()) {
            for (std::string& key : SharedHeldKeys(table)) {
                spared += spared.empty() ? " NOT IN (?" : ", ?";
                work.shared.insert(key);
                sharedKeys_.insert(key);
                sparedKeys.emplace_back(std::move(key));
            }
            if (!spared.empty()) spared += ")";
        }
        const std::string keyColumn = keyless ? std::string() : table.ColumnSql(table.key());
        const std::string sparedT = spared.empty() ? "" : " AND t." + keyColumn + spared;
        for (MirrorTable* detail : work.plan->detailTables) {
            if (detail->idKey() < 0) continue;
            const std::string& idKey = detail->ColumnSql(detail->idKey());
            if (!keyless && schema_.dialect() == db::Dialect::MySQL) {
                // The same through a join: MariaDB works a DELETE's IN (SELECT ...) through
                // row by row over the whole detail table, a join through the IDKEY index.
                const std::string held = Replaceable(table, "t.");
                connection_.Execute("DELETE d FROM " + detail->sql() + " d INNER JOIN " +
                                        table.sql() + " t ON d." + idKey + " = t." +
                                        table.ColumnSql(table.key()) +
                                        (held.empty() ? "" : " WHERE " + held + sparedT),
                                    sparedKeys);
            } else if (!keyless) {
                // Only the details of the replaced rows: other tables' lines in a shared
                // detail table stay.
                connection_.Execute(
                    "DELETE FROM " + detail->sql() + " WHERE " + idKey + " IN (SELECT t." +
                        table.ColumnSql(table.key()) + " FROM " + table.sql() + " t" +
                        (replaceable.empty() ? std::string()
                                             : " WHERE " + Replaceable(table, "t.") + sparedT) +
                        ")",
                    sparedKeys);
            } else if (detail->ownerType() >= 0 && !work.plan->ownerType.empty()) {
                connection_.Execute("DELETE FROM " + detail->sql() + " WHERE " + idKey +
                                        " IS NULL AND " + detail->ColumnSql(detail->ownerType()) +
                                        " = ?",
                                    {com::Variant(work.plan->ownerType)});
            }
        }
        // The downloaded row of a shared key goes too: the load stores the company's record
        // again, beside the waiting row, which the condition keeps.
        connection_.Execute("DELETE FROM " + table.sql() + where);
        work.anew = true;
    }
    // After a whole load's removal only held rows are left, so they are few to read; the
    // other modes learn them from the rows their keys find (Probe).
    int32_t keptHere = 0;
    if (work.anew && settings_.mode != qbWriteReread && table.status() >= 0 && !keyless) {
        const std::string& key = table.ColumnSql(table.key());
        db::Command& select = table.Statement(
            "SELECT " + key + CopyColumn(table) + " FROM " + table.sql(), schema_.connection());
        for (auto& values : select.ReadTexts()) {
            ++summary_.kept;
            ++keptHere;
            if (values[0]) {
                HoldKey(work, std::move(*values[0]),
                        values.size() > 1 && values[1] ? *values[1] : std::string());
            }
        }
    }
    if (work.anew && settings_.mode == qbWriteReplace && replaceAll && !keyless && keptHere == 0) {
        WriteSummary::Replaced& replaced = summary_.replaced.emplace_back();
        replaced.table = table.name();
        for (MirrorTable* detail : work.plan->detailTables) {
            if (detail->idKey() >= 0) replaced.details.push_back(detail->name());
        }
    }
}

std::vector<std::string> Session::SharedHeldKeys(MirrorTable& table) {
    const std::string& key = table.ColumnSql(table.key());
    db::Command& select = table.Statement(
        "SELECT DISTINCT h." + key + " FROM " + table.sql() + " h WHERE " + Held(table, "h.") +
            " AND EXISTS (SELECT 1 FROM " + table.sql() + " r WHERE r." + key + " = h." + key +
            " AND " + Replaceable(table, "r.") + ")",
        schema_.connection());
    std::vector<std::string> keys;
    for (auto& values : select.ReadTexts()) {
        if (values[0]) keys.push_back(std::move(*values[0]));
    }
    return keys;
}

// Whether a record of that key is stored, and what its old rows need. Opens the record's
// entry in the current batch.
bool Session::Admit(TableWork& work, std::string_view key, bool counted,
                    const pugi::xml_node& record) {
    const bool keyed = !key.empty() && work.plan->table->key() >= 0;
    const bool holds = settings_.mode != qbWriteReread;
    const std::string_view modified = record.child("TimeModified").child_value();
    const std::string_view sequence = record.child("EditSequence").child_value();
    auto passed = [&] {
        if (!keyed || !holds || work.shared.count(key)) return false;
        const auto held = work.held.find(key);
        if (held == work.held.end()) return false;
        Pass(modified, sequence, held->second);
        return true;
    };
    if (passed()) return false;
    if (keyed && !work.written.insert(key).second) {
        // The same record twice in one write: the later one wins.
        Flush();
        if (passed()) return false;
        DeleteRecords(work, {std::string(key)});
    }
    currentRecord_ = static_cast<int>(batchRecords_.size());
    batchRecords_.push_back({false, counted, modified, sequence});
    if (counted) ++summary_.records;
    if (keyed && !work.anew) {
        work.probe.emplace_back(key);
        work.probeRecord[key] = currentRecord_;
    }
    return true;
}

void Session::Pass(std::string_view modified, std::string_view sequence, std::string_view copy) {
    ++summary_.skipped;
    // A record the company has not changed since the row's copy brings nothing a later load
    // would miss: only a newer version holds the window back.
    if (!sequence.empty() && !copy.empty() && sequence == copy) return;
    const std::optional<com::OleDate> time = com::OleDate::ParseIso(modified);
    if (time && (!summary_.passedSince || *time < *summary_.passedSince)) {
        summary_.passedSince = *time;
    }
}

bool Session::StoreRecord(LevelPlan& plan, const pugi::xml_node& record, bool replaceAll) {
    TableWork& work = Work(plan, replaceAll);
    std::string_view key;
    if (plan.table->key() >= 0) key = record.child(plan.table->keyElement().c_str()).child_value();
    if (!Admit(work, key, true, record)) return false;
    PendingRow row = NewRow(*plan.table);
    Fill(plan, record, row, key);
    Push(std::move(row));
    return true;
}

void Session::StoreAggregateRow(LevelPlan& plan, const pugi::xml_node& record) {
    TableWork& work = Work(plan);
    MirrorTable& table = *plan.table;
    const std::string_view key = record.child("ListID").child_value();
    if (!Admit(work, key, false, record)) return;
    std::string_view fullName = record.child("FullName").child_value();
    if (fullName.empty()) fullName = record.child("Name").child_value();
    std::string ownName = qbxml::MainTable(record.name(), schema_.dialect()).name;
    if (MirrorTable* own = schema_.Find(ownName)) ownName = own->name();

    PendingRow row = NewRow(table);
    if (int c = table.Find("ListID"); c >= 0) Set(plan, row, c, key, record);
    if (int c = table.Find("FullName"); c >= 0) Set(plan, row, c, fullName, record);
    if (int c = table.Find("TableName"); c >= 0) Set(plan, row, c, ownName, record);
    Push(std::move(row));
}

void Session::Fill(LevelPlan& plan, const pugi::xml_node& element, PendingRow& row,
                   std::string_view key) {
    const FieldPlan* previous = nullptr;
    for (pugi::xml_node child : element.children()) {
        if (child.type() != pugi::node_element) continue;
        const FieldPlan& field = schema_.Field(plan, child, previous);
        previous = &field;
        switch (field.kind) {
            case FieldPlan::Kind::Skip:
                break;
            case FieldPlan::Kind::Column:
                Set(plan, row, field.column, child.child_value(), child);
                break;
            case FieldPlan::Kind::Text:
                Set(plan, row, field.column, InnerXml(child), child);
                break;
            case FieldPlan::Kind::Reference:
                if (field.listId >= 0) {
                    Set(plan, row, field.listId, child.child("ListID").child_value(), child);
                }
                if (field.fullName >= 0) {
                    Set(plan, row, field.fullName, child.child("FullName").child_value(), child);
                }
                break;
            case FieldPlan::Kind::Address:
                for (pugi::xml_node part : child.children()) {
                    if (part.type() != pugi::node_element) continue;
                    int column = -2;
                    for (const auto& [partName, partColumn] : field.parts) {
                        if (partName == part.name()) {
                            column = partColumn;
                            break;
                        }
                    }
                    if (column == -2) {
                        column = plan.table->Find(
                            qbxml::AddressColumn(field.block, part.name(), schema_.dialect()).name);
                        field.parts.emplace_back(part.name(), column);
                    }
                    if (column >= 0) Set(plan, row, column, part.child_value(), part);
                }
                break;
            case FieldPlan::Kind::Nested:
            case FieldPlan::Kind::SubDetail:
                if (field.column >= 0) Set(plan, row, field.column, InnerXml(child), child);
                AddDetail(*field.child, child, key, {});
                break;
            case FieldPlan::Kind::GroupLine:
                AddDetail(*field.child, child, key, element.child("TxnLineID").child_value());
                break;
            case FieldPlan::Kind::DataExt:
                StoreDataExt(plan, field, child, row, key);
                break;
            case FieldPlan::Kind::Lift:
                Fill(plan, child, row, key);
                break;
        }
    }
}

void Session::AddDetail(LevelPlan& plan, const pugi::xml_node& element, std::string_view key,
                        std::string_view groupKey) {
    if (!plan.table) {
        NoteMissing(element.name());
        return;
    }
    MirrorTable& table = *plan.table;
    PendingRow row = NewRow(table);
    if (table.idKey() >= 0 && !key.empty()) Set(plan, row, table.idKey(), key, element);
    if (table.groupIdKey() >= 0 && !groupKey.empty()) {
        Set(plan, row, table.groupIdKey(), groupKey, element);
    }
    Fill(plan, element, row, key);
    Push(std::move(row));
}

void Session::StoreDataExt(LevelPlan& plan, const FieldPlan& field, const pugi::xml_node& element,
                           PendingRow& row, std::string_view key) {
    if (plan.level == Level::Main && field.child) {
        if (MirrorTable* table = field.child->table) {
            PendingRow detail = NewRow(*table);
            if (table->idKey() >= 0 && !key.empty()) {
                Set(*field.child, detail, table->idKey(), key, element);
            }
            if (table->ownerType() >= 0 && !plan.ownerType.empty()) {
                Set(*field.child, detail, table->ownerType(), plan.ownerType, element);
            }
            Fill(*field.child, element, detail, key);
            Push(std::move(detail));
        } else {
            NoteMissing(element.name());
        }
    }
    // The company's public custom fields also fill the record's numbered columns.
    const std::string_view owner = element.child("OwnerID").child_value();
    const std::string_view name = element.child("DataExtName").child_value();
    if (!plan.table || name.empty() || !(owner.empty() || owner == "0")) return;
    const std::vector<CustomFieldDefinition>* definitions = Definitions();
    if (!definitions) return;
    const int n = CustomFieldNumber(*definitions, plan.customOwner, name);
    if (n < 1 || n > qbxml::kCustomFieldCount) return;
    const int column = plan.table->Find(qbxml::CustomFieldColumn(n));
    if (column >= 0) Set(plan, row, column, element.child("DataExtValue").child_value(), element);
}

void Session::Set(LevelPlan& plan, PendingRow& row, int column, std::string_view text,
                  const pugi::xml_node& element) {
    const db::ColumnInfo& info = plan.table->columns()[column];
    // A text too long to be kept inline takes the storage of one that was sent before.
    std::string* spare = nullptr;
    if (text.size() > kInlineText && !spareTexts_.empty() &&
        (info.kind == db::ValueKind::Text || info.kind == db::ValueKind::Binary)) {
        spare = &spareTexts_.back();
    }
    std::optional<com::Variant> value = ColumnValue(text, info, enforceWidth_, spare);
    if (spare) spareTexts_.pop_back();
    if (!value) {
        com::RaiseError(kErrWriterValue, kDatabaseWriterSource,
                        "The value \"" + std::string(text) + "\" of " + element.name() + " in " +
                            plan.recordName + " cannot be stored in column " + info.name + " (" +
                            info.typeName + ") of table " + plan.table->name() + ".");
    }
    const std::size_t place = static_cast<std::size_t>(row.buffer->Position(column));
    if (place >= row.values.size()) row.values.resize(row.buffer->columns.size());
    row.values[place] = std::move(*value);
}

PendingRow Session::NewRow(MirrorTable& table) {
    auto [it, added] = buffers_.try_emplace(&table);
    Buffer& buffer = it->second;
    if (added) {
        buffer.table = &table;
        buffer.position.assign(table.columns().size(), -1);
        bufferOrder_.push_back(&table);
    }
    PendingRow row;
    row.buffer = &buffer;
    if (!spareRows_.empty()) {
        row.values = std::move(spareRows_.back());
        spareRows_.pop_back();
    }
    row.values.reserve(buffer.columns.size());
    return row;
}

void Session::Push(PendingRow&& row) {
    row.buffer->rows.push_back(std::move(row.values));
    row.buffer->records.push_back(currentRecord_);
}

// Sends the current batch: the old rows of its keys are looked up; those that wait to be
// sent keep their place and their records are dropped, the others are removed; then the
// rows go out, one parameter array per table.
void Session::Flush() {
    for (MirrorTable* table : workOrder_) {
        TableWork& work = work_[table];
        if (work.probe.empty()) continue;
        std::vector<ExistingRow> existing = Probe(*table, work.probe);
        // A downloaded row whose key a row waiting to be sent shares is replaced alone:
        // the waiting row stays, and of the lines of the key only those the company's
        // record names by their id are replaced (ReplaceSharedLines).
        std::unordered_set<std::string_view> heldKeys;
        if (settings_.mode != qbWriteReread) {
            for (const ExistingRow& row : existing) {
                if (row.held) heldKeys.insert(row.key);
            }
            for (const ExistingRow& row : existing) {
                if (!row.held && heldKeys.count(row.key)) work.shared.insert(row.key);
            }
        }
        std::vector<std::string> replace;
        std::vector<com::Variant> shared;
        for (ExistingRow& row : existing) {
            if (!row.held || settings_.mode == qbWriteReread) {
                if (!heldKeys.count(row.key)) {
                    replace.push_back(row.key);
                } else {
                    shared.emplace_back(row.key);
                    work.shared.insert(row.key);
                    sharedKeys_.insert(row.key);
                }
                continue;
            }
            HoldKey(work, row.key, row.copy);
            if (work.shared.count(row.key)) continue;
            auto entry = work.probeRecord.find(row.key);
            if (entry == work.probeRecord.end()) continue;
            BatchRecord& record = batchRecords_[entry->second];
            if (record.dropped) continue;
            record.dropped = true;
            Pass(record.modified, record.sequence, row.copy);
            if (record.counted) --summary_.records;
        }
        work.probe.clear();
        work.probeRecord.clear();
        if (!replace.empty()) DeleteRecords(work, replace);
        for (const com::Variant& key : shared) {
            table
                ->Statement("DELETE FROM " + table->sql() + " WHERE " +
                                table->ColumnSql(table->key()) + " = ? AND " + Replaceable(*table),
                            schema_.connection())
                .Execute({key});
        }
    }
    for (MirrorTable* table : bufferOrder_) {
        ReplaceSharedLines(buffers_[table]);
        SendRows(buffers_[table]);
    }
    batchRecords_.clear();
    currentRecord_ = -1;
}

void Session::ReplaceSharedLines(Buffer& buffer) {
    MirrorTable& table = *buffer.table;
    const int lineId = table.Find("TxnLineID");
    if (sharedKeys_.empty() || buffer.rows.empty() || table.idKey() < 0 || lineId < 0) return;
    const int idPlace = buffer.position[table.idKey()];
    const int linePlace = buffer.position[lineId];
    if (idPlace < 0 || linePlace < 0) return;
    db::Command& remove =
        table.Statement("DELETE FROM " + table.sql() + " WHERE " + table.ColumnSql(table.idKey()) +
                            " = ? AND " + table.ColumnSql(lineId) + " = ?",
                        schema_.connection());
    for (const std::vector<com::Variant>& row : buffer.rows) {
        if (static_cast<std::size_t>(std::max(idPlace, linePlace)) >= row.size()) continue;
        const com::Variant& key = row[static_cast<std::size_t>(idPlace)];
        const com::Variant& line = row[static_cast<std::size_t>(linePlace)];
        if (key.IsNull() || key.IsEmpty() || line.IsNull() || line.IsEmpty()) continue;
        if (!sharedKeys_.count(key.ToString())) continue;
        remove.Execute({key, line});
    }
}

std::vector<ExistingRow> Session::Probe(MirrorTable& table, const std::vector<std::string>& keys) {
    const std::string& key = table.ColumnSql(table.key());
    const bool status = table.status() >= 0;
    std::vector<ExistingRow> existing;
    std::unordered_set<std::string> seen;
    auto take = [&](std::vector<std::vector<std::optional<std::string>>> rows) {
        for (auto& values : rows) {
            if (!values[0]) continue;
            ExistingRow row{std::move(*values[0]), false, {}};
            if (status) row.held = values[1] && IsHeldStatus(*values[1]);
            if (values.size() > 2 && values[2]) row.copy = std::move(*values[2]);
            if (seen.insert(row.key + (row.held ? "\1" : "\0")).second) {
                existing.push_back(std::move(row));
            }
        }
    };
    const std::string columns =
        status ? ", t." + table.ColumnSql(table.status()) + CopyColumn(table, "t.") : std::string();
    if (KeysInTable(keys)) {
        take(table
                 .Statement("SELECT t." + key + columns + " FROM " + InKeyTable(table, key),
                            schema_.connection())
                 .ReadTexts());
        return existing;
    }
    for (const std::vector<com::Variant>& group : KeyGroups(keys)) {
        take(table
                 .Statement("SELECT t." + key + columns + " FROM " + table.sql() + " t WHERE t." +
                                key + " IN (" + Placeholders(group.size()) + ")",
                            schema_.connection())
                 .ReadTexts(group));
    }
    return existing;
}

// Removes the rows of these keys and their detail rows, before the records replace them.
// Keys go by groups in IN lists, which the servers work through far faster than one
// statement per key.
void Session::DeleteRecords(TableWork& work, const std::vector<std::string>& keys) {
    MirrorTable& table = *work.plan->table;
    const auto& connection = schema_.connection();
    const bool heldStay = settings_.mode != qbWriteReread && table.status() >= 0;
    if (KeysInTable(keys)) {
        const std::string remove =
            schema_.dialect() == db::Dialect::MySQL ? "DELETE t FROM " : "DELETE FROM ";
        for (MirrorTable* detail : work.plan->detailTables) {
            if (detail->idKey() < 0) continue;
            detail
                ->Statement(remove + InKeyTable(*detail, detail->ColumnSql(detail->idKey())),
                            connection)
                .Execute();
        }
        table
            .Statement(remove + InKeyTable(table, table.ColumnSql(table.key())) +
                           (heldStay ? " AND " + Replaceable(table, "t.") : std::string()),
                       connection)
            .Execute();
        return;
    }
    for (const std::vector<com::Variant>& group : KeyGroups(keys)) {
        const std::string in = " IN (" + Placeholders(group.size()) + ")";
        for (MirrorTable* detail : work.plan->detailTables) {
            if (detail->idKey() < 0) continue;
            detail
                ->Statement("DELETE FROM " + detail->sql() + " WHERE " +
                                detail->ColumnSql(detail->idKey()) + in,
                            connection)
                .Execute(group);
        }
        std::string text =
            "DELETE FROM " + table.sql() + " WHERE " + table.ColumnSql(table.key()) + in;
        if (heldStay) text += " AND " + Replaceable(table);
        table.Statement(text, connection).Execute(group);
    }
}

// The tables and the condition of a statement that reads (or removes) the rows of `table`,
// named t, whose `column` holds a key of the key table. MariaDB joins the key table (it
// works an IN (SELECT ...) through row by row over the whole table); SQLite looks each key
// up in the column's index either way.
std::string Session::InKeyTable(const MirrorTable& table, const std::string& column) const {
    if (schema_.dialect() == db::Dialect::MySQL) {
        return schema_.KeyTable() + " k INNER JOIN " + table.sql() + " t WHERE t." + column +
               " = k.k";
    }
    return table.sql() + " AS t WHERE t." + column + " IN (SELECT k FROM " + schema_.KeyTable() +
           ")";
}

// Whether these keys (and only they) are in the key table, loading them if need be.
bool Session::KeysInTable(const std::vector<std::string>& keys) {
    const bool desktop = schema_.dialect() == db::Dialect::SQLite;
    if (keys.size() <= (desktop ? kDesktopKeyTableFrom : kKeyTableFrom)) return false;
    std::vector<std::string> sorted(keys);
    std::sort(sorted.begin(), sorted.end());
    if (sorted == tableKeys_) return true;
    tableKeys_.clear();
    if (!schema_.LoadKeys(sorted)) return false;
    tableKeys_ = std::move(sorted);
    return true;
}

void Session::SendRows(Buffer& buffer) {
    if (buffer.rows.empty()) return;
    std::size_t kept = 0;
    for (std::size_t r = 0; r < buffer.rows.size(); ++r) {
        const int record = buffer.records[r];
        if (record >= 0 && batchRecords_[record].dropped) continue;
        if (kept != r) buffer.rows[kept] = std::move(buffer.rows[r]);
        // Rows made before a later row used a new column get it empty.
        buffer.rows[kept].resize(buffer.columns.size());
        ++kept;
    }
    buffer.rows.resize(kept);
    if (!std::is_sorted(buffer.columns.begin(), buffer.columns.end())) buffer.SortColumns();
    if (!buffer.columns.empty() && !buffer.rows.empty()) {
        buffer.table->Insert(buffer.columns, schema_.connection()).ExecuteBatch(buffer.rows);
        summary_.rows += static_cast<int64_t>(buffer.rows.size());
        CountStoredRows(static_cast<int64_t>(buffer.rows.size()));
    }
    // The rows' storage is used again by the next batch's rows.
    for (std::vector<com::Variant>& row : buffer.rows) {
        for (com::Variant& value : row) {
            std::string* text = value.IfString();
            if (text && text->capacity() > kInlineText) spareTexts_.push_back(std::move(*text));
        }
        row.clear();
        spareRows_.push_back(std::move(row));
    }
    buffer.rows.clear();
    buffer.records.clear();
}

const std::vector<CustomFieldDefinition>* Session::Definitions() {
    if (!definitionsAsked_) {
        definitionsAsked_ = true;
        if (settings_.definitions) definitions_ = settings_.definitions();
    }
    return definitions_;
}

void Session::NoteMissing(const std::string& what) {
    if (!noted_.insert(what).second || !settings_.note) return;
    settings_.note("The mirror database has no detail table for " + what +
                   " records; they were not stored.");
}

}  // namespace

// --- MirrorTable ---

MirrorTable::MirrorTable(db::Connection& connection, db::Dialect dialect, std::string listedName)
    : name_(std::move(listedName)), sql_(qbxml::QuoteIdentifier(name_, dialect)) {
    columns_ = connection.Columns(name_);
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        byLowerName_.emplace(Lower(columns_[i].name), static_cast<int>(i));
        columnSql_.push_back(qbxml::QuoteIdentifier(columns_[i].name, dialect));
    }
    if (int c = Find("TxnID"); c >= 0) {
        key_ = c;
        keyElement_ = "TxnID";
    } else if (int l = Find("ListID"); l >= 0) {
        key_ = l;
        keyElement_ = "ListID";
    }
    status_ = Find(qbxml::kStatusColumn);
    idKey_ = Find(qbxml::kIdKeyColumn);
    groupIdKey_ = Find(qbxml::kGroupIdKeyColumn);
    ownerType_ = Find(qbxml::kOwnerTypeColumn);
}

int MirrorTable::Find(std::string_view column) const {
    auto it = byLowerName_.find(Lower(column));
    return it == byLowerName_.end() ? -1 : it->second;
}

db::Command& MirrorTable::Insert(const std::vector<int>& columns,
                                 const std::shared_ptr<db::Connection>& connection) {
    auto& command = inserts_[columns];
    if (!command) {
        std::string names;
        for (int c : columns) names += (names.empty() ? "" : ", ") + columnSql_[c];
        command = std::make_unique<db::Command>(connection, "INSERT INTO " + sql_ + " (" + names +
                                                                ") VALUES (" +
                                                                Placeholders(columns.size()) + ")");
    }
    return *command;
}

db::Command& MirrorTable::Statement(const std::string& text,
                                    const std::shared_ptr<db::Connection>& connection) {
    auto& command = statements_[text];
    if (!command) command = std::make_unique<db::Command>(connection, text);
    return *command;
}

// --- MirrorSchema ---

MirrorSchema::MirrorSchema(std::shared_ptr<db::Connection> connection)
    : connection_(std::move(connection)),
      connectionString_(connection_->ConnectionString()),
      dialect_(connection_->dialect()) {
    // Named with its schema on a desktop database, so that a mirror table of that name
    // is never taken for it.
    if (dialect_ == db::Dialect::MySQL) keyTableName_ = "cv_batch_keys";
    if (dialect_ == db::Dialect::SQLite) keyTableName_ = "temp.cv_batch_keys";
}

bool MirrorSchema::MakeKeyTable() {
    try {
        // Not a change of the mirror's tables, and no commit on the servers: a temporary
        // table belongs to this session alone. In memory with a hash index while the server
        // lets memory tables hold the batch's keys; on disk once a batch did not fit.
        // On disk the index takes a key whole: past what the COMPACT row format indexes, so
        // the table asks for DYNAMIC whatever the server's default.
        const std::string engine =
            keysOnDisk_ ? "InnoDB ROW_FORMAT=DYNAMIC" : std::string("MEMORY");
        connection_->Execute(
            dialect_ == db::Dialect::MySQL
                ? "CREATE TEMPORARY TABLE IF NOT EXISTS cv_batch_keys (k VARCHAR(255) NOT NULL, "
                  "INDEX (k)) ENGINE=" +
                      engine + " DEFAULT CHARSET=utf8mb4"
                // Keyed, so that SQLite looks the keys up in it rather than building an
                // index of them again for every statement that reads the batch's keys.
                : "CREATE TEMP TABLE IF NOT EXISTS cv_batch_keys (k TEXT NOT NULL PRIMARY KEY) "
                  "WITHOUT ROWID");
        keyTable_ = 1;
    } catch (const com::ComError&) {
        keyTable_ = 0;
    }
    return keyTable_ == 1;
}

bool MirrorSchema::LoadKeys(const std::vector<std::string>& keys) {
    if (keyTableName_.empty() || keyTable_ == 0) return false;
    if (keyTable_ < 0 && !MakeKeyTable()) return false;
    if (!clearKeys_) {
        clearKeys_ = std::make_unique<db::Command>(connection_, "DELETE FROM " + keyTableName_);
        insertKey_ = std::make_unique<db::Command>(
            connection_, std::string(dialect_ == db::Dialect::SQLite ? "INSERT OR IGNORE INTO "
                                                                     : "INSERT INTO ") +
                             keyTableName_ + " (k) VALUES (?)");
    }
    try {
        clearKeys_->Execute();
    } catch (const com::ComError&) {
        // Gone with a reopened connection (or, on a desktop database, with a rolled back
        // transaction that made it): made again.
        if (!MakeKeyTable()) return false;
        clearKeys_->Execute();
    }
    std::vector<std::vector<com::Variant>> rows;
    rows.reserve(keys.size());
    for (const std::string& key : keys) rows.push_back({com::Variant(key)});
    try {
        insertKey_->ExecuteBatch(rows);
        return true;
    } catch (const com::ComError&) {
        if (dialect_ != db::Dialect::MySQL || keysOnDisk_) {
            keyTable_ = 0;
            return false;
        }
    }
    // A server whose memory tables are kept too small for the batch's keys (the table is
    // full): the key table is made again on disk, where it has no such limit. Where that
    // fails too, the keys are listed instead, from now on.
    keysOnDisk_ = true;
    try {
        connection_->Execute("DROP TEMPORARY TABLE IF EXISTS cv_batch_keys");
        if (!MakeKeyTable()) return false;
        insertKey_->ExecuteBatch(rows);
        return true;
    } catch (const com::ComError&) {
        keyTable_ = 0;
        return false;
    }
}

bool MirrorSchema::Serves(const std::shared_ptr<db::Connection>& connection) const {
    return connection.get() == connection_.get() &&
           connection->ConnectionString() == connectionString_;
}

MirrorTable* MirrorSchema::Find(std::string_view tableName) {
    const std::string key = Lower(Unquoted(tableName));
    if (auto it = tables_.find(key); it != tables_.end()) return it->second.get();
    auto listed = listedNames_.find(key);
    if (listed == listedNames_.end()) {
        // Listed once, and again when a name is missing (a table made since); a name still
        // missing then is not looked for again.
        if (missing_.count(key)) return nullptr;
        listedNames_.clear();
        for (const std::string& name : connection_->TableNames()) {
            listedNames_.emplace(Lower(name), name);
        }
        listed = listedNames_.find(key);
        if (listed == listedNames_.end()) {
            missing_.insert(key);
            return nullptr;
        }
    }
    auto table = std::make_unique<MirrorTable>(*connection_, dialect_, listed->second);
    MirrorTable* result = table.get();
    tables_.emplace(key, std::move(table));
    return result;
}

LevelPlan& MirrorSchema::MainPlan(MirrorTable& table, std::string_view recordName,
                                  qbxml::Edition edition) {
    std::string key = table.name() + "|" + std::string(recordName) + "|" +
                      (edition == qbxml::Edition::US ? "US" : "CA");
    auto& slot = mainPlans_[key];
    if (slot) return *slot;
    slot = std::make_unique<LevelPlan>();
    LevelPlan& plan = *slot;
    plan.level = Level::Main;
    plan.table = &table;
    plan.header = &plan;
    plan.recordName = std::string(recordName);
    if (recordName.empty()) return plan;  // an aggregate table: no fields, no details

    plan.record = MirrorLayout::Get().Record(recordName);
    const std::string stem = qbxml::RecordStem(recordName);
    plan.responseName = plan.record ? plan.record->responseName : stem + "QueryRs";
    plan.def = qbxml::Record(edition, recordName);
    if (!plan.def) {
        plan.def = qbxml::Record(
            edition == qbxml::Edition::US ? qbxml::Edition::Canada : qbxml::Edition::US,
            recordName);
    }
    auto has = [&](std::string_view field) {
        return (plan.def && plan.def->Child(field)) ||
               (plan.record && plan.record->HasField(field));
    };
    const bool transaction = has("TxnID");
    plan.ownerType = (!transaction && stem.rfind("Item", 0) == 0) ? "Item" : stem;
    plan.customOwner = transaction ? (has("CustomerRef") ? "Customer" : "Vendor") : plan.ownerType;

    if (plan.record) {
        auto addDetail = [&](const std::string& name) {
            if (!plan.detailNames.insert(Lower(name)).second) return;
            if (MirrorTable* detail = Find(name)) plan.detailTables.push_back(detail);
        };
        for (const std::string& nested : plan.record->nested) {
            addDetail(qbxml::DetailTable(nested, plan.responseName, dialect_).name);
            if (auto subs = plan.record->subNested.find(nested);
                subs != plan.record->subNested.end()) {
                for (const std::string& sub : subs->second) {
                    addDetail(qbxml::SubDetailTable(sub, dialect_).name);
                }
            }
        }
        // A whole load or a record's new version replaces these rows as its nested records'.
        if (plan.def) {
            for (const qbxml::Element& child : plan.def->children) {
                if (MirrorTable* shared = SharedDetail(plan, child)) addDetail(shared->name());
            }
        }
    }
    return plan;
}

MirrorTable* MirrorSchema::SharedDetail(const LevelPlan& plan, const qbxml::Element& def) {
    // Kept whole as text, a record's second link would replace its first: the company's
    // links of every record belong where the invoices' and bills' are, under the record's key.
    const std::string& templateName = def.templateName;
    if (plan.level != Level::Main || !def.aggregate || !def.repeats || templateName.empty() ||
        qbxml::MainFieldKind(templateName, true) != qbxml::FieldKind::Plain) {
        return nullptr;
    }
    MirrorTable* table =
        Find(qbxml::DetailTable(templateName + "Ret", plan.responseName, dialect_).name);
    return table && table->idKey() >= 0 ? table : nullptr;
}

LevelPlan* MirrorSchema::NewPlan(Level level, LevelPlan& header, MirrorTable* table,
                                 const qbxml::Element* def) {
    auto plan = std::make_unique<LevelPlan>();
    plan->level = level;
    plan->table = table;
    plan->def = def;
    plan->header = &header;
    plan->recordName = header.recordName;
    plan->responseName = header.responseName;
    plan->record = header.record;
    plan->ownerType = header.ownerType;
    plan->customOwner = "Item";  // custom fields of lines are the items' fields
    childPlans_.push_back(std::move(plan));
    return childPlans_.back().get();
}

const FieldPlan& MirrorSchema::Field(LevelPlan& plan, const pugi::xml_node& element,
                                     const FieldPlan* previous) {
    const char* name = element.name();
    const FieldPlan*& guess = previous ? previous->next : plan.first;
    if (guess && std::strcmp(guess->name, name) == 0) return *guess;
    auto it = plan.fields.find(std::string_view(name));
    if (it == plan.fields.end()) {
        FieldPlan field = MakeField(plan, element);
        it = plan.fields.emplace(name, std::move(field)).first;
        it->second.name = it->first.c_str();  // the map's nodes stay where they are
    }
    guess = &it->second;
    return it->second;
}

FieldPlan MirrorSchema::MakeField(LevelPlan& plan, const pugi::xml_node& element) {
    FieldPlan field;
    const std::string_view name = element.name();
    const qbxml::Element* def = plan.def ? plan.def->Child(name) : nullptr;
    const std::string templateName = def ? def->templateName : std::string(name);
    const bool aggregate = def ? def->aggregate : HasElementChildren(element);
    MirrorTable* table = plan.table;
    auto find = [&](const std::string& column) { return table ? table->Find(column) : -1; };

    // Custom fields are kept wherever they stand, also in lines whose template record does
    // not show them.
    if (name == "DataExtRet" || templateName == "DataExtRet") {
        field.kind = FieldPlan::Kind::DataExt;
        if (plan.level == Level::Main) {
            field.child = NewPlan(
                Level::Detail, plan,
                Find(qbxml::DetailTable("DataExtRet", plan.responseName, dialect_).name), def);
        }
        return field;
    }
    if (def && templateName.empty()) {
        // The mirror leaves this element out, but a few aggregates have their fields lifted
        // into the record itself (CurrencyFormat in CurrencyRet).
        if (plan.level == Level::Main && plan.record && aggregate) {
            for (pugi::xml_node child : element.children()) {
                if (child.type() == pugi::node_element && plan.record->HasField(child.name())) {
                    field.kind = FieldPlan::Kind::Lift;
                    return field;
                }
            }
        }
        return field;
    }
    auto reference = [&] {
        const auto columns = qbxml::ReferenceColumns(templateName, dialect_);
        field.kind = FieldPlan::Kind::Reference;
        field.listId = find(columns[0].name);
        field.fullName = find(columns[1].name);
    };
    auto plain = [&](int column) {
        field.column = column;
        if (column >= 0) field.kind = aggregate ? FieldPlan::Kind::Text : FieldPlan::Kind::Column;
    };

    switch (plan.level) {
        case Level::Main:
            switch (qbxml::MainFieldKind(templateName, aggregate)) {
                case qbxml::FieldKind::Address: {
                    field.kind = FieldPlan::Kind::Address;
                    field.block = templateName;
                    std::vector<std::string> parts;
                    if (def) {
                        for (const qbxml::Element& part : def->children) parts.push_back(part.name);
                    } else {
                        for (pugi::xml_node part : element.children()) {
                            if (part.type() == pugi::node_element) parts.emplace_back(part.name());
                        }
                    }
                    for (const std::string& part : parts) {
                        field.parts.emplace_back(
                            part, find(qbxml::AddressColumn(templateName, part, dialect_).name));
                    }
                    break;
                }
                case qbxml::FieldKind::Reference:
                    reference();
                    break;
                case qbxml::FieldKind::NestedRecord:
                    field.kind = FieldPlan::Kind::Nested;
                    field.child = NewPlan(
                        Level::Detail, plan,
                        Find(qbxml::DetailTable(templateName, plan.responseName, dialect_).name),
                        def);
                    break;
                case qbxml::FieldKind::Plain: {
                    int column = find(qbxml::MainColumn(templateName, dialect_).name);
                    if (column < 0) column = find(qbxml::FirstColumn(templateName, dialect_).name);
                    plain(column);
                    if (MirrorTable* shared = def ? SharedDetail(plan, *def) : nullptr) {
                        // Its text column is filled as before, for those who read it there.
                        field.kind = FieldPlan::Kind::Nested;
                        field.child = NewPlan(Level::Detail, plan, shared, def);
                    }
                    break;
                }
            }
            break;
        case Level::Detail:
            if (EndsWith(templateName, "Ref")) {
                reference();
            } else if (EndsWith(templateName, "Ret")) {
                LevelPlan& header = *plan.header;
                const std::string detail =
                    qbxml::DetailTable(templateName, header.responseName, dialect_).name;
                if (header.detailNames.count(Lower(detail))) {
                    // A line inside a line group: a row of the record's own line table.
                    field.kind = FieldPlan::Kind::GroupLine;
                    field.child = NewPlan(Level::Detail, header, Find(detail), def);
                } else if (table && Lower(table->name()) == qbxml::kPayrollDetailTable) {
                    field.kind = FieldPlan::Kind::SubDetail;
                    field.child =
                        NewPlan(Level::SubDetail, header,
                                Find(qbxml::SubDetailTable(templateName, dialect_).name), def);
                }
            } else {
                plain(find(qbxml::DetailColumn(templateName, dialect_).name));
            }
            break;
        case Level::SubDetail:
            if (EndsWith(templateName, "Ref")) {
                reference();
            } else if (!EndsWith(templateName, "Ret")) {
                plain(find(qbxml::SubDetailColumn(templateName, dialect_).name));
            }
            break;
    }
    return field;
}

WriteSummary RunWrite(MirrorSchema& schema, const pugi::xml_document& response,
                      std::string_view mirrorTable, const SessionSettings& settings) {
    Session session(schema, settings);
    return session.Run(response, mirrorTable);
}

}  // namespace corvalin::accounting::writer
