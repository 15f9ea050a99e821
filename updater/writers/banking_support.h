#pragma once
// What the banking, inventory, journal and time writers share.
#include <string>

#include "platform/db/recordset.h"
#include "updater/common/row_fields.h"

namespace corvalin::updater::banking {

// The key of a line's error rows: IDKEY, ":" and TxnLineID.
inline std::string LineKey(db::Recordset& lines) {
    return FieldTextByName(lines, "IDKEY") + ":" + FieldTextByName(lines, "TxnLineID");
}

}  // namespace corvalin::updater::banking
