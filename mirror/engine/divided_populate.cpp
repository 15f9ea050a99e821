// Divided full loads of RkDatabase: date windows and iterator blocks, and the record count
// that decides for iterator blocks. Both loaders send through the background worker and
// start request N + 1 before they write response N, so the next request runs while the
// previous response is written.
#include <algorithm>
#include <array>

#include "mirror/engine/library_startup.h"
#include "mirror/engine/load_requests.h"
#include "mirror/engine/load_support.h"
#include "mirror/engine/rk_database.h"
#include "platform/accounting/qb_connection.h"
#include "platform/accounting/xml_builder.h"
#include "platform/com/com_error.h"
#include "platform/com/convert.h"

namespace corvalin::mirror {

namespace {

using namespace load;

// Tables counted as large without asking: they are always loaded in iterator blocks.
constexpr std::array<int32_t, 16> kAlwaysLarge = {4,  5,  14, 23, 27, 29, 35, 36,
                                                  38, 40, 41, 42, 44, 45, 58, 69};
constexpr int32_t kLargeCount = 9000000;

constexpr int16_t kDefaultWindowDays = 90;
constexpr int32_t kDefaultBlock = 100;

// Records in a window response: the children of the first response of the message set.
// A response without the message set leaves `count` as it was.
void TakeWindowCount(const pugi::xml_document* response, int32_t& count) {
    if (!response) return;
    pugi::xml_node set = response->child("QBXML").child("QBXMLMsgsRs");
    if (!set) return;
    int32_t n = 0;
    for (pugi::xml_node child : set.first_child().children()) {
        if (child.type() == pugi::node_element) ++n;
    }
    count = n;
}

int32_t WholeNumber(const pugi::xml_attribute& a) {
    return com::CLng(a.value());
}

}  // namespace

int32_t RkDatabase::CountRecords(const std::string& requestName, QBTable& tableEntry) {
    if (std::find(kAlwaysLarge.begin(), kAlwaysLarge.end(), tableEntry.EnumValue()) !=
        kAlwaysLarge.end()) {
        return kLargeCount;
    }
    try {
        accounting::XMLBuilder builder;
        builder.Reset();
        AddCountQuery(builder, tableEntry, requestName, {dateMacro_, startTxnDate_, endTxnDate_},
                      CurrentThreadState().online);
        std::shared_ptr<pugi::xml_document> response = builder.Send();
        pugi::xml_attribute count = NthAttribute(QueryResponse(*response), 4);
        if (!count) return 0;
        return WholeNumber(count);
    } catch (const com::ComError&) {
        // Any failure: a single request will do.
        return 0;
    }
}

bool RkDatabase::PopulateByDateChunks(QBTable& tableEntry, const std::string& tableName,
                                      const std::string& requestName, int32_t& /*recordCount*/,
                                      com::OleDate loadTime) {
    // A window of less than one day would never reach the end date.
    if (blockSize_ < 1) blockSize_ = kDefaultWindowDays;
    OpenWorker();

    com::OleDate windowStart = startTxnDate_;
    com::OleDate windowEnd = std::min(windowStart.AddDays(blockSize_), endTxnDate_);
    accounting::XMLBuilder builder;
    auto windowRequest = [&] {
        builder.Reset();
        AddWindowQuery(builder, tableEntry, requestName, windowStart, windowEnd);
        return builder.RequestText();
    };
    // The response of the request just started, or the worker's error.
    auto awaitWindow = [&]() -> std::shared_ptr<pugi::xml_document> {
        std::shared_ptr<pugi::xml_document> response = WaitForResponse();
        if (backError_) {
            com::RaiseError(com::ObjectError(0), "RkDatabase:PopulateByDateChunks", backResponse_);
        }
        return response;
    };

    StartBackgroundRequest(windowRequest());
    std::shared_ptr<pugi::xml_document> pending = awaitWindow();
    int32_t windowCount = 0;
    TakeWindowCount(pending.get(), windowCount);
    mQBConn->SetWriteMode(append_ ? accounting::qbWriteAppend : accounting::qbWriteReplace);

    // A wait ended by a cancel leaves nothing to write.
    bool cancelled = !pending;
    int32_t written = 0;
    while (windowStart <= endTxnDate_ && !cancelled) {
        windowStart = windowEnd.AddDays(1);
        bool started = false;
        if (windowStart <= endTxnDate_) {
            windowEnd = std::min(windowStart.AddDays(blockSize_), endTxnDate_);
            StartBackgroundRequest(windowRequest());
            started = true;
        }
        cancelled = StoreResponse(*pending, tableName, written + windowCount, written, loadTime);
        written += windowCount;
        mQBConn->SetWriteMode(accounting::qbWriteAppend);
        if (started) {
            pending = awaitWindow();
            if (!pending) {
                cancelled = true;
                break;
            }
            TakeWindowCount(pending.get(), windowCount);
        }
    }
    currentRecordCount_ = written;
    CloseWorker();
    return cancelled;
}

bool RkDatabase::DoBlockPopulate(QBTable& tableEntry, const std::string& tableName,
                                 const std::string& requestName, int32_t& recordCount,
                                 com::OleDate loadTime) {
    const int32_t block = blockSize_ > 0 ? blockSize_ : kDefaultBlock;
    const bool online = CurrentThreadState().online;
    OpenWorker();

    accounting::XMLBuilder builder;
    builder.Reset();
    AddFirstBlockQuery(builder, tableEntry, requestName, block,
                       {dateMacro_, startTxnDate_, endTxnDate_}, online);
    StartBackgroundRequest(builder.RequestText());
    std::shared_ptr<pugi::xml_document> pending = WaitForResponse();
    if (backError_) {
        com::RaiseError(com::ObjectError(0), "RkDatabase:DoBlockPopulate", backResponse_);
    }
    if (!pending) {
        // The wait was cancelled: nothing is written.
        CloseWorker();
        return true;
    }

    std::string iteratorId;
    pugi::xml_node head = QueryResponse(*pending);
    if (NthAttribute(head, 6)) {
        recordCount = WholeNumber(NthAttribute(head, 4)) + WholeNumber(NthAttribute(head, 5));
        iteratorId = NthAttribute(head, 6).value();
    } else {
        recordCount = block;
    }

    auto raiseWorkerError = [&] {
        if (backError_) com::RaiseError(com::ObjectError(0), "QuickBooks", backResponse_);
    };
    int32_t requested = block;
    int32_t before = 0;
    mQBConn->SetWriteMode(append_ ? accounting::qbWriteAppend : accounting::qbWriteReplace);
    bool cancelled = false;
    while (requested < recordCount) {
        builder.Reset();
        AddNextBlockQuery(builder, tableEntry, requestName, block, iteratorId, online);
        StartBackgroundRequest(builder.RequestText());
        raiseWorkerError();
        cancelled = StoreResponse(*pending, tableName, recordCount, before, loadTime);
        currentRecordCount_ = before + ResponseRecordCount(*pending);
        mQBConn->SetWriteMode(accounting::qbWriteAppend);
        raiseWorkerError();
        pending = WaitForResponse();
        raiseWorkerError();
        if (!pending) {
            cancelled = true;
            break;
        }
        if (cancelled) break;
        before = requested;
        requested += block;
    }
    if (!cancelled) {
        cancelled = StoreResponse(*pending, tableName, recordCount, before, loadTime);
        currentRecordCount_ = cancelled ? before + ResponseRecordCount(*pending) : recordCount;
    }
    CloseWorker();
    return cancelled;
}

}  // namespace corvalin::mirror
