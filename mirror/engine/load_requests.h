#pragma once
// The query requests of the loads and the refresh of RkDatabase, one function for each
// shape: the whole table in one request, the record count before iterator blocks, the first
// and the following iterator blocks, a date window, and the changes of a refresh. Each adds
// one complete request to a builder; the caller sends it (or hands its text to the
// background worker). Kept apart from the loaders so that tests can build the very requests
// the loads send.
#include <cstdint>
#include <string>
#include <string_view>

#include "mirror/engine/qb_table.h"
#include "platform/accounting/xml_builder.h"
#include "platform/com/ole_date.h"

namespace corvalin::mirror::load {

// The transaction dates of a full load: dateMacro 0 or 9 asks for every date, 999 for
// start..end, any other value is that date macro.
struct LoadDates {
    int32_t dateMacro = 0;
    com::OleDate start;
    com::OleDate end;
};

// A date-time as the refresh filters write it ("2024-01-02T03:04:05").
std::string FormatDateTime(com::OleDate date);

// Tables never loaded in iterator blocks, whatever their size ("jobtype").
bool NeverInBlocks(std::string_view tableName);

// The whole table in one request. `online`: the company is an online one, whose queries
// carry only the date filter.
void AddWholeTableQuery(accounting::XMLBuilder& builder, const QBTable& entry,
                        const std::string& requestName, const LoadDates& dates, bool online);
// The count before an iterator load: metadata only, no records.
void AddCountQuery(accounting::XMLBuilder& builder, const QBTable& entry,
                   const std::string& requestName, const LoadDates& dates, bool online);
// The first iterator block of `block` records.
void AddFirstBlockQuery(accounting::XMLBuilder& builder, const QBTable& entry,
                        const std::string& requestName, int32_t block, const LoadDates& dates,
                        bool online);
// A following block of the iterator `iteratorID`: the shape of the first, without dates.
void AddNextBlockQuery(accounting::XMLBuilder& builder, const QBTable& entry,
                       const std::string& requestName, int32_t block, const std::string& iteratorID,
                       bool online);
// The transactions of one date window.
void AddWindowQuery(accounting::XMLBuilder& builder, const QBTable& entry,
                    const std::string& requestName, com::OleDate from, com::OleDate to);

// The name of a table's query request in a refresh ("BillPaymentCheckQueryRq").
std::string RefreshRequestName(const QBTable& entry);
// Whether a refresh can ask a table for its changes; the others are loaded whole first and
// then asked without filters.
bool RefreshAsksForChanges(const QBTable& entry);
// What changed in a table between `from` and `to`.
void AddRefreshQuery(accounting::XMLBuilder& builder, const QBTable& entry,
                     const std::string& requestName, com::OleDate from, com::OleDate to,
                     bool online);

}  // namespace corvalin::mirror::load
