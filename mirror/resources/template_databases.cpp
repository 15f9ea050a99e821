// Builds the generated template databases into the library with the assembler's .incbin.
// TEMPLATE_DATABASE_DIR (set by resources.cmake) is the build folder that holds them.
#include "mirror/resources/template_databases.h"

#include <mutex>

#include "platform/qbxml/response_template.h"

// clang-format off
#define CORVALIN_TEMPLATE_DB_EMBED(sym, file)         \
    ".section .rodata\n"                              \
    ".balign 16\n"                                    \
    ".globl " #sym "\n"                               \
    ".hidden " #sym "\n"                              \
    #sym ":\n"                                        \
    ".incbin \"" TEMPLATE_DATABASE_DIR "/" file "\"\n" \
    ".globl " #sym "_end\n"                           \
    ".hidden " #sym "_end\n"                          \
    #sym "_end:\n"                                    \
    ".byte 0\n"                                       \
    ".previous\n"

// The closing label stands before the extra zero byte, so end minus start is the exact file size.
// The .previous directive returns to the section in use before, or whatever is assembled next
// would land in .rodata.
__asm__(CORVALIN_TEMPLATE_DB_EMBED(corvalin_template_db_us, "template_us.db")
        CORVALIN_TEMPLATE_DB_EMBED(corvalin_template_db_ca, "template_ca.db"));
// clang-format on

extern "C" {
// Declared as arrays so that each name is the label's address; a pointer declaration would read
// the file's first bytes as an address.
extern const char corvalin_template_db_us[];
extern const char corvalin_template_db_us_end[];
extern const char corvalin_template_db_ca[];
extern const char corvalin_template_db_ca_end[];
}

namespace corvalin::mirror {

// An edition other than Canada gets the US number, and TemplateDatabase falls back the same way,
// which keeps number and bytes paired.
int32_t TemplateDatabaseResourceNumber(qbxml::Edition edition) {
    return edition == qbxml::Edition::Canada ? kCanadianTemplateDatabaseResource
                                             : kUSTemplateDatabaseResource;
}

// A view over the embedded bytes, without a copy. Its length comes from the labels because a
// database file can hold zero bytes.
std::string_view TemplateDatabase(qbxml::Edition edition) {
    if (edition == qbxml::Edition::Canada) {
        return std::string_view(
            corvalin_template_db_ca,
            static_cast<size_t>(corvalin_template_db_ca_end - corvalin_template_db_ca));
    }
    return std::string_view(
        corvalin_template_db_us,
        static_cast<size_t>(corvalin_template_db_us_end - corvalin_template_db_us));
}

void RegisterTemplateDatabases() {
    static std::once_flag once;
    // Concurrent callers wait here until both editions are registered. If a registration throws,
    // the flag stays unset and the next call starts again with US.
    std::call_once(once, [] {
        for (auto edition : {qbxml::Edition::US, qbxml::Edition::Canada}) {
            qbxml::RegisterResource(TemplateDatabaseResourceNumber(edition),
                                    qbxml::kCustomResourceType, TemplateDatabase(edition));
        }
    });
}

}  // namespace corvalin::mirror
