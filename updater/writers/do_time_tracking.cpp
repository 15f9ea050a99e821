/*
 * Adds time entries; a row marked as a modification is refused in Prepare. ValidateDependancies
 * checks the key and the duration and fills the references, and AssignValues fills the remaining
 * fields. FieldTables and AssignValues ask the same question about the rate, so the fields
 * described agree with those filled in. Both filling methods catch COM errors, log them with the
 * row's TxnID and return false.
 */
#include "platform/com/com_error.h"
#include "platform/db/recordset.h"
#include "updater/common/accounting_record.h"
#include "updater/common/error_log.h"
#include "updater/common/record_filling.h"
#include "updater/common/record_keys.h"
#include "updater/common/reference_lookup.h"
#include "updater/common/row_fields.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_types.h"
#include "updater/writers/banking_writers.h"
#include "updater/writers/field_maps.h"
#include "updater/writers/reference_fields.h"

namespace corvalin::updater {

namespace {

using namespace field_maps;
using namespace ref_maps;

constexpr const char* kTable = "timetracking";
constexpr const char* kEntity = "TimeTracking";
constexpr const char* kDurationText =
    "Invalid duration format.  Duration must be in format PT[Hours]H[Minutes]M. - Example: "
    "PT8H15M";

WriterSettings TimeTrackingSettings() {
    return {
        .table = kTable,
        .entity = kEntity,
        .selection = QueryAdds,
        .updateAllowed = false,
        .checkEditSequence = false,
        .schemaId = 26,
        .traceFile = "UpdateTimeTracking.xml",
        .headerRefs = {Always("Customer", "Customer", "CustomerRef"),
                       Always("Class", "Class", "ClassRef"),
                       Always("Entity", "Entity", "EntityRef"),
                       Always("PayrollItemWage", "PayrollItemWage", "PayrollItemWageRef"),
                       // Only a service item (library item type 1).
                       {"ItemService", "", RefKind::Item, 1, false, "ItemServiceRef",
                        RefSet::Always}},
        .headerFields = {Text("Notes"),
                         Date("TxnDate"),
                         {"Duration", "Duration", Conv::Duration, Gate::Always},
                         Group(Conv::BillableFlags)},
    };
}

// The entry's rate, which only the editions whose request takes it are sent.
const FieldRule kRate = Price("Rate", Gate::Always);

}  // namespace

DoTimeTracking::DoTimeTracking() : WriterBase(TimeTrackingSettings()) {}

std::vector<FieldTable> DoTimeTracking::FieldTables() const {
    std::vector<FieldTable> tables = WriterBase::FieldTables();
    // The rate joins the first table, so the base class must return at least one. The test is made
    // at each call, as in AssignValues.
    if (RequestTakes(kEntity, false, kRate.element)) tables[0].fields.push_back(kRate);
    return tables;
}

// The refusal comes before the base class is called, so none of its preparation takes place for a
// modification.
bool DoTimeTracking::Prepare(RowContext& row) {
    if (row.modify) {
        // A row the database's status comparison let through but that is no add.
        LogError(kTable, "0", "Critical", "Update not supported", row.txnId);
        return false;
    }
    return WriterBase::Prepare(row);
}

bool DoTimeTracking::ValidateDependancies(RowContext& row) {
    db::Recordset& rs = *row.rows;
    // The TxnID is the key that later errors are logged under, so it is checked before the rest.
    // This error itself is logged with an empty key.
    if (IsBlankField(rs.Fields("TxnID"))) {
        LogError(kTable, UpdaterErrorText(code::kTxnIdRequired), "TxnID",
                 "You must provide a TxnID.  Please insert a random value for identification "
                 "purposes.",
                 "");
        return false;
    }
    const std::string duration = FieldText(rs.Fields("Duration"));
    // An empty duration passes this test. A malformed one is refused here, before the references
    // are looked up, with a text that shows the expected form.
    if (!duration.empty() && !IsValidDuration(duration)) {
        LogError(kTable, UpdaterErrorText(code::kDurationFormat), "Duration", kDurationText,
                 row.txnId);
        return false;
    }
    try {
        ApplyRefs(rs, *row.record, Settings().headerRefs, &currentPrefix_);
    } catch (const com::ComError& error) {
        // An invalid-value error brings the name to log in its source; other errors are logged
        // under the name of the step.
        LogError(kTable, ErrorNumberText(error.number),
                 error.number == UpdaterErrorNumber(code::kInvalidValue) ? error.source
                                                                         : "ValidateDependencies",
                 error.description, row.txnId);
        return false;
    }
    return true;
}

bool DoTimeTracking::AssignValues(RowContext& row) {
    db::Recordset& rs = *row.rows;
    AccountingRecord& record = *row.record;
    try {
        ApplyFields(rs, record, Settings().headerFields);
        // There are three outcomes: a request that takes the rate gets it, one that does not gets
        // a logged message if the row gives a rate, and a row without a rate then passes in
        // silence. The rule is copied with Gate::NotBlank for that last case, since kRate itself
        // uses Gate::Always.
        if (RequestTakes(kEntity, false, kRate.element)) {
            ApplyFields(rs, record, {kRate});
        } else if (ConvertField(rs, {kRate.column, kRate.element, kRate.conv, Gate::NotBlank})) {
            // Told, not lost in silence; the entry is still added.
            LogError(kTable, "-1", kRate.column,
                     "A time entry's rate cannot be given: the company file's addition of an "
                     "entry has no rate. The entry was added without it.",
                     row.txnId);
        }
    } catch (const com::ComError& error) {
        // A type mismatch is logged under its source only when that source is Duration. A mismatch
        // from elsewhere gets the step's name, like other errors that are not about an invalid
        // value.
        LogError(kTable, ErrorNumberText(error.number),
                 error.number == UpdaterErrorNumber(code::kInvalidValue) ||
                         (error.number == com::err::kTypeMismatch && error.source == "Duration")
                     ? error.source
                     : "AssignItemChildValues",
                 error.description, row.txnId);
        return false;
    }
    return true;
}

void DoTimeTracking::ReplaceKey(const std::string& oldKey, const std::string& newKey) {
    ReplaceRecordKey(oldKey, newKey, kTable, KeyTxnID);
}

}  // namespace corvalin::updater
