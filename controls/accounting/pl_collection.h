#pragma once
// plCollection: a keyed collection a host fills with objects it already holds, as a
// selection of field descriptors. It is the system's KeyedCollection (keys without letter
// case, 457 for a taken key, 5 for a missing one, 9 for a position out of range) over any
// object; Item hands an element back as a field descriptor and fails with 13 for an element
// of another class.
#include <any>
#include <memory>
#include <string>
#include <string_view>

#include "controls/accounting/property_descriptor.h"
#include "platform/com/keyed_collection.h"

namespace corvalin::controls {

class plCollection {
  public:
    plCollection() { items_.SetErrorSource("plCollection"); }

    long Count() const { return items_.Count(); }
    // Appends `object` under `key` (no key when empty).
    template <class T>
    void AddExisting(std::shared_ptr<T> object, const std::string& key = "") {
        items_.Add(std::make_shared<std::any>(std::move(object)), key);
    }
    std::shared_ptr<PropertyDescriptor> Item(std::string_view key) const;
    std::shared_ptr<PropertyDescriptor> Item(long position) const;
    void Clear() { items_.Clear(); }

  private:
    static std::shared_ptr<PropertyDescriptor> AsDescriptor(const std::any& element);
    com::KeyedCollection<std::any> items_;
};

}  // namespace corvalin::controls
