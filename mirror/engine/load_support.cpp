/*
 * Looks up names through ThreadLibraryRoot() on each call and walks response documents with
 * pugixml, keeping nothing between calls. The lists of tables build on each other:
 * TablesLoadedWith puts the entry's own table in front of what MembersLoadedWith finds.
 */
#include "mirror/engine/load_support.h"

#include "mirror/engine/library_startup.h"
#include "platform/accounting/library_root.h"
#include "platform/com/clock.h"

namespace corvalin::mirror::load {

std::string TableText(int32_t table) {
    return ThreadLibraryRoot()->GetEnumText(table, kEnumTable);
}

std::vector<std::string> MembersLoadedWith(QBTables& catalogue, QBTable& entry) {
    std::vector<std::string> members;
    if (entry.EnumValue() == kTableBillPayment) {
        for (int32_t part : {kTableBillPaymentCheck, kTableBillPaymentCreditCard}) {
            // A part the catalogue does not hold is left out, so the result may have two, one or
            // no names.
            if (auto table = catalogue.ItemByEnumVal(part)) members.push_back(table->TableName());
        }
    } else if (entry.EnumValue() == kTableItems || entry.EnumValue() == kTableTerms) {
        for (const auto& child : *entry.ChildTables()) members.push_back(child->TableName());
    }
    return members;
}

std::vector<std::string> TablesLoadedWith(QBTables& catalogue, QBTable& entry) {
    std::vector<std::string> tables = MembersLoadedWith(catalogue, entry);
    tables.insert(tables.begin(), entry.TableName());
    return tables;
}

std::string RemoveSpaces(std::string text) {
    std::erase(text, ' ');
    return text;
}

// Unlike RefreshRequestName, this has no case for custom field definitions and ends with the
// table's tag, not its text.
std::string QueryRequestName(int32_t table, int32_t objectType) {
    std::string tag;
    if (table == kTableBillPaymentCheck) {
        tag = "BillPaymentCheck";
    } else if (table == kTableBillPaymentCreditCard) {
        tag = "BillPaymentCreditCard";
    } else if (objectType != 0) {
        tag = RemoveSpaces(ThreadLibraryRoot()->GetEnumText(objectType, kEnumObjectType));
    } else {
        tag = ThreadLibraryRoot()->GetEnumTag(table, kEnumTable);
    }
    return tag + "QueryRq";
}

pugi::xml_node QueryResponse(const pugi::xml_document& response) {
    // pugixml answers steps from a null node with null nodes, so a short or empty document needs
    // no checks.
    pugi::xml_node second = response.first_child().next_sibling();
    return second.first_child().first_child();
}

int32_t ResponseRecordCount(const pugi::xml_document& response) {
    int32_t count = 0;
    for (pugi::xml_node child : QueryResponse(response).children()) {
        // Text and comments are children too, but not records: three elements and a comment count
        // as 3.
        if (child.type() == pugi::node_element) ++count;
    }
    return count;
}

pugi::xml_attribute NthAttribute(const pugi::xml_node& node, int n) {
    pugi::xml_attribute a = node.first_attribute();
    // For n = 3 this steps twice, stopping early once the attributes run out.
    for (int i = 1; a && i < n; ++i) a = a.next_attribute();
    return a;
}

com::OleDate Now() {
    return com::DefaultClock().Now();
}

}  // namespace corvalin::mirror::load
