#include "engine/config/config_names.h"

#include <cstdio>

#include "platform/com/text.h"
#include "platform/xml/encoding.h"

namespace corvalin::engine {

bool HasControlCharacter(std::string_view text) {
    for (char c : text) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 32 || code == 127) return true;
    }
    return false;
}

std::string UnkeptCharacterProblem(std::string_view what, std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        char32_t c = 0;
        const size_t length = xml::DecodeUtf8(text, at, c);
        std::string character;
        char code[16];
        if (length == 0) {
            std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned char>(text[at]));
            character = std::string("the byte ") + code + " (not UTF-8 text)";
        } else if (c == U'\r') {
            character = "a carriage return (U+000D)";
        } else if ((c < 0x20 && c != U'\t' && c != U'\n') || c == 0xFFFE || c == 0xFFFF) {
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
            character = std::string(c < 0x20 ? "the control character " : "the character ") + code;
        } else {
            at += length;
            continue;
        }
        // The characters before it, as many as show where it is.
        std::string before(text.substr(0, at));
        constexpr size_t kShown = 24;
        if (before.size() > kShown) {
            size_t from = before.size() - kShown;
            while (from < before.size() &&
                   (static_cast<unsigned char>(before[from]) & 0xC0) == 0x80)
                ++from;
            before = "..." + before.substr(from);
        }
        const std::string where = at == 0 ? " at its start" : " after \"" + before + "\"";
        return std::string(what) + " holds " + character + where +
               ", which the configuration file cannot keep. Remove it.";
    }
    return {};
}

CheckedName CheckName(std::string_view typed,
                      const std::function<bool(const std::string&)>& exists) {
    CheckedName checked{std::string(text::TrimSpaces(typed)), NameFault::None};
    if (checked.name.empty())
        checked.fault = NameFault::Blank;
    else if (HasControlCharacter(checked.name))
        checked.fault = NameFault::ControlCharacter;
    else if (exists && exists(checked.name))
        checked.fault = NameFault::Duplicate;
    return checked;
}

}  // namespace corvalin::engine
