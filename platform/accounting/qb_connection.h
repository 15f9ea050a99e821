#pragma once
// The shared company-file connection: one per thread, handed out by LibraryRoot. Every
// component of the thread reaches the company through it: the mirror engine's loads, the
// writers, the controls and the task worker.
//
// Life of a connection:
//   Open(appID, appName, mode, path)  -> session on the company file; ConnectionOpened
//   ProcessRequest(...)                -> qbXML exchanges (XMLBuilder sends through here)
//   Close()                            -> session ended; ConnectionClosed
// An empty company path opens the company file the accounting program already has open,
// which here is the file this connection had last (or, before any, the one another
// connection of the process holds). CompanyPath() is empty while closed.
//
// What the connection keeps for the database writer (added by a later part of the
// library): the mirror database's connection string and then its open connection, and the
// write mode (1-4) for the writes that follow. It raises RecordProcessed2 for the records
// the writer stores.
//
// Tracing: with a trace file path set, every exchange (request and response) is appended to
// that file. Values that are secrets (social security and insurance numbers, vendors' tax ids,
// card numbers and codes, passwords) are masked, and no connection string is ever written there.
//
// Thread: a connection belongs to the thread whose root made it; its events follow the
// apartment rules of com::Signal (handlers on other threads run in their apartments).
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/signal.h"

namespace corvalin::db {
class Connection;
}
namespace corvalin::company {
class RequestProcessor;
}

namespace corvalin::accounting {

class LogWriter;
class QBCompany;

// Error numbers of the connection itself (failures of the processor keep its numbers).
inline constexpr const char* kConnectionSource = "QBConnection";
// A request sent while no company file is open.
inline constexpr int32_t kErrNotConnected = int32_t(0x80040000 + 2001);
// A write mode outside 1-4.
inline constexpr int32_t kErrInvalidWriteMode = 5;

// Write modes of the database writer: replace a table's rows, add to them, update them
// from a refresh, store re-read records.
enum qbEnumWriteMode : int32_t {
    qbWriteReplace = 1,
    qbWriteAppend = 2,
    qbWriteRefresh = 3,
    qbWriteReread = 4,
};

class QBConnection : public std::enable_shared_from_this<QBConnection> {
  public:
    QBConnection();
    // Ends an open session without raising events or errors.
    ~QBConnection();
    QBConnection(const QBConnection&) = delete;
    QBConnection& operator=(const QBConnection&) = delete;

    // Opens the company file. `appName` empty is taken as "Corvalin"; `connectMode` is a
    // qbEnumConnectMode (2: either). Already open on the same file (or with an empty path)
    // under the same application name: nothing happens. Open on another file, or under
    // another name: the open one is closed first.
    // Failures raise the processor's ComError (number and a description the caller can
    // show); the connection is then closed.
    void Open(const std::string& appID, const std::string& appName, int32_t connectMode,
              const std::string& companyPath);
    // Ends the session. Raises ConnectionClosed when a file was open; nothing otherwise.
    // A failure of the processor is raised after the connection has been marked closed.
    void Close();
    // Forgets the file this connection had last, as when the accounting program has closed
    // it (company::CloseOpenCompany): an empty path then opens the file the process has
    // open. An open session goes on.
    void ForgetLastCompany();

    bool IsOpen() const;
    // The open company file's path; empty when closed.
    std::string CompanyPath() const;
    // The application name the open session was opened under; empty when closed.
    std::string AppName() const;

    // The highest qbXML version the open company supports ("13.0"), and as a number;
    // empty and 0 when closed.
    std::string QBXMLVersionText() const;
    float QBXMLVersion() const;
    std::vector<std::string> SupportedVersions() const;
    // Country of the open company's edition ("US", "CA"); empty when closed.
    std::string CountryCode() const;
    // True for the US edition (also while closed, the US definitions being the default).
    bool IsUSVersion() const;

    // The version requests name instead of the supported one ("6.0"); empty: none.
    std::string OverrideQBXMLVersion() const;
    void SetOverrideQBXMLVersion(std::string version);
    // The version requests name: the override when set, else the supported version.
    std::string RequestVersionText() const;

    // ProgID of the request processor used by the next Open.
    std::string RequestProcessorProgID() const;
    void SetRequestProcessorProgID(std::string progId);

    // The mirror database for the database writer: its connection string, then its open
    // connection. Kept as given; the connection string is never logged or traced.
    std::string DBConnectionString() const;
    void SetDBConnectionString(std::string connectionString);
    std::shared_ptr<db::Connection> DBConnection() const;
    void SetDBConnection(std::shared_ptr<db::Connection> connection);

    // Write mode (qbEnumWriteMode) for the following writes; ComError 5 outside 1-4.
    int32_t WriteMode() const;
    void SetWriteMode(int32_t mode);

    // Trace file of the exchanges; empty (the default) traces nothing.
    std::string TraceFilePath() const;
    void SetTraceFilePath(std::string path);

    // The library's log writer. Its file defaults to "PelorObjxDB.Log" in the
    // "Dravenhollow" folder under the common data folder (written only when that folder
    // exists). Never null.
    std::shared_ptr<LogWriter> GetLogWriter() const;
    void SetLogWriter(std::shared_ptr<LogWriter> writer);

    // The open company: its name and preferences (read from the company on first use after
    // each open). The same object for the life of the connection.
    std::shared_ptr<QBCompany> Company();

    // Sends one qbXML message and returns the response text. ComError kErrNotConnected
    // while closed; processor failures as the processor raised them.
    std::string ProcessRequest(const std::string& requestXML);

    // Raises RecordProcessed2 and returns the cancel flag its handlers left.
    bool RaiseRecordProcessed2(int32_t currentRecord, int32_t totalRecord);

    com::Signal<> ConnectionOpened;
    com::Signal<> ConnectionClosed;
    com::Signal<int32_t, int32_t, bool> RecordProcessed2;  // CurrentRecord, TotalRecord, bCancel

  private:
    void Trace(std::string_view what, std::string_view text);
    void EndSessionQuietly();

    mutable std::mutex mutex_;  // guards every field below
    std::unique_ptr<company::RequestProcessor> processor_;
    std::string ticket_;
    std::string companyPath_;
    std::string lastCompanyPath_;
    std::string appName_;
    std::vector<std::string> versions_;
    std::string versionText_;
    std::string country_;
    std::string overrideVersion_;
    std::string progId_;
    std::string dbConnectionString_;
    std::shared_ptr<db::Connection> dbConnection_;
    int32_t writeMode_ = qbWriteReplace;
    std::string tracePath_;
    std::shared_ptr<LogWriter> logWriter_;
    std::shared_ptr<QBCompany> company_;
};

// A qbXML text with the values of secret elements masked for traces: card and tax numbers
// keep their last four characters, everything else secret becomes "****".
std::string MaskSecrets(std::string_view xmlText);

}  // namespace corvalin::accounting
