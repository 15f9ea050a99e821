/*
 * Tests names and other texts for characters that cannot be stored, and words the refusal.
 * xml::UnkeptCharacterAt does the finding and returns a description of the character, so an empty
 * result means the text passes. Only CheckName trims; the other functions judge the text as given.
 */
#include "engine/config/config_names.h"

#include "platform/com/text.h"
#include "platform/xml/encoding.h"

namespace corvalin::engine {

bool HasControlCharacter(std::string_view text) {
    return !xml::UnkeptCharacterAt(text, true).empty();
}

std::string UnkeptCharacterProblem(std::string_view what, std::string_view text, bool secret) {
    // Unlike the name checks, this passes false, which lets tabs and line feeds through.
    const std::string character = xml::UnkeptCharacterAt(text, false, !secret);
    if (character.empty()) return {};
    return std::string(what) + " holds " + character +
           ", which the configuration file cannot keep. Remove it.";
}

std::string NameControlCharacterProblem(std::string_view what, std::string_view text) {
    const std::string character = xml::UnkeptCharacterAt(text, true);
    if (character.empty()) return {};
    return std::string(what) + " holds " + character + ", which a name cannot hold. Remove it.";
}

std::string ControlCharacterProblem(std::string_view what, std::string_view text) {
    const std::string character = xml::UnkeptCharacterAt(text, true);
    if (character.empty()) return {};
    return std::string(what) + " holds " + character +
           ", and can hold no control character. Remove it.";
}

CheckedName CheckName(std::string_view typed,
                      const std::function<bool(const std::string&)>& exists) {
    CheckedName checked{std::string(text::TrimSpaces(typed)), NameFault::None};
    // The order matters: `exists` is asked only about a trimmed, non-empty name without control
    // characters. A null `exists` skips the duplicate test, as ConfigCollection::AddExisting does.
    if (checked.name.empty())
        checked.fault = NameFault::Blank;
    else if (HasControlCharacter(checked.name))
        checked.fault = NameFault::ControlCharacter;
    else if (exists && exists(checked.name))
        checked.fault = NameFault::Duplicate;
    return checked;
}

}  // namespace corvalin::engine
