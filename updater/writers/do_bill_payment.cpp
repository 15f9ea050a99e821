/*
 * Sends vendor bill payments that wait in two header tables, one for checks and one for credit
 * cards. One nested writer class serves either table, with a flag choosing the account, entity and
 * print handling, and the outer class runs the check writer before the card writer and adds up
 * their results. For a row, the AP account, payee and paying account are resolved into the record
 * first, because the later check of each applied bill compares against the names held there. The
 * applied rows are found by the payment's TxnID, so a payment without one is refused even when it
 * is being added.
 */
#include "updater/writers/do_bill_payment.h"

#include <algorithm>

#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"
#include "updater/common/accounting_record.h"
#include "updater/common/entity_collection.h"
#include "updater/common/error_log.h"
#include "updater/common/pending_rows.h"
#include "updater/common/record_keys.h"
#include "updater/common/reference_lookup.h"
#include "updater/common/row_fields.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"
#include "updater/common/updater_types.h"
#include "updater/writers/field_maps.h"
#include "updater/writers/purchase_lines.h"
#include "updater/writers/row_change.h"

namespace corvalin::updater {

namespace {

constexpr const char* kCheckTable = "billpaymentcheck";
constexpr const char* kCardTable = "billpaymentcreditcard";
constexpr const char* kAppliedTable = "appliedtotxndetail";
constexpr const char* kAppliedLabel = "billpayment:appliedtotxndetail";
constexpr const char* kLineKind = "AppliedToTxn";
// Account types passed to FetchAccountRef for the AP account and for the account that pays. The
// discount account of a line is fetched with 0 instead of one of these.
constexpr int32_t kAccountsPayable = 1;
constexpr int32_t kBank = 3;
constexpr int32_t kCreditCard = 5;

// Both tables share the line table, the schema and the field rules; only the table and the entity
// differ. The amount of a line is sent as PaymentAmount but read back as Amount, which is why
// AppliedAsRead compares two differently named elements.
WriterSettings TableSettings(bool check) {
    using namespace field_maps;
    return {.table = check ? kCheckTable : kCardTable,
            .entity = check ? "BillPaymentCheck" : "BillPaymentCreditCard",
            .lineTable = kAppliedTable,
            .lineKind = kLineKind,
            .schemaId = 3,
            .traceFile = "UpdateBillPayment.xml",
            .headerFields = {Text("Memo"), Group(Conv::RefNumber), Date("TxnDate")},
            // A Null discount sends none.
            .lineFields = {{"Amount", "PaymentAmount", Conv::Amount, Gate::Always},
                           Amount("DiscountAmount", Gate::NotNull)}};
}

// Whether the payment names another entry than the bill does: the entry the payment's
// reference resolved to (the company's full name, whatever stale name the column holds) against
// the bill's. A Null column names nothing.
bool Differs(db::Recordset& header, const char* column, const std::string& paymentValue,
             const std::string& billValue) {
    if (header.Fields(column).Value().IsNull()) return false;
    return !SameFullName(paymentValue, billValue);
}

// Whether the bills the rows apply the payment to are the company's as read, each with its
// amount, discount and discount account: a modification then sends none of them, since the
// company would apply the payment again and change every bill it pays.
bool AppliedAsRead(const AccountingRecord& payment) {
    const auto& built = payment.Lines(kLineKind);
    const std::vector<const AccountingRecord*> read = payment.LinesAsRead(kLineKind);
    // A bill added to or dropped from the rows changes the count, so this settles those cases
    // before any line is compared.
    if (built.size() != read.size()) return false;
    for (const auto& line : built) {
        const std::string bill = line->Value("TxnID");
        const auto held = std::find_if(read.begin(), read.end(), [&](const AccountingRecord* r) {
            return r->Value("TxnID") == bill;
        });
        // Lines are matched by the bill's TxnID and not by position, so rows in another order than
        // the company's still count as unchanged.
        if (bill.empty() || held == read.end()) return false;
        if (PlainNumber(line->Value("PaymentAmount")) != PlainNumber((*held)->Value("Amount"))) {
            return false;
        }
        const std::string discount = line->Value("DiscountAmount");
        // An empty discount sends nothing and so asks for no change: empty against a held 5.00
        // passes. A discount of 5.00 where the company holds none, or holds 4.00, is a change.
        if (!discount.empty() &&
            ((*held)->Value("DiscountAmount").empty() ||
             PlainNumber(discount) != PlainNumber((*held)->Value("DiscountAmount")))) {
            return false;
        }
        const std::string account = line->Value("DiscountAccountRef/FullName");
        // As with the discount, a line that names no discount account leaves the held one alone
        // and does not count as a change.
        if (!account.empty() &&
            !SameFullName(account, (*held)->Value("DiscountAccountRef/FullName"))) {
            return false;
        }
    }
    return true;
}

}  // namespace

// The writer of one of the two tables.
class DoBillPayment::Table : public WriterBase {
  public:
    explicit Table(bool check) : WriterBase(TableSettings(check)), check_(check) {}

