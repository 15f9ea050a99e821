#include "updater/common/row_fields.h"

#include <charconv>
#include <cmath>

#include "platform/com/com_error.h"
#include "platform/com/convert.h"
#include "platform/com/text.h"
#include "platform/db/dialect.h"
#include "platform/db/recordset.h"
#include "platform/qbxml/qbxml_data.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"

namespace corvalin::updater {

namespace {

bool IsDateType(int32_t type) {
    return type == db::adType::adDate || type == db::adType::adDBDate ||
           type == db::adType::adDBTimeStamp;
}

bool BlankValue(const com::Variant& value) {
    if (value.IsEmpty() || value.IsNull()) return true;
    return value.type() == com::VarType::String && value.ToString().empty();
}

}  // namespace

bool HasField(db::Recordset& rs, std::string_view column) {
    try {
        (void)rs.Fields(column).Value();
        return true;
    } catch (...) {
        return false;
    }
}

bool IsBlankField(const db::Field& field) {
    try {
        return BlankValue(field.Value());
    } catch (...) {
        return true;
    }
}

com::Variant FieldValue(const db::Field& field) {
    try {
        com::Variant value = field.Value();
        if (BlankValue(value)) {
            if (IsDateType(field.Type())) return com::Variant(com::OleDate());
            return com::Variant(std::string());
        }
        return value;
    } catch (...) {
        return com::Variant(std::string());
    }
}

com::Variant FieldValueByName(db::Recordset& rs, std::string_view column) {
    try {
        return FieldValue(rs.Fields(column));
    } catch (...) {
        return com::Variant(std::string());
    }
}

std::string FieldText(const db::Field& field) {
    try {
        return FieldValue(field).ToString();
    } catch (...) {
        return std::string();
    }
}

std::string FieldTextByName(db::Recordset& rs, std::string_view column) {
    try {
        return FieldValueByName(rs, column).ToString();
    } catch (...) {
        return std::string();
    }
}

bool FieldBool(const db::Field& field) {
    if (IsBlankField(field)) return false;
    try {
        return field.Value().ToBool();
    } catch (...) {
        return false;
    }
}

com::OleDate ConvertDateField(const db::Field& field) {
    try {
        com::Variant value = field.Value();
        if (BlankValue(value)) return com::OleDate();
        if (value.type() == com::VarType::Date) return value.ToDate();
        if (!com::IsDate(value)) return com::OleDate();
        return com::CDate(value);
    } catch (...) {
        return com::OleDate();
    }
}

namespace {

[[noreturn]] void RaiseInexact(std::string_view column, const std::string& description) {
    com::RaiseError(UpdaterErrorNumber(code::kInvalidValue), std::string(column), description);
}

bool PlainNumber(std::string_view t) {
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t digits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        size_t exponent = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++exponent;
        if (exponent == 0) return false;
    }
    return i == t.size();
}

}  // namespace

std::optional<double> ExactNumber(const db::Field& field) {
    if (IsBlankField(field)) return std::nullopt;
    const com::Variant value = field.Value();
    double number = 0;
    std::string shown;
    if (value.type() == com::VarType::String) {
        shown = value.ToString();
        const std::string trimmed(text::Trim(shown));
        if (!PlainNumber(trimmed)) {
            RaiseInexact(field.Name(),
                         "\"" + shown + "\" in " + field.Name() + " is not a number.");
        }
        const char* begin = trimmed.data() + (trimmed.front() == '+' ? 1 : 0);
        const auto parsed = std::from_chars(begin, trimmed.data() + trimmed.size(), number);
        if (parsed.ec != std::errc()) number = HUGE_VAL;  // out of the range of a double
    } else {
        try {
            number = com::CDbl(value);
        } catch (const com::ComError&) {
            RaiseInexact(field.Name(), "The value in " + field.Name() + " is not a number.");
        }
        shown = std::to_string(number);
    }
    if (!std::isfinite(number) || std::fabs(number) >= qbxml::kLargestNumber) {
        RaiseInexact(field.Name(), "\"" + shown + "\" in " + field.Name() +
                                       " is too large for the company file.");
    }
    return number;
}

double ExactNumberOrZero(const db::Field& field) {
    return ExactNumber(field).value_or(0.0);
}

const std::string& CheckExactText(const std::string& text, std::string_view column) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 && u != '\t' && u != '\n') {
            RaiseInexact(column, std::string("The text in ") + std::string(column) +
                                     " holds a control character (" +
                                     (u == 0      ? "NUL"
                                      : u == '\r' ? "carriage return"
                                                  : "code " + std::to_string(u)) +
                                     ") that the company file cannot take unchanged.");
        }
    }
    return text;
}

std::string ExactText(const db::Field& field) {
    std::string text = FieldText(field);
    CheckExactText(text, field.Name());
    return text;
}

std::optional<com::OleDate> ExactDate(const db::Field& field) {
    if (IsBlankField(field)) return std::nullopt;
    const com::Variant value = field.Value();
    if (value.type() == com::VarType::Date) {
        const com::OleDate date = value.ToDate();
        if (date.IsSet()) return date;
    } else {
        const std::string shown = value.ToString();
        if (auto iso = com::OleDate::ParseIso(shown)) return iso;
        // Text that is no ISO date may still be a date in another form ("5/6/2026"), but
        // never one that looks like an ISO date and names no real day ("0000-00-00").
        const std::string trimmed(text::Trim(shown));
        const bool isoShape = trimmed.size() >= 10 && trimmed[4] == '-' && trimmed[7] == '-';
        try {
            if (!isoShape && com::IsDate(value)) {
                const com::OleDate date = com::CDate(value);
                if (date.IsSet() && std::floor(date.value()) != 0) return date;
            }
        } catch (const com::ComError&) {
        }
    }
    RaiseInexact(field.Name(),
                 "\"" + FieldText(field) + "\" in " + field.Name() + " is not a date.");
}

std::string GetLineDescription(db::Recordset& rs, bool longNames) {
    const char* column = (longNames || UpdaterState().isOracle) ? "Description" : "Desc";
    try {
        const db::Field& field = rs.Fields(column);
        if (IsBlankField(field)) return std::string();
        return field.Value().ToString();
    } catch (...) {
        return std::string();
    }
}

}  // namespace corvalin::updater
