// Every column of every writer's mirror table and of its line and detail tables, walked from
// the mirror's own shape of the company's record (RecordShape: the schema's naming rules over
// the published record), not from the writers' field maps, on populated records of the test
// company, the read-back on, the company read back. On a modification and on an addition
// every column is changed to another valid value of its kind, then emptied, and on a
// modification of a single row set back (flags true to false and back). A value either reaches the
// company (read back equal, as a value) or fails its row with an error row naming the column, never
// "Success" with the value lost; a column no request carries refuses nothing (but for the
// columns a writer maps that a modification cannot send, which say so) and never brings the
// user's value into the company. Several columns go in one run; a run refused before the
// send drops the columns it named, and a run refused without naming one is split until each
// refusal has its column. The writers are split into parts, one ctest entry each; each part
// prints the columns that failed their row and why.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "platform/accounting/qb_connection.h"
#include "platform/com/com_error.h"
#include "platform/com/convert.h"
#include "platform/com/text.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"
#include "platform/qbxml/mirror_names.h"
#include "platform/qbxml/qbxml_data.h"
#include "tests/support/test_company.h"
#include "tests/updater_writers/writers_fixture.h"
#include "updater/common/entity_collection.h"
#include "updater/common/entity_writer.h"
#include "updater/common/pending_rows.h"
#include "updater/common/row_fields.h"
#include "updater/common/updater_state.h"
#include "updater/writers/answer_check.h"

namespace corvalin::updater {
namespace {

using testing::AllWriterClasses;
using testing::LinesOf;
using testing::WritersOf;

// The parts the writers are split into, one ctest entry each.
constexpr size_t kParts = 8;

std::string Lower(std::string_view text) {
    return text::Lower(text);
}

std::optional<double> Number(const std::string& text) {
    double d = 0;
    const std::string trimmed(text::Trim(text));
    const auto read = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), d);
    if (read.ec != std::errc() || read.ptr != trimmed.data() + trimmed.size()) return std::nullopt;
    return d;
}

bool IsNumberType(const std::string& type) {
    return type == "AMTTYPE" || type == "PRICETYPE" || type == "QUANTYPE" ||
           type == "PERCENTTYPE" || type == "INTTYPE" || type == "FLOATTYPE";
}

// Whether the company's text holds the value the row was given, compared as values of the
// column's kind; a reference by its full name.
bool SameAs(const ColumnShape& column, const std::string& company, const std::string& wanted) {
    if (column.IsReference()) return Lower(text::Trim(company)) == Lower(text::Trim(wanted));
    const std::string& type = column.type;
    if (IsNumberType(type)) {
        const std::optional<double> a = Number(company.empty() ? "0" : company);
        const std::optional<double> b = Number(wanted);
        return a && b && std::fabs(*a - *b) < 1e-9;
    }
    if (type == "DATETYPE") return company.substr(0, 10) == wanted.substr(0, 10);
    if (type == "BOOLTYPE") {
        const bool want = wanted == "1" || Lower(wanted) == "true" || wanted == "-1";
        return (Lower(company) == "true") == want;
    }
    if (type == "ENUMTYPE") {
        auto plain = [](std::string text) {
            std::erase(text, ' ');
            return Lower(text);
        };
        return plain(company) == plain(wanted);
    }
    return company == wanted;
}

class EveryColumnTest : public testing::RecordedWriteBackTest {
  protected:
    void CheckPart(size_t part) {
        const std::vector<std::string> classes = AllWriterClasses();
        for (size_t i = part; i < classes.size(); i += kParts) CheckWriter(classes[i]);
        for (const std::string& line : failed_) std::cout << "fails its row: " << line << "\n";
        for (const std::string& line : uncovered_) std::cout << "not covered: " << line << "\n";
    }

  private:
    // What the rows of one table are given: a value or Null for a column (a reference's two
    // columns, the full name given and the ListID emptied).
    using Values = std::map<const ColumnShape*, com::Variant>;

