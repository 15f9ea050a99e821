#pragma once
// The built-in template databases: for each edition a desktop database (SQLite file) that
// already holds every table of a mirror, made at build time from the edition's response
// template. Creating a desktop mirror copies one of them.
#include <cstdint>
#include <string_view>

#include "platform/qbxml/qbxml_data.h"

namespace corvalin::mirror {

// Resource numbers (type "Custom") of the US and the Canadian template database.
inline constexpr int32_t kUSTemplateDatabaseResource = 103;
inline constexpr int32_t kCanadianTemplateDatabaseResource = 104;

// 103 for the US edition, 104 for the Canadian one.
int32_t TemplateDatabaseResourceNumber(qbxml::Edition edition);

// Registers both databases with the library's resources (qbxml::RegisterResource) under
// their numbers and type "Custom". Safe to call any number of times, from any thread.
void RegisterTemplateDatabases();

// The bytes of the edition's template database; they live as long as the program.
std::string_view TemplateDatabase(qbxml::Edition edition);

}  // namespace corvalin::mirror
