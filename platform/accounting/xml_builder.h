#pragma once
// The request builder: collects one or more qbXML requests element by element, writes them
// as a qbXML message in the published element order, sends the message through a
// QBConnection and hands back the response as a DOM document.
//
//   XMLBuilder b;                          // bound to the thread's shared connection
//   b.BeginRequest("InvoiceQueryRq", "", "", "");
//   b.AddElement("IncludeLineItems", "1");
//   b.AddDateRangeFilter("Txn", from, to, 0);
//   b.EndRequest("InvoiceQueryRq");
//   auto response = b.Send();
//
// Order: callers may add elements in any order; the request text always lists them in the
// order the qbXML definitions publish for that request (and, inside an aggregate added with
// a path such as "EntityFilter/FullName", for that aggregate). Repeated elements keep the
// order in which they were added. Names the definitions do not know go last.
// Values are escaped; element names must be XML names (ComError 5 otherwise).
//
// Version: the message names the connection's request version (its OverrideQBXMLVersion
// when set, else the version the company supports). AddElementVersioned adds an element only
// when that version is at least the one given.
//
// One builder per request or load; it belongs to the thread that made it.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "platform/com/ole_date.h"
#include "platform/xml/streamed_document.h"

namespace corvalin::accounting {

class QBConnection;

class XMLBuilder {
  public:
    // Bound to the thread's shared connection.
    XMLBuilder();
    explicit XMLBuilder(std::shared_ptr<QBConnection> connection);

    // Forgets every request.
    void Reset();

    // Starts a request element ("CustomerQueryRq"). The three texts become its attributes
    // "metaData", "iterator" and "iteratorID" when not empty. A request that is still open
    // is ended first.
    void BeginRequest(const std::string& name, const std::string& metaData,
                      const std::string& iterator, const std::string& iteratorID);

    // Adds an element with a text value to the open request. `name` may be a path of
    // aggregates ("EntityFilter/FullName"): the aggregates are made on first use and reused
    // by later paths. ComError 5 when no request is open or a name is not an XML name.
    void AddElement(std::string_view name, std::string_view value);

    // AddElement only when the request version is at least `version` ("2.0"). `flag` is
    // kept for callers written against the library's interface; pass 0.
    void AddElementVersioned(std::string_view name, std::string_view value, int32_t flag,
                             std::string_view version);

    // Adds the aggregate `prefix` + "DateRangeFilter" ("Txn", "Modified", "Transaction",
    // "TransactionModified"):
    //  - dateMacro 0 or 999: the from and to dates, each only when set (a filter with
    //    neither is not added);
    //  - any other value: the DateMacro element with that value's qbXML word from the date
    //    range enumeration (14); ComError 5 for a value it does not hold.
    // Dates are written as the definitions type them: "YYYY-MM-DD" or
    // "YYYY-MM-DDTHH:MM:SS". `reserved` is neither read nor set.
    void AddDateRangeFilter(std::string_view prefix, com::OleDate fromDate, com::OleDate toDate,
                            int32_t dateMacro, int32_t* reserved = nullptr);

    // Ends the open request; `name` must be its name (ComError 5 otherwise).
    void EndRequest(std::string_view name);

    // The whole qbXML message, with the XML declaration and the qbxml version line.
    std::string RequestText() const;

    // Trace file of the exchanges sent through this builder's connection (it is the
    // connection's trace file; empty stops tracing).
    std::string TraceFile() const;
    void SetTraceFile(std::string path);

    // Sends the message and returns the response. The document's first node is the XML
    // declaration and its second the QBXML element (other top-level nodes are dropped).
    // A response that reports an error (statusSeverity "Error") raises ComError: number
    // vbObjectError + the status code, source "QuickBooks", the status message.
    std::shared_ptr<pugi::xml_document> Send();
    // The same without the status check, for callers that read the errors themselves.
    std::shared_ptr<pugi::xml_document> SendUnchecked();
    // As SendUnchecked, for answers of any size: the children of every element of local name
    // `streamed` are read through the document's ChildrenOf, a chunk at a time, rather than
    // held in its tree (see xml/streamed_document.h).
    std::shared_ptr<xml::StreamedDocument> SendStreamed(std::string_view streamed);

    // The request version this builder writes ("13.0").
    std::string Version() const;

    const std::shared_ptr<QBConnection>& Connection() const { return connection_; }

  private:
    struct Node {
        std::string name;
        std::string value;
        std::vector<Node> children;
        bool aggregate = false;
    };
    struct Request {
        std::string name;
        std::string metaData, iterator, iteratorID;
        std::vector<Node> children;
    };

    Request& OpenRequest(const char* operation);
    // Sends the message; the response's text.
    std::string Exchange();
    std::shared_ptr<pugi::xml_document> Exchange(bool checkStatus);

    std::shared_ptr<QBConnection> connection_;
    std::vector<Request> requests_;
    bool open_ = false;
};

// Parses a response message the way XMLBuilder::Send returns it (declaration first, then
// the QBXML element). ComError with the parser's number for text that does not parse.
std::shared_ptr<pugi::xml_document> ParseResponse(std::string_view text);
// As ParseResponse, parsing the text where it lies rather than in a copy: the document keeps
// `text` for as long as it lives.
std::shared_ptr<pugi::xml_document> ParseOwnedResponse(std::string text);

// The first response of the message that reports an error, or a null node.
pugi::xml_node FirstErrorResponse(const pugi::xml_document& response);

}  // namespace corvalin::accounting
