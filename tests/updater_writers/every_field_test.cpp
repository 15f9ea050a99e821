// Every value every writer sends, walked from the writers' own field maps (FieldTables) on
// populated mirrors, the read-back on, the company read back: a number that is no plain
// decimal, out of range or not finite fails its row with one error row naming the column and
// nothing is sent; a precise number reaches the company as the mirror holds it; a text with a
// control character fails its row; every Boolean and every value of an enumeration goes as
// the value it stands for. (Every column changed, emptied and set back, the writers' maps
// aside: every_column_test.cpp.) The writers are split into parts, one ctest entry each.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "platform/accounting/library_root.h"
#include "platform/accounting/qb_connection.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"
#include "platform/qbxml/qbxml_data.h"
#include "tests/support/processor_script.h"
#include "tests/support/test_company.h"
#include "tests/updater_writers/writers_fixture.h"
#include "updater/common/entity_collection.h"
#include "updater/common/entity_writer.h"
#include "updater/common/pending_rows.h"
#include "updater/common/row_fields.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"

namespace corvalin::updater {
namespace {

using testing::AllWriterClasses;
using testing::LinesOf;
using testing::ValueAt;
using testing::WritersOf;

// The parts the writers are split into, one ctest entry each.
constexpr size_t kParts = 8;

std::string Lower(std::string text) {
    return text::Lower(text);
}

bool IsNumber(Conv conv) {
    return conv == Conv::Amount || conv == Conv::Price || conv == Conv::Quantity ||
           conv == Conv::Percent || conv == Conv::Integer;
}

// Numbers that are precise where single precision or a rounding to cents would not be, each
// in the form the company answers it.
std::vector<std::string> PreciseValues(Conv conv) {
    if (conv == Conv::Integer) return {"12"};
    if (conv == Conv::Amount) return {"100000.25"};
    return {"100000.25", "0.125"};
}

// The path of a field's value in the company's record (or line): the mirror's columns are
// named after the answer's elements ("BillAddress_City" is BillAddress/City), below the
// aggregate the field's element names ("SalesOrPurchase/").
std::string ResponsePath(const FieldRule& field) {
    const size_t slash = field.element.rfind('/');
    const std::string aggregate =
        slash == std::string::npos ? std::string() : field.element.substr(0, slash + 1);
    const std::string last =
        slash == std::string::npos ? field.element : field.element.substr(slash + 1);
    std::string path = field.column;
    std::replace(path.begin(), path.end(), '_', '/');
    if (Lower(path) == Lower(field.element) || Lower(field.column) == Lower(last) ||
        (field.column == "Description" && last == "Desc")) {
        return field.element;
    }
    return field.column.find('_') != std::string::npos ? path : aggregate + field.column;
}

// Whether the mirror holds the value as given (a number in any of its forms: "1E+40"; a
// Boolean column's True for 1 or -1; a date column's "2/29/2024" for "2024-02-29").
bool SameValue(const std::string& stored, const std::string& value) {
    if (Lower(stored) == Lower(value)) return true;
    const std::string given = Lower(value);
    if (Lower(stored) == "true") return given == "1" || given == "-1";
    if (Lower(stored) == "false") return given == "0";
    int month = 0, day = 0, year = 0;
    if (std::sscanf(stored.c_str(), "%d/%d/%d", &month, &day, &year) == 3) {
        char iso[16];
        std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", year, month, day);
        return value == iso;
    }
    auto number = [](const std::string& text) -> std::optional<double> {
        double d = 0;
        const auto read = std::from_chars(text.data(), text.data() + text.size(), d);
        if (read.ec != std::errc() || read.ptr != text.data() + text.size()) return std::nullopt;
        return d;
    };
    const std::optional<double> a = number(stored), b = number(value);
    return a && b && *a == *b;
}

// The request element a field's value goes into ("QuantityToTransfer").
std::string RequestElement(const std::string& element) {
    const size_t slash = element.rfind('/');
    return slash == std::string::npos ? element : element.substr(slash + 1);
}

class EveryFieldTest : public testing::RecordedWriteBackTest {
  protected:
    // The writers of this part of the update's order.
    void CheckPart(size_t part) {
        const std::vector<std::string> classes = AllWriterClasses();
        for (size_t i = part; i < classes.size(); i += kParts) CheckWriter(classes[i]);
        for (const std::string& note : uncovered_) std::cout << "not covered: " << note << "\n";
    }

