#pragma once

// The references the sales writers read from their tables, made alike for every writer.

#include "updater/writers/writer_base.h"

namespace corvalin::updater::ref_maps {

inline RefRule Customer(bool required = true) {
    return {"Customer", "Customer", RefKind::List, 0, required, "CustomerRef", RefSet::Always};
}
// A list reference sent only when the list holds the name.
inline RefRule Found(const char* prefix, const char* list, const char* element) {
    return {prefix, list, RefKind::List, 0, false, element, RefSet::WhenFound};
}
// A list reference sent whatever the look-up gives.
inline RefRule Always(const char* prefix, const char* list, const char* element) {
    return {prefix, list, RefKind::List, 0, false, element, RefSet::Always};
}
inline RefRule Template() {
    return {"Template", "Template", RefKind::List, 0, false, "TemplateRef", RefSet::AboveVersion2};
}
// A required item reference, sent whatever the look-up gives.
inline RefRule Item() {
    return {"Item", "Item", RefKind::List, 0, true, "ItemRef", RefSet::Always};
}
// An optional account of any type, sent whatever the look-up gives.
inline RefRule Account(const char* prefix, const char* element) {
    return {prefix, "", RefKind::Account, 0, false, element, RefSet::Always};
}
inline RefRule ARAccount() {
    return {"ARAccount", "", RefKind::Account, 2, false, "ARAccountRef", RefSet::WhenFound};
}

}  // namespace corvalin::updater::ref_maps