    // A value as the company's text of it is compared with.
    static std::string Text(const com::Variant& value) {
        if (value.IsNull()) return "";
        if (value.type() == com::VarType::Date) return value.ToDate().ToIsoDate();
        if (value.type() == com::VarType::Boolean) return value.ToBool() ? "1" : "0";
        return value.ToString();
    }

    struct Outcome {
        bool held = true;   // the mirror took the values
        bool sent = false;  // the company was sent the row
        std::vector<std::vector<std::string>> errors;
        std::string key;  // the record's key after the run
    };

    void CheckWriter(const std::string& writerClass) {
        WalkParts(writerClass, [&] {
            sourceDeleted_ = false;
            sources_.clear();
            const std::vector<std::string> marks = SelectionStatuses(part_->Settings().selection);
            const bool adds = std::find(marks.begin(), marks.end(), "ADD") != marks.end();
            const bool modifies =
                part_->UpdateAllowed() && qbxml::Request(qbxml::Edition::US, entity_ + "ModRq");
            const std::vector<TableShape>& shape = RecordShape(entity_);
            ASSERT_FALSE(shape.empty()) << entity_;
            // Modifications first: the additions take the copied records out of the company.
            for (const bool add : {false, true}) {
                if (add ? !adds : !modifies) continue;
                for (const TableShape& table : shape) Walk(table, add);
            }
        });
    }

    // The columns of a table changed, emptied and (on a modification) set back.
    void Walk(const TableShape& table, bool add) {
        SCOPED_TRACE(table.table + (add ? " add" : " modify"));
        table_ = &table;
        add_ = add;
        const std::optional<std::string> key = Source();
        if (!key) return;
        // The rows as the company's record gives them.
        Load(entity_, *key);
        Values changed, emptied, back;
        const auto rows = RowsOf(*key);
        const long count = rows->RecordCount();
        for (const ColumnShape& column : table.columns) {
            const std::string& read = column.IsReference() ? column.fullNameColumn : column.column;
            if (!rows->HasField(column.column) || !rows->HasField(read)) continue;
            const com::Variant loaded = IsBlankField(rows->Fields(read))
                                            ? com::Variant::Null()
                                            : rows->Fields(read).Value();
            const std::string other = OtherValue(column, Text(loaded));
            if (!other.empty()) changed[&column] = com::Variant(other);
            if (other.empty() && column.type != "IDTYPE") {
                uncovered_.push_back(entity_ + " " + table.table + " " + column.column +
                                     ": no other value of its kind");
            }
            emptied[&column] = com::Variant::Null();
            back[&column] = loaded;
        }
        Settle(*key, changed, "changed");
        Settle(*key, emptied, "emptied");
        // (Rows of one value each: several lines would all be set to the first one's.)
        if (!add && count == 1) Settle(*key, back, "set back");
    }

    // A record of the company whose mirror rows include rows of the table.
    std::optional<std::string> Source() {
        const bool header = table_ == &RecordShape(entity_).front();
        if (const auto found = sources_.find(table_->table); found != sources_.end()) {
            return found->second;
        }
        std::optional<std::string> source;
        for (const std::string& key : candidates_) {
            if (header) {
                source = key;
                break;
            }
            Load(entity_, key);
            try {
                if (mirror().Count(mirror().Table(table_->table), "IDKEY = ?", {key}) > 0) {
                    source = key;
                    break;
                }
            } catch (const com::ComError&) {
                break;  // the mirror has no such table
            }
        }
        if (!source) {
            uncovered_.push_back(entity_ + " " + table_->table + ": no record has rows there");
        }
        sources_[table_->table] = source;
        return source;
    }

    // The rows of the table for a record.
    std::shared_ptr<db::Recordset> RowsOf(const std::string& key) {
        const bool header = table_ == &RecordShape(entity_).front();
        return UpdaterState().DbConnection()->OpenRecordset(
            "SELECT * FROM " + mirror().Table(table_->table) + " WHERE " +
                (header ? keyColumn_ : std::string("IDKEY")) + " = ?",
            {com::Variant(key)});
    }

