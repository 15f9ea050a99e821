#include "updater/writers/writer_base.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <set>

#include <pugixml.hpp>

#include "platform/accounting/qb_connection.h"
#include "platform/accounting/xml_builder.h"
#include "platform/com/com_error.h"
#include "platform/com/convert.h"
#include "platform/com/text.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"
#include "platform/db/transaction_scope.h"
#include "platform/qbxml/qbxml_data.h"
#include "updater/common/accounting_record.h"
#include "updater/common/company_requests.h"
#include "updater/common/database_master.h"
#include "updater/common/edition_names.h"
#include "updater/common/entity_collection.h"
#include "updater/common/error_log.h"
#include "updater/common/intent_table.h"
#include "updater/common/pending_rows.h"
#include "updater/common/record_filling.h"
#include "updater/common/record_response.h"
#include "updater/common/record_values.h"
#include "updater/common/reference_lookup.h"
#include "updater/common/row_fields.h"
#include "updater/common/sql_names.h"
#include "updater/common/table_schema.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"
#include "updater/common/updater_types.h"
#include "updater/writers/answer_check.h"
#include "updater/writers/row_change.h"
#include "updater/writers/sub_entries.h"

namespace corvalin::updater {

namespace {

// Points the connection's trace file at the writer's file for one send and back to none
// afterwards, also when the send raises.
class TraceScope {
  public:
    TraceScope(std::shared_ptr<accounting::QBConnection> connection, const std::string& folder,
               const char* file)
        : connection_(std::move(connection)) {
        if (!connection_ || folder.empty()) return;
        connection_->SetTraceFilePath((std::filesystem::path(folder) / file).string());
        active_ = true;
    }
    ~TraceScope() {
        if (active_) connection_->SetTraceFilePath("");
    }
    TraceScope(const TraceScope&) = delete;
    TraceScope& operator=(const TraceScope&) = delete;

