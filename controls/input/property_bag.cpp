/*
 * Keeps named settings in a flat list searched from the front without regard to case. Writes
 * compare the value with its default and end in Store or Remove; reads go through Get, which hands
 * out a copy, so a result stays valid when the bag changes. Store keeps one entry per name, which
 * the other methods rely on.
 */
#include "controls/input/property_bag.h"

#include "platform/com/text.h"

#include <algorithm>

namespace corvalin::controls {

StdFont TahomaFont() {
    StdFont font;
    font.name = "Tahoma";
    font.size = 8.25;
    return font;
}

std::optional<PropertyBag::Value> PropertyBag::Get(std::string_view name) const {
    for (const auto& [key, value] : entries_)
        if (text::EqualsNoCase(key, name)) return value;
    return std::nullopt;
}

com::Variant PropertyBag::ReadProperty(std::string_view name, const com::Variant& def) const {
    auto value = Get(name);
    // A missing entry means the value equalled the default when saved, so a read must pass the
    // same default as the write.
    if (!value) return def;
    if (const auto* v = std::get_if<com::Variant>(&*value)) return *v;
    // A font where a plain value is expected reads as its name, as a font object's
    // default member would.
    return com::Variant(std::get<StdFont>(*value).name);
}

StdFont PropertyBag::ReadFont(std::string_view name, const StdFont& def) const {
    auto value = Get(name);
    if (!value) return def;
    if (const auto* f = std::get_if<StdFont>(&*value)) return *f;
    // A plain value stored under this name is not turned into a font.
    return def;
}

void PropertyBag::WriteProperty(std::string_view name, const com::Variant& value,
                                const com::Variant& def) {
    // Removing matters when an earlier value was stored: after false, writing true with default
    // true must not leave the false behind.
    if (value == def)
        Remove(name);
    else
        Store(name, value);
}

void PropertyBag::WriteFont(std::string_view name, const StdFont& value, const StdFont& def) {
    if (value == def)
        Remove(name);
    else
        Store(name, value);
}

bool PropertyBag::Contains(std::string_view name) const {
    return Get(name).has_value();
}

std::vector<std::string> PropertyBag::Names() const {
    std::vector<std::string> names;
    for (const auto& entry : entries_) names.push_back(entry.first);
    return names;
}

void PropertyBag::Store(std::string_view name, Value value) {
    for (auto& entry : entries_) {
        if (text::EqualsNoCase(entry.first, name)) {
            // Replaces in place, so the entry keeps its position and the spelling of its first
            // write. A property removed and written again goes to the end.
            entry.second = std::move(value);
            return;
        }
    }
    entries_.emplace_back(std::string(name), std::move(value));
}

void PropertyBag::Remove(std::string_view name) {
    std::erase_if(entries_,
                  [&](const auto& entry) { return text::EqualsNoCase(entry.first, name); });
}

}  // namespace corvalin::controls
