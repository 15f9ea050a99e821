/*
 * Looks elements up by key or position and hands them back as field descriptors. Both lookups go
 * through AsDescriptor, which checks the stored type.
 */
#include "controls/accounting/pl_collection.h"

#include "platform/com/com_error.h"

namespace corvalin::controls {

std::shared_ptr<PropertyDescriptor> plCollection::AsDescriptor(const std::any& element) {
    // The match is on the exact pointer type: a shared_ptr to a derived class also ends in the
    // type error.
    if (const auto* d = std::any_cast<std::shared_ptr<PropertyDescriptor>>(&element)) return *d;
    com::RaiseError(com::err::kTypeMismatch, "plCollection", "The element is no field descriptor");
}

std::shared_ptr<PropertyDescriptor> plCollection::Item(std::string_view key) const {
    return AsDescriptor(*items_.Item(key));
}

std::shared_ptr<PropertyDescriptor> plCollection::Item(long position) const {
    return AsDescriptor(*items_.Item(position));
}

}  // namespace corvalin::controls
