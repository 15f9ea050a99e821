#pragma once
// The updater's error numbers and the texts that its routines write into error_table.
//
// An updater error number is vbObjectError + code. error_table keeps every number as the
// decimal text of the signed 32-bit value: code 300 is stored as "-2147221204".
//
// Pure values and one raising helper; safe from any thread.
#include <cstdint>
#include <string>

#include "platform/com/com_error.h"

namespace corvalin::updater {

// Source of the general updater error.
inline constexpr const char* kUpdaterSource = "QRP_COM";

// Codes added to vbObjectError.
namespace code {
constexpr int32_t kBase = 0;
constexpr int32_t kCorruptTable = 300;
constexpr int32_t kNoDatabaseConnection = 302;
constexpr int32_t kNoQuickBooksConnection = 303;
constexpr int32_t kNoTxnIdApplied = 304;
constexpr int32_t kVersionAdd = 305;
constexpr int32_t kVersionUpdate = 306;
constexpr int32_t kEditSequence = 307;
constexpr int32_t kTxnIdRequired = 308;
constexpr int32_t kTxnNotFound = 535;
constexpr int32_t kBillNotFound = 536;
constexpr int32_t kListNotFound = 537;
constexpr int32_t kVendorNotFound = 538;
constexpr int32_t kBillForPaymentNotFound = 539;
constexpr int32_t kInvoicePaid = 540;
constexpr int32_t kChargePaid = 541;
constexpr int32_t kApplyTargetNotFound = 542;
constexpr int32_t kEmployeeNotFound = 543;
constexpr int32_t kOtherNameNotFound = 544;
constexpr int32_t kLineErrors = 1011;
constexpr int32_t kNameBlank = 1299;
constexpr int32_t kParentNotFound = 1300;
constexpr int32_t kAccountTypeBlank = 1301;
constexpr int32_t kInvalidAccountType = 1302;
constexpr int32_t kEmployeeName = 1303;
constexpr int32_t kNoLineItems = 1309;
constexpr int32_t kWrongItemType = 1310;
constexpr int32_t kNoItemDetail = 1311;
constexpr int32_t kBothItemDetails = 1312;
constexpr int32_t kDurationFormat = 1313;
constexpr int32_t kNothingToApply = 1314;
constexpr int32_t kListIdEmpty = 1315;
constexpr int32_t kApAccountDiffers = 1316;
constexpr int32_t kGeneral = 10000;
constexpr int32_t kInvalidValue = 10001;
constexpr int32_t kAmountRequired = 10308;
}  // namespace code

// vbObjectError + code.
constexpr int32_t UpdaterErrorNumber(int32_t code) {
    return com::ObjectError(code);
}

// The text error_table keeps for a number: its signed decimal form.
std::string ErrorNumberText(int32_t number);
// The same for an updater code: ErrorNumberText(UpdaterErrorNumber(code)).
std::string UpdaterErrorText(int32_t code);

// Raises the general updater error (code 10000, source "QRP_COM") with `description`.
// For calls that no data can cause (a programming error of a caller).
[[noreturn]] void RaiseUpdaterError(const std::string& description);

// Texts of the rows the foundation writes.
inline constexpr const char* kNoDatabaseConnectionText = "No database connection established.";
inline constexpr const char* kNoQuickBooksConnectionText = "No QuickBooks connection established.";
inline constexpr const char* kNotConnectedText = "Not connected to database.";
inline constexpr const char* kVersionAddText =
    "The QuickBooks version you are running does not support ADDING this transaction or "
    "entity.  Check the help file for current requirements regarding certain functions.";
inline constexpr const char* kVersionUpdateText =
    "The QuickBooks version you are running does not support UPDATING this transaction or "
    "entity.  Check the help file for current requirements regarding certain functions.";
// The row's change was made on an older copy: sent without its edit sequence it would put
// that copy over the company's changes, so the remedy is to bring the company's record in.
inline constexpr const char* kEditSequenceText =
    "The record has been modified in QuickBooks after the most recent refresh.  Nothing was "
    "sent: empty Status, refresh the table and make the change again.";
// A row without a TxnID: a new record's is a value of the user's choice; a row to change
// needs the TxnID of the record it changes, which no value of the user's choice gives.
inline std::string TxnIdRequiredText(bool modify) {
    std::string text =
        "You must provide a TxnID.  Please insert a random value for identification purposes.";
    if (modify) {
        text += "  A row to change needs its record's TxnID; for a new one, set Status to ADD.";
    }
    return text;
}
inline constexpr const char* kCorruptTableText =
    "Corrupted or modified table.  Please recreate table or database.";
inline constexpr const char* kRefreshFailedText =
    "An error occured while updating record information.  ";
inline constexpr const char* kInvalidValueText = "Invalid value";
inline constexpr const char* kListIdEmptyText =
    "ListID cannot be empty.  If you are adding a record you must populate this with a random "
    "number, if you are updating an existing record then this must contain the internal "
    "QuickBooks ListID for this list item.";

}  // namespace corvalin::updater
