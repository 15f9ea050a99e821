#pragma once
// What a record's rows hold in the mirror, and the user's change told from what an update
// sent.
//
// An add names only what the user wrote; the company fills in the rest (accounts,
// addresses, terms, line ids) when it takes it, and the read-back brings that into the row.
// A row the user marks again before its record was read back must never go as it stands:
// a modification built from it would empty what the company filled in. So the values sent
// are kept with the row's intent (EncodeRecordValues), and the read-back reads the company's
// record into the row and puts the user's change back on top: the columns, header and line
// rows, that differ from what was sent.
//
//   RecordValues sent = ReadRecordValues("invoice", KeyTxnID, key, {"invoicelinedetail"});
//   ... kept as EncodeRecordValues(*sent); after a kill, DecodeRecordValues(text) ...
//   RecordValues now = *ReadRecordValues(...);         // the user's row, before the read
//   ... the company's record read into the mirror ...
//   RecordValues company = *ReadRecordValues(...);
//   std::string why;
//   if (auto change = TellUserChange(sent, now, company, KeyTxnID, why)) {
//       ApplyUserChange(*change, "invoice", KeyTxnID, key);
//   }
//
// Values are compared as the mirror gives them back as text; what goes back on top is the
// user's value as the mirror held it. Everything runs on the thread's mirror connection;
// table and column names come from the mirror itself, values are bound.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/com/variant.h"

namespace corvalin::updater {

// One row: its columns in the table's order.
struct RowValues {
    std::vector<std::pair<std::string, com::Variant>> columns;

    // The value of a column (its name without regard to case), or null when the row has none.
    const com::Variant* Find(std::string_view column) const;
};

// A record's row of its own table and the rows of its detail tables under its key.
struct RecordValues {
    struct Detail {
        std::string table;  // lower case
        std::vector<RowValues> rows;
    };
    RowValues header;
    std::vector<Detail> details;

    const Detail* FindDetail(std::string_view table) const;
    // `detail` in place of the detail of its name, or after the others.
    void PutDetail(Detail detail);
    // Removes the detail of that name; the rows it held (none when there was none).
    std::vector<RowValues> TakeDetail(std::string_view table);
};

// The one row of `table` whose key column holds `key`, and the rows of each of
// `detailTables` whose IDKEY is the key, in the order the mirror gives them (the order the
// writers send lines in). A detail table without an IDKEY column is left out. Nothing when
// no row, or more than one, holds the key. A failing statement is raised.
std::optional<RecordValues> ReadRecordValues(std::string_view table, int32_t keyKind,
                                             const std::string& key,
                                             const std::vector<std::string>& detailTables);

// As text to keep, and back: every value exactly (Null kept apart from the empty text).
// Decoding answers nothing for a text that is not one EncodeRecordValues made.
std::string EncodeRecordValues(const RecordValues& values);
std::optional<RecordValues> DecodeRecordValues(std::string_view text);

// A column of a row and the value it gets.
struct ColumnValue {
    std::string column;
    com::Variant value;
};

// The user's change to a record: what goes on top of the company's record once it is read.
struct UserChange {
    // Header columns the user changed.
    std::vector<ColumnValue> header;
    struct Line {
        enum Kind { Update, Insert, Delete } kind = Update;
        std::string table;
        // The company's line (its TxnLineID) changed or deleted; empty: the table's one row
        // under the key (a detail table without line ids).
        std::string lineId;
        // Update: the columns the user changed; Insert: the user's whole row.
        std::vector<ColumnValue> values;
    };
    std::vector<Line> lines;

    bool Empty() const { return header.empty() && lines.empty(); }
    // The columns changed, for messages: "Memo, invoicelinedetail.Quantity, a new
    // invoicelinedetail row".
    std::string Describe() const;
};

// The change between what was sent and the user's row now (`now`, read before the
// company's record), placed on the company's record as read (`company`). The key column,
// Status and EditSequence of the header are the update's own and never count, nor IDKEY and
// TxnLineID of a line. Line rows keep their places in a table (a row added comes after them),
// and the company's record holds its lines in the order they were sent: the rows sent are
// changed in place as long as each names the item or account it was sent with, rows after
// them are lines added, and fewer rows are lines removed when the others stand as sent.
// Nothing, with `why` saying what could not be told, otherwise.
std::optional<UserChange> TellUserChange(const RecordValues& sent, const RecordValues& now,
                                         const RecordValues& company, int32_t keyKind,
                                         std::string& why);

// Puts the change into the mirror's rows of the record under `key` (not its mark).
// Statements are raised; the caller holds the transaction.
void ApplyUserChange(const UserChange& change, std::string_view table, int32_t keyKind,
                     const std::string& key);

}  // namespace corvalin::updater