  protected:
    bool Prepare(RowContext& row) override {
        const char* table = Settings().table;
        // No edition modifies a card payment: the base preparation fails such a row.
        if (!CheckPublishedVersion(Settings().entity, row.modify, table, nullptr, row.txnId)) {
            return false;
        }
        // A modification needs the key to find the payment it changes, so this stops the row
        // before the base preparation runs.
        if (row.modify && row.txnId.empty()) {
            LogMissingKey();
            return false;
        }
        return WriterBase::Prepare(row);
    }

    bool ValidateDependancies(RowContext& row) override {
        // Reached by additions too: their TxnID is the key under which BuildLines looks up the
        // applied rows, so an addition without one would have no bills to pay.
        if (row.txnId.empty()) {
            LogMissingKey();
            return false;
        }
        db::Recordset& rs = *row.rows;
        AccountingRecord& payment = *row.record;
        // currentPrefix_ is moved on before each lookup, so that it names the reference in hand if
        // that lookup raises. Keep the assignment ahead of the calls when adding a reference.
        currentPrefix_ = "APAccount";
        CheckChangedRefText(rs, "APAccount", RefList{RefList::Kind::Account, ""},
                            HeldReference(payment, "APAccountRef"));
        const std::string apAccount = FetchAccountRef(rs, "APAccount", kAccountsPayable, true,
                                                      HeldReference(payment, "APAccountRef"));
        currentPrefix_ = "PayeeEntity";
        std::string list = "Entity";
        CheckChangedRefText(rs, "PayeeEntity", RefList{RefList::Kind::Named, list},
                            HeldReference(payment, "PayeeEntityRef"));
        const std::string payee =
            FetchListRef(rs, "PayeeEntity", list, true, HeldReference(payment, "PayeeEntityRef"));
        // Only an addition writes these two names. On a modification the record keeps the
        // company's own, and ValidateApplied then compares the bills with those, not with what the
        // row asked for.
        if (!row.modify) {
            payment.SetValue("APAccountRef/FullName", apAccount);
            payment.SetValue("PayeeEntityRef/FullName", payee);
        } else {
            // A payment keeps its AP account and payee; the row is still sent.
            if (apAccount != payment.Value("APAccountRef/FullName")) {
                LogError(Settings().table, "-1", "ValidateDependancies",
                         "AP Account cannot be modified", row.txnId);
            }
            if (payee != payment.Value("PayeeEntityRef/FullName")) {
                LogError(Settings().table, "-1", "ValidateDependancies", "Payee cannot be modified",
                         row.txnId);
            }
        }
        currentPrefix_ = check_ ? "BankAccount" : "CreditCardAccount";
        const std::string element = currentPrefix_ + "Ref";
        CheckChangedRefText(rs, currentPrefix_, RefList{RefList::Kind::Account, ""},
                            HeldReference(payment, element));
        const std::string account =
            FetchAccountRef(rs, currentPrefix_, check_ ? kBank : kCreditCard, true,
                            HeldReference(payment, element));
        // Unlike the AP account and payee, the paying account is written on additions and
        // modifications alike. For a check the element is BankAccountRef/FullName, for a card
        // CreditCardAccountRef/FullName.
        payment.SetValue(element + "/FullName", account);
        return true;
    }