    // Runs the values until every one reached the company or failed its row naming its
    // column: refusals before the send drop the columns they name, a refusal naming none is
    // split.
    void Settle(const std::string& key, Values values, const std::string& what) {
        SCOPED_TRACE(what);
        while (!values.empty()) {
            const Outcome outcome = Run(key, values);
            if (!outcome.held) return;
            if (!outcome.sent && outcome.errors.empty()) {
                ADD_FAILURE() << "nothing was sent and no error row says why";
                return;
            }
            std::set<const ColumnShape*> named;
            for (const auto& [column, value] : values) {
                if (!NamingRows(outcome, *column).empty()) named.insert(column);
            }
            if (outcome.sent && !RefusedByCompany(outcome)) {
                Verify(outcome, values, what);
                return;
            }
            if (!named.empty()) {
                for (const ColumnShape* column : named) {
                    Failed(*column, what, NamingRows(outcome, *column).front());
                    values.erase(column);
                }
                continue;
            }
            if (!Baseline(key)) return;
            if (values.size() == 1) {
                // Refused whole, by the company or by a rule of the writer's of its own.
                const auto& row =
                    outcome.errors.empty() ? std::vector<std::string>(5) : outcome.errors.front();
                failed_.push_back(entity_ + " " + table_->table + " " +
                                  values.begin()->first->column + " (" + (add_ ? "add" : "modify") +
                                  ", " + what + "): the row was refused, naming " + row[2] + ": " +
                                  row[3]);
                EXPECT_FALSE(outcome.errors.empty()) << "refused without an error row";
                return;
            }
            Values half;
            auto middle = values.begin();
            std::advance(middle, values.size() / 2);
            half.insert(values.begin(), middle);
            values.erase(values.begin(), middle);
            Settle(key, half, what);
        }
    }

    // Whether the record goes unchanged (a copy of it, for an addition): a refusal that
    // names none of a run's columns is split only then. Asked once per table.
    bool Baseline(const std::string& key) {
        const std::string id = table_->table + (add_ ? " add" : " modify");
        if (const auto found = baselines_.find(id); found != baselines_.end()) {
            return found->second;
        }
        const Outcome outcome = Run(key, {});
        const bool goes = outcome.sent && !RefusedByCompany(outcome);
        if (!goes) {
            const auto& row =
                outcome.errors.empty() ? std::vector<std::string>(5) : outcome.errors.front();
            failed_.push_back(entity_ + " " + table_->table + " (" + (add_ ? "add" : "modify") +
                              "): refused unchanged, naming " + row[2] + ": " + row[3]);
        }
        Discard(outcome);
        baselines_[id] = goes;
        return goes;
    }

