#pragma once
// How a QBConnection reaches the company: a request processor chosen by ProgID.
//
// "QBXMLRP2.RequestProcessor" (the SDK's processor, the default) and
// "QbXMLRP2e.RequestProcessor" both resolve to the company stand-in's processor. Tests may
// register further ProgIDs (for instance a processor that fails on the Nth call) and select
// them through QBConnection::SetRequestProcessorProgID.
//
// Thread safety: the registry may be used from any thread; a ProcessorLink belongs to the
// connection that made it.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvalin::accounting {

inline constexpr const char* kSdkProcessorProgID = "QBXMLRP2.RequestProcessor";
inline constexpr const char* kRqpeProcessorProgID = "QbXMLRP2e.RequestProcessor";

// The calls a connection makes, in the shape of the SDK's request processor. Failures are
// com::ComError with the processor's numbers.
class ProcessorLink {
  public:
    virtual ~ProcessorLink() = default;
    virtual void OpenConnection(const std::string& appID, const std::string& appName) = 0;
    virtual std::string BeginSession(const std::string& companyPath, int mode) = 0;
    virtual std::string ProcessRequest(const std::string& ticket, const std::string& request) = 0;
    virtual void EndSession(const std::string& ticket) = 0;
    virtual void CloseConnection() = 0;
    virtual std::vector<std::string> QBXMLVersionsForSession(const std::string& ticket) = 0;
};

using ProcessorFactory = std::function<std::unique_ptr<ProcessorLink>()>;

// Makes `progId` (compared without letter case) create processors with `factory`,
// replacing an earlier registration. A null factory removes the registration.
void RegisterRequestProcessor(std::string_view progId, ProcessorFactory factory);

// A new processor for `progId`; ComError 429 ("ActiveX component can't create object")
// when no processor is registered under it.
std::unique_ptr<ProcessorLink> CreateRequestProcessor(std::string_view progId);

// A processor of the company stand-in.
std::unique_ptr<ProcessorLink> CreateCompanyProcessor();

}  // namespace corvalin::accounting