    bool AssignValues(RowContext& row) override {
        // What the company holds of the choice, before the row's values go in.
        const bool heldPrint = row.record->Value("IsToBePrinted") == "true";
        const std::string heldNumber = row.record->Value("RefNumber");
        WriterBase::AssignValues(row);
        // Has to follow the base assignment, because it takes the row's number from the record and
        // may then remove it again.
        if (check_) ChoosePrintOrNumber(row, heldPrint, heldNumber);
        return true;
    }

    std::vector<FieldTable> FieldTables() const override {
        std::vector<FieldTable> tables = WriterBase::FieldTables();
        // The flag is not among the header fields of the settings, since ChoosePrintOrNumber
        // decides whether it is sent. It is added here so that the column is still listed with the
        // table's fields.
        if (check_) tables.push_back(PrintTable());
        return tables;
    }

    // The check's flag to print it, which the request takes in place of its number.
    static const FieldTable& PrintTable() {
        static const FieldTable table = {kCheckTable, "", {}, {field_maps::Bool("IsToBePrinted")}};
        return table;
    }

    // The company takes a check to print or its number, never both (one choice of the
    // request). Both given: on a modification the one the row changed goes (a check set to
    // print loses its number, a number given to a check to print is its number); where
    // that cannot be told (an addition, or both changed) the row fails naming the flag.
    void ChoosePrintOrNumber(RowContext& row, bool heldPrint, const std::string& heldNumber) {
        AccountingRecord& payment = *row.record;
        const bool print = ConvertField(*row.rows, PrintTable().fields.front()) == "true";
        const std::string number = payment.Value("RefNumber");
        // Leaves the method by raising, so the code after a call to it does not run. The error
        // carries the flag's name as its source.
        auto refuse = [&](const std::string& why) {
            com::RaiseError(UpdaterErrorNumber(code::kInvalidValue), "IsToBePrinted",
                            why +
                                " The company takes a check to print or its number, not both. "
                                "Nothing was sent.");
        };
        // Neither means that the request mentions neither the flag nor the number, which leaves
        // both as the company holds them.
        enum class Choice { Print, Number, Neither } choice = Choice::Neither;
        if (print && !number.empty()) {
            // Say the company holds a check to print without a number, and the row has the flag
            // true and number 1042. Only the number changed, so 1042 is sent and the flag dropped.
            // If it holds 1042 unprinted and the row sets the flag, only the flag changed, so the
            // flag is sent and 1042 dropped. With nothing changed, neither is sent.
            const bool printChanged = row.modify && !heldPrint;
            const bool numberChanged = row.modify && number != heldNumber;
            // An addition has no held values to compare with, so both given is refused outright.
            if (!row.modify || (printChanged && numberChanged)) {
                refuse("IsToBePrinted is true and RefNumber holds \"" + number + "\".");
            }
            choice = printChanged    ? Choice::Print
                     : numberChanged ? Choice::Number
                                     : Choice::Neither;
        } else if (print || !number.empty()) {
            choice = print ? Choice::Print : Choice::Number;
        } else if (!row.modify || (heldPrint && heldNumber.empty())) {
            choice = Choice::Print;  // not to print, and no number
        } else if (!heldNumber.empty()) {
            // The row clears the flag and the number at once while the company holds both. The
            // request can carry just one of the two, so neither is picked silently.
            if (heldPrint) refuse("IsToBePrinted false and an emptied RefNumber are two changes.");
            choice = Choice::Number;  // the number emptied
        }
        if (choice == Choice::Print) {
            payment.SetValue("IsToBePrinted", print ? "true" : "false");
        } else {
            // On a modification the record may still hold the company's own flag; without this
            // removal it would go out beside the number.
            payment.RemoveValue("IsToBePrinted");
        }
        // With Choice::Number the value stays even when empty, since an emptied number is itself
        // the change to send.
        if (choice != Choice::Number) payment.RemoveValue("RefNumber");
    }

