#pragma once
// Field maps that several writers share, so each writer lists only its own fields.
//
//   s.headerFields = Join({SalesHeaderFields({.isPending = false}),
//                          {Text("CheckNumber")}});
//   s.lineFields = ItemLineFields({.serviceDate = true});
//
// A column and its element have the same name unless a helper says otherwise.

#include <initializer_list>
#include <string>
#include <vector>

#include "updater/writers/writer_base.h"

namespace corvalin::updater::field_maps {

inline FieldRule Text(const char* column, Gate gate = Gate::Always) {
    return {column, column, Conv::Text, gate};
}
inline FieldRule Bool(const char* column, Gate gate = Gate::Always) {
    return {column, column, Conv::Bool, gate};
}
inline FieldRule Date(const char* column, Gate gate = Gate::Always) {
    return {column, column, Conv::Date, gate};
}
inline FieldRule Enum(const char* column) {
    return {column, column, Conv::Enum, Gate::NotBlank};
}
// Numbers of each kind, as the decimal the column holds.
inline FieldRule Amount(const char* column, Gate gate = Gate::NotBlank) {
    return {column, column, Conv::Amount, gate};
}
inline FieldRule Price(const char* column, Gate gate = Gate::NotBlank) {
    return {column, column, Conv::Price, gate};
}
inline FieldRule Quantity(const char* column = "Quantity", Gate gate = Gate::NotBlank) {
    return {column, column, Conv::Quantity, gate};
}
inline FieldRule Percent(const char* column, Gate gate = Gate::NotBlank) {
    return {column, column, Conv::Percent, gate};
}
// SetAddress with the column prefix into the element of the same name.
inline FieldRule Address(const char* prefix, Gate gate = Gate::Always) {
    return {prefix, prefix, Conv::Address, gate};
}
// A whole group filled in one place (RefNumber, Rate, Markup, custom fields).
inline FieldRule Group(Conv conv) {
    return {"", "", conv, Gate::Always};
}
// The line description ("Desc", or "Description" where the dialect needs it) into the
// element.
inline FieldRule Description(const char* element = "Desc") {
    return {"", element, Conv::Description, Gate::Always};
}
// The same field under an aggregate of the record ("SalesOrPurchase/Desc").
inline FieldRule Under(const char* aggregate, FieldRule field) {
    field.element = std::string(aggregate) + "/" + field.element;
    return field;
}
// A field sent when the record is added only.
inline FieldRule AddOnly(FieldRule field) {
    field.addOnly = true;
    return field;
}

// A field sent when the record is modified only (read all the same on an addition).
inline FieldRule ModifyOnly(FieldRule field) {
    field.modifyOnly = true;
    return field;
}

// The lists joined in order.
std::vector<FieldRule> Join(std::initializer_list<std::vector<FieldRule>> lists);

// The address parts of a prefix set one by one, each only when given (Addr1 to Addr4,
// City, Country, PostalCode, State), where SetAddress would set them all.
std::vector<FieldRule> AddressParts(const char* prefix);

// IsToBeEmailed and Other, sent above qbXML 5.0 where the table has the columns.
std::vector<FieldRule> EmailAndOther();

// The header of a sales document (invoice, credit memo, estimate, sales order, sales
// receipt): which of the shared fields a writer has and how they are sent.
struct SalesHeader {
    Gate shipAddress = Gate::Always;
    bool addressParts = false;  // BillAddress and ShipAddress part by part (AddressParts)
    Gate dueDate = Gate::NotBlank;
    bool isPending = true;
    bool isToBePrinted = true;
    bool shipDate = true;
    bool isActive = false;
    bool poNumber = true;
    bool customFields = true;  // SetTxnCustomFields (customer definitions) last
};
// BillAddress, ShipAddress, DueDate, FOB, IsActive, IsPending, IsToBePrinted, Memo,
// PONumber, RefNumber, ShipDate, TxnDate, IsToBeEmailed, Other, custom fields.
std::vector<FieldRule> SalesHeaderFields(const SalesHeader& header);

// An item line of a sales document.
struct ItemLine {
    bool serviceDate = true;
    bool markup = false;            // MarkupRate / MarkupRatePercent (estimates)
    bool isManuallyClosed = false;  // sent only when true (sales orders)
    bool customFields = false;      // SetLineCustomFields last
};
// Amount, Rate (or RatePercent), Quantity, ServiceDate, Desc, Other1, Other2,
// UnitOfMeasure, then the options.
std::vector<FieldRule> ItemLineFields(const ItemLine& line);

}  // namespace corvalin::updater::field_maps
