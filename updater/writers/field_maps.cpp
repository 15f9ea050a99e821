/*
 * Builds the lists of rules, each pairing a column with an element, that transaction writers use
 * for their headers and lines. The larger lists are put together from the smaller ones, and the
 * options passed in decide which optional rules are included. Each function returns a new list, so
 * a caller can extend its own without changing another's.
 */
#include "updater/writers/field_maps.h"

#include <string>

namespace corvalin::updater::field_maps {

// Keeps the order of the lists and of the rules in them. Duplicates are not removed, and an empty
// list adds nothing.
std::vector<FieldRule> Join(std::initializer_list<std::vector<FieldRule>> lists) {
    std::vector<FieldRule> all;
    for (const auto& list : lists) all.insert(all.end(), list.begin(), list.end());
    return all;
}

std::vector<FieldRule> AddressParts(const char* prefix) {
    std::vector<FieldRule> fields;
    for (const char* part :
         {"Addr1", "Addr2", "Addr3", "Addr4", "City", "Country", "PostalCode", "State"}) {
        // Column and element share the part's name: BillAddress with City gives the column
        // BillAddress_City and the element BillAddress/City.
        fields.push_back({std::string(prefix) + "_" + part, std::string(prefix) + "/" + part,
                          Conv::Text, Gate::NotBlank});
    }
    return fields;
}

std::vector<FieldRule> EmailAndOther() {
    return {Bool("IsToBeEmailed", Gate::Above5HasColumn), Text("Other", Gate::Above5HasColumn)};
}

std::vector<FieldRule> SalesHeaderFields(const SalesHeader& header) {
    std::vector<FieldRule> fields;
    // The choice is between one rule for each part of an address and one rule for each whole
    // address. The shipAddress option has an effect only in the second case.
    if (header.addressParts) {
        fields = Join({AddressParts("BillAddress"), AddressParts("ShipAddress")});
    } else {
        fields = {Address("BillAddress"), Address("ShipAddress", header.shipAddress)};
    }
    fields.push_back(Date("DueDate", header.dueDate));
    fields.push_back(Text("FOB"));
    if (header.isActive) fields.push_back(Bool("IsActive"));
    if (header.isPending) fields.push_back(Bool("IsPending"));
    if (header.isToBePrinted) fields.push_back(Bool("IsToBePrinted"));
    fields.push_back(Text("Memo"));
    if (header.poNumber) fields.push_back(Text("PONumber"));
    fields.push_back(Group(Conv::RefNumber));
    if (header.shipDate) fields.push_back(Date("ShipDate"));
    fields.push_back(Date("TxnDate"));
    // The rules can be moved out because the returned list is a temporary that lives until the
    // loop ends.
    for (FieldRule& field : EmailAndOther()) fields.push_back(std::move(field));
    if (header.customFields) fields.push_back(Group(Conv::TxnCustomFields));
    return fields;
}

std::vector<FieldRule> ItemLineFields(const ItemLine& line) {
    std::vector<FieldRule> fields = {Amount("Amount"), Group(Conv::Rate)};
    if (line.markup) fields.push_back(Group(Conv::Markup));
    fields.push_back(Quantity());
    if (line.serviceDate) fields.push_back(Date("ServiceDate"));
    fields.push_back(Description());
    fields.push_back(Text("Other1", Gate::Above5HasColumn));
    fields.push_back(Text("Other2", Gate::Above5HasColumn));
    if (line.isManuallyClosed) {
        fields.push_back({"IsManuallyClosed", "IsManuallyClosed", Conv::TrueOnly, Gate::Always});
    }
    fields.push_back(Text("UnitOfMeasure", Gate::NotBlank));
    if (line.customFields) fields.push_back(Group(Conv::LineCustomFields));
    return fields;
}

}  // namespace corvalin::updater::field_maps
