#pragma once
// The one check of a name that a user types, or a configuration file holds, for a task, a
// database, a company file or an extension: the name as the file stores it (without
// surrounding spaces), and why it cannot be added.
//
//   CheckedName checked = config.Tasks()->CheckNewName(typed);
//   if (checked.fault == NameFault::Duplicate) ... "Duplicate task name"
//   task->Name = checked.name;
//
// A control character (U+0000-U+001F, U+007F-U+009F), U+FFFE, U+FFFF or a byte that is not
// UTF-8 is refused everywhere: the file does not keep it as it stands, so two names that
// differ only by one would be written as one, and the file could not be read again. Pure
// functions; safe from any thread.
#include <functional>
#include <string>
#include <string_view>

namespace corvalin::engine {

enum class NameFault {
    None,
    Blank,             // nothing is left after trimming
    ControlCharacter,  // a control character, U+FFFE, U+FFFF or a byte that is not UTF-8
    Duplicate,         // the collection has that name (compared as the collection compares)
};

struct CheckedName {
    std::string name;  // trimmed
    NameFault fault = NameFault::None;
};

// True when `text` holds a character no name may hold (see NameFault::ControlCharacter).
bool HasControlCharacter(std::string_view text);

// Why a name cannot be `text`, naming its first control character (a tab and a line break
// too) and where it stands; `what` names the field as a sentence starts ("The task name").
// Empty when the text holds none (nor a character the file cannot keep).
std::string NameControlCharacterProblem(std::string_view what, std::string_view text);

// Why the configuration file would not keep `text` as typed, naming the first character it
// cannot carry: a control character other than a tab or a line feed (a carriage return is
// read back as a line feed, the others are left out), U+FFFE or U+FFFF (left out), or a byte
// that is not UTF-8 (read back as another character). `what` names the text as a sentence
// starts ("The report table name"). Empty when the file keeps every character. Editors refuse
// such a text where it is typed, so that what was checked is what is stored. A `secret` text
// (a connection string) is never quoted: the character is placed by its number.
std::string UnkeptCharacterProblem(std::string_view what, std::string_view text,
                                   bool secret = false);

// As NameControlCharacterProblem, for a text that is not a name but can hold no control
// character either (a host, a user, a remote folder: a tab there only fails the run).
std::string ControlCharacterProblem(std::string_view what, std::string_view text);

// Trims `typed`; Blank, ControlCharacter or Duplicate (`exists` answers for the trimmed
// name) in that order, else None.
CheckedName CheckName(std::string_view typed,
                      const std::function<bool(const std::string&)>& exists);

}  // namespace corvalin::engine