    // After a row the company took: each value reached the company or an error row names its
    // column; a column no request carries refuses nothing and brings nothing in.
    void Verify(const Outcome& outcome, const Values& values, const std::string& what) {
        pugi::xml_node record;
        try {
            record = Read(entity_, outcome.key);
        } catch (const com::ComError& error) {
            ADD_FAILURE() << outcome.key << ": " << error.what() << " " << Errors();
        }
        ASSERT_TRUE(record) << outcome.key;
        const std::vector<pugi::xml_node> lines = LinesOf(record, LinePath());
        for (const auto& [column, value] : values) {
            SCOPED_TRACE(column->column + " " + (value.IsNull() ? "(empty)" : Text(value)));
            const bool header = table_ == &RecordShape(entity_).front();
            const bool carried = ColumnCarried(
                part_->FieldTables(), header ? std::string(part_->Settings().table) : table_->table,
                *column, !add_);
            const std::vector<std::vector<std::string>> naming = NamingRows(outcome, *column);
            const std::string path =
                column->IsReference() ? column->path + "/FullName" : column->path;
            if (!carried) {
                // Refused only where a writer maps a column its request cannot send, which
                // the row is told, and never for a number the company works out.
                for (const auto& row : naming) {
                    EXPECT_TRUE(row[3].find(" cannot be ") != std::string::npos &&
                                !(!add_ && table_ == &RecordShape(entity_).front() &&
                                  CompanyWorksOut(entity_, column->column)))
                        << row[3];
                }
                if (!naming.empty()) Failed(*column, what, naming.front());
                // (A flag or an enumeration the company works out may come to the same value.)
                if (!add_ && !value.IsNull() && what != "set back" && column->type != "BOOLTYPE" &&
                    column->type != "ENUMTYPE") {
                    for (pugi::xml_node line : lines) {
                        EXPECT_FALSE(SameAs(*column, testing::ValueAt(line, path), Text(value)))
                            << "a column no request carries brought the user's value in";
                    }
                }
                continue;
            }
            if (!naming.empty()) {
                Failed(*column, what, naming.front());
                continue;
            }
            if (value.IsNull()) {
                // An emptied value: a text or reference is emptied in the company, unless it is
                // one the company cannot be without; a blank number, date, flag or enumeration
                // is no answer, and so is anything blank in a record to add (the company's
                // defaults apply).
                const bool text = column->IsReference() || column->type == "STRTYPE";
                if (add_ || !text || column->addRequires) continue;
                for (pugi::xml_node line : lines) {
                    const std::string held = testing::ValueAt(line, path);
                    EXPECT_TRUE(held.empty() || BlankKeeps(*column))
                        << "the company keeps \"" << held << "\"";
                }
                continue;
            }
            EXPECT_FALSE(lines.empty()) << "the company holds no " << LinePath();
            for (pugi::xml_node line : lines) {
                if (RateBesideAmount(*column, values)) {
                    // Given with an amount, the amount stands (held above) and the company
                    // works the rate out from it.
                    EXPECT_TRUE(MakesItsAmount(line, path))
                        << "the company holds " << testing::ValueAt(line, path) << " x "
                        << testing::ValueAt(line, "Quantity") << " for "
                        << testing::ValueAt(line, "Amount") << ": " << Errors();
                    continue;
                }
                EXPECT_TRUE(SameAs(*column, testing::ValueAt(line, path), Text(value)))
                    << "\"Success\", and the company holds \"" << testing::ValueAt(line, path)
                    << "\": " << Errors();
            }
        }
        Discard(outcome);
    }

    // Whether a column is a line's rate (a purchase line's cost) given in one run with the
    // line's amount.
    static bool RateBesideAmount(const ColumnShape& column, const Values& values) {
        if (column.path != "Rate" && column.path != "Cost") return false;
        return std::any_of(values.begin(), values.end(), [](const auto& entry) {
            return entry.first->path == "Amount" && !entry.second.IsNull();
        });
    }

    // Whether the company's line makes its amount from its quantity (none counts one) and its
    // rate at `path`, to the cent and what the rate's five decimals leave.
    static bool MakesItsAmount(pugi::xml_node line, const std::string& path) {
        const std::optional<double> rate = Number(testing::ValueAt(line, path));
        const std::optional<double> amount = Number(testing::ValueAt(line, "Amount"));
        const std::string quantity = testing::ValueAt(line, "Quantity");
        const std::optional<double> times = quantity.empty() ? 1.0 : Number(quantity);
        return rate && amount && times &&
               std::fabs(*times * *rate - *amount) <= 0.005 + std::fabs(*times) * 0.000005 + 1e-9;
    }

    // Whether the writer's maps keep the company's value for a blank column (a required or
    // kept reference, a text sent only when given).
    bool BlankKeeps(const ColumnShape& column) const {
        for (const FieldTable& table : part_->FieldTables()) {
            if (Lower(table.table) != table_->table &&
                !(table_ == &RecordShape(entity_).front() &&
                  Lower(table.table) == Lower(part_->Settings().table))) {
                continue;
            }
            for (const RefRule& ref : table.refs) {
                const std::string prefix = ref.prefix;
                const bool refSuffix = ref.kind == RefKind::List &&
                                       (prefix.ends_with("Ref") || prefix.ends_with("Rf"));
                if (Lower((refSuffix ? prefix + "_" : prefix + "Ref_") + "ListID") ==
                        column.column &&
                    (ref.required || ref.blankKeeps)) {
                    return true;
                }
            }
            for (const FieldRule& entry : table.fields) {
                for (const FieldRule& field : PlainFields(entry)) {
                    if (Lower(field.column) == column.column &&
                        (field.gate == Gate::NotBlank || field.gate == Gate::HasColumn)) {
                        return true;
                    }
                }
            }
        }
        return false;
    }

