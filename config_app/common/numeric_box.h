#pragma once
// The one reading of a numeric box of the configuration program (the populate filters' days,
// the report chunk box, the options' block size and qbXML version): blanks at either end are
// dropped, and what remains must be digits only and within the field's range. "1,5", "2.5",
// "1e9", "-3", "0x10" and an empty text are no numbers. Nothing comes back for anything
// else, and the caller shows the field's own message.
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvalin::config_app {

std::optional<int64_t> ReadNumericBox(std::string_view text, int64_t min, int64_t max);

// A version box ("13", "13.0"): one or two numeric parts joined by ".", each read as above;
// the major part from `minMajor` to 99, the minor one from 0 to 99. True when it is one.
bool ReadVersionBox(std::string_view text, int64_t minMajor);

}  // namespace corvalin::config_app
