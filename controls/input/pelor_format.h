#pragma once
// The currency formatter of the input controls.
#include <string>

#include "platform/com/variant.h"

namespace corvalin::controls {

// The amount as "#,##0.00": thousands separators, at least one integer digit, exactly two
// decimals (the third and fourth rounded half away from zero) and a leading minus sign for
// negative amounts; an amount that rounds to zero shows no sign. Exact over the whole
// currency range (the digits come from the fixed-point value, never from a double).
std::string FormatCurrencyText(const com::Currency& amount);

}  // namespace corvalin::controls
