/*
 * Holds the built-in table of field descriptors for sales forms, customers and items, and relabels
 * its customer custom fields for an open company. BuildPropertyDescriptors feeds the constant rows
 * and the generated custom rows through PropertyDescriptors::Add, which keys each by name and
 * numbers it by position. LoadCustomFieldNames later finds the customer custom rows by their
 * generated names, so it needs a table that has been built.
 */
#include "controls/accounting/property_descriptor.h"

namespace corvalin::controls {

namespace {

constexpr const char* kSource = "PropertyDescriptors";
// Sets both how many CustCustom rows are built and where LoadCustomFieldNames stops. The two have
// to agree, or the lookup there would ask for a name the table lacks.
constexpr int kCustomerCustomFields = 12;
constexpr int kItemCustomFields = 15;

// One descriptor as constant data. The rows are filled by position, so the member order must match
// the columns; swapping displayWidth and length, both int16_t, would still compile and mix up the
// values.
struct Row {
    const char* name;
    const char* shortName;
    const char* longName;
    int16_t dataType;
    int16_t displayWidth;
    int16_t length;
    bool readOnly;
    double modifyVersion;
    int16_t refType;
    int32_t listRef;
    int32_t enumRef;
    int32_t fieldId;
};

// Captions are the ones users have always seen, misspellings included.
constexpr Row kSalesFormRows[] = {
    {"Item", "Item", "Item", 7, 12, 129, false, 3, 1, 4, 0, 1},
    {"Quantity", "Qty.", "Quantity", 5, 7, 7, false, 3, 0, 0, 0, 2},
    {"Description", "Desc.", "Description", 1, 12, 256, false, 3, 0, 0, 0, 3},
    {"Rate", "Rate", "Rate", 3, 9, 12, false, 3, 0, 0, 7, 4},
    {"ServiceDate", "Serviced", "Serviced Date", 4, 10, 10, false, 3, 0, 0, 0, 5},
    {"Class", "Class", "Class", 7, 11, 129, false, 3, 1, 10, 0, 6},
    {"Other1", "Other1", "Other1", 1, 7, 256, false, 3, 0, 0, 0, 0},
    {"Other2", "Other2", "Other2", 1, 7, 256, false, 3, 0, 0, 0, 0},
    {"Amount", "Amt.", "Amount", 3, 9, 12, false, 3, 0, 0, 0, 7},
    {"TaxCode", "Tax", "Tax Code", 7, 11, 129, false, 3, 1, 2, 0, 8},
    {"Customer", "Cutomer:Job", "Customer:Job", 7, 12, 129, false, 3, 1, 5, 0, 10},
    {"Markup", "Markup", "Markup", 3, 9, 9, false, 3, 0, 0, 0, 9},
    {"Title", "", "", 1, 0, 25, true, 99, 0, 0, 0, 0},
    {"TxnDate", "Date", "", 4, 10, 0, false, 3, 0, 0, 0, 0},
    {"RefNumber", "", "", 1, 13, 13, false, 3, 0, 0, 0, 0},
    {"BillTo", "", "", 9, 0, 0, false, 3, 0, 0, 0, 0},
    {"ShipTo", "", "", 9, 0, 0, false, 3, 0, 0, 0, 0},
    {"PONumber", "", "", 1, 10, 10, false, 3, 0, 0, 0, 0},
    {"SONumber", "", "", 1, 10, 10, false, 3, 0, 0, 0, 0},
    {"Terms", "", "", 7, 10, 10, false, 3, 1, 15, 0, 0},
    {"DueDate", "", "", 4, 10, 0, false, 3, 0, 0, 0, 0},
    {"REP", "", "", 7, 10, 10, false, 3, 0, 0, 0, 0},
    {"AccountNumber", "", "", 1, 10, 10, false, 3, 0, 0, 0, 0},
    {"ShipDate", "", "", 4, 10, 0, false, 3, 0, 0, 0, 0},
    {"ShipVia", "", "", 7, 10, 10, false, 3, 1, 9, 0, 0},
    {"FOB", "", "", 1, 10, 10, false, 3, 0, 0, 0, 0},
    {"Other", "", "", 1, 10, 10, false, 3, 0, 0, 0, 0},
};

// Names are keys across the whole table, not per object type. The "Cust" prefix lets CustName
// stand beside ItemName, where a plain "Name" in both lists would fail as a duplicate key.
constexpr Row kCustomerRows[] = {
    {"CustFullName", "Full Name", "FullName", 1, 0, 209, true, 0, 0, 0, 0, 0},
    {"CustName", "Name", "Name", 1, 18, 41, true, 0, 0, 0, 0, 0},
    {"CustEmail", "Email", "Email Address", 1, 18, 99, false, -1, 0, 0, 0, 0},
    {"CustContact", "Contact", "Contact", 1, 18, 41, false, -1, 0, 0, 0, 0},
    {"CustCustomerType", "Type", "Customer Type", 1, 10, 31, false, 0, 0, 0, 0, 0},
    {"CustBalance", "Balance", "Balance", 3, 10, 14, true, 0, 0, 0, 0, 0},
    {"CustJobStatus", "Status", "Job Status", 6, 10, 11, false, 0, 0, 0, 0, 0},
    {"CustSalesRep", "Rep", "Sales Rep", 1, 6, 5, false, 0, 0, 0, 0, 0},
    {"CustAltContact", "Alt. Contact", "Alternate Contact", 1, 18, 41, false, -1, 0, 0, 0, 0},
    {"CustJobType", "Job Type", "Job Type", 1, 10, 31, false, 0, 0, 0, 0, 0},
    {"CustTotalBalance", "Total", "Total Balance", 3, 10, 14, true, 0, 0, 0, 0, 0},
    {"CustPhone", "Phone", "Phone", 1, 13, 21, false, -1, 0, 0, 0, 0},
    {"CustAltPhone", "Alt Phone", "Alternate Phone", 1, 13, 21, false, -1, 0, 0, 0, 0},
    {"CustFirstName", "First", "First Name", 1, 15, 25, false, -1, 0, 0, 0, 0},
    {"CustMiddleName", "M.I.", "Middle Initial", 1, 3, 5, false, -1, 0, 0, 0, 0},
    {"CustLastName", "Last", "Last Name", 1, 15, 25, false, -1, 0, 0, 0, 0},
    {"CustBAddrLine1", "Address Line 1", "Billing Address Line 1", 1, 15, 25, false, 1, 0, 0, 0, 0},
    {"CustBAddrLine2", "Address Line 2", "Billing Address Line 2", 1, 15, 25, false, 1, 0, 0, 0, 0},
    {"CustBAddrLine3", "Address Line 3", "Billing Address Line 3", 1, 15, 25, false, 1, 0, 0, 0, 0},
    {"CustBAddrCity", "City", "Billing Address City", 1, 15, 25, false, 1, 0, 0, 0, 0},
    {"CustBAddrState", "State", "Billing Address State", 1, 5, 25, false, 1, 0, 0, 0, 0},
    {"CustBAddrZip", "Zip", "Billing Address Zip Code", 1, 7, 25, false, 1, 0, 0, 0, 0},
    {"CustCompName", "Company", "Company Name", 1, 18, 25, false, 1, 0, 0, 0, 0},
    {"CustAccount", "Account", "Account Number", 1, 13, 25, false, 1, 0, 0, 0, 0},
};

// Adding a row here shifts the Id of every ItemCustom row, since those are added after this list.
constexpr Row kItemRows[] = {
    {"ItemFullName", "Full Name", "Full Name", 1, 0, 209, true, 99, 0, 0, 0, 0},
    {"ItemName", "Name", "Name", 1, 15, 41, true, 3, 0, 0, 0, 0},
    {"ItemSalesDescription", "Sales Desc", "Sales Description", 1, 20, 65, true, 3, 0, 0, 0, 0},
    {"ItemPurchDescription", "Purch Desc", "Purch Description", 1, 20, 65, true, 3, 0, 0, 0, 0},
    {"ItemType", "Type", "Item Type", 1, 15, 65, true, 3, 0, 0, 0, 0},
    {"ItemOnHand", "On Hand", "Quantity On Hand", 5, 9, 7, true, 0, 0, 0, 0, 0},
    {"ItemOnSalesOrder", "On Sales Orders", "Quantity On Sales Orders", 5, 9, 7, true, 0, 0, 0, 0,
     0},
    {"ItemOnOrder", "On Order", "Quantity On Order", 5, 9, 7, true, 0, 0, 0, 0, 0},
    {"ItemPrice", "Price", "Unit Price", 3, 9, 9, true, 0, 0, 0, 0, 0},
    {"ItemCost", "Cost", "Unit Cost", 3, 9, 9, true, 0, 0, 0, 0, 0},
    {"ItemVendor", "Vendor", "Prefered Vendor", 1, 15, 41, true, 3, 0, 0, 0, 0},
};

// Passes the members in the parameter order of Add, which differs from the order in which Add
// assigns them.
void AddRow(PropertyDescriptors& table, int32_t appliesTo, const Row& row) {
    table.Add(appliesTo, row.name, row.shortName, row.longName, row.dataType, row.displayWidth,
              row.length, row.readOnly, row.modifyVersion, row.refType, row.listRef, row.enumRef,
              row.fieldId);
}

// Numbers run from 1: for prefix "CustCustom" and k = 3 the row is named "CustCustom3", with the
// captions "Custom3" and "Custom Field 3". The captions are placeholders that LoadCustomFieldNames
// can replace for customers, while the name stays as the key. The field id is left to the default
// of Add.
void AddCustomRows(PropertyDescriptors& table, int32_t appliesTo, const std::string& prefix,
                   int count) {
    for (int k = 1; k <= count; ++k) {
        const std::string n = std::to_string(k);
        table.Add(appliesTo, prefix + n, "Custom" + n, "Custom Field " + n, kydtString, 15, 25,
                  false, 1, kyrtNone, 0, 0);
    }
}

}  // namespace

PropertyDescriptors::PropertyDescriptors() {
    // Lookup and duplicate-key errors of the inner collection then carry this table's name as
    // their source.
    items_.SetErrorSource(kSource);
}

std::shared_ptr<PropertyDescriptor> PropertyDescriptors::Item(std::string_view name) const {
    return items_.Item(name);
}

std::shared_ptr<PropertyDescriptor> PropertyDescriptors::Item(long position) const {
    return items_.Item(position);
}

// Returns the same object that the table holds, so a change made through the result shows in the
// table.
std::shared_ptr<PropertyDescriptor> PropertyDescriptors::Add(
    int32_t appliesTo, const std::string& name, const std::string& shortName,
    const std::string& longName, int16_t dataType, int16_t displayWidth, int16_t length,
    bool readOnly, double modifyVersion, int16_t refType, int32_t listRef, int32_t enumRef,
    int32_t fieldId) {
    auto d = std::make_shared<PropertyDescriptor>();
    d->AppliesTo = appliesTo;
    d->DataType = dataType;
    d->ShortName = shortName;
    d->LongName = longName;
    d->DisplayWidth = displayWidth;
    d->Length = length;
    d->Name = name;
    d->ReadOnly = readOnly;
    d->ModifyVersion = modifyVersion;
    d->RefType = refType;
    d->ListRef = listRef;
    d->EnumRef = enumRef;
    d->PelorObjXFieldId = fieldId;
    // A name already present in any letter case raises 457 here, before an Id is given.
    items_.Add(d, name);
    // Taken after the insertion, so the first entry gets 1 and the Id equals the entry's 1-based
    // position.
    d->Id = static_cast<int16_t>(items_.Count());
    return d;
}

// The order of these steps fixes the Ids. In an empty table the 27 sales-form rows take 1 to 27,
// the 24 customer rows 28 to 51, the customer custom rows 52 to 63, the 11 item rows 64 to 74 and
// the item custom rows 75 to 89. A second call on the same table would fail at its first row, as
// "Item" is already there.
void BuildPropertyDescriptors(PropertyDescriptors& table) {
    for (const Row& row : kSalesFormRows) AddRow(table, kObjectTypeSalesForm, row);
    for (const Row& row : kCustomerRows) AddRow(table, kObjectTypeCustomer, row);
    AddCustomRows(table, kObjectTypeCustomer, "CustCustom", kCustomerCustomFields);
    for (const Row& row : kItemRows) AddRow(table, kObjectTypeItem, row);
    AddCustomRows(table, kObjectTypeItem, "ItemCustom", kItemCustomFields);
}

// Hands out the CustCustom rows in the order of the definitions, skipping assignments to other
// object types. With "Region" assigned to customers and vendors, "Size" to items and "Route" to
// customers, CustCustom1 is labelled Region and CustCustom2 Route.
void LoadCustomFieldNames(PropertyDescriptors& table,
                          const std::vector<DataExtDefinition>& definitions) {
    // Counts customer assignments over all definitions, not the definitions themselves, so the
    // rows are used without gaps.
    int k = 0;
    for (const auto& definition : definitions) {
        for (int32_t objectType : definition.assignedTo) {
            if (objectType != kObjectTypeCustomer) continue;
            // A company may define more customer fields than the table holds; the extra
            // ones have no descriptor rather than failing the connection.
            if (k == kCustomerCustomFields) return;
            // Raised before the lookup because the row names start at 1; the check above keeps it
            // at 12 or less.
            ++k;
            // The descriptor is shared with the table, so the new captions reach everyone already
            // holding it. Name is left alone: it is the key that the next connection looks up.
            auto d = table.Item("CustCustom" + std::to_string(k));
            d->ShortName = definition.name;
            d->LongName = definition.name;
        }
    }
}

}  // namespace corvalin::controls
