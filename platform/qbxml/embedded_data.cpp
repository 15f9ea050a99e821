// Builds the committed data files into the library with the assembler's .incbin, so the
// bytes cost neither compile time nor a start-up copy. QBXML_DATA_DIR is this folder.
#include "platform/qbxml/embedded_data.h"

// clang-format off
#define CORVALIN_QBXML_EMBED(sym, file)               \
    ".section .rodata\n"                              \
    ".balign 16\n"                                    \
    ".globl " #sym "\n"                               \
    ".hidden " #sym "\n"                              \
    #sym ":\n"                                        \
    ".incbin \"" QBXML_DATA_DIR "/" file "\"\n"       \
    ".globl " #sym "_end\n"                           \
    ".hidden " #sym "_end\n"                          \
    #sym "_end:\n"                                    \
    ".byte 0\n"                                       \
    ".previous\n"

// Each use writes a start label, the raw bytes of the file and an end label into read-only data,
// then returns to the section that was active before. A further data file needs an entry here and
// a matching pair of declarations below.
__asm__(CORVALIN_QBXML_EMBED(corvalin_qbxml_template_us, "response_template_us.xml")
        CORVALIN_QBXML_EMBED(corvalin_qbxml_template_ca, "response_template_ca.xml")
        CORVALIN_QBXML_EMBED(corvalin_qbxml_defs_us, "qbxml_defs_us.txt")
        CORVALIN_QBXML_EMBED(corvalin_qbxml_defs_ca, "qbxml_defs_ca.txt"));
// clang-format on

extern "C" {
// C linkage keeps the names as the assembler labels spell them. They are arrays because a label is
// the address of the first byte; declared as a pointer, the file's first bytes would be read as an
// address.
extern const char corvalin_qbxml_template_us[];
extern const char corvalin_qbxml_template_us_end[];
extern const char corvalin_qbxml_template_ca[];
extern const char corvalin_qbxml_template_ca_end[];
extern const char corvalin_qbxml_defs_us[];
extern const char corvalin_qbxml_defs_us_end[];
extern const char corvalin_qbxml_defs_ca[];
extern const char corvalin_qbxml_defs_ca_end[];
}

namespace corvalin::qbxml::detail {
namespace {
// The length is the distance between the two labels. The zero byte comes after the end label, so
// it is not part of the view.
std::string_view Span(const char* begin, const char* end) {
    return std::string_view(begin, static_cast<size_t>(end - begin));
}
}  // namespace

std::string_view EmbeddedTemplate(Edition edition) {
    return edition == Edition::Canada
               ? Span(corvalin_qbxml_template_ca, corvalin_qbxml_template_ca_end)
               : Span(corvalin_qbxml_template_us, corvalin_qbxml_template_us_end);
}

std::string_view EmbeddedDefinitions(Edition edition) {
    return edition == Edition::Canada ? Span(corvalin_qbxml_defs_ca, corvalin_qbxml_defs_ca_end)
                                      : Span(corvalin_qbxml_defs_us, corvalin_qbxml_defs_us_end);
}

}  // namespace corvalin::qbxml::detail
