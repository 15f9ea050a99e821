#pragma once
// Built-in resources and the loading of the response templates.
//
// The library keeps its built-in resources (the response templates 101 and 102, and any
// resource another library registers, such as the template databases) in one registry by
// number and type. The schema builders bring a resource out to a temporary file and load
// the template from there, so a failure names the file it read.
#include <cstdint>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "platform/qbxml/qbxml_data.h"

namespace corvalin::qbxml {

// Error number of a resource that cannot be written to a file ("File Read error").
inline constexpr int32_t kFileReadError = -20202011;
inline constexpr std::string_view kFileReadErrorText = "File Read error";
// Source of the template loading errors.
inline constexpr std::string_view kTemplateErrorSource = "PelorObjXDB";

// Number, source and description of a failure that a routine reports by its result.
struct ErrorInfo {
    int32_t number = 0;
    std::string source;
    std::string description;
};

// Makes `bytes` the resource of that number and type, replacing any earlier one. The bytes
// are not copied: they must stay valid for the life of the program (embedded data).
void RegisterResource(int32_t number, std::string_view type, std::string_view bytes);
// The bytes of a registered resource; false when there is none. The built-in templates
// (101 and 102, type "Custom") are always there.
bool FindResource(int32_t number, std::string_view type, std::string_view& bytes);

// A temporary file name: `folder` (the system temporary folder when empty), then the first
// three characters of `prefix`, then a hexadecimal number and ".tmp". With `unique` 0 a new
// empty file is created under a name no other file has; otherwise the name is made from
// `unique` and no file is created. Returns false, leaving `name` unchanged, when the
// temporary folder is not known or the file cannot be created.
bool MakeTempFileName(const std::string& folder, const std::string& prefix, uint16_t unique,
                      std::string& name);

// Writes the resource's bytes to `path` as its whole content (created or truncated).
// Returns 0, or the error number with source and description in `error` (when given):
// 326 when there is no such resource, else the file system's error (76, 70 or 75).
int32_t ExportResourceToFile(int32_t number, std::string_view type, const std::string& path,
                             ErrorInfo* error = nullptr);

// The text up to, not including, its first NUL character; the whole text when it has none.
std::string CutAtNul(std::string_view text);

// Loads the response template of the edition into `document` the way the schema builders
// do: the resource is written to a new temporary file (prefix "XML"), read back and parsed
// with comments kept. `tempPath` receives the file's path; the file is left in place for the
// caller, who may delete it.
// Throws com::ComError: kFileReadError "File Read error" (source: the export's source) when
// the resource cannot be written; for text that does not parse, the parse error's code,
// source "PelorObjXDB" and the description: reason, " File Read: ", the file's path.
void LoadResponseTemplate(Edition edition, pugi::xml_document& document, std::string& tempPath);
// The same for any resource number (type "Custom").
void LoadTemplateResource(int32_t resourceNumber, pugi::xml_document& document,
                          std::string& tempPath);

// The number a parse failure is reported with (an MSXML-style HRESULT), and its reason text.
int32_t ParseErrorCode(const pugi::xml_parse_result& result);
std::string ParseErrorReason(const pugi::xml_parse_result& result);

}  // namespace corvalin::qbxml
