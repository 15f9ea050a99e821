#pragma once
// The data files of this folder as built into the library (see embedded_data.cpp).
#include <string_view>

#include "platform/qbxml/qbxml_data.h"

namespace corvalin::qbxml::detail {

std::string_view EmbeddedTemplate(Edition edition);
std::string_view EmbeddedDefinitions(Edition edition);

}  // namespace corvalin::qbxml::detail