    // The path of the table's rows in the company's record (LinesOf): the record itself, an
    // aggregate of it, or its lines of a kind.
    std::string LinePath() const {
        if (table_->answer == TableShape::Answer::Record) return "";
        std::string kind = table_->kind;
        if (kind.ends_with("/")) kind.pop_back();
        return kind;
    }

    // The error rows of the table naming the column (a reference by either column or by
    // the reference's prefix, as the look-ups name it).
    std::vector<std::vector<std::string>> NamingRows(const Outcome& outcome,
                                                     const ColumnShape& column) const {
        std::vector<std::vector<std::string>> found;
        const bool header = table_ == &RecordShape(entity_).front();
        for (const auto& row : outcome.errors) {
            // The rows of this table: the record's own, or "<record>:<line table>" in the
            // writer's spelling ("journalentry:journaldebitline").
            const size_t colon = row[0].find(':');
            const std::string part = colon == std::string::npos ? "" : row[0].substr(colon + 1);
            if (header ? colon != std::string::npos
                       : part.empty() || !(table_->table.starts_with(part) ||
                                           part.starts_with(table_->table))) {
                continue;
            }
            std::string field = row[2];
            if (const size_t colon = field.rfind(':'); colon != std::string::npos) {
                field = field.substr(colon + 1);
            }
            bool names = false;
            for (size_t start = 0; start <= field.size();) {
                const size_t comma = std::min(field.find(',', start), field.size());
                const std::string name = Lower(text::Trim(field.substr(start, comma - start)));
                start = comma + 1;
                if (name.empty()) continue;
                names = names || name == column.column ||
                        (column.IsReference() &&
                         (name == column.fullNameColumn || column.column == name + "ref_listid" ||
                          column.column == name + "_listid"));
            }
            if (names) found.push_back(row);
        }
        return found;
    }

    // Whether the company refused the row that was sent: the row is marked as failed, or a
    // failure ended the run.
    bool RefusedByCompany(const Outcome& outcome) {
        for (const auto& row : outcome.errors) {
            if (row[2] == "critical") return true;
        }
        const WriterSettings& s = part_->Settings();
        return mirror().Value("SELECT Status FROM " + mirror().Table(Lower(s.table)) + " WHERE " +
                                  keyColumn_ + " = ?",
                              {outcome.key}) == "ERROR";
    }

    void Failed(const ColumnShape& column, const std::string& what,
                const std::vector<std::string>& row) {
        failed_.push_back(entity_ + " " + table_->table + " " + column.column + " (" +
                          (add_ ? "add" : "modify") + ", " + what + "): " + row[3]);
    }

    // Another value of the column's kind than `held`, in the form the mirror takes.
    std::string OtherValue(const ColumnShape& column, const std::string& held) {
        if (column.IsReference()) return OtherEntry(column, held);
        const std::string& type = column.type;
        const std::string last = column.path.substr(column.path.rfind('/') + 1);
        ++turn_;
        if (type == "STRTYPE") return "C" + std::to_string(turn_);
        if (type == "BOOLTYPE") {
            return held == "1" || held == "-1" || Lower(held) == "true" ? "0" : "1";
        }
        if (type == "ENUMTYPE") {
            const std::vector<std::string>* values = EnumValuesOf(last);
            if (!values) return "";
            for (const std::string& value : *values) {
                if (!SameAs(column, value, held)) return value;
            }
            return "";
        }
        if (type == "DATETYPE") return held.starts_with("2024-02-29") ? "2024-03-01" : "2024-02-29";
        if (type == "DATETIMETYPE") return "2024-02-29 10:15:00";
        // Numbers differ from column to column, so that none the company works out from
        // another comes to the same by chance.
        const int other = 10 + turn_ % 80;
        if (type == "INTTYPE")
            return std::to_string(held == std::to_string(other) ? other + 1 : other);
        if (IsNumberType(type)) {
            std::string value = std::to_string(other) + (type == "AMTTYPE" ? ".25" : ".125");
            if (SameAs(column, held, value)) value = std::to_string(other + 1) + ".5";
            return value;
        }
        if (type == "DURATIONTYPE" || type == "TIMEINTERVALTYPE") {
            return held.starts_with("PT3H15M") ? "PT2H45M" : "PT3H15M";
        }
        if (type == "GUIDTYPE") {
            char guid[64];
            std::snprintf(guid, sizeof guid, "{3F2504E0-4F89-11D3-9A0C-%012d}", turn_);
            return guid;
        }
        return "";  // an id only the company gives
    }

