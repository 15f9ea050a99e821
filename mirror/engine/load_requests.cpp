/*
 * Turns a table's catalogue entry into the text of one query, written to an XMLBuilder between
 * BeginRequest and EndRequest. The entry decides which elements appear: transactions get date
 * filters, line items and linked transactions, while lists get ActiveStatus unless they are among
 * the exceptions. A load in blocks runs AddCountQuery or AddFirstBlockQuery with "Start", then
 * AddNextBlockQuery with the running iterator's id; both block queries share AddBlockHead and
 * AddBlockTail, so their shapes cannot drift apart. No state is kept here between calls, so dates,
 * block size and iterator id come in as arguments.
 */
#include "mirror/engine/load_requests.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "mirror/engine/library_startup.h"
#include "mirror/engine/load_support.h"
#include "platform/accounting/library_root.h"

namespace corvalin::mirror::load {

namespace {

// Matched by exact comparison, so a name must be spelled as TableName() gives it, in lower case
// and without spaces. The array size is part of the type: raise it when adding a name, and lower
// it when removing one, or an empty name is left at the end that matches an empty table name.
constexpr std::array<std::string_view, 25> kNeverInBlocks = {"jobtype",
                                                             "employee",
                                                             "terms",
                                                             "customertype",
                                                             "customermsg",
                                                             "class",
                                                             "othername",
                                                             "paymentmethod",
                                                             "payrollitemnonwage",
                                                             "payrollitemwage",
                                                             "salesrep",
                                                             "salestaxcode",
                                                             "shipmethod",
                                                             "todo",
                                                             "pricelevel",
                                                             "vehicle",
                                                             "dataextdef",
                                                             "currency",
                                                             "company",
                                                             "unitofmeasureset",
                                                             "billingrate",
                                                             "inventorysite",
                                                             "vendortype",
                                                             "receivepaymenttodeposit",
                                                             "template"};

// List tables whose whole-table query carries no ActiveStatus.
constexpr std::array<int32_t, 5> kNoActiveStatus = {50, 56, 67, 68, 74};

bool Contains(const auto& list, const auto& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The start of the date filter's name, chosen by table number: 69 gives "Transaction", while 58,
// for example, gives "Txn".
const char* DatePrefix(const QBTable& entry) {
    return entry.EnumValue() == kTableTransaction ? "Transaction" : "Txn";
}

// The list tables whose divided queries carry no ActiveStatus.
bool SkipsActiveStatus(const QBTable& entry) {
    // One table is recognised by name and two by number, 56 and 50. This set is shorter than
    // kNoActiveStatus, which also holds 67, 68 and 74 for the whole-table query.
    return entry.TableName() == "dataextdef" || entry.EnumValue() == kTableTemplate ||
           entry.EnumValue() == kTableReceivePaymentToDeposit;
}

// Writes at most one filter, so a request without one covers every date. With macro 999 the two
// dates are passed with macro 0; with another value, say 5, two default dates are passed and the 5
// does the selecting.
void AddDates(accounting::XMLBuilder& builder, const QBTable& entry, const LoadDates& dates) {
    if (dates.dateMacro == 0 || dates.dateMacro == 9) return;
    if (dates.dateMacro == 999) {
        builder.AddDateRangeFilter(DatePrefix(entry), dates.start, dates.end, 0);
    } else {
        builder.AddDateRangeFilter(DatePrefix(entry), com::OleDate(), com::OleDate(),
                                   dates.dateMacro);
    }
}

// The Entity table's return elements, so that its rows keep their Name.
void AddEntityElements(accounting::XMLBuilder& builder) {
    // Naming return elements narrows each row to those named, so a column the Entity table needs
    // has to be listed here.
    builder.AddElement("IncludeRetElement", "ListID");
    builder.AddElement("IncludeRetElement", "FullName");
    builder.AddElement("IncludeRetElement", "Name");
}

// What every iterator block asks for. The following blocks carry the Entity table's return
// elements too, so that every block of a table has the same shape.
void AddBlockHead(accounting::XMLBuilder& builder, const QBTable& entry, int32_t block) {
    builder.AddElement("MaxReturned", std::to_string(block));
    // Transactions stop after MaxReturned. The first block's dates are added by AddFirstBlockQuery
    // between this head and the tail, which is why the head does not write them.
    if (entry.IsTxn()) return;
    if (!SkipsActiveStatus(entry)) builder.AddElement("ActiveStatus", "All");
}

// Closes both kinds of block. Line items and linked transactions are tested only for transactions,
// whereas OwnerID depends on HasDataExts() alone and so can follow a list as well.
void AddBlockTail(accounting::XMLBuilder& builder, const QBTable& entry, bool online) {
    if (entry.IsTxn()) {
        if (entry.HasLineItems()) builder.AddElement("IncludeLineItems", "1");
        if (entry.HasLinkedTxns()) builder.AddElement("IncludeLinkedTxns", "1");
    }
    if (entry.HasDataExts()) builder.AddElementVersioned("OwnerID", "0", 0, "2.0");
    if (entry.EnumValue() == kTableEntity && !online) AddEntityElements(builder);
}

}  // namespace

std::string FormatDateTime(com::OleDate date) {
    int y, mo, day, h, mi, s;
    date.ToCivil(y, mo, day, h, mi, s);
    // The usual result is 19 characters and a terminator, and snprintf never writes past the 32
    // bytes.
    char text[32];
    // Zero padding keeps the fields at fixed width: 5 November 2024 at 9:07 becomes
    // "2024-11-05T09:07:00", with no fraction or time zone.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", y, mo, day, h, mi, s);
    return text;
}

bool NeverInBlocks(std::string_view tableName) {
    return Contains(kNeverInBlocks, tableName);
}

void AddWholeTableQuery(accounting::XMLBuilder& builder, const QBTable& entry,
                        const std::string& requestName, const LoadDates& dates, bool online) {
    const int32_t table = entry.EnumValue();
    // The three empty strings leave out the metadata mode, the iterator mode and the iterator id,
    // so this is a plain query answered in one piece.
    builder.BeginRequest(requestName, "", "", "");
    if (entry.IsTxn()) {
        AddDates(builder, entry, dates);
        // For an online company the date filter is the only element a transaction query can carry;
        // an online list query is an empty request.
        if (entry.HasLineItems() && !online) builder.AddElement("IncludeLineItems", "1");
        if (entry.HasLinkedTxns() && !online) builder.AddElement("IncludeLinkedTxns", "1");
    } else if (entry.TableName() != "dataextdef" && !Contains(kNoActiveStatus, table) && !online) {
        builder.AddElement("ActiveStatus", "All");
    }
    if (entry.HasDataExts() && !online) builder.AddElementVersioned("OwnerID", "0", 0, "2.0");
    if (!online && table == kTableEntity) AddEntityElements(builder);
    builder.EndRequest(requestName);
}

void AddCountQuery(accounting::XMLBuilder& builder, const QBTable& entry,
                   const std::string& requestName, const LoadDates& dates, bool online) {
    builder.BeginRequest(requestName, "MetaDataOnly", "Start", "");
    // The largest signed 32-bit value, so that no block size limits the count.
    builder.AddElement("MaxReturned", "2147483647");
    if (entry.IsTxn()) {
        // Pass the same dates as to AddFirstBlockQuery, or the count describes a different set of
        // transactions from the one the blocks deliver.
        AddDates(builder, entry, dates);
    } else if (!SkipsActiveStatus(entry) && !online) {
        builder.AddElement("ActiveStatus", "All");
    }
    builder.EndRequest(requestName);
}

void AddFirstBlockQuery(accounting::XMLBuilder& builder, const QBTable& entry,
                        const std::string& requestName, int32_t block, const LoadDates& dates,
                        bool online) {
    builder.BeginRequest(requestName, "MetaDataAndResponseData", "Start", "");
    // For a transaction table with block 500 and macro 999 the order is MaxReturned 500, the date
    // range, line items, linked transactions, OwnerID. A list table has ActiveStatus in place of
    // the dates.
    AddBlockHead(builder, entry, block);
    if (entry.IsTxn()) AddDates(builder, entry, dates);
    AddBlockTail(builder, entry, online);
    builder.EndRequest(requestName);
}

void AddNextBlockQuery(accounting::XMLBuilder& builder, const QBTable& entry,
                       const std::string& requestName, int32_t block, const std::string& iteratorID,
                       bool online) {
    // "Continue" needs the id of an iterator that a "Start" request opened; the dates given then
    // still apply, so none are repeated.
    builder.BeginRequest(requestName, "MetaDataAndResponseData", "Continue", iteratorID);
    AddBlockHead(builder, entry, block);
    AddBlockTail(builder, entry, online);
    builder.EndRequest(requestName);
}

void AddWindowQuery(accounting::XMLBuilder& builder, const QBTable& entry,
                    const std::string& requestName, com::OleDate from, com::OleDate to) {
    builder.BeginRequest(requestName, "", "", "");
    // The entry must be a transaction table, as IsTxn() is not tested here. Macro 0 makes the two
    // given dates the range.
    builder.AddDateRangeFilter(DatePrefix(entry), from, to, 0);
    if (entry.HasLineItems()) builder.AddElement("IncludeLineItems", "1");
    if (entry.HasLinkedTxns()) builder.AddElement("IncludeLinkedTxns", "1");
    if (entry.HasDataExts()) builder.AddElementVersioned("OwnerID", "0", 0, "2.0");
    builder.EndRequest(requestName);
}

// The three fixed names are tested first, so those tables keep them even when they have an object
// type. Next comes the object type's text, and last the table's own text.
std::string RefreshRequestName(const QBTable& entry) {
    const int32_t table = entry.EnumValue();
    std::string name;
    if (table == kTableBillPaymentCheck) {
        name = "BillPaymentCheck";
    } else if (table == kTableBillPaymentCreditCard) {
        name = "BillPaymentCreditCard";
    } else if (table == kTableCustomFieldDefinitions) {
        name = "DataExtDef";
    } else if (entry.ObjectType() != 0) {
        // The library's text may hold spaces, which a request name cannot: "A B" becomes
        // "ABQueryRq".
        name = RemoveSpaces(ThreadLibraryRoot()->GetEnumText(entry.ObjectType(), kEnumObjectType));
    } else {
        name = TableText(table);
    }
    return name + "QueryRq";
}

bool RefreshAsksForChanges(const QBTable& entry) {
    const int32_t table = entry.EnumValue();
    return table != kTableReceivePaymentToDeposit && table != kTableTemplate &&
           table != kTableItemSites;
}

void AddRefreshQuery(accounting::XMLBuilder& builder, const QBTable& entry,
                     const std::string& requestName, com::OleDate from, com::OleDate to,
                     bool online) {
    const int32_t table = entry.EnumValue();
    builder.BeginRequest(requestName, "", "", "");
    if (!RefreshAsksForChanges(entry)) {
        // Loaded whole first: asked without filters.
    } else if (entry.IsTxn()) {
        // Filters by when a transaction was modified, not by its own date as DatePrefix does. The
        // choice here goes by Name(), not by table number.
        builder.AddDateRangeFilter(
            entry.Name() == "Transaction" ? "TransactionModified" : "Modified", from, to, 0);
        if (entry.HasLineItems()) builder.AddElement("IncludeLineItems", "1");
        if (entry.HasLinkedTxns()) builder.AddElement("IncludeLinkedTxns", "1");
    } else if (entry.TableName() != "dataextdef" && table != kTableCompany &&
               table != kTableBillingRate) {
        // Asks for inactive entries too, so one made inactive within the span is still reported.
        // The tables excluded by the condition above get no date filter and answer with all they
        // hold, although RefreshAsksForChanges is true for them.
        builder.AddElement("ActiveStatus", "All");
        builder.AddElement("FromModifiedDate", FormatDateTime(from));
        builder.AddElement("ToModifiedDate", FormatDateTime(to));
    }
    // Applies to every branch above, including tables asked without filters.
    if (entry.HasDataExts() && !online) builder.AddElementVersioned("OwnerID", "0", 0, "2.0");
    if (!online && table == kTableEntity) AddEntityElements(builder);
    builder.EndRequest(requestName);
}

}  // namespace corvalin::mirror::load
