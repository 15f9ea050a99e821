// The employee writer and its payroll details.
#include <memory>

#include "platform/accounting/library_root.h"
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
constexpr const char* kEarningsKind = "EmployeePayrollInfo/Earnings";

// The tag form of an enumeration column's text ("Biweekly"); empty for a blank column.
// A text the enumeration does not hold raises 10001 with the column as source.
std::string EnumTag(const db::Field& field, int32_t enumerationId) {
    const int32_t value = GetEnumValue(field, enumerationId);
    if (value == 0) return std::string();
    const std::string tag = accounting::LibraryRoot::ForThread()->GetEnumTag(value, enumerationId);
    return tag.empty() ? FieldText(field) : tag;
}

}  // namespace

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
                       field_maps::Text("Notes", Gate::Above5HasColumn)}},
                 code::kEmployeeNotFound, "employee") {}

std::vector<std::string> DoEmployee::DetailTables() const {
    return {kPayrollInfo, kEarnings, kSickHours, kVacationHours};
}

bool DoEmployee::ValidateDependancies(RowContext& row) {
    db::Recordset& rs = *row.rows;
    if (IsBlankField(rs.Fields("FirstName")) && IsBlankField(rs.Fields("LastName"))) {
        LogError(Settings().table, UpdaterErrorText(code::kEmployeeName), "FirstName, LastName",
                 "You must provide an employee first name and/or last name.", row.txnId);
        return false;
    }
    if (text::Trim(FieldText(rs.Fields("Name"))).empty()) {
        LogError(Settings().table, UpdaterErrorText(code::kNameBlank), "Name",
                 "The name field cannot be left blank.", row.txnId);
        return false;
    }
    return ListWriter::ValidateDependancies(row);
}

bool DoEmployee::AssignValues(RowContext& row) {
    // The name goes with a new employee only; a modification keeps the company's.
    if (row.modify) {
        const std::string name = row.record->Value("Name");
        if (!ListWriter::AssignValues(row)) return false;
        row.record->SetValue("Name", name);
    } else if (!ListWriter::AssignValues(row)) {
        return false;
    }
    db::Recordset& rs = *row.rows;
    ApplyFields(rs, *row.record, {field_maps::Text("EmployeeType", Gate::NotBlank)});
    // The social security number is set when the employee is made, never changed here.
    if (!row.modify) row.record->SetValue("SSN", FieldText(rs.Fields("SSN")));
    return true;
}

bool DoEmployee::BuildLines(RowContext& row) {
    AccountingRecord& employee = *row.record;
    const std::string table = Settings().table;
    const std::string& key = row.txnId;

    if (CountPendingRows(kPayrollInfo, 0, key) > 0) {
        auto info = GetRecordSet(kPayrollInfo, 0, key, "");
        const bool ok = RunStep("SetPayrollInfo", table + ":PayrollInfoDetail", key, [&] {
            const std::string period =
                EnumTag(info->Fields("PayPeriod"), accounting::qbEnumIdPayPeriod);
            if (!period.empty()) employee.SetValue("EmployeePayrollInfo/PayPeriod", period);
            ApplyRefs(*info, employee,
                      {ref_maps::Found("Class", "Class", "EmployeePayrollInfo/ClassRef")}, nullptr);
            ApplyFields(
                *info, employee,
                {{"UseTimeDataToCreatePaychecks",
                  "EmployeePayrollInfo/UseTimeDataToCreatePaychecks", Conv::Text, Gate::NotBlank}});
            return true;
        });
        if (!ok) return false;
    }

    // The earnings sent are exactly the detail rows: none empties the company's.
    employee.ClearLines(kEarningsKind);
    const int32_t count = CountPendingRows(kEarnings, 0, key);
    if (count > 0) {
        auto earnings = GetRecordSet(kEarnings, 0, key, "");
        for (int32_t i = 0; i < count && !earnings->Eof(); ++i) {
            std::shared_ptr<AccountingRecord> line;
            if (!RunStep("ValidateItemChildDependencies", table + ":EarningsDetail", key,
                         [&] {
                             std::string list = "PayrollItemWage";
                             const std::string wage =
                                 FetchListRef(*earnings, "PayrollItemWage", list, true);
                             line = employee.AddLine(kEarningsKind);
                             line->SetValue("PayrollItemWageRef/FullName", wage);
                             return true;
                         }) ||
                !RunStep("AssignItemChildValues", table + ":EarningsDetail", key, [&] {
                    // A percentage from its own column when given, else the amount.
                    const bool percent = !IsBlankField(earnings->Fields("RatePercent"));
                    bool send = false;
                    const std::string value = ConvertField(
                        *earnings,
                        percent ? FieldSpec{"RatePercent", "", Conv::Double, Gate::Always}
                                : FieldSpec{"Rate", "", Conv::LeadingCurrency, Gate::Always},
                        send);
                    line->SetValue(percent ? "RatePercent" : "Rate", value);
                    return true;
                })) {
                return false;
            }
            earnings->MoveNext();
        }
    }
    return SetAccrual(row, kSickHours, "SickHours", "SetSickHours") &&
           SetAccrual(row, kVacationHours, "VacationHours", "SetVacationHours");
}

bool DoEmployee::SetAccrual(RowContext& row, const char* table, const char* element,
                            const char* step) {
    const std::string& key = row.txnId;
    if (CountPendingRows(table, 0, key) == 0) return true;
    auto rs = GetRecordSet(table, 0, key, "");
    const std::string path = std::string("EmployeePayrollInfo/") + element + "/";
    AccountingRecord& employee = *row.record;
    return RunStep(step, std::string(Settings().table) + ":" + table, key, [&] {
        const std::string period =
            EnumTag(rs->Fields("AccrualPeriod"), accounting::qbEnumIdAccrualPeriod);
        if (!period.empty()) employee.SetValue(path + "AccrualPeriod", period);
        for (const char* hours : {"MaximumHours", "HoursAccrued", "HoursAvailable"}) {
            const std::string text = FieldText(rs->Fields(hours));
            if (!text.empty()) employee.SetValue(path + hours, text);
        }
        // A blank flag is no answer: the accrual would be sent half set.
        const db::Field& resetting = rs->Fields("IsResettingHoursEachNewYear");
        if (IsBlankField(resetting)) {
            com::RaiseError(com::err::kTypeMismatch, step,
                            "IsResettingHoursEachNewYear is blank: the accrual was not sent.");
        }
        employee.SetValue(path + "IsResettingHoursEachNewYear",
                          FieldBool(resetting) ? "true" : "false");
        return true;
    });
}

}  // namespace corvalin::updater