    // Another entry of the list a reference names (an item or account of the same kind);
    // empty when none can be told.
    std::string OtherEntry(const ColumnShape& column, const std::string& held) {
        const std::string name = column.path.substr(column.path.rfind('/') + 1);
        std::string stem = name.substr(0, name.size() - 3);  // "CustomerSalesTaxCode"
        std::vector<std::string> lists;
        if (stem == "Parent") lists.push_back(entity_);
        for (std::string at = stem; !at.empty();) {
            lists.push_back(at);
            size_t next = 1;
            while (next < at.size() && !std::isupper(static_cast<unsigned char>(at[next]))) ++next;
            at = at.substr(next);
        }
        if (stem.ends_with("Account")) lists.push_back("Account");
        const size_t named = lists.size();
        // An entity ("EntityRef", "PayeeEntityRef") is found in the list that holds it.
        for (const char* entities : {"Customer", "Vendor", "Employee", "OtherName"}) {
            if (!held.empty()) lists.push_back(entities);
        }
        for (size_t l = 0; l < lists.size(); ++l) {
            const std::string& list = lists[l];
            const std::vector<pugi::xml_document>* entries = Entries(list + "QueryRq");
            if (!entries) continue;
            std::string kind, type;
            bool holds = held.empty() && l < named;
            for (const auto& entry : *entries) {
                const pugi::xml_node e = entry.first_child();
                const std::string name =
                    *e.child_value("FullName") ? e.child_value("FullName") : e.child_value("Name");
                if (Lower(name) != Lower(held)) continue;
                kind = e.name();
                type = e.child_value("AccountType");
                holds = true;
            }
            if (!holds) continue;
            for (const auto& entry : *entries) {
                const pugi::xml_node e = entry.first_child();
                // Lists without full names (terms, ship methods) name their entries by Name.
                std::string full = e.child_value("FullName");
                if (full.empty()) full = e.child_value("Name");
                if (full.empty() || Lower(full) == Lower(held) ||
                    (!kind.empty() && e.name() != kind) || e.child_value("AccountType") != type ||
                    std::string(e.child_value("IsActive")) == "false") {
                    continue;
                }
                return full;
            }
            return "";
        }
        return "";
    }

    const std::vector<pugi::xml_document>* Entries(const std::string& request) {
        if (!qbxml::Request(qbxml::Edition::US, request)) return nullptr;
        auto found = lists_.find(request);
        if (found == lists_.end()) {
            std::vector<pugi::xml_document> entries;
            try {
                entries = corvalin::testing::CompanyRecords(company_, request);
            } catch (const std::exception&) {
            }
            found = lists_.emplace(request, std::move(entries)).first;
        }
        return found->second.empty() ? nullptr : &found->second;
    }

