/*
 * Copies the columns of a mirror row into an accounting record. Custom fields are matched to
 * numbered columns by position, using definitions or names cached in the thread's UpdaterState, so
 * the order of those lists decides which field a column fills. For addresses and the reference
 * number, a blank column is treated differently on a new record than on one being modified. Item
 * lookups go to the company through the state's qbConnection.
 */
#include "updater/common/record_filling.h"

#include "platform/accounting/library_root.h"
#include "platform/com/com_error.h"
#include "platform/db/recordset.h"
#include "updater/common/accounting_record.h"
#include "updater/common/company_lists.h"
#include "updater/common/row_fields.h"
#include "updater/common/updater_errors.h"
#include "updater/common/updater_state.h"

namespace corvalin::updater {

namespace {

std::string CustomColumn(size_t n) {
    return "CustomField" + std::to_string(n);
}

// Pairs CustomField1 with names[0] and so on. A blank column is skipped but still uses up its
// number. With three names and only two such columns, the third lookup throws, and the two fields
// already set remain.
void SetNamedCustomFields(db::Recordset& rs, AccountingRecord& record,
                          const std::vector<std::string>& names) {
    try {
        for (size_t i = 1; i <= names.size(); ++i) {
            const db::Field& field = rs.Fields(CustomColumn(i));
            if (!IsBlankField(field)) record.SetCustomField(names[i - 1], ExactText(field));
        }
    } catch (const com::ComError& error) {
        // A value that cannot be sent unchanged fails the row; other failures end quietly.
        if (error.number == UpdaterErrorNumber(code::kInvalidValue)) throw;
    } catch (...) {
        // A mirror with fewer custom-field columns than the company has fields.
    }
}

}  // namespace

void SetListCustomFields(db::Recordset& rs, AccountingRecord& record, int32_t ownerType) {
    try {
        UpdaterThreadState& state = UpdaterState();
        size_t k = 0;
        for (const auto& definition : state.customFieldDefinitions) {
            // A definition with another owner is passed over before counting, so it takes no
            // column number.
            if (definition.ownerID != "0" && !definition.ownerID.empty()) continue;
            for (int32_t code : OwnerTypeCodes(definition)) {
                if (code != ownerType) continue;
                // Counted before the blank test, so an empty column does not shift later ones. If
                // definitions A and C apply to type 14 and B only to type 20, a call for 14 reads
                // A from CustomField1 and C from CustomField2.
                ++k;
                const db::Field& field = rs.Fields(CustomColumn(k));
                if (!IsBlankField(field)) {
                    record.SetCustomField(definition.name, ExactText(field));
                } else if (!record.CustomField(definition.name).empty()) {
                    // Reached only when the record holds a value, so a field that is already empty
                    // is not written.
                    record.SetCustomField(definition.name, "");
                }
            }
        }
    } catch (const com::ComError& error) {
        // A value that cannot be sent unchanged fails the row; other failures end quietly.
        if (error.number == UpdaterErrorNumber(code::kInvalidValue)) throw;
    } catch (...) {
        // The fields set so far stay set.
    }
}

void SetLineCustomFields(db::Recordset& rs, AccountingRecord& line) {
    SetNamedCustomFields(rs, line, UpdaterState().itemCustomFieldNames);
}

void SetTxnCustomFields(db::Recordset& rs, AccountingRecord& record, bool customerSide) {
    const UpdaterThreadState& state = UpdaterState();
    SetNamedCustomFields(
        rs, record, customerSide ? state.customerCustomFieldNames : state.vendorCustomFieldNames);
}

void SetAddress(db::Recordset& rs, std::string_view prefix, AccountingRecord& record,
                std::string_view addressElement) {
    const bool province = UpdaterState().hasProvinceColumns;
    const std::string p(prefix);
    auto read = [&](const char* suffix) {
        return CheckExactText(FieldTextByName(rs, p + suffix), p + suffix);
    };
    // All nine parts are read before the first is set, so an exception while reading leaves the
    // record's address as it was.
    const std::string addr1 = read("_addr1"), addr2 = read("_addr2"), addr3 = read("_addr3"),
                      addr4 = read("_addr4"), city = read("_city"), country = read("_country"),
                      postal = read("_postalcode"), note = read("_note"),
                      state = read(province ? "_province" : "_state");
    // An add leaves out an address with no part; a modification empties the company's.
    if ((addr1 + addr2 + addr3 + addr4 + city + country + postal + note + state).empty() &&
        (record.IsNew() || !record.HasValuesUnder(addressElement))) {
        return;
    }
    // From here blank parts are written too: if the row has a city but no second line, Addr2
    // becomes empty instead of keeping the company's old text.
    const std::string a = std::string(addressElement) + "/";
    record.SetValue(a + "Addr1", addr1);
    record.SetValue(a + "Addr2", addr2);
    record.SetValue(a + "Addr3", addr3);
    record.SetValue(a + "Addr4", addr4);
    record.SetValue(a + "City", city);
    record.SetValue(a + "Country", country);
    record.SetValue(a + "PostalCode", postal);
    record.SetValue(a + (province ? "Province" : "State"), state);
    record.SetValue(a + "Note", note);
}

void SetRefNumber(db::Recordset& rs, AccountingRecord& record) {
    const std::string ref = CheckExactText(FieldTextByName(rs, "RefNumber"), "RefNumber");
    // HasField separates a blank column, which empties a modified record's number, from a column
    // the row lacks, which leaves it alone.
    if (!ref.empty() || (!record.IsNew() && HasField(rs, "RefNumber"))) {
        record.SetValue("RefNumber", ref);
    }
}

int32_t GetEnumValue(const db::Field& field, int32_t enumerationId) {
    const std::string text = FieldText(field);
    if (text.empty()) return 0;
    const int32_t value = accounting::LibraryRoot::ForThread()->GetEnumValue(text, enumerationId);
    // Zero from the library means an unknown text, except for "None" in enumeration 4, where it is
    // the real value. Blank text has already returned 0 above, so callers cannot tell these two
    // zeros apart.
    if (value == 0 && !(text == "None" && enumerationId == 4)) {
        com::RaiseError(UpdaterErrorNumber(code::kInvalidValue), field.Name(), kInvalidValueText);
    }
    return value;
}

std::optional<int32_t> ItemTypeCode(std::string_view item) {
    QBList items = CompanyLists(UpdaterState().qbConnection).Items();
    // The ListID match wins; the full name is tried only when no item has that ID.
    std::optional<ListEntry> entry = items.FindByListID(item);
    if (!entry) entry = items.FindByFullName(item);
    if (!entry) return std::nullopt;
    return entry->typeCode;
}

bool IsItemType5(std::string_view item) {
    // An item that is not found gives an empty optional, which never equals 5, so the answer is
    // false.
    return ItemTypeCode(item) == 5;
}

}  // namespace corvalin::updater