    bool BuildLines(RowContext& row) override {
        const char* table = Settings().table;
        // The bills the payment paid before this change: one it no longer pays is open again.
        for (const AccountingRecord* paid : row.record->LinesAsRead(kLineKind)) {
            const std::string bill = paid->Value("TxnID");
            if (!bill.empty()) ReadBackWith(row.txnId, {"Bill", bill});
        }
        const int32_t count = CountPendingRows(kAppliedTable, 0, row.txnId);
        if (count < 1) {
            LogError(table, UpdaterErrorText(code::kNothingToApply), "TxnID",
                     "No transactions found in the appliedtotxndetail table to apply the payment "
                     "to.",
                     row.txnId);
            return false;
        }
        auto lines = GetRecordSet(kAppliedTable, 0, row.txnId, "");
        const std::string label = std::string(table) + ":AppliedToTxnDetail_TxnID";
        // The count was taken before the recordset was opened, so the end of the recordset is
        // tested as well.
        for (int32_t i = 0; i < count && lines && !lines->Eof(); ++i) {
            auto line = row.record->AddLine(kLineKind);
            // Error rows of this step are keyed by payment and bill: IDKEY P1 and TxnID B7 give
            // "P1:B7".
            const std::string key =
                FieldText(lines->Fields("IDKEY")) + ":" + FieldText(lines->Fields("TxnID"));
            if (!RunStep("ValidateChildDependencies", label, key,
                         [&] { return ValidateApplied(row, *lines, *line); })) {
                return false;
            }
            // A line that cannot be filled fails the payment: a part-filled line would pay
            // the wrong amount.
            if (!RunStep("AssignChildValues", "BillPayment:appliedtotxndetail", row.txnId, [&] {
                    AssignApplied(*lines, *line);
                    return true;
                })) {
                return false;
            }
            lines->MoveNext();
        }
        // Has to wait until the last row is built, since the comparison covers the whole set of
        // lines. One changed amount is enough for all the built lines to be sent.
        if (row.modify && AppliedAsRead(*row.record)) row.record->KeepLinesAsRead(kLineKind);
        return true;
    }

    void ReplaceKey(const std::string& oldKey, const std::string& newKey) override {
        ReplaceTxnKeyApplied(oldKey, newKey, Settings().table);
    }

    // The bills the payment pays: the company changed their open amounts and edit sequences.
    std::vector<OtherRecord> ChangedBesides(const std::string& key) const override {
        // Starts from the bills this payment is applied to, then merges in whatever the base
        // writer reports for the same key.
        std::vector<OtherRecord> changed = AppliedTo(key, {"Bill"});
        for (OtherRecord& linked : WriterBase::ChangedBesides(key)) {
            AddOther(changed, std::move(linked));
        }
        return changed;
    }
    bool ReleasesByCompanysRecord() const override { return true; }

    void LogNotFound(const RowContext& row) override { LogNotFoundNamingKey(row); }

  private:
    void LogMissingKey() {
        // The error row's key is left empty because the missing key is the very thing being
        // reported.
        LogError(Settings().table, UpdaterErrorText(code::kNoTxnIdApplied), "TxnID",
                 "You must provide a TxnID.  Note: This links to the IDKEY field in the "
                 "AppliedToTxn table.  Even if you wish to apply to all you must provide a TxnID.",
                 "");
    }

