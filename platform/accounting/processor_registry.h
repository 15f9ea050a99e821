#pragma once
// How a QBConnection reaches the company: a request processor chosen by ProgID.
//
// "QBXMLRP2.RequestProcessor" (the SDK's processor, the default) and
// "QbXMLRP2e.RequestProcessor" both resolve to the company stand-in's processor. Tests may
// register further ProgIDs (for instance a processor that fails on the Nth call) and select
// them through QBConnection::SetRequestProcessorProgID.
//
// The processor is the company stand-in's RequestProcessor; its members are virtual, so a
// test can register a subclass that fails on demand.
//
// Thread safety: the registry may be used from any thread; a processor belongs to the
// connection that made it.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/company/request_processor.h"

namespace corvalin::accounting {

inline constexpr const char* kSdkProcessorProgID = "QBXMLRP2.RequestProcessor";
inline constexpr const char* kRqpeProcessorProgID = "QbXMLRP2e.RequestProcessor";

using ProcessorFactory = std::function<std::unique_ptr<company::RequestProcessor>()>;

// Makes `progId` (compared without letter case) create processors with `factory`,
// replacing an earlier registration. A null factory removes the registration.
void RegisterRequestProcessor(std::string_view progId, ProcessorFactory factory);

// A new processor for `progId`; ComError 429 ("ActiveX component can't create object")
// when no processor is registered under it.
std::unique_ptr<company::RequestProcessor> CreateRequestProcessor(std::string_view progId);

}  // namespace corvalin::accounting
