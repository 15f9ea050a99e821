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

inline FieldSpec Text(const char* column, Gate gate = Gate::Always) {
    return {column, column, Conv::Text, gate};
}
inline FieldSpec Bool(const char* column, Gate gate = Gate::Always) {
    return {column, column, Conv::Bool, gate};
}
inline FieldSpec Date(const char* column, Gate gate = Gate::Always) {
    return {column, column, Conv::Date, gate};
}
inline FieldSpec Enum(const char* column) {
    return {column, column, Conv::Enum, Gate::NotBlank};
}
// Numbers of each kind, as the decimal the column holds.
inline FieldSpec Amount(const char* column, Gate gate = Gate::NotBlank) {
    return {column, column, Conv::Amount, gate};
}
inline FieldSpec Price(const char* column, Gate gate = Gate::NotBlank) {
    return {column, column, Conv::Price, gate};
}
inline FieldSpec Quantity(const char* column = "Quantity", Gate gate = Gate::NotBlank) {
    return {column, column, Conv::Quantity, gate};
}
inline FieldSpec Percent(const char* column, Gate gate = Gate::NotBlank) {
    return {column, column, Conv::Percent, gate};
}
// SetAddress with the column prefix into the element of the same name.
inline FieldSpec Address(const char* prefix, Gate gate = Gate::Always) {
    return {prefix, prefix, Conv::Address, gate};
}
// A whole group filled in one place (RefNumber, Rate, Markup, custom fields).
inline FieldSpec Group(Conv conv) {
    return {"", "", conv, Gate::Always};
}
// The line description ("Desc", or "Description" where the dialect needs it) into the
// element.
inline FieldSpec Description(const char* element = "Desc") {
    return {"", element, Conv::Description, Gate::Always};
}
// The same field under an aggregate of the record ("SalesOrPurchase/Desc").
inline FieldSpec Under(const char* aggregate, FieldSpec field) {
    field.element = std::string(aggregate) + "/" + field.element;
    return field;
}
// A field sent when the record is added only.
inline FieldSpec AddOnly(FieldSpec field) {
    field.addOnly = true;
    return field;
}

// The lists joined in order.
std::vector<FieldSpec> Join(std::initializer_list<std::vector<FieldSpec>> lists);

// The address parts of a prefix set one by one, each only when given (Addr1 to Addr4,
// City, Country, PostalCode, State), where SetAddress would set them all.
std::vector<FieldSpec> AddressParts(const char* prefix);

// IsToBeEmailed and Other, sent above qbXML 5.0 where the table has the columns.
std::vector<FieldSpec> EmailAndOther();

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
std::vector<FieldSpec> SalesHeaderFields(const SalesHeader& header);

// An item line of a sales document.
struct ItemLine {
    bool serviceDate = true;
    bool markup = false;            // MarkupRate / MarkupRatePercent (estimates)
    bool isManuallyClosed = false;  // sent only when true (sales orders)
    bool customFields = false;      // SetLineCustomFields last
};
// Amount, Rate (or RatePercent), Quantity, ServiceDate, Desc, Other1, Other2,
// UnitOfMeasure, then the options.
std::vector<FieldSpec> ItemLineFields(const ItemLine& line);

}  // namespace corvalin::updater::field_maps