    // Gives the values to the rows of the table (of a copy under a new key for an addition),
    // marks the record and runs the writer.
    Outcome Run(const std::string& source, const Values& values) {
        const WriterSettings& s = part_->Settings();
        const bool header = table_ == &RecordShape(entity_).front();
        std::string key = source;
        if (add_) {
            PrepareAdds();
            key = Copy(source);
        } else {
            Load(entity_, key);
        }
        mirror().Exec("DELETE FROM error_table");
        Outcome outcome;
        const db::Dialect dialect = UpdaterState().DbConnection()->dialect();
        const std::string where = (header ? keyColumn_ : std::string("IDKEY")) + " = ?";
        for (const auto& [column, value] : values) {
            // A reference by its full name, as a user changes it; emptied, both columns.
            std::vector<std::pair<std::string, com::Variant>> sets = {
                {column->column, column->IsReference() ? com::Variant::Null() : value}};
            if (column->IsReference()) sets.emplace_back(column->fullNameColumn, value);
            for (const auto& [name, given] : sets) {
                try {
                    mirror().Exec("UPDATE " + mirror().Table(table_->table) + " SET " +
                                      qbxml::QuoteIdentifier(name, dialect) + " = ? WHERE " + where,
                                  {given, com::Variant(key)});
                } catch (const com::ComError& error) {
                    // A server's typed column that refuses the value: it never reaches a writer.
                    EXPECT_EQ(GetParam(), testing::Backend::MariaDB)
                        << name << ": " << error.what();
                    outcome.held = false;
                    return outcome;
                }
            }
        }
        std::set<std::string> keysBefore;
        for (const auto& row :
             mirror().Rows("SELECT " + keyColumn_ + " FROM " + mirror().Table(Lower(s.table)))) {
            keysBefore.insert(row[0]);
        }
        mirror().Exec("UPDATE " + mirror().Table(Lower(s.table)) + " SET Status = ? WHERE " +
                          keyColumn_ + " = ?",
                      {add_ ? "ADD" : "UPDATE", key});
        ClearRequests();
        writer_->Update();
        outcome.errors = ErrorRows();
        outcome.sent = !Requests(entity_ + (add_ ? "AddRq" : "ModRq")).empty();
        outcome.key = key;
        if (add_) {
            for (const auto& row : mirror().Rows("SELECT " + keyColumn_ + " FROM " +
                                                 mirror().Table(Lower(s.table)))) {
                if (!keysBefore.count(row[0])) outcome.key = row[0];
            }
        }
        return outcome;
    }

    // Added copies of a transaction would meet its payments, deposits and quantities taken:
    // the records copied are taken out of the company first (their mirror rows stay).
    void PrepareAdds() {
        if (sourceDeleted_ || part_->Settings().keyKind != KeyTxnID) return;
        sourceDeleted_ = true;
        TakeOut(entity_, candidates_);
    }

    // A record an addition made is taken out again.
    void Discard(const Outcome& outcome) {
        if (add_ && part_->Settings().keyKind == KeyTxnID) TakeOut(entity_, {outcome.key});
    }

    // A copy of a record's mirror rows (the header and every table of its shape) under a new
    // temporary key, to add: a list entry gets a name of its own.
    std::string Copy(const std::string& key) {
        const WriterSettings& s = part_->Settings();
        const std::string copy = "TMP-" + std::to_string(++copies_);
        std::vector<std::string> tables = {Lower(s.table)};
        for (const TableShape& table : RecordShape(entity_)) {
            if (&table != &RecordShape(entity_).front()) tables.push_back(table.table);
        }
        CopyRows(key, copy, tables, keyColumn_,
                 s.keyKind == KeyListID
                     ? "Rc" + std::to_string(copies_) + " " + testing::BackendName(GetParam())
                     : std::string());
        return copy;
    }

    const TableShape* table_ = nullptr;
    bool add_ = false;
    bool sourceDeleted_ = false;
    std::map<std::string, std::optional<std::string>> sources_;
    std::map<std::string, std::vector<pugi::xml_document>> lists_;
    std::map<std::string, bool> baselines_;
    std::vector<std::string> failed_;
    int copies_ = 0;
    int turn_ = 0;
};