  private:
    // One table a part of a writer sends values from, with the rows the maps apply to.
    struct Source {
        std::string key;                   // the record (its company key)
        std::vector<std::string> lineIds;  // the line rows the maps apply to (their TxnLineID)
        bool allRows = false;              // every row of the key (no TxnLineID column)
    };
    struct Outcome {
        bool held = false;  // the mirror took the value (a server's typed column may refuse it)
        int32_t errors = 0;
        std::vector<std::vector<std::string>> errorRows;
        std::string request;  // the entity's add or modify request, empty when none was sent
        std::string key;      // the record's key after the run
    };

    void CheckWriter(const std::string& writerClass) {
        WalkParts(writerClass, [&] {
            modifies_ =
                part_->UpdateAllowed() && qbxml::Request(qbxml::Edition::US, entity_ + "ModRq");
            found_.clear();
            sourceDeleted_ = false;
            for (const FieldTable& table : part_->FieldTables()) CheckTable(table);
        });
    }

    void CheckTable(const FieldTable& table) {
        SCOPED_TRACE(table.table + (table.kind.empty() ? "" : " " + table.kind));
        for (const FieldRule& entry : table.fields) {
            for (const FieldRule& field : PlainFields(entry)) {
                SCOPED_TRACE(field.column);
                const bool add = !modifies_ || entry.addOnly;
                if (IsNumber(field.conv)) {
                    for (const char* bad : {"1,234.56", "1e40", "nan"}) {
                        Refused(table, field, add, bad);
                    }
                    for (const std::string& value : PreciseValues(field.conv)) {
                        Precise(table, field, add, value);
                    }
                } else if (field.conv == Conv::Text) {
                    Refused(table, field, add,
                            "ab\x01"
                            "cd");
                } else if (field.conv == Conv::Bool || field.conv == Conv::TrueOnly) {
                    for (const char* bad : {"Yes", "Y", "on"}) Refused(table, field, add, bad);
                    for (const auto& [given, meant] :
                         std::vector<std::pair<std::string, bool>>{{"true", true},
                                                                   {"FALSE", false},
                                                                   {"1", true},
                                                                   {"0", false},
                                                                   {"-1", true}}) {
                        Sent(table, field, add, given, meant ? "true" : "false");
                    }
                } else if (field.conv == Conv::Enum) {
                    Refused(table, field, add, "NoSuchValue");
                    const std::vector<std::string>* values =
                        EnumValuesOf(RequestElement(field.element));
                    ASSERT_TRUE(values) << field.element;
                    for (const std::string& value : *values) Sent(table, field, add, value, value);
                }
            }
        }
    }

    // A numeric or text column holding a value that cannot be sent as it is: one error row
    // naming the column, and no add or modify request at all.
    void Refused(const FieldTable& table, const FieldRule& field, bool add,
                 const std::string& value) {
        SCOPED_TRACE(value);
        const std::optional<Source> source = FindSource(table, field.column, "", add);
        if (!source) return;
        const std::string before =
            add ? "" : Read(entity_, source->key).child_value("EditSequence");
        const Outcome outcome = RunWith(table, *source, add, {{field.column, value}});
        if (!outcome.held) return;
        ASSERT_EQ(outcome.errorRows.size(), 1u) << Errors();
        EXPECT_EQ(outcome.errors, 1);
        EXPECT_EQ(outcome.errorRows[0][2], Lower(field.column)) << outcome.errorRows[0][3];
        EXPECT_EQ(outcome.request, "") << "the row was sent";
        if (!add) {
            EXPECT_EQ(std::string(Read(entity_, source->key).child_value("EditSequence")), before);
        }
    }

