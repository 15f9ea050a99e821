#pragma once
// Small pieces shared by the loads and the refresh of RkDatabase: table texts of the
// accounting library's enumerations, and reading the query response out of a response
// document.
#include <cstdint>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "platform/com/ole_date.h"

namespace corvalin::mirror {
class QBTable;
class QBTables;
}  // namespace corvalin::mirror

namespace corvalin::mirror::load {

// Table numbers the loads treat apart.
inline constexpr int32_t kTableBillPayment = 42;
inline constexpr int32_t kTableItems = 44;
inline constexpr int32_t kTableEntity = 45;
inline constexpr int32_t kTableTerms = 46;
inline constexpr int32_t kTableReceivePaymentToDeposit = 50;
inline constexpr int32_t kTableTemplate = 56;
inline constexpr int32_t kTableBillPaymentCheck = 58;
inline constexpr int32_t kTableBillPaymentCreditCard = 59;
inline constexpr int32_t kTableCustomFieldDefinitions = 64;
inline constexpr int32_t kTableCompany = 67;
inline constexpr int32_t kTableBillingRate = 68;
inline constexpr int32_t kTableTransaction = 69;
inline constexpr int32_t kTableItemSites = 71;

// Enumeration numbers of the accounting library.
inline constexpr int32_t kEnumTable = 53;
inline constexpr int32_t kEnumObjectType = 2;

// The accounting library's text of a table number ("BillPayment").
std::string TableText(int32_t table);
// The text with every space removed.
std::string RemoveSpaces(std::string text);
// The name of a table's query request ("BillPaymentCheckQueryRq"): the kinds of Bill
// Payment by their own tags, a table with an object type by that type's name, any other by
// the tag form of its number.
std::string QueryRequestName(int32_t table, int32_t objectType);

// The query response element of a response: the second top-level node's first child's
// first child. A null node when the document lacks it.
pugi::xml_node QueryResponse(const pugi::xml_document& response);
// The number of records (child elements) of the query response; 0 when there is none.
int32_t ResponseRecordCount(const pugi::xml_document& response);
// The n-th attribute (1-based, in document order) of a node; a null attribute when it has
// fewer.
pugi::xml_attribute NthAttribute(const pugi::xml_node& node, int n);
// The current date-time of the system clock.
com::OleDate Now();

// The mirror tables a load of `entry` fills besides its own table: Bill Payment's by-check
// and credit-card parts, and the kinds the item and terms lists answer with whole records.
// (The entity list answers three elements of each kind and fills none of their tables.)
std::vector<std::string> MembersLoadedWith(QBTables& catalogue, QBTable& entry);
// Its own table and those.
std::vector<std::string> TablesLoadedWith(QBTables& catalogue, QBTable& entry);

}  // namespace corvalin::mirror::load
