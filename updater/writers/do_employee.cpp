// The employee writer and its payroll details.
#include <memory>
#include <optional>

#include "platform/com/com_error.h"
#include "platform/com/convert.h"
#include "platform/com/text.h"
#include "platform/db/recordset.h"
#include "updater/common/accounting_record.h"
#include "updater/common/error_log.h"
#include "updater/common/pending_rows.h"
#include "updater/common/record_filling.h"
#include "updater/common/reference_lookup.h"
#include "updater/common/row_fields.h"
#include "updater/common/updater_errors.h"
#include "updater/writers/field_maps.h"
#include "updater/writers/list_writers.h"
#include "updater/writers/reference_fields.h"

namespace corvalin::updater {

namespace {

constexpr const char* kPayrollInfo = "EmployeePayrollInfoDetail";
constexpr const char* kEarnings = "EarningsDetail";
constexpr const char* kSickHours = "SickHoursDetail";
constexpr const char* kVacationHours = "VacationHoursDetail";
// Names the line kind under which earnings are added, cleared and looked for, so those calls must
// all use this one value.
constexpr const char* kEarningsKind = "EmployeePayrollInfo/Earnings";

}  // namespace

// Address columns are flat in the table but nested in the record: EmployeeAddress_City fills
// EmployeeAddress/City. The payroll columns live in the detail tables and are mapped by
// DetailFieldTables instead.
DoEmployee::DoEmployee()
    : ListWriter({.table = "employee",
                  .entity = "Employee",
                  .keyKind = KeyListID,
                  .schemaId = 9,
                  .traceFile = "UpdateEmployee.xml",
                  .refreshKind = RefreshList,
                  .customFieldOwner = 26,
                  .headerFields =
                      {field_maps::Text("AccountNumber"),
                       field_maps::Text("AltPhone"),
                       {"EmployeeAddress_Addr1", "EmployeeAddress/Addr1", Conv::Text, Gate::Always},
                       {"EmployeeAddress_Addr2", "EmployeeAddress/Addr2", Conv::Text, Gate::Always},
                       {"EmployeeAddress_City", "EmployeeAddress/City", Conv::Text, Gate::Always},
                       {"EmployeeAddress_PostalCode", "EmployeeAddress/PostalCode", Conv::Text,
                        Gate::Always},
                       {"EmployeeAddress_State", "EmployeeAddress/State", Conv::Text, Gate::Always},
                       field_maps::Text("Email"),
                       field_maps::Text("FirstName"),
                       field_maps::Text("LastName"),
                       field_maps::Text("MiddleName"),
                       field_maps::Text("PrintAs"),
                       field_maps::Text("Fax"),
                       field_maps::Text("Mobile", Gate::Above5HasColumn),
                       field_maps::Text("Phone"),
                       field_maps::Date("BirthDate"),
                       field_maps::Bool("IsActive"),
                       field_maps::Text("Salutation"),
                       field_maps::Text("Pager", Gate::Above5HasColumn),
                       field_maps::Text("PagerPIN", Gate::Above5HasColumn),
                       field_maps::Date("HiredDate"),
                       field_maps::Date("ReleasedDate"),
                       field_maps::Text("Notes", Gate::Above5HasColumn),
                       field_maps::Enum("EmployeeType"),
                       // Set when the employee is made, never changed here.
                       field_maps::AddOnly(field_maps::Text("SSN"))}},
                 code::kEmployeeNotFound, "employee") {}

// BuildLines picks these tables by position: 0 is payroll info, 1 earnings by percentage, 2
// earnings by rate, 3 sick hours, 4 vacation hours. Inserting or reordering an entry means
// changing those indexes too, or rows would be read with another table's columns.
const std::vector<FieldTable>& DoEmployee::DetailFieldTables() {
    using namespace field_maps;
    // Sick and vacation hours share one column layout and differ only in table and element. For
    // the element SickHours, the column MaximumHours gets the path
    // EmployeePayrollInfo/SickHours/MaximumHours.
    auto accrual = [](const char* table, const char* element) {
        const std::string path = std::string("EmployeePayrollInfo/") + element + "/";
        FieldTable detail{table, "", {}, {}};
        // Durations the company writes as text ("PT40H0M").
        for (const char* hours : {"MaximumHours", "HoursAccrued", "HoursAvailable"}) {
            detail.fields.push_back({hours, path + hours, Conv::Text, Gate::NotBlank});
        }
        detail.fields.push_back(
            {"AccrualPeriod", path + "AccrualPeriod", Conv::Enum, Gate::NotBlank});
        // Required: a blank flag fails the accrual (SetAccrual).
        detail.fields.push_back(
            {"IsResettingHoursEachNewYear", path + "IsResettingHoursEachNewYear", Conv::Bool});
        return detail;
    };
    // Earnings appear twice, with opposite tests of RatePercent. A row with RatePercent 10 meets
    // the first condition and one where it is blank meets the second, so a row cannot match both.
    // Only the first entry carries the wage item reference.
    static const std::vector<FieldTable> tables = {
        {kPayrollInfo,
         "",
         {ref_maps::Found("Class", "Class", "EmployeePayrollInfo/ClassRef")},
         {{"PayPeriod", "EmployeePayrollInfo/PayPeriod", Conv::Enum, Gate::NotBlank},
          {"UseTimeDataToCreatePaychecks", "EmployeePayrollInfo/UseTimeDataToCreatePaychecks",
           Conv::Enum, Gate::NotBlank}}},
        // A percentage from its own column when given, else the amount.
        {kEarnings,
         kEarningsKind,
         {{"PayrollItemWage", "PayrollItemWage", RefKind::List, 0, true, "PayrollItemWageRef",
           RefSet::Always}},
         {Percent("RatePercent")},
         [](db::Recordset& rs) { return !IsBlankField(rs.Fields("RatePercent")); }},
        {kEarnings,
         kEarningsKind,
         {},
         {Price("Rate", Gate::Always)},
         [](db::Recordset& rs) { return IsBlankField(rs.Fields("RatePercent")); }},
        accrual(kSickHours, "SickHours"),
        accrual(kVacationHours, "VacationHours")};
    return tables;
}

std::vector<FieldTable> DoEmployee::FieldTables() const {
    // The base tables come first and the details are appended to a copy, which leaves the shared
    // static list as it was.
    std::vector<FieldTable> tables = ListWriter::FieldTables();
    for (const FieldTable& table : DetailFieldTables()) tables.push_back(table);
    return tables;
}

// Earnings are listed once here although they have two field tables, because this list names
// database tables, not mappings.
std::vector<std::string> DoEmployee::DetailTables() const {
    return {kPayrollInfo, kEarnings, kSickHours, kVacationHours};
}

bool DoEmployee::ValidateDependancies(RowContext& row) {
    db::Recordset& rs = *row.rows;
    // One of the two names is enough; a middle name alone is not.
    if (IsBlankField(rs.Fields("FirstName")) && IsBlankField(rs.Fields("LastName"))) {
        LogError(Settings().table, UpdaterErrorText(code::kEmployeeName), "FirstName, LastName",
                 "You must provide an employee first name and/or last name.", row.txnId);
        return false;
    }
    // Trimmed before the test, so a name of spaces counts as blank. This holds for modifications
    // as well, where AssignValues compares the column with the company's name.
    if (text::Trim(FieldText(rs.Fields("Name"))).empty()) {
        LogError(Settings().table, UpdaterErrorText(code::kNameBlank), "Name",
                 "The name field cannot be left blank.", row.txnId);
        return false;
    }
    return ListWriter::ValidateDependancies(row);
}

bool DoEmployee::AssignValues(RowContext& row) {
    // The name goes with a new employee only; a modification sends none, and the company
    // makes the name again from the parts sent.
    if (row.modify) {
        // Read before the base class assigns anything, while the record still holds the company's
        // values. Moving this check after ListWriter::AssignValues would compare the row with
        // itself and the parts would no longer look changed.
        const std::string name = row.record->Value("Name");
        // A name changed while the parts stay as they are cannot reach the company, and the
        // read-back would put the old one over the user's.
        db::Recordset& rs = *row.rows;
        bool partsChanged = false;
        for (const char* part : {"FirstName", "MiddleName", "LastName"}) {
            // A part whose column the table lacks cannot have been edited, so it does not count as
            // a change.
            if (!HasField(rs, part)) continue;
            db::Field& field = rs.Fields(part);
            // A blank column is compared as an empty string, so clearing a middle name the company
            // holds counts as a changed part.
            const std::string mine =
                IsBlankField(field) ? std::string() : std::string(text::Trim(FieldText(field)));
            if (mine != row.record->Value(part)) partsChanged = true;
        }
        // Example: the company has Ann Li and the row's Name says Ann Lee. With LastName still Li,
        // no part differs and the row is refused. With LastName also set to Lee, it passes and the
        // new name follows from the parts.
        if (!partsChanged && text::Trim(FieldText(rs.Fields("Name"))) != name) {
            com::RaiseError(UpdaterErrorNumber(code::kInvalidValue), "Name",
                            "Name cannot be changed by itself: the company file makes an "
                            "employee's name from the first, middle and last names. Change "
                            "those instead. Nothing was sent.");
        }
    }
    return ListWriter::AssignValues(row);
}

// Fills the payroll details in a fixed order: payroll info, earnings, sick hours, vacation hours.
// The first one that fails ends the row, and the later ones are not tried.
bool DoEmployee::BuildLines(RowContext& row) {
    AccountingRecord& employee = *row.record;
    const std::string table = Settings().table;
    const std::string& key = row.txnId;

    // With no payroll row this step sets nothing, so it adds no change to the employee's pay
    // period or class. When there is a row, only the one the recordset opens on is read; there is
    // no loop.
    if (CountPendingRows(kPayrollInfo, 0, key) > 0) {
        auto info = GetRecordSet(kPayrollInfo, 0, key, "");
        const bool ok = RunStep("SetPayrollInfo", table + ":PayrollInfoDetail", key, [&] {
            const FieldTable& payroll = DetailFieldTables()[0];
            ApplyRefs(*info, employee, payroll.refs, nullptr);
            ApplyFields(*info, employee, payroll.fields);
            return true;
        });
        if (!ok) return false;
    }

    // The earnings sent are exactly the detail rows: none empties the company's. An employee
    // with no earnings on either side is sent none, nor the instruction to clear them.
    const int32_t count = CountPendingRows(kEarnings, 0, key);
    // Clearing must come before the first AddLine, or it would remove the new lines as well. With
    // no detail rows and two earnings in the company, the lines are cleared and none are added.
    if (count > 0 || employee.HasValuesUnder(kEarningsKind)) employee.ClearLines(kEarningsKind);
    // The wage item reference is taken from this table for every row, including those paid by a
    // flat rate, since the rate table lists no references.
    const FieldTable& earningsTable = DetailFieldTables()[1];
    const FieldTable& percentTable = DetailFieldTables()[1];
    const FieldTable& rateTable = DetailFieldTables()[2];
    if (count > 0) {
        auto earnings = GetRecordSet(kEarnings, 0, key, "");
        for (int32_t i = 0; i < count && !earnings->Eof(); ++i) {
            // Declared outside both steps because the first creates the line and the second fills
            // in its rate.
            std::shared_ptr<AccountingRecord> line;
            if (!RunStep("ValidateItemChildDependencies", table + ":EarningsDetail", key,
                         [&] {
                             line = employee.AddLine(kEarningsKind);
                             ApplyRefs(*earnings, *line, earningsTable.refs, nullptr);
                             return true;
                         }) ||
                !RunStep("AssignItemChildValues", table + ":EarningsDetail", key, [&] {
                    // A percentage from its own column when given, else the amount.
                    for (const FieldTable* rate : {&percentTable, &rateTable}) {
                        // Both tables are offered to each row, and their conditions on RatePercent
                        // decide between them. A row with RatePercent 10 and Rate 20 is one for
                        // the percentage table, so its Rate column is not the one used.
                        ApplyTable(*earnings, *line, *rate);
                    }
                    return true;
                })) {
                return false;
            }
            earnings->MoveNext();
        }
    }
    return SetAccrual(row, DetailFieldTables()[3], "SickHours", "SetSickHours") &&
           SetAccrual(row, DetailFieldTables()[4], "VacationHours", "SetVacationHours");
}

// Sets one accrual, sick or vacation, from its detail table. The detail argument supplies both the
// table name and the field paths, so it must be the entry built for the same element as the one
// passed here.
bool DoEmployee::SetAccrual(RowContext& row, const FieldTable& detail, const char* element,
                            const char* step) {
    const char* table = detail.table.c_str();
    const std::string& key = row.txnId;
    // No detail row means there is nothing to set, which counts as success so that BuildLines goes
    // on to the next accrual.
    if (CountPendingRows(table, 0, key) == 0) return true;
    auto rs = GetRecordSet(table, 0, key, "");
    const std::string path = std::string("EmployeePayrollInfo/") + element + "/";
    AccountingRecord& employee = *row.record;
    return RunStep(step, std::string(Settings().table) + ":" + table, key, [&] {
        // A blank flag is no answer: the accrual would be sent half set.
        if (IsBlankField(rs->Fields("IsResettingHoursEachNewYear"))) {
            // Raised before ApplyFields, so none of the hours or the accrual period have been put
            // on the employee when the flag is missing.
            com::RaiseError(com::err::kTypeMismatch, step,
                            "IsResettingHoursEachNewYear is blank: the accrual was not sent.");
        }
        ApplyFields(*rs, employee, detail.fields);
        return true;
    });
}

}  // namespace corvalin::updater