// The shape the walk and the check share, at the points where the mirror's names and the
// requests' differ from the response record's: a table of lines, an aggregate of the record
// kept as a detail table, repeating aggregates, lines a modification takes as one kind, a
// value of another name, and the values the company works out.
TEST_P(EveryColumnTest, TheRecordsShapeFollowsTheMirrorAndTheRequests) {
    auto find = [](const std::string& entity, const std::string& table,
                   const std::string& column) -> std::pair<const TableShape*, const ColumnShape*> {
        for (const TableShape& t : RecordShape(entity)) {
            if (t.table != table) continue;
            for (const ColumnShape& c : t.columns) {
                if (c.column == column) return {&t, &c};
            }
            return {&t, nullptr};
        }
        return {nullptr, nullptr};
    };
    const bool server = GetParam() == testing::Backend::MariaDB;
    struct Case {
        std::string entity, table, column, path;
        TableShape::Answer answer;
        std::string kind;
        bool add, modify;
    };
    const Case cases[] = {
        {"Customer", "customer", "jobtitle", "JobTitle", TableShape::Answer::Record, "", true,
         true},
        {"Customer", "customer", "balance", "Balance", TableShape::Answer::Record, "", false,
         false},
        {"Customer", "customer", "billaddress_addr5", "BillAddress/Addr5",
         TableShape::Answer::Record, "", true, true},
        {"Customer", "customer", "termsref_listid", "TermsRef", TableShape::Answer::Record, "",
         true, true},
        {"ItemInventory", "iteminventory", "quantityonhand", "QuantityOnHand",
         TableShape::Answer::Record, "", true, false},
        {"Invoice", "invoicelinedetail", server ? "description" : "desc", "Desc",
         TableShape::Answer::Lines, "InvoiceLine", true, true},
        {"ItemService", "salesorpurchasedetail", "price", "Price", TableShape::Answer::Aggregate,
         "SalesOrPurchase/", true, true},
        {"ItemInventoryAssembly", "iteminventoryassemblylinedetail", "quantity", "Quantity",
         TableShape::Answer::Lines, "ItemInventoryAssemblyLine", true, true},
        {"Employee", "earningsdetail", "rate", "Rate", TableShape::Answer::Lines,
         "EmployeePayrollInfo/Earnings", true, true},
        {"JournalEntry", "journaldebitlinedetail", "amount", "Amount", TableShape::Answer::Lines,
         "JournalDebitLine", true, true},
        {"Invoice", "linkedtxndetail", "refnumber", "RefNumber", TableShape::Answer::Lines,
         "LinkedTxn", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entity + " " + c.table + " " + c.column);
        const auto [table, column] = find(c.entity, c.table, c.column);
        ASSERT_TRUE(table);
        ASSERT_TRUE(column);
        EXPECT_EQ(column->path, c.path);
        EXPECT_EQ(table->answer, c.answer);
        EXPECT_EQ(table->kind, c.kind);
        EXPECT_EQ(column->addCarries, c.add);
        EXPECT_EQ(column->modCarries, c.modify);
    }
    // No key, edit sequence or custom field is ever held against the answer.
    EXPECT_FALSE(find("Customer", "customer", "listid").second);
    EXPECT_FALSE(find("Customer", "customer", "editsequence").second);
    EXPECT_FALSE(find("Invoice", "invoicelinedetail", "txnlineid").second);
    EXPECT_FALSE(find("Customer", "customer", "customfield1").second);
    // The company works out balances and quantities, never a text it does not take.
    EXPECT_TRUE(CompanyWorksOut("Customer", "Balance"));
    EXPECT_TRUE(CompanyWorksOut("ItemInventory", "QuantityOnHand"));
    EXPECT_FALSE(CompanyWorksOut("Employee", "SSN"));
    EXPECT_FALSE(CompanyWorksOut("Customer", "Phone"));
}

TEST_P(EveryColumnTest, Part1) {
    CheckPart(0);
}
TEST_P(EveryColumnTest, Part2) {
    CheckPart(1);
}
TEST_P(EveryColumnTest, Part3) {
    CheckPart(2);
}
TEST_P(EveryColumnTest, Part4) {
    CheckPart(3);
}
TEST_P(EveryColumnTest, Part5) {
    CheckPart(4);
}
TEST_P(EveryColumnTest, Part6) {
    CheckPart(5);
}
TEST_P(EveryColumnTest, Part7) {
    CheckPart(6);
}
TEST_P(EveryColumnTest, Part8) {
    CheckPart(7);
}

INSTANTIATE_TEST_SUITE_P(Mirrors, EveryColumnTest,
                         ::testing::Values(testing::Backend::SQLite, testing::Backend::MariaDB),
                         testing::ParamName);

}  // namespace
}  // namespace corvalin::updater
