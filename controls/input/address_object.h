#pragma once
// The address object a host hands to plAddress: one postal address of an accounting record
// with its eight text fields. Hosts adapt their record's address to this interface (its
// errors pass through to the control's caller); PlainAddress keeps the fields itself.
#include <array>
#include <string>

namespace corvalin::controls {

enum class AddressField { Addr1, Addr2, Addr3, Addr4, City, State, PostalCode, Country };

class AddressObject {
  public:
    virtual ~AddressObject() = default;
    virtual std::string Get(AddressField field) const = 0;
    virtual void Set(AddressField field, const std::string& value) = 0;

    std::string Addr1() const { return Get(AddressField::Addr1); }
    std::string Addr2() const { return Get(AddressField::Addr2); }
    std::string Addr3() const { return Get(AddressField::Addr3); }
    std::string Addr4() const { return Get(AddressField::Addr4); }
    std::string City() const { return Get(AddressField::City); }
    std::string State() const { return Get(AddressField::State); }
    std::string PostalCode() const { return Get(AddressField::PostalCode); }
    std::string Country() const { return Get(AddressField::Country); }
};

class PlainAddress : public AddressObject {
  public:
    std::string Get(AddressField field) const override {
        return fields_[static_cast<size_t>(field)];
    }
    void Set(AddressField field, const std::string& value) override {
        fields_[static_cast<size_t>(field)] = value;
    }

  private:
    std::array<std::string, 8> fields_;
};

}  // namespace corvalin::controls