    // A precise number goes as the mirror holds it; where the company takes the row, it holds
    // it so (where its own rules refuse the row, the request still carried it exactly).
    void Precise(const FieldTable& table, const FieldRule& field, bool add,
                 const std::string& value) {
        SCOPED_TRACE(value);
        const std::optional<Source> source = FindSource(table, field.column, "", add);
        if (!source) return;
        const Outcome outcome = RunWith(table, *source, add, {{field.column, value}});
        ASSERT_TRUE(outcome.held);
        // Sent exactly, or the row refused before it was sent by a rule of the writer's own
        // (applied amounts above the payment's total).
        const std::string element = RequestElement(field.element);
        if (outcome.request.empty()) {
            EXPECT_GT(outcome.errors, 0) << "nothing was sent";
        } else {
            EXPECT_NE(outcome.request.find("<" + element + ">" + value + "</" + element + ">"),
                      std::string::npos)
                << Errors() << "\n"
                << outcome.request;
        }
        // The value was taken (a row may still be refused by a rule of the writer's or the
        // company's own, such as applied amounts above the payment's total).
        for (const auto& row : outcome.errorRows) {
            EXPECT_FALSE(row[1] == UpdaterErrorText(code::kInvalidValue) &&
                         row[2] == Lower(field.column))
                << row[3];
        }
        if (outcome.errors == 0) {
            ExpectCompanyHolds(table, *source, outcome.key, add, ResponsePath(field), value);
        }
        Discard(outcome, add);
    }

    // A Boolean or a value of an enumeration the writer sends goes as the value it stands
    // for; where the company takes the row, it holds it so.
    void Sent(const FieldTable& table, const FieldRule& field, bool add, const std::string& given,
              const std::string& meant) {
        SCOPED_TRACE(given);
        const std::optional<Source> source = FindSource(table, field.column, "", add);
        if (!source) return;
        const Outcome outcome = RunWith(table, *source, add, {{field.column, given}});
        if (!outcome.held) return;
        // A flag sent only when true is never sent false: over the company's true (a sales
        // order closed by an earlier value) the row fails naming it, and nothing is sent.
        if (field.conv == Conv::TrueOnly && meant == "false" && !add &&
            !outcome.errorRows.empty()) {
            EXPECT_EQ(outcome.errorRows[0][2], Lower(field.column)) << outcome.errorRows[0][3];
            EXPECT_EQ(outcome.request, "") << "the row was sent";
            return;
        }
        for (const auto& row : outcome.errorRows) {
            EXPECT_FALSE(row[1] == UpdaterErrorText(code::kInvalidValue) &&
                         row[2] == Lower(field.column))
                << row[3];
        }
        // Only a field whose element is its own (not a flag the writer turns into another
        // element) is looked for in the request and the company's record.
        const std::string element = RequestElement(field.element);
        if (Lower(element) != Lower(field.column)) return;
        const bool carried = outcome.request.find("<" + element + ">" + meant + "</" + element +
                                                  ">") != std::string::npos;
        if (!carried) {
            // A flag a rule of the writer's leaves out (sent only when true), never another
            // value.
            EXPECT_EQ(outcome.request.find("<" + element + ">"), std::string::npos)
                << outcome.request;
        } else if (outcome.errors == 0) {
            ExpectCompanyHolds(table, *source, outcome.key, add, ResponsePath(field), meant);
        }
        Discard(outcome, add);
    }

