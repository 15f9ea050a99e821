#pragma once
// Small helpers of the banking, inventory, journal and time writers.
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/com/convert.h"
#include "platform/db/recordset.h"
#include "updater/common/row_fields.h"

namespace corvalin::updater::banking {

// The leading number of a column's text (blank and text without a number give 0).
inline double Leading(db::Recordset& rs, std::string_view column) {
    return com::Val(FieldTextByName(rs, column));
}

inline std::string Currency(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    return buffer;
}

// A quantity as the library's single-precision number.
inline std::string Quantity(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.7g", static_cast<double>(static_cast<float>(value)));
    return buffer;
}

// The key of a line's error rows: IDKEY, ":" and TxnLineID.
inline std::string LineKey(db::Recordset& lines) {
    return FieldTextByName(lines, "IDKEY") + ":" + FieldTextByName(lines, "TxnLineID");
}

}  // namespace corvalin::updater::banking