    // The bill exists, is open (on an add), and has the payment's vendor and AP account.
    bool ValidateApplied(RowContext& row, db::Recordset& lines, AccountingRecord& line) {
        // Writes the error row under the payment's key, not the bill's, and returns false so that
        // a check can report and leave in one statement.
        auto fail = [&](int32_t errorCode, const char* field, const char* text) {
            LogError(kAppliedLabel, UpdaterErrorText(errorCode), field, text, row.txnId);
            return false;
        };
        const db::Field& billKey = lines.Fields("TxnID");
        // A Null TxnID raises instead of going through fail, so it is handled by the RunStep
        // around this call. It is tested before the bill is looked up by that key.
        if (billKey.Value().IsNull()) {
            com::RaiseError(94, "ValidateChildDependencies", "Invalid use of Null");
        }
        auto bill =
            EntityCollection("Bill", UpdaterState().qbConnection).GetByKey(FieldText(billKey));
        if (!bill) {
            return fail(code::kBillForPaymentNotFound, "IDKEY",
                        "The bill selected for payment was not found in QuickBooks.");
        }
        // Not tested on a modification, where the bill may be fully paid by the very payment being
        // changed.
        if (!row.modify && bill->Value("IsPaid") == "true") {
            return fail(code::kListIdEmpty, "TxnID",
                        "The transaction you attempted to apply a payment to has already been "
                        "fully paid.");
        }
        const AccountingRecord& payment = *row.record;
        // The row's column only decides whether to compare; the names compared are the one
        // resolved in the payment record and the bill's own.
        if (Differs(*row.rows, "PayeeEntityRef_FullName", payment.Value("PayeeEntityRef/FullName"),
                    bill->Value("VendorRef/FullName"))) {
            return fail(code::kApAccountDiffers, "TxnID",
                        "The vendor listed on the bill differs from that on the payment.");
        }
        if (Differs(*row.rows, "APAccountRef_FullName", payment.Value("APAccountRef/FullName"),
                    bill->Value("APAccountRef/FullName"))) {
            return fail(code::kApAccountDiffers, "TxnID",
                        "The AP account listed on the bill differs from that on the payment.");
        }
        if (!IsBlankField(lines.Fields("DiscountAccountRef_FullName"))) {
            currentPrefix_ = "DiscountAccount";
            CheckChangedRefText(lines, "DiscountAccount", RefList{RefList::Kind::Account, ""},
                                HeldReference(line, "DiscountAccountRef"));
            line.SetValue("DiscountAccountRef/FullName",
                          FetchAccountRef(lines, "DiscountAccount", 0, true,
                                          HeldReference(line, "DiscountAccountRef")));
        }
        // Only Null is refused here; an amount of 0 passes on to AssignApplied.
        if (lines.Fields("Amount").Value().IsNull()) {
            return fail(code::kAmountRequired, "Amount", "You must provide an amount.");
        }
        return true;
    }

    void AssignApplied(db::Recordset& lines, AccountingRecord& line) {
        // Set by hand because the line fields of the settings hold amounts only. AppliedAsRead
        // later finds the company's line by this value.
        line.SetValue("TxnID", FieldText(lines.Fields("TxnID")));
        ApplyFields(lines, line, Settings().lineFields);
    }

    // True for the check table, which pays from a bank account and has the print flag; false for
    // the card table.
    bool check_;
};

// The check writer exists only for Tables::Both, while the card writer is always made. Code using
// checks_ must therefore allow for null.
DoBillPayment::DoBillPayment(Tables tables)
    : checks_(tables == Tables::Both ? std::make_unique<Table>(true) : nullptr),
      cards_(std::make_unique<Table>(false)) {
    for (Table* table : {checks_.get(), cards_.get()}) {
        if (!table) continue;
        // Passes each table's event on as this object's own. The flag travels by reference, so a
        // handler that changes it here changes it for the table's writer too.
        table->RecordProcessed.Connect([this](bool& success) { RecordProcessed.Raise(success); });
    }
}

// Defined here because Table is complete only in this file, and destroying the owned writers needs
// the complete type.
DoBillPayment::~DoBillPayment() = default;

// The pointers stay owned by this object and must not outlive it. Checks come before cards, as in
// Update.
std::vector<const WriterBase*> DoBillPayment::Writers() const {
    std::vector<const WriterBase*> writers;
    for (const Table* table : {checks_.get(), cards_.get()}) {
        if (table) writers.push_back(table);
    }
    return writers;
}

int32_t DoBillPayment::Update() {
    if (!checks_) return cards_->Update();
    int32_t errors = checks_->Update();
    // A cancel, a missing column or an error that ended the check payments ends the run.
    if (!checks_->RunStopped()) errors += cards_->Update();
    return errors;
}

EntityWriter* DoBillPayment::WriterOfTable(std::string_view table) {
    for (Table* writer : {checks_.get(), cards_.get()}) {
        // Returns the inner writer itself, not the result of its look-up. Checks are asked first,
        // so they win if both writers claim a table.
        if (writer && writer->WriterOfTable(table)) return writer;
    }
    return nullptr;
}

int32_t DoBillPayment::QueryNewRecords(int32_t queryType) {
    if (!checks_) return cards_->QueryNewRecords(queryType);
    const int32_t checks = checks_->QueryNewRecords(queryType);
    // A negative result is handed back as it is, before the card table is queried, so that it is
    // not lost in the sum.
    if (checks < 0) return checks;
    return checks + cards_->QueryNewRecords(queryType);
}

}  // namespace corvalin::updater