    // A record whose mirror rows of the table include rows the maps apply to and hold the
    // column (and, with `heldAt`, whose company record holds a value there).
    std::optional<Source> FindSource(const FieldTable& table, const std::string& column,
                                     const std::string& heldAt, bool add, bool note = true) {
        const bool header = table.table == part_->Settings().table;
        // A search made before answers as it did: the rows it found stay (lines keep their
        // ids), and a search that found none finds none again.
        const std::string search =
            std::to_string(reinterpret_cast<uintptr_t>(&table)) + "|" + column + "|" + heldAt;
        if (const auto cached = found_.find(search); cached != found_.end()) {
            if (!cached->second && note)
                uncovered_.push_back(entity_ + " " + table.table + " " + column +
                                     ": no row for it");
            return cached->second;
        }
        for (const std::string& key : candidates_) {
            // Only a record of the company that holds such a value is read into the mirror.
            if (!heldAt.empty()) {
                bool some = false;
                for (pugi::xml_node line : LinesOf(Read(entity_, key), table.kind)) {
                    some = some || !ValueAt(line, heldAt).empty();
                }
                if (!some) continue;
            }
            Load(entity_, key);
            auto connection = UpdaterState().DbConnection();
            std::shared_ptr<db::Recordset> rows;
            try {
                rows = connection->OpenRecordset(
                    "SELECT * FROM " + TableName(table.table) + " WHERE " +
                        (header ? keyColumn_ : std::string("IDKEY")) + " = ?",
                    {com::Variant(key)});
            } catch (const com::ComError&) {
                return std::nullopt;
            }
            if (!rows->HasField(column)) return std::nullopt;  // the mirror has no such column
            Source source{key, {}, !rows->HasField("TxnLineID") || header};
            bool every = true;
            for (; !rows->Eof(); rows->MoveNext()) {
                if (table.AppliesTo(*rows)) {
                    if (!source.allRows)
                        source.lineIds.push_back(rows->Fields("TxnLineID").Value().ToString());
                } else {
                    every = false;
                }
            }
            if (source.allRows ? !every : source.lineIds.empty()) continue;
            if (!header && rows->RecordCount() == 0) continue;
            if (!heldAt.empty()) {
                bool held = false;
                for (pugi::xml_node line : LinesOf(Read(entity_, key), table.kind)) {
                    const std::string id = line.child_value("TxnLineID");
                    const bool ours = source.allRows ||
                                      std::find(source.lineIds.begin(), source.lineIds.end(), id) !=
                                          source.lineIds.end();
                    if (ours && !ValueAt(line, heldAt).empty()) held = true;
                }
                if (!held) continue;
            }
            if (add) PrepareAdds();
            found_[search] = source;
            return source;
        }
        found_[search] = std::nullopt;
        if (note) {
            uncovered_.push_back(entity_ + " " + table.table + " " + column +
                                 (heldAt.empty() ? ": no row for it" : ": no row holds one"));
        }
        return std::nullopt;
    }

    // Added copies of a transaction would meet its payments, deposits and quantities taken:
    // the record copied is taken out of the company first (its mirror rows stay).
    void PrepareAdds() {
        if (sourceDeleted_ || part_->Settings().keyKind != KeyTxnID) return;
        sourceDeleted_ = true;
        TakeOut(entity_, candidates_);
    }

    // Sets the columns in the source's rows (a copy of them under a new temporary key for an
    // addition), marks the header and runs the writer.
    Outcome RunWith(const FieldTable& table, const Source& source, bool add,
                    const std::vector<std::pair<std::string, std::optional<std::string>>>& values) {
        const WriterSettings& s = part_->Settings();
        const bool header = table.table == s.table;
        std::string key = source.key;
        if (add) {
            key = Copy(source.key);
        } else {
            Load(entity_, key);
        }
        mirror().Exec("DELETE FROM error_table");
        Outcome outcome;
        std::string where = (header ? keyColumn_ : std::string("IDKEY")) + " = ?";
        std::vector<com::Variant> params;
        if (!source.allRows) {
            where += " AND TxnLineID IN (";
            for (size_t i = 0; i < source.lineIds.size(); ++i) {
                where += i ? ", ?" : "?";
            }
            where += ")";
        }
        for (const auto& [column, value] : values) {
            params = {value ? com::Variant(*value) : com::Variant::Null(), com::Variant(key)};
            for (const std::string& id : source.lineIds) params.emplace_back(id);
            try {
                mirror().Exec(
                    "UPDATE " + TableName(table.table) + " SET " + column + " = ? WHERE " + where,
                    params);
            } catch (const com::ComError&) {
                EXPECT_EQ(GetParam(), testing::Backend::MariaDB) << "the mirror refused it";
                return outcome;
            }
            const std::string stored = mirror().Value(
                "SELECT " + column + " FROM " + TableName(table.table) + " WHERE " + where,
                std::vector<com::Variant>(params.begin() + 1, params.end()));
            // A server's typed column converts some values itself: they never reach a writer.
            if (value && !value->empty() && !SameValue(stored, *value)) {
                EXPECT_EQ(GetParam(), testing::Backend::MariaDB) << "the mirror holds " << stored;
                return outcome;
            }
        }
        outcome.held = true;
        std::set<std::string> keysBefore;
        for (const auto& row :
             mirror().Rows("SELECT " + keyColumn_ + " FROM " + TableName(s.table)))
            keysBefore.insert(row[0]);
        mirror().Exec(
            "UPDATE " + TableName(s.table) + " SET Status = ? WHERE " + keyColumn_ + " = ?",
            {add ? "ADD" : "UPDATE", key});
        ClearRequests();
        outcome.errors = writer_->Update();
        outcome.errorRows = ErrorRows();
        for (const std::string& request : Requests(entity_ + (add ? "AddRq" : "ModRq"))) {
            outcome.request = request;
        }
        outcome.key = key;
        if (add) {
            for (const auto& row :
                 mirror().Rows("SELECT " + keyColumn_ + " FROM " + TableName(s.table))) {
                if (!keysBefore.count(row[0])) outcome.key = row[0];
            }
        }
        return outcome;
    }

