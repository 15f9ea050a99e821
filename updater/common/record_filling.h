#pragma once
// Filling accounting records from columns that many writers share: custom fields,
// addresses, the reference number, enumerations and the item-type test.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvalin::db {
class Field;
class Recordset;
}  // namespace corvalin::db

namespace corvalin::updater {

class AccountingRecord;

// List records: numbers from 1 the company's public custom-field definitions that apply to
// `ownerType` (library enumeration 2: 14 customers, 20 vendors, 26 employees, 45 items), in
// definition order; column CustomField<n> sets the n-th. A blank column clears a field that
// holds a value in the company. Any failure ends the routine silently.
void SetListCustomFields(db::Recordset& rs, AccountingRecord& record, int32_t ownerType);
// Transaction lines: CustomField<n> sets the item custom field n of the cached names;
// blank columns leave the line's field alone. Failures end the routine silently.
void SetLineCustomFields(db::Recordset& rs, AccountingRecord& line);
// Transaction headers: the same with the customer (customerSide) or vendor names.
void SetTxnCustomFields(db::Recordset& rs, AccountingRecord& record, bool customerSide);

// An address block from the columns prefix + "_addr1" ... "_note" ("_province" in place
// of "_state" when the mirror has province columns). All blank: a new record, or one
// without that address, is left alone; a modified record's address is emptied. Otherwise every part
// is set (blank columns as empty texts): Addr1 to Addr4, City, Country, PostalCode, State (Province
// on a mirror with province columns) and Note, under the element `addressElement` ("BillAddress").
void SetAddress(db::Recordset& rs, std::string_view prefix, AccountingRecord& record,
                std::string_view addressElement);

// RefNumber from its column when not empty; a modified record's is emptied by a blank one.
void SetRefNumber(db::Recordset& rs, AccountingRecord& record);

// The enumeration value of the column's text (library enumeration `enumerationId`); 0 for
// a blank column. A text the enumeration does not know raises error 10001 "Invalid value"
// with the column's name as source, except "None" in enumeration 4, which gives 0.
int32_t GetEnumValue(const db::Field& field, int32_t enumerationId);

// The item type of the company's item of that ListID (or, failing that, that full name);
// none when the company has no such item. Each call asks the company.
std::optional<int32_t> ItemTypeCode(std::string_view item);
// True when that item has item type 5.
bool IsItemType5(std::string_view item);

}  // namespace corvalin::updater
