#include "updater/common/row_fields.h"

#include "platform/com/convert.h"
#include "platform/db/dialect.h"
#include "platform/db/recordset.h"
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
