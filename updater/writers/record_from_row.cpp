#include "updater/writers/record_from_row.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mirror/engine/list_renames.h"
#include "platform/accounting/qb_connection.h"
#include "platform/com/com_error.h"
#include "platform/com/text.h"
#include "platform/db/connection.h"
#include "platform/db/recordset.h"
#include "platform/qbxml/qbxml_data.h"
#include "updater/common/accounting_record.h"
#include "updater/common/edition_names.h"
#include "updater/common/entity_collection.h"
#include "updater/common/error_log.h"
#include "updater/common/pending_rows.h"
#include "updater/common/record_filling.h"
#include "updater/common/reference_lookup.h"
#include "updater/common/row_fields.h"
#include "updater/common/sql_names.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"
#include "updater/common/updater_types.h"
#include "updater/writers/answer_check.h"
#include "updater/writers/row_change.h"
#include "updater/writers/writer_base.h"

namespace corvalin::updater {

namespace {

// Whether both columns of a reference are blank (its full name without its blanks); false
// for a mirror without them, which says nothing about the reference.
bool RefColumnsBlank(db::Recordset& rs, const RefRule& ref) {
    const std::string prefix = ref.prefix;
    const bool refSuffix =
        ref.kind == RefKind::List && (prefix.ends_with("Ref") || prefix.ends_with("Rf"));
    const std::string stem = refSuffix ? prefix + "_" : prefix + "Ref_";
    if (!HasField(rs, stem + "ListID") && !HasField(rs, stem + "FullName")) return false;
    return text::Trim(FieldTextByName(rs, stem + "ListID")).empty() &&
           text::Trim(FieldTextByName(rs, stem + "FullName")).empty();
}

// The reference a new line of a modified record holds before the row changes it: the
// company's line it stands for, as read.
HeldRef HeldLineReference(const AccountingRecord& parent, const AccountingRecord& line,
                          db::Recordset& rs, const RefRule& ref) {
    const auto& now = parent.Lines(line.Entity());
    const auto at =
        std::find_if(now.begin(), now.end(), [&](const auto& each) { return each.get() == &line; });
    // A line of a line group is none of the record's own: no place among them.
    const size_t place = at == now.end() ? SIZE_MAX : static_cast<size_t>(at - now.begin());
    const HeldLine held = MatchHeldLine(parent, line.Entity(), place, rs, ref);
    if (!held.line) return HeldRef{};
    const std::string element = held.in + ref.element;
    return HeldRef{held.line->ReadValue(element + "/ListID"),
                   held.line->ReadValue(element + "/FullName")};
}

// Where a record read from the company holds a reference: the element as the writers name
// it, or the edition's name of it ("TaxCodeRef" of a Canadian company's "SalesTaxCodeRef").
std::string HeldElement(const AccountingRecord& record, const std::string& element) {
    if (record.IsNew() || record.HasValuesUnder(element)) return element;
    const size_t slash = element.rfind('/');
    const std::string stem = slash == std::string::npos ? "" : element.substr(0, slash + 1);
    const std::string last = slash == std::string::npos ? element : element.substr(slash + 1);
    const std::string edition = EditionName(last, ThreadCompanyIsUS());
    return edition.empty() ? element : stem + edition;
}

}  // namespace

std::pair<std::string, std::string> RefColumns(const RefRule& ref) {
    const std::string prefix = ref.prefix;
    const bool refSuffix =
        ref.kind == RefKind::List && (prefix.ends_with("Ref") || prefix.ends_with("Rf"));
    const std::string stem = refSuffix ? prefix + "_" : prefix + "Ref_";
    return {stem + "ListID", stem + "FullName"};
}

HeldLine MatchHeldLine(const AccountingRecord& parent, const std::string& kind, size_t place,
                       db::Recordset& rs, const RefRule& ref) {
    const auto [idColumn, nameColumn] = RefColumns(ref);
    const std::string listId = std::string(text::Trim(FieldTextByName(rs, idColumn)));
    const std::string fullName = std::string(text::Trim(FieldTextByName(rs, nameColumn)));
    if (parent.IsNew() || (listId.empty() && fullName.empty())) return HeldLine{};
    const std::string element = ref.element;
    auto names = [&](const HeldLine& held, bool both) {
        const std::string heldId = held.line->ReadValue(held.in + element + "/ListID");
        const std::string heldName = held.line->ReadValue(held.in + element + "/FullName");
        const bool byId = !listId.empty() && heldId == listId;
        const bool byName = !heldName.empty() && LowerText(heldName) == LowerText(fullName);
        return both ? byId && byName : byId || byName;
    };
    const std::vector<const AccountingRecord*> lines = parent.LinesAsRead(kind);
    // A single line of a repeating aggregate is read as the record's values.
    const HeldLine single{&parent, kind + "/"};
    const bool withoutIds = std::none_of(
        lines.begin(), lines.end(), [](const auto* read) { return !read->TxnLineID().empty(); });
    if (withoutIds) {
        if (place < lines.size() || (place == 0 && lines.empty())) {
            const HeldLine held = lines.empty() ? single : HeldLine{lines[place], ""};
            if (names(held, false)) return held;
        }
        for (const AccountingRecord* read : lines) {
            if (names(HeldLine{read, ""}, true)) return HeldLine{read, ""};
        }
    }
    if (listId.empty()) return HeldLine{};
    for (const AccountingRecord* read : lines) {
        if (read->ReadValue(element + "/ListID") == listId) return HeldLine{read, ""};
    }
    if (lines.empty() && parent.ReadValue(kind + "/" + element + "/ListID") == listId) {
        return single;
    }
    return HeldLine{};
}

std::optional<std::string> ConvertField(db::Recordset& rs, const FieldRule& fieldRule) {
    db::Field& field = rs.Fields(fieldRule.column);
    const bool blank = IsBlankField(field);
    const bool blankSendsNone = fieldRule.gate == Gate::NotBlank ||
                                fieldRule.gate == Gate::NotZero ||
                                fieldRule.gate == Gate::HasColumn;
    if (const std::optional<NumberKind> kind = NumberKindOf(fieldRule.conv)) {
        // Read whatever the gate says, so that no value the row holds goes unchecked.
        std::optional<std::string> number = ExactDecimal(field, *kind);
        if (fieldRule.gate == Gate::NotNull && field.Value().IsNull()) return std::nullopt;
        if (!number) {
            if (blankSendsNone) return std::nullopt;
            number = "0";
        }
        if (fieldRule.gate == Gate::NotZero && DecimalIsZero(*number)) return std::nullopt;
        return number;
    }
    switch (fieldRule.conv) {
        case Conv::Text:
            // An empty text goes too: a modification empties the field, an addition leaves
            // it out.
            return ExactText(field);
        case Conv::Enum: {
            // Checked against the company's values of the element, so that a text it does
            // not know fails the row instead of reaching the company as something else.
            const size_t slash = fieldRule.element.rfind('/');
            return ExactEnum(field, slash == std::string::npos
                                        ? std::string_view(fieldRule.element)
                                        : std::string_view(fieldRule.element).substr(slash + 1));
        }
        case Conv::Bool:
            // An empty active flag is no answer: the company's default (active) applies.
            if (blank && (blankSendsNone || fieldRule.column == "IsActive")) return std::nullopt;
            return FieldBool(field) ? "true" : "false";
        case Conv::Date: {
            // A blank date column is sent as no date at all: the zero date (1899-12-30)
            // would land in the company as a real date.
            const std::optional<com::OleDate> date = ExactDate(field);
            if (!date) return std::nullopt;
            return date->ToIsoDate();
        }
        case Conv::TrueOnly:
            if (!FieldBool(field)) return std::nullopt;
            return "true";
        case Conv::Duration: {
            std::optional<std::string> duration = ExactDuration(field);
            // A required duration left blank is the type mismatch it always was.
            if (!duration && !blankSendsNone) {
                com::RaiseError(com::err::kTypeMismatch, fieldRule.column);
            }
            return duration;
        }
        default:
            break;
    }
    return std::nullopt;
}

std::vector<FieldRule> PlainFields(const FieldRule& fieldRule) {
    auto text = [](std::string column, std::string element) {
        return FieldRule{std::move(column), std::move(element), Conv::Text, Gate::Always};
    };
    switch (fieldRule.conv) {
        case Conv::Address: {
            std::vector<FieldRule> parts;
            const bool province = UpdaterState().hasProvinceColumns;
            for (const char* part : {"Addr1", "Addr2", "Addr3", "Addr4", "City", "Country",
                                     "PostalCode", "Note", province ? "Province" : "State"}) {
                parts.push_back(
                    text(fieldRule.column + "_" + part, fieldRule.element + "/" + part));
            }
            return parts;
        }
        case Conv::RefNumber:
            return {text("RefNumber", "RefNumber")};
        case Conv::Description:
            return {text(LineDescriptionColumn(UpdaterState().usesBackticks), fieldRule.element)};
        case Conv::Rate:
            return {{"Rate", "Rate", Conv::Price, Gate::NotBlank},
                    {"RatePercent", "RatePercent", Conv::Percent, Gate::NotBlank}};
        case Conv::Markup:
            return {{"MarkupRate", "MarkupRate", Conv::Price, Gate::NotBlank},
                    {"MarkupRatePercent", "MarkupRatePercent", Conv::Percent, Gate::NotBlank}};
        case Conv::SerialOrLot:
            return {{"SerialNumber", "SerialNumber", Conv::Text, Gate::HasColumn},
                    {"LotNumber", "LotNumber", Conv::Text, Gate::HasColumn}};
        case Conv::BillableFlags:
            return {{"BillableStatus", "BillableStatus", Conv::Enum, Gate::NotBlank},
                    {"IsBillable", "BillableStatus", Conv::Bool, Gate::NotBlank},
                    {"IsBilled", "BillableStatus", Conv::Bool, Gate::NotBlank}};
        case Conv::TxnCustomFields:
        case Conv::LineCustomFields:
            return {};
        default:
            return {fieldRule};
    }
}

double WriterBase::CompanyVersion() {
    const auto& connection = UpdaterState().qbConnection;
    return connection ? connection->QBXMLVersion() : 0.0;
}

bool WriterBase::RequestTakes(const std::string& entity, bool modify, const std::string& element) {
    const auto& connection = UpdaterState().qbConnection;
    if (!connection) return false;
    const std::string aggregate = entity + (modify ? "Mod" : "Add");
    const qbxml::Element* request = qbxml::RequestAggregate(
        connection->IsUSVersion() ? qbxml::Edition::US : qbxml::Edition::Canada, aggregate + "Rq",
        aggregate);
    const qbxml::Element* child = request ? request->Child(element) : nullptr;
    if (!child) return false;
    const bool online = text::EqualsNoCase(connection->CompanyPath(), "QBOE");
    return online ? !child->notInOnline : !child->notInEdition;
}

std::vector<FieldTable> WriterBase::FieldTables() const {
    std::vector<FieldTable> tables = {
        {settings_.table, "", settings_.headerRefs, settings_.headerFields}};
    if (settings_.lineTable != nullptr) {
        tables.push_back(
            {settings_.lineTable, settings_.lineKind, settings_.lineRefs, settings_.lineFields});
    }
    return tables;
}

std::shared_ptr<AccountingRecord> WriterBase::RowLine(const RowContext& row, db::Recordset& lines,
                                                      const char* kind) {
    const std::string lineId =
        row.modify ? std::string(text::Trim(FieldTextByName(lines, "TxnLineID"))) : std::string();
    return row.record->AddLine(kind, lineId);
}

void WriterBase::ApplyName(RowContext& row) {
    if (settings_.keyKind != KeyListID) return;
    db::Recordset& rs = *row.rows;
    if (!rs.HasField("Name") || text::Trim(FieldText(rs.Fields("Name"))).empty()) return;
    const std::string name = ExactText(rs.Fields("Name"));
    if (!row.modify) {
        row.record->SetValue("Name", name);
        return;
    }
    if (name == row.record->Value("Name")) return;
    // A kind whose modification takes no name on this edition (an employee, whose name the
    // desktop company makes from its parts) is not renamed; its writer tells a lone change.
    if (!RequestTakes(settings_.entity, true, "Name")) return;
    const std::string parent = row.record->Value("ParentRef/FullName");
    const auto holder = collection_->GetByFullName(parent.empty() ? name : parent + ":" + name);
    if (holder && holder->ListID() != row.record->ListID()) {
        com::RaiseError(UpdaterErrorNumber(code::kBase), "Rename",
                        "Name already exisits in QuickBooks");
    }
    row.record->SetValue("Name", name);
}

bool WriterBase::ValidateDependancies(RowContext& row) {
    if (settings_.keyKind != KeyListID && !RequireTxnId(row)) return false;
    ApplyRefs(*row.rows, *row.record, settings_.headerRefs, &currentPrefix_);
    return true;
}

bool WriterBase::AssignValues(RowContext& row) {
    ApplyName(row);
    ApplyFields(*row.rows, *row.record, settings_.headerFields);
    if (settings_.customFieldOwner != 0) {
        SetListCustomFields(*row.rows, *row.record, settings_.customFieldOwner);
    }
    return true;
}

bool WriterBase::ValidateLineDependencies(RowContext& row, db::Recordset& lines,
                                          AccountingRecord& line) {
    ApplyRefs(lines, line, settings_.lineRefs, &currentPrefix_,
              row.modify ? row.record.get() : nullptr);
    return true;
}

bool WriterBase::AssignLineValues(RowContext&, db::Recordset& lines, AccountingRecord& line) {
    ApplyFields(lines, line, settings_.lineFields);
    return true;
}

HeldRef WriterBase::HeldReference(const AccountingRecord& record, const std::string& element) {
    if (record.IsNew()) return HeldRef{};
    const std::string at = HeldElement(record, element);
    return HeldRef{record.Value(at + "/ListID"), record.Value(at + "/FullName")};
}

void WriterBase::ApplyRefs(db::Recordset& rs, AccountingRecord& record,
                           const std::vector<RefRule>& refs, std::string* currentPrefix,
                           const AccountingRecord* parent) {
    for (const RefRule& ref : refs) {
        if (ref.set == RefSet::AboveVersion2 && !(CompanyVersion() > 2.0)) continue;
        if (ref.addOnly && !record.IsNew()) continue;
        if (ref.blankKeeps && !record.IsNew() && RefColumnsBlank(rs, ref)) continue;
        if (currentPrefix) *currentPrefix = ref.prefix;
        const std::string heldAt = HeldElement(record, ref.element);
        const HeldRef held = parent && record.IsNew() ? HeldLineReference(*parent, record, rs, ref)
                                                      : HeldReference(record, ref.element);
        // What the company gave its entries passes as it holds it; only the user's text is
        // checked.
        CheckChangedRefText(rs, ref.prefix,
                            ref.kind == RefKind::Account ? RefList{RefList::Kind::Account, ""}
                            : ref.kind == RefKind::Item  ? RefList{RefList::Kind::Item, ""}
                                                         : RefList{RefList::Kind::Named, ref.list},
                            held);
        std::string fullName;
        switch (ref.kind) {
            case RefKind::Account:
                fullName = FetchAccountRef(rs, ref.prefix, ref.type, ref.required, held);
                break;
            case RefKind::Item:
                fullName = FetchItemRef(rs, ref.prefix, ref.type, ref.required, held);
                break;
            case RefKind::List: {
                std::string listName = ref.list;
                fullName = FetchListRef(rs, ref.prefix, listName, ref.required, held);
                break;
            }
        }
        // A blank optional reference sets nothing on an add: an empty reference would be
        // refused by the company as a name it does not know. On a modification, a
        // reference the user emptied is emptied in the company too.
        if (fullName.empty()) {
            if (!record.IsNew() && record.HasValuesUnder(heldAt) && RefColumnsBlank(rs, ref)) {
                record.SetValue(heldAt + "/FullName", "");
            }
            continue;
        }
        record.SetValue(heldAt + "/FullName", fullName);
    }
}

namespace {

// Whether the company's modification of the record takes the element ("Memo",
// "SalesOrPurchase/Desc"); true for a record the company has no modification of (a line,
// which its parent's request carries).
bool ModTakes(const AccountingRecord& record, const std::string& element) {
    const auto& connection = UpdaterState().qbConnection;
    const qbxml::Edition edition =
        !connection || connection->IsUSVersion() ? qbxml::Edition::US : qbxml::Edition::Canada;
    const std::string aggregate = record.Entity() + "Mod";
    const qbxml::Element* at = qbxml::RequestAggregate(edition, aggregate + "Rq", aggregate);
    if (!at) return true;
    const bool online = connection && text::EqualsNoCase(connection->CompanyPath(), "QBOE");
    size_t start = 0;
    while (at) {
        const size_t slash = element.find('/', start);
        const std::string part = element.substr(start, slash - start);
        const qbxml::Element* child = at->Child(part);
        if (!child) child = at->Child(part + "Mod");
        if (!child || (online ? child->notInOnline : child->notInEdition)) return false;
        at = child;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return at != nullptr;
}

// A value the company's modification cannot carry: the row fails, naming the column, when
// the user changed it (what the company holds differs), since the read-back would put the
// company's value over the user's; an unchanged one is not sent.
void RefuseChangeNotSent(db::Recordset& rs, const AccountingRecord& record,
                         const FieldRule& fieldRule) {
    if (!HasField(rs, fieldRule.column)) return;
    const std::optional<std::string> value = ConvertField(rs, fieldRule);
    // A balance or a quantity on hand moves with every sale: what the company works out
    // itself refuses no row, whatever the row holds (the read-back refreshes it).
    if (CompanyWorksOut(record.Entity(), fieldRule.column)) return;
    // A blank number, date, flag or value is no answer, so no change; an emptied text is.
    if (fieldRule.conv != Conv::Text && IsBlankField(rs.Fields(fieldRule.column))) return;
    std::string path = fieldRule.element;
    if (!record.HasValue(path)) {
        path = fieldRule.column;
        std::replace(path.begin(), path.end(), '_', '/');
    }
    std::string held = record.Value(path);
    std::string wanted = value.value_or("");
    const bool number = fieldRule.conv == Conv::Amount || fieldRule.conv == Conv::Price ||
                        fieldRule.conv == Conv::Quantity || fieldRule.conv == Conv::Percent ||
                        fieldRule.conv == Conv::Integer;
    if (number) {
        held = PlainNumber(held);
        wanted = PlainNumber(wanted);
    } else if (fieldRule.conv != Conv::Text) {
        held = text::Lower(held);
        wanted = text::Lower(wanted);
    }
    if (held == wanted) return;
    com::RaiseError(UpdaterErrorNumber(code::kInvalidValue), fieldRule.column,
                    fieldRule.column + " cannot be changed: the company file's modification of " +
                        "this record does not take it (it is given when the record is added). " +
                        "Nothing was sent.");
}

// An amount the user emptied beside a quantity or rate the user changed is the company's to
// work out from them, never sent as 0; with no rate to work it out from, the row fails.
void LeaveEmptiedAmountToCompany(db::Recordset& rs, AccountingRecord& record,
                                 const std::vector<FieldRule>& fields) {
    if (record.IsNew() || !HasField(rs, "Amount") || !IsBlankField(rs.Fields("Amount"))) return;
    const bool mapped = std::any_of(fields.begin(), fields.end(), [](const FieldRule& rule) {
        return rule.conv == Conv::Amount && rule.column == "Amount" && rule.element == "Amount";
    });
    if (!mapped || record.ReadValue("Amount").empty()) return;
    if (!record.IsChanged("Quantity") && !record.IsChanged("Rate")) return;
    if (record.IsChanged("Amount")) record.Revert("Amount");
    if (record.Value("Rate").empty() && !record.HasValue("RatePercent")) {
        com::RaiseError(UpdaterErrorNumber(code::kInvalidValue), "Amount",
                        "Amount was emptied beside a changed quantity, and there is no rate to "
                        "work it out from: give the amount or a rate. Nothing was sent.");
    }
}

}  // namespace

void WriterBase::ApplyFields(db::Recordset& rs, AccountingRecord& record,
                             const std::vector<FieldRule>& fields) {
    const double version = CompanyVersion();
    for (const FieldRule& fieldRule : fields) {
        if ((fieldRule.gate == Gate::Above5 || fieldRule.gate == Gate::Above5HasColumn) &&
            !(version > 5.0)) {
            continue;
        }
        if (fieldRule.gate == Gate::Above6 && !(version > 6.0)) continue;
        if (fieldRule.gate == Gate::From12HasColumn && version < 12.0 - 1e-6) continue;
        if ((fieldRule.gate == Gate::Above5HasColumn || fieldRule.gate == Gate::HasColumn ||
             fieldRule.gate == Gate::From12HasColumn) &&
            !HasField(rs, fieldRule.column)) {
            continue;
        }
        bool grouped = true;
        switch (fieldRule.conv) {
            case Conv::Address:
                SetAddress(rs, fieldRule.column, record, fieldRule.element);
                break;
            case Conv::RefNumber:
                SetRefNumber(rs, record);
                break;
            case Conv::Description: {
                // Server mirrors name the column "Description".
                const char* column = LineDescriptionColumn(UpdaterState().usesBackticks);
                record.SetValue(fieldRule.element,
                                HasField(rs, column) ? ExactText(rs.Fields(column)) : "");
                break;
            }
            case Conv::Rate:
                ApplyRate(rs, record);
                break;
            case Conv::Markup:
                ApplyMarkup(rs, record);
                break;
            case Conv::SerialOrLot:
                ApplySerialOrLot(rs, record);
                break;
            case Conv::BillableFlags:
                ApplyBillableFlags(rs, record);
                break;
            case Conv::TxnCustomFields:
                SetTxnCustomFields(rs, record, true);
                break;
            case Conv::LineCustomFields:
                SetLineCustomFields(rs, record);
                break;
            default:
                grouped = false;
                break;
        }
        if (grouped) {
            LeaveUnchangedToCompany(rs, record, fieldRule);
            continue;
        }
        if (fieldRule.modifyOnly && record.IsNew()) {
            // Checked all the same; a set value would be lost without a word, the read-back
            // putting the company's default over it.
            const std::optional<std::string> value = ConvertField(rs, fieldRule);
            if (value && !value->empty() && *value != "false") {
                com::RaiseError(UpdaterErrorNumber(code::kInvalidValue), fieldRule.column,
                                fieldRule.column +
                                    " cannot be given when the record is added: the company "
                                    "file's addition of this record does not take it. Add the "
                                    "record, then change it. Nothing was sent.");
            }
            continue;
        }
        if (!record.IsNew() && (fieldRule.addOnly || !ModTakes(record, fieldRule.element))) {
            RefuseChangeNotSent(rs, record, fieldRule);
            continue;
        }
        std::optional<std::string> value = ConvertField(rs, fieldRule);
        // A flag only a set value gives (an order or line closed by hand) is never sent
        // false, so what the company closed is never opened again; a false written over the
        // company's true would be undone by the read-back, so it fails the row.
        if (fieldRule.conv == Conv::TrueOnly && !value && !record.IsNew() &&
            !IsBlankField(rs.Fields(fieldRule.column)) &&
            record.Value(fieldRule.element) == "true") {
            com::RaiseError(UpdaterErrorNumber(code::kInvalidValue), fieldRule.column,
                            fieldRule.column +
                                " cannot be set back to false: the company file does not open "
                                "again what was closed by hand. Nothing was sent.");
        }
        if (value) record.SetValue(fieldRule.element, std::move(*value));
        LeaveUnchangedToCompany(rs, record, fieldRule);
    }
    LeaveEmptiedAmountToCompany(rs, record, fields);
}

void WriterBase::ApplyTable(db::Recordset& rs, AccountingRecord& record, const FieldTable& table) {
    if (table.AppliesTo(rs)) {
        ApplyFields(rs, record, table.fields);
    } else {
        CheckFields(rs, table.fields);
    }
}

void WriterBase::CheckFields(db::Recordset& rs, const std::vector<FieldRule>& fields) {
    for (const FieldRule& entry : fields) {
        for (const FieldRule& field : PlainFields(entry)) {
            if (!HasField(rs, field.column)) continue;
            if (field.conv == Conv::Text) {
                ExactText(rs.Fields(field.column));
            } else {
                ConvertField(rs, field);
            }
        }
    }
}

void WriterBase::ApplyBillableFlags(db::Recordset& rs, AccountingRecord& record) {
    const std::vector<FieldRule> parts = PlainFields({"", "", Conv::BillableFlags});
    const std::optional<std::string> status = ConvertField(rs, parts[0]);
    const bool billable = FieldBool(rs.Fields(parts[1].column));
    const bool billed = FieldBool(rs.Fields(parts[2].column));
    if (rs.Fields(parts[0].column).Value().IsNull()) {
        record.SetValue("BillableStatus", billed     ? "HasBeenBilled"
                                          : billable ? "Billable"
                                                     : "NotBillable");
    } else if (status) {
        // An empty status sends none.
        record.SetValue("BillableStatus", *status);
    }
}

void WriterBase::ApplyRate(db::Recordset& rs, AccountingRecord& line) {
    const std::optional<std::string> percent =
        ExactDecimal(rs.Fields("RatePercent"), NumberKind::Percent);
    const std::optional<std::string> rate = ExactDecimal(rs.Fields("Rate"), NumberKind::Price);
    if (percent) {
        line.SetValue("RatePercent", *percent);
        line.RemoveValue("Rate");
    } else if (rate) {
        line.SetValue("Rate", *rate);
    }
}

void WriterBase::ApplyMarkup(db::Recordset& rs, AccountingRecord& line) {
    // A non-zero percentage wins; otherwise the amount, or the percentage when only it is
    // given.
    const std::optional<std::string> rate =
        ExactDecimal(rs.Fields("MarkupRate"), NumberKind::Price);
    const std::optional<std::string> percent =
        ExactDecimal(rs.Fields("MarkupRatePercent"), NumberKind::Percent);
    if (percent && (!DecimalIsZero(*percent) || !rate)) {
        line.SetValue("MarkupRatePercent", *percent);
    } else if (rate) {
        line.SetValue("MarkupRate", *rate);
    }
}

void WriterBase::ApplySerialOrLot(db::Recordset& rs, AccountingRecord& line) {
    // The request takes one of the two: a serial number, else a lot number; an existing
    // line's number that the row empties is emptied.
    const std::string serial =
        HasField(rs, "SerialNumber") ? ExactText(rs.Fields("SerialNumber")) : std::string();
    const std::string lot =
        HasField(rs, "LotNumber") ? ExactText(rs.Fields("LotNumber")) : std::string();
    if (!serial.empty() && !lot.empty()) {
        // Both given: the one the user changed goes (the company's line holds one of them);
        // where that cannot be told, the row fails rather than drop one of them.
        const bool serialKept = !line.IsNew() && serial == line.Value("SerialNumber");
        if (!serialKept || lot == line.Value("LotNumber")) {
            com::RaiseError(UpdaterErrorNumber(code::kInvalidValue), "LotNumber",
                            "A line takes a serial number or a lot number, not both: \"" + lot +
                                "\" in LotNumber was given with a serial number.");
        }
        line.SetValue("LotNumber", lot);
    } else if (!serial.empty()) {
        line.SetValue("SerialNumber", serial);
    } else if (!lot.empty()) {
        line.SetValue("LotNumber", lot);
    } else if (!line.IsNew()) {
        for (const char* element : {"SerialNumber", "LotNumber"}) {
            if (!line.Value(element).empty()) {
                line.SetValue(element, "");
                break;
            }
        }
    }
}

namespace {

// A record kind as a message names it, with its article: "an invoice", "an item receipt",
// "a sales order".
std::string KindWithArticle(std::string_view entity) {
    std::string words;
    for (const char c : entity) {
        if (std::isupper(static_cast<unsigned char>(c)) && !words.empty()) words += ' ';
        words += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const bool vowel =
        !words.empty() && std::string_view("aeiou").find(words[0]) != std::string_view::npos;
    return (vowel ? "an " : "a ") + words;
}

// Fails the line naming the first link column it fills: `why` follows the column's name.
void RefuseLineLinks(db::Recordset& lines, const char* why) {
    for (const char* column : {"LinkedTxnID", "LinkedTxnLineID"}) {
        if (!HasField(lines, column) || text::Trim(FieldTextByName(lines, column)).empty()) {
            continue;
        }
        com::RaiseError(UpdaterErrorNumber(code::kInvalidValue), column, std::string(column) + why);
    }
}

}  // namespace

void WriterBase::RefuseLinkOnAddedLine(db::Recordset& lines, const AccountingRecord& line) {
    if (!line.IsNew()) return;
    RefuseLineLinks(lines,
                    " cannot be given on a line a change adds: the company file's modification "
                    "takes no link on a line. Link it in the company, or empty the column. "
                    "Nothing was sent.");
}

void WriterBase::RefuseLineLinkBesideHeaderLinks(db::Recordset& lines) {
    RefuseLineLinks(lines,
                    " cannot be given on a line of a document a linkedtxndetail row links "
                    "whole: the company takes links on the lines or at the header. Empty one "
                    "of them. Nothing was sent.");
}

bool WriterBase::RefuseUnreadLinkRows(RowContext& row) {
    if (ReadsLinkRows() || settings_.keyKind != KeyTxnID || row.txnId.empty()) return true;
    if (row.modify) return RefuseNewLinkRows(row, {}, "");
    std::shared_ptr<db::Connection> connection = UpdaterState().DbConnection();
    if (!connection || !mirror::HasTable(*connection, "linkedtxndetail")) return true;
    // Rows under a new record's own key are the user's: no load writes there.
    if (LinkRows(row.txnId).empty()) return true;
    LogError(settings_.table, UpdaterErrorText(code::kInvalidValue), "TxnID",
             std::string("A linkedtxndetail row names this new ") + settings_.table +
                 ", and the company's addition of one takes no link. Delete the row, or link "
                 "in the company. Nothing was sent.",
             row.txnId);
    return false;
}

bool WriterBase::RefuseNewLinkRows(RowContext& row, const std::vector<std::string>& kinds,
                                   const std::string& addedAs) {
    if (!row.modify || Replaying() || row.txnId.empty()) return true;
    std::shared_ptr<db::Connection> connection = UpdaterState().DbConnection();
    if (!connection || !mirror::HasTable(*connection, "linkedtxndetail")) return true;
    const std::vector<std::pair<std::string, std::string>> rows = LinkRows(row.txnId);  // type, id
    if (rows.empty()) return true;
    const auto refuse = [&](const std::string& why) {
        LogError(settings_.table, UpdaterErrorText(code::kInvalidValue), "TxnID", why, row.txnId);
        return false;
    };
    for (const auto& [type, txn] : rows) {
        if (txn.empty()) {
            return refuse(std::string("A linkedtxndetail row under this ") + settings_.table +
                          " names no TxnID: no link is made from it. Delete the row. Nothing "
                          "was sent.");
        }
    }
    // Only the company tells a link it holds from one the user wrote beside it.
    const std::vector<std::string> held = Collection().LinkedTxnIds(row.txnId);
    // Where the company changed the record since the load, it may have dropped the link itself.
    const std::string loaded =
        row.rows && HasField(*row.rows, "EditSequence")
            ? std::string(text::Trim(FieldTextByName(*row.rows, "EditSequence")))
            : std::string();
    const bool changedSince = row.record && !loaded.empty() && row.record->EditSequence() != loaded;
    for (const auto& [type, txn] : rows) {
        if (std::find(held.begin(), held.end(), txn) != held.end()) continue;
        const bool addable =
            !kinds.empty() &&
            (type.empty() || std::any_of(kinds.begin(), kinds.end(), [&](const auto& kind) {
                 return text::Upper(kind) == text::Upper(type);
             }));
        const std::string link = "The linkedtxndetail row linking " +
                                 (type.empty() ? std::string("TxnID") : type) + " " + txn +
                                 " is no link the company holds";
        if (changedSince) {
            // A refresh keeps a marked row's link rows: the Status goes first, so that the
            // refresh brings the links the company holds now.
            return refuse(link +
                          " now. Empty Status, refresh the table and change the row again. "
                          "Nothing was sent.");
        }
        return refuse(
            link +
            (addable ? "; a link is made only when the " + addedAs + " is added."
                     : "; a change of " + KindWithArticle(settings_.entity) + " takes no link.") +
            " Delete the row, or link in the company. Nothing was sent.");
    }
    return true;
}

bool WriterBase::BuildLines(RowContext& row) {
    if (settings_.lineTable == nullptr) return true;
    const int32_t count = CountRecordLines(settings_.lineTable, row.txnId, row.modify);
    if (count < 1 && !HoldsLineGroups(row, std::string(settings_.lineKind) + "Group")) {
        if (row.linesOptional) return true;
        LogNoLines(row);
        return false;
    }
    // None of its own when all are inside groups: an empty set has no first row to open on.
    auto lines =
        count > 0 ? GetRecordLines(settings_.lineTable, row.txnId, row.modify, "") : nullptr;
    const std::string label = std::string(settings_.table) + ":" + settings_.LineLabel();
    for (int32_t i = 0; i < count && lines && !lines->Eof(); ++i) {
        auto line = RowLine(row, *lines, settings_.lineKind);
        const std::string key =
            FieldText(lines->Fields("IDKEY")) + ":" + FieldTextByName(*lines, "TxnLineID");
        if (!RunStep(settings_.lineRefStep, label, key,
                     [&] { return ValidateLineDependencies(row, *lines, *line); }) ||
            !RunStep("AssignItemChildValues", label, key,
                     [&] { return AssignLineValues(row, *lines, *line); })) {
            return false;
        }
        lines->MoveNext();
    }
    return BuildGroupLines(
        row, settings_.lineTable, settings_.lineKind, std::string(settings_.lineKind) + "Group",
        [&](db::Recordset& groupLines, AccountingRecord& line) {
            const std::string key = FieldText(groupLines.Fields("IDKEY")) + ":" +
                                    FieldTextByName(groupLines, "TxnLineID");
            return RunStep(settings_.lineRefStep, label, key,
                           [&] { return ValidateLineDependencies(row, groupLines, line); }) &&
                   RunStep("AssignItemChildValues", label, key,
                           [&] { return AssignLineValues(row, groupLines, line); });
        });
}

bool WriterBase::HoldsLineGroups(const RowContext& row, const std::string& groupKind) const {
    return row.modify && !row.record->Lines(groupKind).empty();
}

bool WriterBase::BuildGroupLines(
    RowContext& row, const char* lineTable, const std::string& lineKind,
    const std::string& groupKind,
    const std::function<bool(db::Recordset&, AccountingRecord&)>& fill) {
    if (!row.modify) return true;
    // Own lines all as the company holds them are not sent unless the groups go: an edit of
    // the header alone leaves every line, amount and total where it is. (The company takes
    // the lines and groups sent as the whole list, so groups never go without the lines.)
    const bool ownAsRead =
        row.record->LinesChanged(lineKind) && row.record->LinesSameAsRead(lineKind);
    const std::vector<std::shared_ptr<AccountingRecord>> groups = row.record->Lines(groupKind);
    auto lines = GetGroupLines(lineTable, row.txnId);
    if (groups.empty() && !(lines && !lines->Eof())) {
        if (ownAsRead) row.record->KeepLinesAsRead(lineKind);
        return true;
    }
    std::vector<AccountingRecord*> built;
    // A row that cannot go as the user wrote it fails the record: sent without it, the
    // read-back would put the company's lines over the row.
    auto refuse = [&](db::Recordset& rs, const char* column, const std::string& why) {
        LogError(settings_.table, UpdaterErrorText(code::kInvalidValue), column, why,
                 FieldText(rs.Fields("IDKEY")) + ":" + FieldTextByName(rs, "TxnLineID"));
        return false;
    };
    // Which group rows the user deleted is told from the mirror's own rows. The load writes a
    // record's group rows with the rows of their lines in one transaction, removes them
    // together, and drops both where the mirror has no group table. So the record's groups were
    // loaded when the group table holds a row of one, or a line row names a group by a line the
    // group holds; a group of the company then without a row was deleted.
    const std::optional<std::set<std::string>> heldGroups = HeldLineGroups(lineTable, row.txnId);
    bool groupsLoaded = heldGroups && !heldGroups->empty();
    if (heldGroups && !groupsLoaded && lines && !lines->Eof()) {
        for (; !lines->Eof() && !groupsLoaded; lines->MoveNext()) {
            const std::string groupId(text::Trim(FieldTextByName(*lines, "GroupIDKEY")));
            const std::string lineId(text::Trim(FieldTextByName(*lines, "TxnLineID")));
            groupsLoaded =
                !lineId.empty() && std::any_of(groups.begin(), groups.end(), [&](auto& g) {
                    return g->TxnLineID() == groupId && g->ReadLine(lineKind, lineId) != nullptr;
                });
        }
        lines->MoveFirst();
    }
    if (!heldGroups && lines && !lines->Eof()) {
        // Without the group table the load stored none of a group's lines: the group would go
        // with the row's lines as its whole list, and the company's would be removed.
        return refuse(*lines, "GroupIDKEY",
                      "The mirror has no table of line groups, so group " +
                          std::string(text::Trim(FieldTextByName(*lines, "GroupIDKEY"))) +
                          "'s lines were never loaded. Add the table and populate it, or change "
                          "the group in the company. Nothing was sent.");
    }
    if (heldGroups && !groupsLoaded && !groups.empty()) {
        // No row of any group nor of their lines: the user may have deleted them all, or the
        // group table was added to the mirror after the record was loaded. Neither is told
        // from the other, so neither removing the groups nor keeping them is sent.
        LogError(settings_.table, UpdaterErrorText(code::kInvalidValue), "GroupIDKEY",
                 "No row of line group " + groups.front()->TxnLineID() +
                     " or its lines: deleted, or group table added after the load? Empty the "
                     "Status, populate, redo the change; remove a last group in the company. "
                     "Nothing was sent.",
                 row.txnId);
        return false;
    }
    auto groupRowDeleted = [&](const AccountingRecord& group) {
        return groupsLoaded && heldGroups->count(group.TxnLineID()) == 0;
    };
    for (; lines && !lines->Eof(); lines->MoveNext()) {
        const std::string groupId(text::Trim(FieldTextByName(*lines, "GroupIDKEY")));
        const std::string lineId(text::Trim(FieldTextByName(*lines, "TxnLineID")));
        const auto group = std::find_if(groups.begin(), groups.end(),
                                        [&](const auto& g) { return g->TxnLineID() == groupId; });
        if (group == groups.end()) {
            return refuse(*lines, "GroupIDKEY",
                          "GroupIDKEY \"" + groupId +
                              "\" names no line group of this record: a line goes into a group "
                              "the record holds, by the group's TxnLineID. Nothing was sent.");
        }
        // Its group's row is gone while its lines' rows stay: which the user meant is not
        // known, so the group is neither removed nor kept over the deletion.
        if (groupRowDeleted(**group)) {
            return refuse(*lines, "GroupIDKEY",
                          "The row of line group " + groupId +
                              " was deleted, but rows of its lines remain: the group stays in "
                              "the company. Delete those rows too to remove the group, or put "
                              "the group's row back. Nothing was sent.");
        }
        // A line the group does not hold (none named, or an id of another) is a new one.
        if ((*group)->ReadLine(lineKind, lineId) == nullptr &&
            !ModTakes(*row.record, groupKind + "/" + lineKind)) {
            return refuse(*lines, "GroupIDKEY",
                          "A line cannot be added inside a line group: the company file's "
                          "modification of this record takes no new line in a group. Add it "
                          "outside the group, or in the company. Nothing was sent.");
        }
        if (std::find(built.begin(), built.end(), group->get()) == built.end()) {
            built.push_back(group->get());
            (*group)->ClearLines(lineKind);
        }
        if (!fill(*lines, *(*group)->AddLine(lineKind, lineId))) return false;
    }
    // A group whose row and every line row the user deleted is removed: the company takes
    // the groups sent as the record's whole list, so it goes by being left out.
    bool changed = false;
    std::vector<std::string> removed;
    for (const auto& group : groups) {
        if (std::find(built.begin(), built.end(), group.get()) == built.end() &&
            groupRowDeleted(*group)) {
            removed.push_back(group->TxnLineID());
            changed = true;
        }
    }
    auto isRemoved = [&](const AccountingRecord& group) {
        return std::find(removed.begin(), removed.end(), group.TxnLineID()) != removed.end();
    };
    // A group none of whose rows is left while its row stays: the company's modification of
    // a group carries no request to empty it, and a group sent without lines keeps them. (A
    // mirror without a group table never held the rows: its groups stay as the company has
    // them.)
    for (const auto& group : groups) {
        if (!groupsLoaded || std::find(built.begin(), built.end(), group.get()) != built.end() ||
            group->LinesAsRead(lineKind).empty() || isRemoved(*group)) {
            continue;
        }
        LogError(settings_.table, UpdaterErrorText(code::kInvalidValue), "GroupIDKEY",
                 "Every line of line group " + group->TxnLineID() +
                     " was removed; the company keeps a group's lines while it holds the "
                     "group: put them back, or remove the group in the company. Nothing was "
                     "sent.",
                 row.txnId);
        return false;
    }
    for (AccountingRecord* group : built) {
        const auto& now = group->Lines(lineKind);
        // Lines moved within the group are a change too: their order goes.
        const bool same =
            now.size() == group->LinesAsRead(lineKind).size() && group->LinesSameAsRead(lineKind) &&
            std::none_of(now.begin(), now.end(), [](const auto& line) {
                return std::any_of(line->Values().begin(), line->Values().end(),
                                   [&](const auto& value) { return line->IsChanged(value.first); });
            });
        if (same) {
            group->KeepLinesAsRead(lineKind);
        } else {
            changed = true;
        }
    }
    if (!changed && ownAsRead) {
        row.record->KeepLinesAsRead(lineKind);
        return true;
    }
    // Lines of the record's own kind sent replace that kind's lines; the groups go along by
    // their ids, so that no company that takes a line list as the record's whole drops them.
    if (changed || row.record->LinesChanged(lineKind)) {
        row.record->ClearLines(groupKind);
        for (const auto& group : groups) {
            if (!isRemoved(*group)) row.record->AddLine(groupKind, group->TxnLineID());
        }
    }
    return true;
}

}  // namespace corvalin::updater
