#include "updater/writers/row_change.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "platform/accounting/row_values.h"
#include "platform/com/com_error.h"
#include "platform/com/ole_date.h"
#include "platform/com/text.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"
#include "updater/common/accounting_record.h"
#include "updater/common/updater_state.h"

namespace corvalin::updater {

// A decimal without what does not change its value ("010.50" and "10.5"; "-0" and "0").
std::string PlainNumber(std::string_view value) {
    std::string text(text::Trim(value));
    bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.erase(0, 1);
    if (text.find('.') != std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    const size_t first = text.find_first_not_of('0');
    text = first == std::string::npos ? std::string() : text.substr(first);
    if (text.empty() || text[0] == '.') text = "0" + text;
    if (text == "0") negative = false;
    return negative ? "-" + text : text;
}

std::optional<NumberKind> NumberKindOf(Conv conv) {
    switch (conv) {
        case Conv::Amount:
            return NumberKind::Amount;
        case Conv::Price:
            return NumberKind::Price;
        case Conv::Quantity:
            return NumberKind::Quantity;
        case Conv::Percent:
            return NumberKind::Percent;
        case Conv::Integer:
            return NumberKind::Integer;
        default:
            return std::nullopt;
    }
}

namespace {

std::string EnumForm(std::string_view value) {
    std::string form;
    for (const char c : value) {
        if (c != ' ')
            form.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return form;
}

// The company's text as the load stores it in a text column: cut to the column's width where
// the database refuses longer text (every mirror but a desktop file).
std::string StoredText(std::string_view company, const db::Field& field) {
    const auto& mirror = UpdaterState().dbConnection;
    const bool enforceWidth = mirror && mirror->dialect() != db::Dialect::SQLite;
    db::ColumnInfo text = field.Info();
    text.kind = db::ValueKind::Text;
    const std::optional<com::Variant> stored = accounting::ColumnValue(company, text, enforceWidth);
    return stored && !stored->IsNull() ? stored->ToString() : std::string();
}

}  // namespace

ValueForm FormOf(Conv conv) {
    switch (conv) {
        case Conv::Text:
        case Conv::Address:
        case Conv::RefNumber:
        case Conv::Description:
            return ValueForm::Text;
        case Conv::Enum:
            return ValueForm::Enum;
        case Conv::Bool:
        case Conv::TrueOnly:
            return ValueForm::Bool;
        case Conv::Date:
            return ValueForm::Date;
        case Conv::Amount:
        case Conv::Price:
        case Conv::Quantity:
        case Conv::Percent:
        case Conv::Integer:
            return ValueForm::Number;
        default:
            return ValueForm::Other;
    }
}

bool HoldsCompanyValue(const db::Field& field, std::string_view company, ValueForm form,
                       NumberKind number) {
    // The load stores what the company leaves out, and an empty text, as Null.
    const bool companyBlank = company.empty();
    if (IsBlankField(field)) return companyBlank;
    if (companyBlank) return false;
    try {
        switch (form) {
            case ValueForm::Text:
                return ExactText(field) == StoredText(company, field);
            case ValueForm::Number: {
                const std::optional<std::string> row = ExactDecimal(field, number);
                return row && PlainNumber(*row) == PlainNumber(company);
            }
            case ValueForm::Bool: {
                const std::optional<bool> row = ExactBool(field);
                const std::optional<bool> held = accounting::ParseQbBoolean(company);
                return row && held && *row == *held;
            }
            case ValueForm::Date: {
                const std::optional<com::OleDate> row = ExactDate(field);
                return row && row->ToIsoDate() == company.substr(0, 10);
            }
            case ValueForm::Enum:
                return EnumForm(FieldText(field)) == EnumForm(company);
            case ValueForm::Other:
                return text::Trim(FieldText(field)) == text::Trim(company);
        }
    } catch (const com::ComError&) {
        // Not a value of its form: the writer's reading refuses it where it is sent.
    }
    return false;
}

void LeaveUnchangedToCompany(db::Recordset& rs, AccountingRecord& record,
                             const FieldRule& fieldRule) {
    if (record.IsNew()) return;
    // A status made from three columns, and custom fields (which keep their own account of
    // what changed), are not one column's element.
    if (fieldRule.conv == Conv::BillableFlags || fieldRule.conv == Conv::TxnCustomFields ||
        fieldRule.conv == Conv::LineCustomFields) {
        return;
    }
    for (const FieldRule& plain : PlainFields(fieldRule)) {
        if (!record.IsChanged(plain.element) || !HasField(rs, plain.column)) continue;
        const NumberKind number = NumberKindOf(plain.conv).value_or(NumberKind::Price);
        // A value sent as an element of another name (a deposited payment's memo as its
        // OverrideMemo) is held by the company under the column's own.
        std::string company = record.ReadValue(plain.element);
        if (company.empty()) {
            std::string own = plain.column;
            std::replace(own.begin(), own.end(), '_', '/');
            if (own != plain.element) company = record.ReadValue(own);
        }
        if (HoldsCompanyValue(rs.Fields(plain.column), company, FormOf(plain.conv), number)) {
            record.Revert(plain.element);
        }
    }
}

}  // namespace corvalin::updater