    // A copy of a record's mirror rows (the header and every table of the part) under a new
    // temporary key, to add: a list entry gets a name of its own.
    std::string Copy(const std::string& key) {
        const WriterSettings& s = part_->Settings();
        const std::string copy = "TMP-" + std::to_string(++copies_);
        std::vector<std::string> tables = {Lower(s.table)};
        if (s.lineTable) tables.push_back(Lower(s.lineTable));
        for (const FieldTable& table : part_->FieldTables()) {
            if (std::find(tables.begin(), tables.end(), Lower(table.table)) == tables.end()) {
                tables.push_back(Lower(table.table));
            }
        }
        CopyRows(key, copy, tables, keyColumn_,
                 s.keyKind == KeyListID
                     ? "Rt" + std::to_string(copies_) + " " + testing::BackendName(GetParam())
                     : std::string());
        return copy;
    }

    // The company's record of the key holds `value` at `path` in the source's lines (by their
    // id on a modification; some line of the kind on an addition); "" is an emptied value.
    void ExpectCompanyHolds(const FieldTable& table, const Source& source, const std::string& key,
                            bool add, const std::string& path, const std::string& value) {
        const pugi::xml_node record = Read(entity_, key);
        ASSERT_TRUE(record) << key;
        int matched = 0;
        std::vector<std::string> found;
        for (pugi::xml_node line : LinesOf(record, table.kind)) {
            const std::string id = line.child_value("TxnLineID");
            const bool ours =
                add || source.allRows ||
                std::find(source.lineIds.begin(), source.lineIds.end(), id) != source.lineIds.end();
            if (!ours) continue;
            found.push_back(ValueAt(line, path));
            if (found.back() == value) ++matched;
        }
        if (add && !value.empty()) {
            EXPECT_GT(matched, 0) << path << ": " << ::testing::PrintToString(found);
        } else {
            EXPECT_EQ(matched, static_cast<int>(found.size()))
                << path << ": " << ::testing::PrintToString(found);
            EXPECT_FALSE(found.empty()) << path;
        }
    }

    // A record an addition made is taken out again, so that the next copy finds the
    // company's payments and quantities as they were.
    void Discard(const Outcome& outcome, bool add) {
        if (!add || outcome.errors != 0 || part_->Settings().keyKind != KeyTxnID) return;
        try {
            EntityCollection(entity_, company_).Delete(outcome.key);
        } catch (const com::ComError&) {
        }
    }

    // A mirror table as a statement names it (a server's table names are lower case).
    std::string TableName(const std::string& table) { return mirror().Table(Lower(table)); }

    bool modifies_ = false;
    bool sourceDeleted_ = false;
    std::map<std::string, std::optional<Source>> found_;  // the searches made
    int copies_ = 0;
};

TEST_P(EveryFieldTest, Part1) {
    CheckPart(0);
}
TEST_P(EveryFieldTest, Part2) {
    CheckPart(1);
}
TEST_P(EveryFieldTest, Part3) {
    CheckPart(2);
}
TEST_P(EveryFieldTest, Part4) {
    CheckPart(3);
}
TEST_P(EveryFieldTest, Part5) {
    CheckPart(4);
}
TEST_P(EveryFieldTest, Part6) {
    CheckPart(5);
}
TEST_P(EveryFieldTest, Part7) {
    CheckPart(6);
}
TEST_P(EveryFieldTest, Part8) {
    CheckPart(7);
}

INSTANTIATE_TEST_SUITE_P(Mirrors, EveryFieldTest,
                         ::testing::Values(testing::Backend::SQLite, testing::Backend::MariaDB),
                         testing::ParamName);

}  // namespace
}  // namespace corvalin::updater
