#pragma once
// Design-time settings of the user controls. A host keeps each control's settings in a
// PropertyBag: saving writes every persisted property together with its default, and a
// value equal to the default is not stored (so the bag holds only what differs); loading
// reads each property with the same default.
//
//   bag.WriteProperty("AllowNull", allowNull, true);     // nothing stored when true
//   allowNull = bag.ReadProperty("AllowNull", true).ToBool();
//
// Names compare without letter case. The bag keeps the order in which properties were
// written. Plain value type.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/com/variant.h"

namespace corvalin::controls {

// A font as the controls keep it (name, size in points, styles).
struct StdFont {
    std::string name = "MS Sans Serif";
    double size = 8.25;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;

    friend bool operator==(const StdFont&, const StdFont&) = default;
};

// The font of the controls' text boxes.
StdFont TahomaFont();

// Colours are OLE colours: 0x00BBGGRR, or a system colour with the high bit set.
using OleColor = uint32_t;
namespace ole_color {
constexpr OleColor kWindowBackground = 0x80000005;
constexpr OleColor kWindowText = 0x80000008;
constexpr OleColor kButtonFace = 0x8000000F;
}  // namespace ole_color

class PropertyBag {
  public:
    using Value = std::variant<com::Variant, StdFont>;

    // The stored value, or `def` when the property is not stored.
    com::Variant ReadProperty(std::string_view name, const com::Variant& def) const;
    StdFont ReadFont(std::string_view name, const StdFont& def) const;

    // Stores the value, or removes the property when the value equals `def`.
    void WriteProperty(std::string_view name, const com::Variant& value, const com::Variant& def);
    void WriteFont(std::string_view name, const StdFont& value, const StdFont& def);

    bool Contains(std::string_view name) const;
    // The stored properties in the order they were first written.
    std::vector<std::string> Names() const;
    std::optional<Value> Get(std::string_view name) const;
    void Clear() { entries_.clear(); }

  private:
    void Store(std::string_view name, Value value);
    void Remove(std::string_view name);
    std::vector<std::pair<std::string, Value>> entries_;
};

}  // namespace corvalin::controls