  private:
    std::shared_ptr<accounting::QBConnection> connection_;
    bool active_ = false;
};

// Whether both columns of a reference are blank (its full name without its blanks); false
// for a mirror without them, which says nothing about the reference.
bool RefColumnsBlank(db::Recordset& rs, const RefRule& ref) {
    const std::string prefix = ref.prefix;
    const bool refSuffix =
        ref.kind == RefKind::List && (prefix.ends_with("Ref") || prefix.ends_with("Rf"));
    const std::string stem = refSuffix ? prefix + "_" : prefix + "Ref_";
    if (!HasField(rs, stem + "ListID") && !HasField(rs, stem + "FullName")) return false;
    return text::Trim(FieldTextByName(rs, stem + "ListID")).empty() &&
           text::Trim(FieldTextByName(rs, stem + "FullName")).empty();
}

// A reference's two columns: its ListID column, then its full-name column.
std::pair<std::string, std::string> RefColumns(const RefRule& ref) {
    const std::string prefix = ref.prefix;
    const bool refSuffix =
        ref.kind == RefKind::List && (prefix.ends_with("Ref") || prefix.ends_with("Rf"));
    const std::string stem = refSuffix ? prefix + "_" : prefix + "Ref_";
    return {stem + "ListID", stem + "FullName"};
}

// The reference a new line of a modified record holds before the row changes it, where the
// line has no id to find the company's line by (an assembly's component, a price level's
// item). Such a line is matched by what the user left: the company's line at the row's
// place when it names the row's ListID or full name (so a component changed by either is the
// user's change of that line, whatever other line names the new entry); else a line naming
// both (the rows above it changed); else the line naming the row's ListID. None otherwise.
HeldRef HeldLineReference(const AccountingRecord& parent, const AccountingRecord& line,
                          db::Recordset& rs, const RefRule& ref) {
    const auto [idColumn, nameColumn] = RefColumns(ref);
    const std::string listId = std::string(text::Trim(FieldTextByName(rs, idColumn)));
    const std::string fullName = std::string(text::Trim(FieldTextByName(rs, nameColumn)));
    if (parent.IsNew() || (listId.empty() && fullName.empty())) return HeldRef{};
    const std::string& kind = line.Entity();
    const std::string element = ref.element;
    auto heldOf = [&](const AccountingRecord* read) {
        return HeldRef{read->Value(element + "/ListID"), read->Value(element + "/FullName")};
    };
    auto sameName = [](const std::string& a, const std::string& b) {
        return !a.empty() && LowerText(a) == LowerText(b);
    };
    const std::vector<const AccountingRecord*> lines = parent.LinesAsRead(kind);
    const bool withoutIds = std::none_of(
        lines.begin(), lines.end(), [](const auto* read) { return !read->TxnLineID().empty(); });
    if (withoutIds) {
        const auto& now = parent.Lines(kind);
        const auto at = std::find_if(now.begin(), now.end(),
                                     [&](const auto& each) { return each.get() == &line; });
        const size_t place = static_cast<size_t>(at - now.begin());
        // A single line of a repeating aggregate is read as the record's values.
        const HeldRef single{parent.ReadValue(kind + "/" + element + "/ListID"),
                             parent.ReadValue(kind + "/" + element + "/FullName")};
        if (at != now.end() && (place < lines.size() || (place == 0 && lines.empty()))) {
            const HeldRef held = lines.empty() ? single : heldOf(lines[place]);
            if ((!listId.empty() && held.listId == listId) || sameName(held.fullName, fullName)) {
                return held;
            }
        }
        for (const AccountingRecord* read : lines) {
            const HeldRef held = heldOf(read);
            if (held.listId == listId && sameName(held.fullName, fullName)) return held;
        }
    }
    if (listId.empty()) return HeldRef{};
    for (const AccountingRecord* read : lines) {
        if (read->Value(element + "/ListID") == listId) return heldOf(read);
    }
    // A single line of a repeating aggregate is read as the record's values.
    if (parent.ReadValue(kind + "/" + element + "/ListID") == listId) {
        return HeldRef{listId, parent.ReadValue(kind + "/" + element + "/FullName")};
    }
    return HeldRef{};
}

// Where a record read from the company holds a reference: the element as the writers name
// it, or the edition's name of it ("TaxCodeRef" of a Canadian company's "SalesTaxCodeRef").
std::string HeldElement(const AccountingRecord& record, const std::string& element) {
    if (record.IsNew() || record.HasValuesUnder(element)) return element;
    const size_t slash = element.rfind('/');
    const std::string stem = slash == std::string::npos ? "" : element.substr(0, slash + 1);
    const std::string last = slash == std::string::npos ? element : element.substr(slash + 1);
    const std::string edition = EditionName(last, ThreadCompanyIsUS());
    return edition.empty() ? element : stem + edition;
}

// A value of a row as text; Null reads as the empty text.
std::string FieldTextOf(const com::Variant& value) {
    return value.IsNull() || value.IsEmpty() ? std::string() : value.ToString();
}

}  // namespace

std::optional<std::string> ConvertField(db::Recordset& rs, const FieldRule& fieldRule) {
    db::Field& field = rs.Fields(fieldRule.column);
    const bool blank = IsBlankField(field);
    const bool blankSendsNone = fieldRule.gate == Gate::NotBlank ||
                                fieldRule.gate == Gate::NotZero ||
                                fieldRule.gate == Gate::HasColumn;
    if (const std::optional<NumberKind> kind = NumberKindOf(fieldRule.conv)) {
        // Read whatever the gate says, so that no value the row holds goes unchecked.
        std::optional<std::string> number = ExactDecimal(field, *kind);
        if (fieldRule.gate == Gate::NotNull && field.Value().IsNull()) return std::nullopt;
        if (!number) {
            if (blankSendsNone) return std::nullopt;
            number = "0";
        }
        if (fieldRule.gate == Gate::NotZero && DecimalIsZero(*number)) return std::nullopt;
        return number;
    }
    switch (fieldRule.conv) {
        case Conv::Text:
            // An empty text goes too: a modification empties the field, an addition leaves
            // it out.
            return ExactText(field);
        case Conv::Enum: {
            // Checked against the company's values of the element, so that a text it does
            // not know fails the row instead of reaching the company as something else.
            const size_t slash = fieldRule.element.rfind('/');
            return ExactEnum(field, slash == std::string::npos
                                        ? std::string_view(fieldRule.element)
                                        : std::string_view(fieldRule.element).substr(slash + 1));
        }
        case Conv::Bool:
            // An empty active flag is no answer: the company's default (active) applies.
            if (blank && (blankSendsNone || fieldRule.column == "IsActive")) return std::nullopt;
            return FieldBool(field) ? "true" : "false";
        case Conv::Date: {
            // A blank date column is sent as no date at all: the zero date (1899-12-30)
            // would land in the company as a real date.
            const std::optional<com::OleDate> date = ExactDate(field);
            if (!date) return std::nullopt;
            return date->ToIsoDate();
        }
        case Conv::TrueOnly:
            if (!FieldBool(field)) return std::nullopt;
            return "true";
        case Conv::Duration: {
            std::optional<std::string> duration = ExactDuration(field);
            // A required duration left blank is the type mismatch it always was.
            if (!duration && !blankSendsNone) {
                com::RaiseError(com::err::kTypeMismatch, fieldRule.column);
            }
            return duration;
        }
        default:
            break;
    }
    return std::nullopt;
}

std::vector<FieldRule> PlainFields(const FieldRule& fieldRule) {
    auto text = [](std::string column, std::string element) {
        return FieldRule{std::move(column), std::move(element), Conv::Text, Gate::Always};
    };
    switch (fieldRule.conv) {
        case Conv::Address: {
            std::vector<FieldRule> parts;
            const bool province = UpdaterState().hasProvinceColumns;
            for (const char* part : {"Addr1", "Addr2", "Addr3", "Addr4", "City", "Country",
                                     "PostalCode", "Note", province ? "Province" : "State"}) {
                parts.push_back(
                    text(fieldRule.column + "_" + part, fieldRule.element + "/" + part));
            }
            return parts;
        }
        case Conv::RefNumber:
            return {text("RefNumber", "RefNumber")};
        case Conv::Description:
            return {text(LineDescriptionColumn(UpdaterState().usesBackticks), fieldRule.element)};
        case Conv::Rate:
            return {{"Rate", "Rate", Conv::Price, Gate::NotBlank},
                    {"RatePercent", "RatePercent", Conv::Percent, Gate::NotBlank}};
        case Conv::Markup:
            return {{"MarkupRate", "MarkupRate", Conv::Price, Gate::NotBlank},
                    {"MarkupRatePercent", "MarkupRatePercent", Conv::Percent, Gate::NotBlank}};
        case Conv::SerialOrLot:
            return {{"SerialNumber", "SerialNumber", Conv::Text, Gate::HasColumn},
                    {"LotNumber", "LotNumber", Conv::Text, Gate::HasColumn}};
        case Conv::BillableFlags:
            return {{"BillableStatus", "BillableStatus", Conv::Enum, Gate::NotBlank},
                    {"IsBillable", "BillableStatus", Conv::Bool, Gate::NotBlank},
                    {"IsBilled", "BillableStatus", Conv::Bool, Gate::NotBlank}};
        case Conv::TxnCustomFields:
        case Conv::LineCustomFields:
            return {};
        default:
            return {fieldRule};
    }
}

WriterBase::WriterBase(WriterSettings settings) : settings_(std::move(settings)) {}

WriterBase::~WriterBase() = default;

double WriterBase::CompanyVersion() {
    const auto& connection = UpdaterState().qbConnection;
    return connection ? connection->QBXMLVersion() : 0.0;
}

bool WriterBase::RequestTakes(const std::string& entity, bool modify, const std::string& element) {
    const auto& connection = UpdaterState().qbConnection;
    if (!connection) return false;
    const std::string aggregate = entity + (modify ? "Mod" : "Add");
    const qbxml::Element* request = qbxml::RequestAggregate(
        connection->IsUSVersion() ? qbxml::Edition::US : qbxml::Edition::Canada, aggregate + "Rq",
        aggregate);
    const qbxml::Element* child = request ? request->Child(element) : nullptr;
    if (!child) return false;
    const bool online = text::EqualsNoCase(connection->CompanyPath(), "QBOE");
    return online ? !child->notInOnline : !child->notInEdition;
}

std::vector<FieldTable> WriterBase::FieldTables() const {
    std::vector<FieldTable> tables = {
        {settings_.table, "", settings_.headerRefs, settings_.headerFields}};
    if (settings_.lineTable != nullptr) {
        tables.push_back(
            {settings_.lineTable, settings_.lineKind, settings_.lineRefs, settings_.lineFields});
    }
    return tables;
}

std::shared_ptr<AccountingRecord> WriterBase::RowLine(const RowContext& row, db::Recordset& lines,
                                                      const char* kind) {
    const std::string lineId =
        row.modify ? std::string(text::Trim(FieldTextByName(lines, "TxnLineID"))) : std::string();
    return row.record->AddLine(kind, lineId);
}

int32_t WriterBase::QueryNewRecords(int32_t queryType) {
    if (UpdaterState().DbConnection()->ConnectionString().empty()) return -1;
    try {
        return CountPendingRows(settings_.table, queryType, "");
    } catch (const com::ComError&) {
        return 0;  // the pending counts of a table that cannot be read
    }
}

int32_t WriterBase::Update() {
    UpdaterThreadState& state = UpdaterState();
    state.errorCount = 0;
    processedKeys_.clear();
    readBackSets_.clear();
    subEntryKeys_.clear();
    othersWith_.clear();
    keyHolders_ = KeyHolders();
    currentKey_.clear();
    intent_.reset();
    stopped_ = true;
    collection_ = std::make_unique<EntityCollection>(settings_.entity, state.qbConnection);
    if (!CheckConnections()) return state.errorCount;

    std::shared_ptr<db::Recordset> rows;
    try {
        // What earlier runs sent and could not bring into the mirror was settled before the
        // task used the mirror (intent_recovery.h); rows it refused are left alone.
        RefuseMarksNotActedOn();
        const int32_t total = CountPendingRows(settings_.table, settings_.selection, "");
        if (total > 0) {
            rows = GetRecordSet(settings_.table, settings_.selection, "", "");
            const std::string missing =
                settings_.schemaId != 0 ? CheckTableSchema(settings_.schemaId) : std::string();
            if (!missing.empty()) {
                LogError(settings_.table, UpdaterErrorText(code::kCorruptTable), "Database",
                         std::string(kCorruptTableText) + "  Missing Item: " + missing, "");
                return state.errorCount;
            }
        }
        int32_t done = 0;
        bool cancelled = false;
        while (rows && !rows->Eof() && !cancelled) {
            ProcessRow(*rows, done, total, cancelled);
            // A deleted last row leaves the recordset without rows: nothing to move to.
            if (!cancelled && !rows->Eof()) rows->MoveNext();
        }
        stopped_ = cancelled;
        // Nothing pending and nothing recovered: no read-back either.
        if (total <= 0 && processedKeys_.empty()) return state.errorCount;
    } catch (const com::ComError& error) {
        if (error.number == com::err::kUserInterrupt) {
            // Stopped while another program held the company file: no row failed. The row on
            // the way keeps its intent and mark, and what was written is read back by the
            // next task (the file is still held).
            stopped_ = true;
            intent_.reset();
            LeaveReadBack(error.description);
            return state.errorCount;
        }
        LogError(settings_.table, ErrorNumberText(error.number), "Critical", error.description,
                 currentKey_);
    } catch (const std::exception& error) {
        LogError(settings_.table, UpdaterErrorText(code::kGeneral), "Critical", error.what(),
                 currentKey_);
    }
    rows.reset();
    // A row whose send raised before the company answered keeps its intent: the next task
    // asks the company about it.
    intent_.reset();
    const int32_t countBeforeRefresh = state.errorCount;
    ReadBack();
    return countBeforeRefresh_ ? countBeforeRefresh : state.errorCount;
}

int32_t WriterBase::ReadBack() {
    UpdaterThreadState& state = UpdaterState();
    int32_t failed = 0;
#ifdef CORVALIN_TEST_HOOKS
    if (!processedKeys_.empty()) PauseForKillTests("CORVALIN_TEST_PAUSE_BEFORE_READBACK");
#endif
    // Each record in a mirror transaction of its own, its intents closed in it: an intent
    // stays open until its record has really been read back, whatever ends the run.
    bool cancelled = false;
    try {
        EntityCollection again(settings_.entity, state.qbConnection);
        cancelled = RefreshUpdatedRecords(
                        again, processedKeys_, settings_.table, settings_.refreshKind,
                        [&](const std::string& key, const std::function<ReadBackResult()>& read) {
                            return ReadBackRecord(key, read, failed);
                        })
                        .cancelled;
    } catch (const com::ComError& error) {
        // A stop while another program holds the company file ends the read-back as a
        // cancel does: what it did not reach is the next task's.
        if (error.number == com::err::kUserInterrupt) {
            cancelled = true;
        } else {
            LogError(settings_.table, ErrorNumberText(error.number), "Critical", error.description,
                     "");
        }
    }
    if (!cancelled) {
        ReadBackSubEntries(settings_.entity, {subEntryKeys_.begin(), subEntryKeys_.end()},
                           settings_.table);
        // What rows no record is read back for (deleted ones) changed besides themselves.
        try {
            for (const auto& [key, others] : othersWith_) ReadBackOthers(others, settings_.table);
        } catch (const com::ComError& error) {
            if (error.number != com::err::kUserInterrupt) throw;
        }
    }
    subEntryKeys_.clear();
    othersWith_.clear();
    // A full synchronisation leaves the read-back to its load; otherwise what was not read
    // (a stop, a failed read) is the next task's.
    if (state.refreshAfterUpdate) {
        // Each record read back has left readBackSets_ with its intents.
        const size_t left = readBackSets_.size();
        if (left != 0) {
            if (const auto& master = state.currentMaster) {
                master->LogLine.RaiseValues(
                    1, std::string(settings_.table) + ": " + std::to_string(left) +
                           (left == 1 ? " record written by an update was"
                                      : " records written by an update were") +
                           (cancelled ? " not read back before the task was stopped"
                                      : " not read back (the read failed)") +
                           (left == 1 ? "; the next task reads it back first."
                                      : "; the next task reads them back first."));
            }
        }
    }
    readBackSets_.clear();
    processedKeys_.clear();
    return failed;
}

ReadBackResult WriterBase::ReadBackRecord(const std::string& key,
                                          const std::function<ReadBackResult()>& read,
                                          int32_t& failed) {
    std::shared_ptr<db::Connection> connection = UpdaterState().DbConnection();
    const auto found = readBackSets_.find(key);
    const std::vector<std::string> sets =
        found == readBackSets_.end() ? std::vector<std::string>() : found->second;
    db::TransactionScope scope(*connection, "cv_read_back");
    // Read back: the intents are done in the mirror transaction that holds the record.
    auto close = [&] {
        ReadBackOthersOf(key);
        CloseIntents(sets);
        scope.Commit();
        readBackSets_.erase(key);
    };
    const bool marked =
        !KeyedRows(settings_.table, settings_.keyKind, key,
                   {kStatusAdd, kStatusUpdate, kStatusUpdateHeaderOnly, kStatusDelete})
             ->Eof();
    if (marked && sets.empty()) {
        // Not written by this update: a row the user marked is complete, and goes as it is.
        return ReadBackResult::Left;
    }
    if (!marked) {
        const ReadBackResult result = read();
        if (result == ReadBackResult::Read || result == ReadBackResult::Gone) {
            close();
        }
        return result;
    }

    // Marked again before the record was read back: the row holds what the user wrote and
    // what the update sent, not what the company filled in. The company's record goes into
    // the row and the user's change back on top of it; the row keeps its mark.
    const std::vector<std::string> details = SentDetailTables(FieldTables());
    const std::optional<RecordValues> now =
        ReadRecordValues(settings_.table, settings_.keyKind, key, details);
    std::string why;
    std::optional<RecordValues> sent;
    for (const std::string& set : sets) {
        if (const std::optional<std::string> text = IntentSentValues(set)) {
            sent = DecodeRecordValues(*text);
            if (!sent) why = "what the update sent cannot be read";
        }
        // The records read back with it are kept beside what was sent, and are no part of it.
        if (sent) {
            for (OtherRecord& other : TakeOthers(*sent)) ReadBackWith(key, std::move(other));
        }
    }
    if (!sent && why.empty()) why = "what the update sent was not kept";
    const com::Variant* status = now ? now->header.Find("Status") : nullptr;
    const com::Variant mark = status ? *status : com::Variant::Null();

    const ReadBackResult result = read();
    if (result == ReadBackResult::Cancelled || result == ReadBackResult::Left) return result;
    if (result == ReadBackResult::Gone) {
        // Nothing of the company's to put under it: the row goes as it is, and the company's
        // answer to it says the record is gone.
        close();
        return result;
    }
    const std::optional<RecordValues> company =
        ReadRecordValues(settings_.table, settings_.keyKind, key, details);
    std::optional<UserChange> change;
    if (!now || !company) {
        why = "more than one row holds its key";
    } else if (ReadMark(FieldTextOf(mark)) == kStatusDelete) {
        change = UserChange{};  // a deletion sends no values
    } else if (sent) {
        change = TellUserChange(*sent, *now, *company, settings_.keyKind, why);
    }
    // The company changed the record after the update wrote it: the user's change was made
    // on what the update sent, and is not merged into the company's change unseen.
    bool changedSince = false;
    if (change && !change->Empty()) {
        const com::Variant* was = now->header.Find("EditSequence");
        const com::Variant* is = company->header.Find("EditSequence");
        const std::string before = was ? TrimText(FieldTextOf(*was)) : std::string();
        const std::string after = is ? TrimText(FieldTextOf(*is)) : std::string();
        changedSince = !before.empty() && UpperText(before) != UpperText(after);
    }
    if (change && !changedSince) {
        ApplyUserChange(*change, settings_.table, settings_.keyKind, key);
        connection->Execute("UPDATE " + FormatTableName(settings_.table) +
                                " SET Status = ? WHERE " + KeyColumn(settings_.keyKind) + " = ?",
                            {mark, com::Variant(key)});
        close();
        return result;
    }

    // The row holds the company's record now; the user's change is not sent.
    ++failed;
    const std::string changed = change ? change->Describe() : std::string();
    if (changedSince) {
        LogError(settings_.table, UpdaterErrorText(code::kEditSequence), "Edit Sequence",
                 "The company changed this record after an update wrote it, before it was read "
                 "back: the row now holds the company's record and nothing was sent. Change the "
                 "row again.",
                 key);
    } else {
        LogError(settings_.table, UpdaterErrorText(code::kGeneral), "Status",
                 "Nothing was sent and the row holds the company's record now: make the change "
                 "again. An update wrote it and ended before reading it back; the change made "
                 "since cannot be told (" +
                     why + ").",
                 key);
    }
    if (UpdaterState().setStatusError) {
        connection->Execute("UPDATE " + FormatTableName(settings_.table) +
                                " SET Status = ? WHERE " + KeyColumn(settings_.keyKind) + " = ?",
                            {com::Variant(kStatusError), com::Variant(key)});
    }
    close();
    if (const auto& master = UpdaterState().currentMaster) {
        master->LogLine.RaiseValues(
            1, std::string(settings_.table) + " " + key +
                   ": the change made to the row before its record was read back was not kept (" +
                   (changedSince ? std::string("the company changed the record since") : why) +
                   (changed.empty() ? std::string() : "; changed: " + changed) + ").");
    }
    return result;
}

std::vector<std::string> WriterBase::SentDetailTables(const std::vector<FieldTable>& fields) const {
    std::vector<std::string> tables;
    for (const FieldTable& table : fields) {
        const std::string name = LowerText(table.table);
        if (name == LowerText(settings_.table)) continue;
        if (std::find(tables.begin(), tables.end(), name) == tables.end()) tables.push_back(name);
    }
    return tables;
}

void WriterBase::LeaveReadBack(const std::string& why) {
    if (const auto& master = UpdaterState().currentMaster) {
        master->LogLine.RaiseValues(0, std::string(settings_.table) + ": " + why +
                                           ". The records written are read back by the next task");
    }
    readBackSets_.clear();
    processedKeys_.clear();
}

void WriterBase::RefuseMarksNotActedOn() {
    const std::vector<std::string> selected = SelectionStatuses(settings_.selection);
    std::vector<std::string> refused;
    for (const char* mark : {kStatusAdd, kStatusUpdate, kStatusUpdateHeaderOnly, kStatusDelete}) {
        if (std::find(selected.begin(), selected.end(), mark) == selected.end()) {
            refused.emplace_back(mark);
        }
    }
    if (refused.empty()) return;
    for (const auto& [key, mark] : MarkedRows(settings_.table, settings_.keyKind, refused)) {
        const char* change = mark == kStatusDelete ? "deleted"
                             : mark == kStatusAdd  ? "added"
                                                   : "modified";
        // What to do instead: a kind the update adds and deletes is changed by both.
        const std::string remedy =
            mark == kStatusDelete || mark == kStatusAdd || !settings_.deletesAllowed
                ? std::string(" Make the change in the company file, then empty its Status.")
                : std::string(
                      " Mark it DELETE and add the change as a new row, or empty its "
                      "Status.");
        LogError(settings_.table, UpdaterErrorText(code::kVersionUpdate), "Status",
                 "This kind of record (" + std::string(settings_.entity) + ") cannot be " + change +
                     " by an update: the row was not sent." + remedy,
                 key);
        MarkRecordError(settings_.table, key, settings_.keyKind);
    }
}

void WriterBase::ProcessRow(db::Recordset& rows, int32_t& done, int32_t total, bool& cancelled) {
    RowContext row;
    row.rows = &rows;
    row.txnId = FieldText(rows.Fields(KeyColumn(settings_.keyKind)));
    currentKey_ = row.txnId;
    const std::string status = ReadMark(FieldText(rows.Fields("Status")));

    WorkRow(row, settings_.deletesAllowed && status == kStatusDelete ? Intent::kDelete
                 : IsModification(status)                            ? Intent::kModify
                                                                     : Intent::kAdd);

    bool success = row.success;
    RecordProcessed.Raise(success);
    ++done;
    if (auto master = UpdaterState().currentMaster) {
        cancelled = master->RaiseRecordEvent(done, total);
    }
}

void WriterBase::WorkRow(RowContext& row, Intent::Kind kind) {
    if (!replaying_ && !Claim(row, kind)) return;
    if (settings_.addVersion != nullptr &&
        !CheckQBVersion(settings_.addVersion, settings_.table, IsAdding, row.txnId)) {
        OnRowFailed(row);
    } else if (kind == Intent::kDelete) {
        if (!KeyHeldTwice(row)) {
            row.success = HandleDelete(row);
        } else {
            OnRowFailed(row);
        }
    } else {
        row.modify = kind == Intent::kModify;
        collection_->Reset();
        const bool ready = BeforePrepare(row) && !(row.modify && KeyHeldTwice(row)) &&
                           Prepare(row) &&
                           RunStep(
                               "ValidateDependancies", settings_.table, row.txnId,
                               [&] { return ValidateDependancies(row); }, true) &&
                           RunStep("AssignValues", settings_.table, row.txnId,
                                   [&] { return AssignValues(row); }) &&
                           BuildLines(row);
        if (ready) Send(row);
        if (!row.success) OnRowFailed(row);
    }
    if (intent_) {
        // An answer taken on to the read-back left no intent here. A replay whose steps
        // failed before the kept answer could be taken keeps it, and so does a set that
        // raised before the company answered (a deletion): the next task asks about it. One
        // answered, or never sent, is done.
        if (collection_->KeptAnswerWaiting() ||
            !(collection_->NextWriteWaiting() || collection_->WriteAnswered())) {
            intent_.reset();
        } else {
            CloseIntent();
        }
    }
    if (!replaying_) collection_->ClearNextMessageSet();
}

bool WriterBase::RunStep(const char* field, const std::string& table, const std::string& key,
                         const std::function<bool()>& step, bool prefixInField) {
    currentPrefix_.clear();
    try {
        return step();
    } catch (const com::ComError& error) {
        if (error.number == com::err::kUserInterrupt) throw;  // the run's, not the row's
        std::string fieldText = field;
        if (error.number == UpdaterErrorNumber(code::kInvalidValue)) {
            fieldText = error.source;
        } else if (prefixInField) {
            fieldText += ":" + currentPrefix_;
        }
        LogError(table, ErrorNumberText(error.number), fieldText, error.description, key);
    } catch (const std::exception& error) {
        LogError(table, UpdaterErrorText(code::kGeneral), field, error.what(), key);
    }
    return false;
}

bool WriterBase::IsModification(const std::string& status) const {
    return ReadMark(status) != kStatusAdd;
}

bool WriterBase::HandleDelete(RowContext& row) {
    // What the record pays, as the mirror holds it before the deletion.
    if (!row.txnId.empty()) {
        for (OtherRecord& paid : ChangedBesides(row.txnId)) {
            ReadBackWith(row.txnId, std::move(paid));
        }
    }
    if (!replaying_) KeepOthersWith(row.txnId);
    const bool deleted = settings_.keyKind == KeyListID
                             ? DeleteListEntry(*collection_, row.txnId, settings_.table)
                             : DeleteTransaction(*collection_, row.txnId, settings_.table);
    if (!deleted) {
        // The company still holds the record: so does the mirror, marked.
        OnRowFailed(row);
        return false;
    }
    const auto others = othersWith_.find(row.txnId);
    if (!intent_ || others == othersWith_.end()) {
        row.rows->Delete();
        return false;  // a deleted row is reported as not written
    }
    // The records it paid are still to be read: the intent goes on to the read-back, with
    // them, in the transaction that removes the row, and closes in the one that reads them.
    // Whatever ends the run, the mirror holds either the intent or the records read back.
    std::shared_ptr<db::Connection> connection = UpdaterState().DbConnection();
    std::unique_ptr<db::Transaction> transaction;
    if (!connection->InTransaction()) transaction = std::make_unique<db::Transaction>(connection);
    row.rows->Delete();
    RecordValues kept = IntentKeptValues(intent_->messageSet);
    PutOthers(kept, others->second);
    AdvanceIntent(intent_->messageSet, row.txnId, EncodeRecordValues(kept));
    if (transaction) transaction->Commit();
    if (readBackSets_.count(row.txnId) == 0) AddProcessedId(processedKeys_, row.txnId);
    readBackSets_[row.txnId].push_back(intent_->messageSet);
    intent_.reset();
    return false;
}

bool WriterBase::BeforePrepare(RowContext&) {
    return true;
}

void WriterBase::LogNotFound(const RowContext& row) {
    if (settings_.keyKind == KeyListID) {
        LogError(settings_.table, UpdaterErrorText(code::kListNotFound), "ListID",
                 std::string("The record selected to update was not found in QuickBooks. ") +
                     kClearRowText,
                 row.txnId);
        return;
    }
    LogError(settings_.table, UpdaterErrorText(code::kTxnNotFound), "TxnID",
             std::string("The transaction selected to update was not found in QuickBooks. ") +
                 kClearRowText,
             row.txnId);
}

void WriterBase::LogNotFoundNamingKey(const RowContext& row) {
    LogError(settings_.table, UpdaterErrorText(code::kTxnNotFound), "TxnID",
             "The transaction selected to update was not found in QuickBooks. (" + row.txnId +
                 ") " + kClearRowText,
             row.txnId);
}

void WriterBase::LogCannotModify(const RowContext& row) {
    const std::string request = std::string(settings_.entity) + "ModRq";
    LogError(settings_.table, UpdaterErrorText(code::kVersionUpdate), "Status",
             "The company file cannot modify this record: it has no " + request +
                 ". The row was not sent.",
             row.txnId);
}

void WriterBase::LogNoLines(const RowContext& row) {
    LogError(settings_.table, UpdaterErrorText(code::kNoLineItems), "TxnID",
             "No line items found for provided TxnID.", row.txnId);
}

bool WriterBase::RequireTxnId(const RowContext& row) {
    if (!row.txnId.empty()) return true;
    LogError(settings_.table, UpdaterErrorText(code::kNoDatabaseConnection /* 302 */), "TxnID",
             "You must provide a TxnID.  Note: This links to the IDKEY field in the "
             "corresponding LineDetail table.",
             "");
    return false;
}

bool WriterBase::Prepare(RowContext& row) {
    if (settings_.keyKind == KeyListID && !CheckListRow(row)) return false;
    if (row.modify) {
        if (settings_.modVersion != nullptr &&
            !CheckQBVersion(settings_.modVersion, settings_.table, IsUpdating, row.txnId)) {
            return false;
        }
        if (!collection_->CanModify()) {
            LogCannotModify(row);
            return false;
        }
        if (!row.txnId.empty()) row.record = collection_->GetByKey(row.txnId);
        if (!row.record) {
            LogNotFound(row);
            return false;
        }
        db::Recordset& rs = *row.rows;
        // Replayed, the company's record already holds the change: its edit sequence is the
        // one the change gave it.
        if (settings_.checkEditSequence && !replaying_ && rs.HasField("EditSequence") &&
            !IsBlankField(rs.Fields("EditSequence")) &&
            !CheckEditSequence(row.record->EditSequence(), FieldText(rs.Fields("EditSequence")),
                               settings_.table, row.txnId)) {
            return false;
        }
        // The lines sent are exactly the row's line rows.
        if (settings_.lineKind != nullptr) row.record->ClearLines(settings_.lineKind);
        return true;
    }
    row.record = collection_->NewRecord();
    // Key replacement rewrites every row holding the temporary key, so two pending rows
    // sharing one would end up merged under the company's key.
    if (!row.txnId.empty() && KeyIsShared(settings_.table, settings_.keyKind, row.txnId)) {
        const std::string column = KeyColumn(settings_.keyKind);
        LogError(
            settings_.table, UpdaterErrorText(code::kTxnIdRequired), column,
            "The " + column + " is not unique: every row to add needs a " + column + " of its own.",
            row.txnId);
        return false;
    }
    // Nor may a row of another table hold it, a row to add or a record: the references
    // naming it would follow the new record.
    if (!row.txnId.empty()) {
        const auto holder = keyHolders_.Find(settings_.table, settings_.keyKind, row.txnId);
        if (holder) {
            const std::string column = KeyColumn(settings_.keyKind);
            LogError(settings_.table, UpdaterErrorText(code::kTxnIdRequired), column,
                     "The " + column +
                         (holder->waiting ? " is also held by a row to add of table "
                                          : " is the key of a record of table ") +
                         holder->table + ": every row to add needs a " + column + " of its own.",
                     row.txnId);
            return false;
        }
    }
    return true;
}

bool WriterBase::KeyHeldTwice(const RowContext& row) {
    if (row.txnId.empty() || !KeyIsShared(settings_.table, settings_.keyKind, row.txnId)) {
        return false;
    }
    const std::string column = KeyColumn(settings_.keyKind);
    LogError(settings_.table, UpdaterErrorText(code::kTxnIdRequired), column,
             "The " + column +
                 " is not unique: another row holds it too, so the change was not "
                 "sent.",
             row.txnId);
    return true;
}

bool WriterBase::CheckListRow(const RowContext& row) {
    db::Recordset& rs = *row.rows;
    if (IsBlankField(rs.Fields(KeyColumn(KeyListID)))) {
        LogError(settings_.table, UpdaterErrorText(code::kListIdEmpty), "ListID", kListIdEmptyText,
                 "");
        return false;
    }
    if (settings_.nameRequired && text::Trim(FieldText(rs.Fields("Name"))).empty()) {
        LogError(settings_.table, UpdaterErrorText(code::kNameBlank), "Name",
                 "The name field cannot be left blank.", row.txnId);
        return false;
    }
    return true;
}

void WriterBase::ApplyName(RowContext& row) {
    if (settings_.keyKind != KeyListID) return;
    db::Recordset& rs = *row.rows;
    if (!rs.HasField("Name") || text::Trim(FieldText(rs.Fields("Name"))).empty()) return;
    const std::string name = ExactText(rs.Fields("Name"));
    if (!row.modify) {
        row.record->SetValue("Name", name);
        return;
    }
    if (name == row.record->Value("Name")) return;
    // A kind whose modification takes no name on this edition (an employee, whose name the
    // desktop company makes from its parts) is not renamed; its writer tells a lone change.
    if (!RequestTakes(settings_.entity, true, "Name")) return;
    const std::string parent = row.record->Value("ParentRef/FullName");
    const auto holder = collection_->GetByFullName(parent.empty() ? name : parent + ":" + name);
    if (holder && holder->ListID() != row.record->ListID()) {
        com::RaiseError(UpdaterErrorNumber(code::kBase), "Rename",
                        "Name already exisits in QuickBooks");
    }
    row.record->SetValue("Name", name);
}

bool WriterBase::ValidateDependancies(RowContext& row) {
    if (settings_.keyKind != KeyListID && !RequireTxnId(row)) return false;
    ApplyRefs(*row.rows, *row.record, settings_.headerRefs, &currentPrefix_);
    return true;
}

bool WriterBase::AssignValues(RowContext& row) {
    ApplyName(row);
    ApplyFields(*row.rows, *row.record, settings_.headerFields);
    if (settings_.customFieldOwner != 0) {
        SetListCustomFields(*row.rows, *row.record, settings_.customFieldOwner);
    }
    return true;
}

bool WriterBase::ValidateLineDependencies(RowContext& row, db::Recordset& lines,
                                          AccountingRecord& line) {
    ApplyRefs(lines, line, settings_.lineRefs, &currentPrefix_,
              row.modify ? row.record.get() : nullptr);
    return true;
}

bool WriterBase::AssignLineValues(RowContext&, db::Recordset& lines, AccountingRecord& line) {
    ApplyFields(lines, line, settings_.lineFields);
    return true;
}

HeldRef WriterBase::HeldReference(const AccountingRecord& record, const std::string& element) {
    if (record.IsNew()) return HeldRef{};
    const std::string at = HeldElement(record, element);
    return HeldRef{record.Value(at + "/ListID"), record.Value(at + "/FullName")};
}

void WriterBase::ApplyRefs(db::Recordset& rs, AccountingRecord& record,
                           const std::vector<RefRule>& refs, std::string* currentPrefix,
                           const AccountingRecord* parent) {
    for (const RefRule& ref : refs) {
        if (ref.set == RefSet::AboveVersion2 && !(CompanyVersion() > 2.0)) continue;
        if (ref.addOnly && !record.IsNew()) continue;
        if (ref.blankKeeps && !record.IsNew() && RefColumnsBlank(rs, ref)) continue;
        if (currentPrefix) *currentPrefix = ref.prefix;
        const std::string heldAt = HeldElement(record, ref.element);
        const HeldRef held = parent && record.IsNew() ? HeldLineReference(*parent, record, rs, ref)
                                                      : HeldReference(record, ref.element);
        std::string fullName;
        switch (ref.kind) {
            case RefKind::Account:
                fullName = FetchAccountRef(rs, ref.prefix, ref.type, ref.required, held);
                break;
            case RefKind::Item:
                fullName = FetchItemRef(rs, ref.prefix, ref.type, ref.required, held);
                break;
            case RefKind::List: {
                std::string listName = ref.list;
                fullName = FetchListRef(rs, ref.prefix, listName, ref.required, held);
                break;
            }
        }
        // A blank optional reference sets nothing on an add: an empty reference would be
        // refused by the company as a name it does not know. On a modification, a
        // reference the user emptied is emptied in the company too.
        if (fullName.empty()) {
            if (!record.IsNew() && record.HasValuesUnder(heldAt) && RefColumnsBlank(rs, ref)) {
                record.SetValue(heldAt + "/FullName", "");
            }
            continue;
        }
        record.SetValue(heldAt + "/FullName", fullName);
    }
}

namespace {

// Whether the company's modification of the record takes the element ("Memo",
// "SalesOrPurchase/Desc"); true for a record the company has no modification of (a line,
// which its parent's request carries).
bool ModTakes(const AccountingRecord& record, const std::string& element) {
    const auto& connection = UpdaterState().qbConnection;
    const qbxml::Edition edition =
        !connection || connection->IsUSVersion() ? qbxml::Edition::US : qbxml::Edition::Canada;
    const std::string aggregate = record.Entity() + "Mod";
    const qbxml::Element* at = qbxml::RequestAggregate(edition, aggregate + "Rq", aggregate);
    if (!at) return true;
    const bool online = connection && text::EqualsNoCase(connection->CompanyPath(), "QBOE");
    size_t start = 0;
    while (at) {
        const size_t slash = element.find('/', start);
        const std::string part = element.substr(start, slash - start);
        const qbxml::Element* child = at->Child(part);
        if (!child) child = at->Child(part + "Mod");
        if (!child || (online ? child->notInOnline : child->notInEdition)) return false;
        at = child;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return at != nullptr;
}

// A value the company's modification cannot carry: the row fails, naming the column, when
// the user changed it (what the company holds differs), since the read-back would put the
// company's value over the user's; an unchanged one is not sent.
void RefuseChangeNotSent(db::Recordset& rs, const AccountingRecord& record,
                         const FieldRule& fieldRule) {
    if (!HasField(rs, fieldRule.column)) return;
    const std::optional<std::string> value = ConvertField(rs, fieldRule);
    // A balance or a quantity on hand moves with every sale: what the company works out
    // itself refuses no row, whatever the row holds (the read-back refreshes it).
    if (CompanyWorksOut(record.Entity(), fieldRule.column)) return;
    // A blank number, date, flag or value is no answer, so no change; an emptied text is.
    if (fieldRule.conv != Conv::Text && IsBlankField(rs.Fields(fieldRule.column))) return;
    std::string path = fieldRule.element;
    if (!record.HasValue(path)) {
        path = fieldRule.column;
        std::replace(path.begin(), path.end(), '_', '/');
    }
    std::string held = record.Value(path);
    std::string wanted = value.value_or("");
    const bool number = fieldRule.conv == Conv::Amount || fieldRule.conv == Conv::Price ||
                        fieldRule.conv == Conv::Quantity || fieldRule.conv == Conv::Percent ||
                        fieldRule.conv == Conv::Integer;
    if (number) {
        held = PlainNumber(held);
        wanted = PlainNumber(wanted);
    } else if (fieldRule.conv != Conv::Text) {
        held = text::Lower(held);
        wanted = text::Lower(wanted);
    }
    if (held == wanted) return;
    com::RaiseError(UpdaterErrorNumber(code::kInvalidValue), fieldRule.column,
                    fieldRule.column + " cannot be changed: the company file's modification of " +
                        "this record does not take it (it is given when the record is added). " +
                        "Nothing was sent.");
}

// An amount the user emptied beside a quantity or rate the user changed is the company's to
// work out from them, never sent as 0; with no rate to work it out from, the row fails.
void LeaveEmptiedAmountToCompany(db::Recordset& rs, AccountingRecord& record,
                                 const std::vector<FieldRule>& fields) {
    if (record.IsNew() || !HasField(rs, "Amount") || !IsBlankField(rs.Fields("Amount"))) return;
    const bool mapped = std::any_of(fields.begin(), fields.end(), [](const FieldRule& rule) {
        return rule.conv == Conv::Amount && rule.column == "Amount" && rule.element == "Amount";
    });
    if (!mapped || record.ReadValue("Amount").empty()) return;
    if (!record.IsChanged("Quantity") && !record.IsChanged("Rate")) return;
    if (record.IsChanged("Amount")) record.Revert("Amount");
    if (record.Value("Rate").empty() && !record.HasValue("RatePercent")) {
        com::RaiseError(UpdaterErrorNumber(code::kInvalidValue), "Amount",
                        "Amount was emptied beside a changed quantity, and there is no rate to "
                        "work it out from: give the amount or a rate. Nothing was sent.");
    }
}

}  // namespace

void WriterBase::ApplyFields(db::Recordset& rs, AccountingRecord& record,
                             const std::vector<FieldRule>& fields) {
    const double version = CompanyVersion();
    for (const FieldRule& fieldRule : fields) {
        if ((fieldRule.gate == Gate::Above5 || fieldRule.gate == Gate::Above5HasColumn) &&
            !(version > 5.0)) {
            continue;
        }
        if (fieldRule.gate == Gate::Above6 && !(version > 6.0)) continue;
        if ((fieldRule.gate == Gate::Above5HasColumn || fieldRule.gate == Gate::HasColumn) &&
            !HasField(rs, fieldRule.column)) {
            continue;
        }
        bool grouped = true;
        switch (fieldRule.conv) {
            case Conv::Address:
                SetAddress(rs, fieldRule.column, record, fieldRule.element);
                break;
            case Conv::RefNumber:
                SetRefNumber(rs, record);
                break;
            case Conv::Description: {
                // Server mirrors name the column "Description".
                const char* column = LineDescriptionColumn(UpdaterState().usesBackticks);
                record.SetValue(fieldRule.element,
                                HasField(rs, column) ? ExactText(rs.Fields(column)) : "");
                break;
            }
            case Conv::Rate:
                ApplyRate(rs, record);
                break;
            case Conv::Markup:
                ApplyMarkup(rs, record);
                break;
            case Conv::SerialOrLot:
                ApplySerialOrLot(rs, record);
                break;
            case Conv::BillableFlags:
                ApplyBillableFlags(rs, record);
                break;
            case Conv::TxnCustomFields:
                SetTxnCustomFields(rs, record, true);
                break;
            case Conv::LineCustomFields:
                SetLineCustomFields(rs, record);
                break;
            default:
                grouped = false;
                break;
        }
        if (grouped) {
            LeaveUnchangedToCompany(rs, record, fieldRule);
            continue;
        }
        if (fieldRule.modifyOnly && record.IsNew()) {
            // Checked all the same; a set value would be lost without a word, the read-back
            // putting the company's default over it.
            const std::optional<std::string> value = ConvertField(rs, fieldRule);
            if (value && !value->empty() && *value != "false") {
                com::RaiseError(UpdaterErrorNumber(code::kInvalidValue), fieldRule.column,
                                fieldRule.column +
                                    " cannot be given when the record is added: the company "
                                    "file's addition of this record does not take it. Add the "
                                    "record, then change it. Nothing was sent.");
            }
            continue;
        }
        if (!record.IsNew() && (fieldRule.addOnly || !ModTakes(record, fieldRule.element))) {
            RefuseChangeNotSent(rs, record, fieldRule);
            continue;
        }
        std::optional<std::string> value = ConvertField(rs, fieldRule);
        // A flag only a set value gives (an order or line closed by hand) is never sent
        // false, so what the company closed is never opened again; a false written over the
        // company's true would be undone by the read-back, so it fails the row.
        if (fieldRule.conv == Conv::TrueOnly && !value && !record.IsNew() &&
            !IsBlankField(rs.Fields(fieldRule.column)) &&
            record.Value(fieldRule.element) == "true") {
            com::RaiseError(UpdaterErrorNumber(code::kInvalidValue), fieldRule.column,
                            fieldRule.column +
                                " cannot be set back to false: the company file does not open "
                                "again what was closed by hand. Nothing was sent.");
        }
        if (value) record.SetValue(fieldRule.element, std::move(*value));
        LeaveUnchangedToCompany(rs, record, fieldRule);
    }
    LeaveEmptiedAmountToCompany(rs, record, fields);
}

void WriterBase::ApplyTable(db::Recordset& rs, AccountingRecord& record, const FieldTable& table) {
    if (table.AppliesTo(rs)) {
        ApplyFields(rs, record, table.fields);
    } else {
        CheckFields(rs, table.fields);
    }
}

void WriterBase::CheckFields(db::Recordset& rs, const std::vector<FieldRule>& fields) {
    for (const FieldRule& entry : fields) {
        for (const FieldRule& field : PlainFields(entry)) {
            if (!HasField(rs, field.column)) continue;
            if (field.conv == Conv::Text) {
                ExactText(rs.Fields(field.column));
            } else {
                ConvertField(rs, field);
            }
        }
    }
}

void WriterBase::ApplyBillableFlags(db::Recordset& rs, AccountingRecord& record) {
    const std::vector<FieldRule> parts = PlainFields({"", "", Conv::BillableFlags});
    const std::optional<std::string> status = ConvertField(rs, parts[0]);
    const bool billable = FieldBool(rs.Fields(parts[1].column));
    const bool billed = FieldBool(rs.Fields(parts[2].column));
    if (rs.Fields(parts[0].column).Value().IsNull()) {
        record.SetValue("BillableStatus", billed     ? "HasBeenBilled"
                                          : billable ? "Billable"
                                                     : "NotBillable");
    } else if (status) {
        // An empty status sends none.
        record.SetValue("BillableStatus", *status);
    }
}

void WriterBase::ApplyRate(db::Recordset& rs, AccountingRecord& line) {
    const std::optional<std::string> percent =
        ExactDecimal(rs.Fields("RatePercent"), NumberKind::Percent);
    const std::optional<std::string> rate = ExactDecimal(rs.Fields("Rate"), NumberKind::Price);
    if (percent) {
        line.SetValue("RatePercent", *percent);
        line.RemoveValue("Rate");
    } else if (rate) {
        line.SetValue("Rate", *rate);
    }
}

void WriterBase::ApplyMarkup(db::Recordset& rs, AccountingRecord& line) {
    // A non-zero percentage wins; otherwise the amount, or the percentage when only it is
    // given.
    const std::optional<std::string> rate =
        ExactDecimal(rs.Fields("MarkupRate"), NumberKind::Price);
    const std::optional<std::string> percent =
        ExactDecimal(rs.Fields("MarkupRatePercent"), NumberKind::Percent);
    if (percent && (!DecimalIsZero(*percent) || !rate)) {
        line.SetValue("MarkupRatePercent", *percent);
    } else if (rate) {
        line.SetValue("MarkupRate", *rate);
    }
}

void WriterBase::ApplySerialOrLot(db::Recordset& rs, AccountingRecord& line) {
    // The request takes one of the two: a serial number, else a lot number; an existing
    // line's number that the row empties is emptied.
    const std::string serial =
        HasField(rs, "SerialNumber") ? ExactText(rs.Fields("SerialNumber")) : std::string();
    const std::string lot =
        HasField(rs, "LotNumber") ? ExactText(rs.Fields("LotNumber")) : std::string();
    if (!serial.empty() && !lot.empty()) {
        // Both given: the one the user changed goes (the company's line holds one of them);
        // where that cannot be told, the row fails rather than drop one of them.
        const bool serialKept = !line.IsNew() && serial == line.Value("SerialNumber");
        if (!serialKept || lot == line.Value("LotNumber")) {
            com::RaiseError(UpdaterErrorNumber(code::kInvalidValue), "LotNumber",
                            "A line takes a serial number or a lot number, not both: \"" + lot +
                                "\" in LotNumber was given with a serial number.");
        }
        line.SetValue("LotNumber", lot);
    } else if (!serial.empty()) {
        line.SetValue("SerialNumber", serial);
    } else if (!lot.empty()) {
        line.SetValue("LotNumber", lot);
    } else if (!line.IsNew()) {
        for (const char* element : {"SerialNumber", "LotNumber"}) {
            if (!line.Value(element).empty()) {
                line.SetValue(element, "");
                break;
            }
        }
    }
}

bool WriterBase::BuildLines(RowContext& row) {
    if (settings_.lineTable == nullptr) return true;
    const int32_t count = CountRecordLines(settings_.lineTable, row.txnId, row.modify);
    if (count < 1 && !HoldsLineGroups(row, std::string(settings_.lineKind) + "Group")) {
        if (row.linesOptional) return true;
        LogNoLines(row);
        return false;
    }
    // None of its own when all are inside groups: an empty set has no first row to open on.
    auto lines =
        count > 0 ? GetRecordLines(settings_.lineTable, row.txnId, row.modify, "") : nullptr;
    const std::string label = std::string(settings_.table) + ":" + settings_.LineLabel();
    for (int32_t i = 0; i < count && lines && !lines->Eof(); ++i) {
        auto line = RowLine(row, *lines, settings_.lineKind);
        const std::string key =
            FieldText(lines->Fields("IDKEY")) + ":" + FieldTextByName(*lines, "TxnLineID");
        if (!RunStep(settings_.lineRefStep, label, key,
                     [&] { return ValidateLineDependencies(row, *lines, *line); }) ||
            !RunStep("AssignItemChildValues", label, key,
                     [&] { return AssignLineValues(row, *lines, *line); })) {
            return false;
        }
        lines->MoveNext();
    }
    return BuildGroupLines(
        row, settings_.lineTable, settings_.lineKind, std::string(settings_.lineKind) + "Group",
        [&](db::Recordset& groupLines, AccountingRecord& line) {
            const std::string key = FieldText(groupLines.Fields("IDKEY")) + ":" +
                                    FieldTextByName(groupLines, "TxnLineID");
            return RunStep(settings_.lineRefStep, label, key,
                           [&] { return ValidateLineDependencies(row, groupLines, line); }) &&
                   RunStep("AssignItemChildValues", label, key,
                           [&] { return AssignLineValues(row, groupLines, line); });
        });
}

bool WriterBase::HoldsLineGroups(const RowContext& row, const std::string& groupKind) const {
    return row.modify && !row.record->Lines(groupKind).empty();
}

bool WriterBase::BuildGroupLines(
    RowContext& row, const char* lineTable, const std::string& lineKind,
    const std::string& groupKind,
    const std::function<bool(db::Recordset&, AccountingRecord&)>& fill) {
    if (!row.modify) return true;
    // Own lines all as the company holds them are not sent unless the groups go: an edit of
    // the header alone leaves every line, amount and total where it is. (The company takes
    // the lines and groups sent as the whole list, so groups never go without the lines.)
    const bool ownAsRead =
        row.record->LinesChanged(lineKind) && row.record->LinesSameAsRead(lineKind);
    const std::vector<std::shared_ptr<AccountingRecord>> groups = row.record->Lines(groupKind);
    if (groups.empty()) {
        if (ownAsRead) row.record->KeepLinesAsRead(lineKind);
        return true;
    }
    auto lines = GetGroupLines(lineTable, row.txnId);
    std::vector<AccountingRecord*> built;
    for (; lines && !lines->Eof(); lines->MoveNext()) {
        const std::string groupId(text::Trim(FieldTextByName(*lines, "GroupIDKEY")));
        const std::string lineId(text::Trim(FieldTextByName(*lines, "TxnLineID")));
        const auto group = std::find_if(groups.begin(), groups.end(),
                                        [&](const auto& g) { return g->TxnLineID() == groupId; });
        if (group == groups.end() || (*group)->ReadLine(lineKind, lineId) == nullptr) continue;
        if (std::find(built.begin(), built.end(), group->get()) == built.end()) {
            built.push_back(group->get());
            (*group)->ClearLines(lineKind);
        }
        if (!fill(*lines, *(*group)->AddLine(lineKind, lineId))) return false;
    }
    bool changed = false;
    for (AccountingRecord* group : built) {
        const auto& now = group->Lines(lineKind);
        const bool same =
            now.size() == group->LinesAsRead(lineKind).size() &&
            std::none_of(now.begin(), now.end(), [](const auto& line) {
                return std::any_of(line->Values().begin(), line->Values().end(),
                                   [&](const auto& value) { return line->IsChanged(value.first); });
            });
        if (same) {
            group->KeepLinesAsRead(lineKind);
        } else {
            changed = true;
        }
    }
    if (!changed && ownAsRead) {
        row.record->KeepLinesAsRead(lineKind);
        return true;
    }
    // Lines of the record's own kind sent replace that kind's lines; the groups go along by
    // their ids, so that no company that takes a line list as the record's whole drops them.
    if (changed || row.record->LinesChanged(lineKind)) {
        row.record->ClearLines(groupKind);
        for (const auto& group : groups) row.record->AddLine(groupKind, group->TxnLineID());
    }
    return true;
}

bool WriterBase::Claim(RowContext& row, Intent::Kind kind) {
    intent_.reset();
    // A row without a key is refused by the steps before anything is sent.
    if (row.txnId.empty()) return true;
    Intent intent;
    intent.kind = kind;
    intent.table = LowerText(settings_.table);
    intent.keyKind = settings_.keyKind;
    intent.key = row.txnId;
    const std::string mark = ReadMark(FieldText(row.rows->Fields("Status")));
    // A row whose edit sequence and full name followed this run's rename of an entry above it
    // changed since it was selected, by this run: it is taken as it is now.
    if (subEntryKeys_.contains(row.txnId)) {
        std::shared_ptr<db::Recordset> now =
            KeyedRows(settings_.table, settings_.keyKind, row.txnId, {mark});
        if (!now->Eof()) {
            row.claimed = std::move(now);
            row.rows = row.claimed.get();
        }
    }
    intent.identity = RowIdentity(*row.rows);
    intent.appName = collection_->Connection()->AppName();
    auto leave = [&](const std::string& why) {
        if (const auto& master = UpdaterState().currentMaster) {
            master->LogLine.RaiseValues(
                0, std::string(settings_.table) + " " + row.txnId + " left: " + why);
        }
        return false;
    };
    // On disk before the request leaves: whatever ends the run from here on, the next task
    // asks the company about this set before the row could be sent again.
    switch (ClaimRow(intent)) {
        case Claim::Claimed:
            break;
        case Claim::Held:
            return leave("another update holds it");
        case Claim::Unsettled:
            return leave(
                "a change an earlier update sent of it is not settled; its error row says what "
                "to do");
        case Claim::AwaitsReadBack:
            // Never sent as it stands: it lacks what the company filled in.
            return leave(
                "its record, written by an update, waits to be read back; the next task reads "
                "it back and puts the change on top");
    }
    // Read afresh once claimed: another run may have sent it, or the user changed it, since
    // it was selected.
    std::shared_ptr<db::Recordset> fresh =
        KeyedRows(settings_.table, settings_.keyKind, row.txnId, {mark});
    if (fresh->Eof() || (fresh->RecordCount() == 1 && RowIdentity(*fresh) != intent.identity)) {
        CloseIntents({intent.messageSet});
        return leave(fresh->Eof() ? "it no longer waits to be sent"
                                  : "it changed since it was selected; the next update sends it");
    }
    row.claimed = std::move(fresh);
    row.rows = row.claimed.get();
    intent_ = std::move(intent);
    collection_->SetNextMessageSet(intent_->messageSet);
    return true;
}

void WriterBase::CloseIntent() {
    if (!intent_) return;
    const std::string messageSet = intent_->messageSet;
    intent_.reset();
    CloseIntents({messageSet});
}

void WriterBase::Send(RowContext& row) {
    if (!replaying_ && !intent_) {
        // Never sent unclaimed: nothing would stop a second run sending it too.
        RaiseUpdaterError("The row " + row.txnId + " of " + settings_.table +
                          " was not claimed before it was sent; it was not sent");
    }
    // What the row asks of the company, held against the company's answer once the mirror
    // has taken it.
    const std::vector<FieldTable> fields = FieldTables();
    const AnswerCheck check(settings_, fields, *row.rows, *row.record, row.txnId, row.modify);
    // A rename or a move takes the entries below the record with it; they are kept with the
    // intent, for a recovery to follow them should the run end before the answer is in the
    // mirror. Replayed, the company holds the change already: the entries are those kept.
    SubEntries below;
    if (settings_.keyKind == KeyListID && row.modify && !replaying_) {
        below = SubEntries::Before(collection_->Connection(), *row.record);
        if (intent_) below.Keep(intent_->messageSet);
    } else if (settings_.keyKind == KeyListID && row.modify && intent_) {
        below = SubEntries::Kept(collection_->Connection(), intent_->messageSet, *row.record);
    }
    // What the row and its lines hold as they go, kept with the intent until the record is
    // read back: a change the user makes before then is told from it. Beside it, and with the
    // intent before the send, the records to read back with the row's (the bills a payment
    // paid before): a run that ends first leaves them to the recovery.
    // Those it names before the change (the orders it links, the records it pays) may be
    // released by it; replayed, those kept with the intent know what each held before.
    for (OtherRecord& other : ChangedBesides(row.txnId)) ReadBackWith(row.txnId, std::move(other));
    if (replaying_ && intent_) {
        for (OtherRecord& other : KeptOthers(intent_->messageSet)) {
            ReadBackWith(row.txnId, std::move(other));
        }
    }
    if (!replaying_) KeepOthersWith(row.txnId);
    std::string sent;
    if (std::optional<RecordValues> values = ReadRecordValues(
            settings_.table, settings_.keyKind, row.txnId, SentDetailTables(fields))) {
        if (const auto others = othersWith_.find(row.txnId); others != othersWith_.end()) {
            PutOthers(*values, others->second);
        }
        sent = EncodeRecordValues(*values);
    }
    int32_t status = 0;
    {
        TraceScope trace(UpdaterState().qbConnection, DebugPath(), settings_.traceFile);
        status = collection_->Commit(*row.record);
    }
    if (status != 0) {
        ProcessResponse(*row.record, status, settings_.table, row.txnId, settings_.keyKind);
        CloseIntent();
        return;
    }
    row.success = true;
    const std::string newKey =
        settings_.keyKind == KeyListID ? row.record->ListID() : row.record->TxnID();
    const bool keepsSequence = row.rows->HasField("EditSequence");
    // The entries below a renamed or moved entry as the company holds them now. When they
    // cannot be asked for, an error row says so; the record's own answer is taken all the same.
    try {
        below.Answered(*row.record);
    } catch (const com::ComError& error) {
        LogError(settings_.table, ErrorNumberText(error.number), "RefreshDatabaseFields",
                 kRefreshFailedText + error.description, newKey);
    }
    try {
        CommitKeyAndMark(row.txnId, newKey, sent, [&] {
            ProcessResponse(*row.record, status, settings_.table, row.txnId, settings_.keyKind);
            // The company's edit sequence goes with the answer: a change the user makes
            // before the record is read back is then checked against the company's later
            // changes, never sent over them.
            const std::string sequence = row.record->EditSequence();
            if (keepsSequence && !sequence.empty()) {
                SetEditSequence(settings_.table, settings_.keyKind, newKey, sequence);
            }
            below.Follow();
        });
    } catch (const std::exception& error) {
        // The intent stays: the next task applies the answer the company kept.
        intent_.reset();
        const com::ComError* comError = dynamic_cast<const com::ComError*>(&error);
        com::RaiseError(comError ? comError->number : UpdaterErrorNumber(code::kGeneral),
                        comError ? comError->source : std::string(kUpdaterSource),
                        "The company holds this record as " + newKey +
                            "; the mirror gets it at the next update: " +
                            (comError ? comError->description : error.what()));
    }
#ifdef CORVALIN_TEST_HOOKS
    PauseForKillTests("CORVALIN_TEST_PAUSE_AFTER_REKEY");
#endif
    if (intent_) readBackSets_[newKey].push_back(intent_->messageSet);
    intent_.reset();
    AddProcessedId(processedKeys_, newKey);
    // Read back with the record under its company key.
    if (const auto others = othersWith_.find(row.txnId);
        newKey != row.txnId && others != othersWith_.end()) {
        for (OtherRecord& other : others->second) ReadBackWith(newKey, std::move(other));
        othersWith_.erase(row.txnId);
    }
    for (std::string& key : below.Keys()) subEntryKeys_.insert(std::move(key));
    // A modification replayed was read from a company that holds the change already, so what
    // the user wrote cannot be told from what the company worked out (an amount beside a new
    // quantity): the read-back brings the company's record, and no value is held against it.
    // An add's kept answer is held against everything the row wrote, as a sent one is.
    if (!replaying_ || !row.modify) check.Hold(*row.record, newKey);
}

void WriterBase::CommitKeyAndMark(const std::string& oldKey, const std::string& newKey,
                                  const std::string& sent, const std::function<void()>& mark) {
    // The new key and the row's mark go into the mirror together or not at all.
    std::shared_ptr<db::Connection> connection = UpdaterState().DbConnection();
    std::unique_ptr<db::Transaction> transaction;
    if (!connection->InTransaction()) transaction = std::make_unique<db::Transaction>(connection);
    ReplaceKey(oldKey, newKey);
    mark();
    if (intent_) AdvanceIntent(intent_->messageSet, newKey, sent);
    if (transaction) transaction->Commit();
}

EntityWriter* WriterBase::WriterOfTable(std::string_view table) {
    return LowerText(table) == LowerText(settings_.table) ? this : nullptr;
}

void WriterBase::BeginRecovery() {
    processedKeys_.clear();
    readBackSets_.clear();
    subEntryKeys_.clear();
    othersWith_.clear();
    keyHolders_ = KeyHolders();
    collection_ = std::make_unique<EntityCollection>(settings_.entity, UpdaterState().qbConnection);
}

bool WriterBase::ReplayIntent(db::Recordset& rows, const Intent& intent,
                              const std::string& answer) {
    if (!collection_) BeginRecovery();
    RowContext row;
    row.rows = &rows;
    row.txnId = intent.key;
    currentKey_ = intent.key;
    intent_ = intent;
    collection_->SetNextMessageSet(intent.messageSet, answer);
    replaying_ = true;
    struct Restore {
        WriterBase& writer;
        ~Restore() {
            writer.replaying_ = false;
            writer.intent_.reset();
            writer.collection_->ClearNextMessageSet();
            writer.currentKey_.clear();
        }
    } restore{*this};
    WorkRow(row, intent.kind);
    return !collection_->KeptAnswerWaiting();
}

void WriterBase::ApplyKeptKey(const Intent& intent) {
    if (!collection_) BeginRecovery();
    intent_ = intent;
    struct Restore {
        WriterBase& writer;
        ~Restore() { writer.intent_.reset(); }
    } restore{*this};
    CommitKeyAndMark(intent.key, intent.keptKey, "", [&] {
        SetRecordStatus(intent.keptKey, settings_.table, intent.keyKind, false);
    });
    ReadBackLater(intent.keptKey, intent.messageSet);
}

void WriterBase::FollowEntriesBelow(const Intent& intent, const std::string& answer) {
    if (settings_.keyKind != KeyListID || intent.kind != Intent::kModify) return;
    if (!collection_) BeginRecovery();
    auto response = accounting::ParseResponse(answer);
    for (pugi::xml_node ret : FirstResponse(*response).children()) {
        if (ret.type() != pugi::node_element || !std::string_view(ret.name()).ends_with("Ret")) {
            continue;
        }
        const std::shared_ptr<AccountingRecord> record =
            AccountingRecord::FromResponse(settings_.entity, ret);
        try {
            SubEntries below =
                SubEntries::Kept(collection_->Connection(), intent.messageSet, *record);
            if (below.Empty()) return;
            below.Answered(*record);
            db::Transaction transaction(UpdaterState().DbConnection());
            below.Follow();
            transaction.Commit();
            for (std::string& key : below.Keys()) subEntryKeys_.insert(std::move(key));
        } catch (const com::ComError& error) {
            // The entry's own change stands; the entries below stay as the mirror holds them.
            LogError(settings_.table, ErrorNumberText(error.number), "RefreshDatabaseFields",
                     kRefreshFailedText + error.description, intent.key);
        }
        return;
    }
}

void WriterBase::ReadBackKeptWith(const Intent& intent, const std::string& key) {
    for (OtherRecord& other : KeptOthers(intent.messageSet)) {
        ReadBackWith(key.empty() ? intent.key : key, std::move(other));
    }
}

void WriterBase::ReadBackLater(const std::string& key, const std::string& messageSet) {
    if (!collection_) BeginRecovery();
    if (readBackSets_.count(key) == 0) AddProcessedId(processedKeys_, key);
    readBackSets_[key].push_back(messageSet);
}

int32_t WriterBase::ReadBackRecovered() {
    if (readBackSets_.empty() && subEntryKeys_.empty() && othersWith_.empty()) return 0;
    return ReadBack();
}

std::vector<OtherRecord> WriterBase::ChangedBesides(const std::string& key) const {
    if (settings_.keyKind != KeyTxnID) return {};
    return LinkedTo(key);
}

void WriterBase::ReadBackWith(const std::string& key, OtherRecord other) {
    AddOther(othersWith_[key], std::move(other));
}

void WriterBase::KeepOthersWith(const std::string& key) {
    const auto others = othersWith_.find(key);
    if (!intent_ || others == othersWith_.end()) return;
    NoteBefore(others->second);
    KeepOthers(intent_->messageSet, others->second);
}

void WriterBase::ReadBackOthersOf(const std::string& key) {
    for (OtherRecord& other : ChangedBesides(key)) ReadBackWith(key, std::move(other));
    const auto found = othersWith_.find(key);
    if (found == othersWith_.end()) return;
    ReadBackOthers(found->second, settings_.table);
    othersWith_.erase(found);
}

void WriterBase::ReplaceKey(const std::string& oldKey, const std::string& newKey) {
    if (settings_.keyKind == KeyListID) {
        ReplaceRecordKey(oldKey, newKey, settings_.table, KeyListID);
        if (settings_.lineTable != nullptr) ReplaceIdKey(oldKey, newKey, settings_.lineTable);
        return;
    }
    ReplaceTxnKey(oldKey, newKey, settings_.table);
}

void WriterBase::OnRowFailed(RowContext& row) {
    MarkRecordError(settings_.table, row.txnId, settings_.keyKind);
}

}  // namespace corvalin::updater
