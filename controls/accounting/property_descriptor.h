#pragma once
// Field descriptors: one field of a sales form, a customer or an item that the library's
// forms show or edit (captions, type, widths, whether and from which version it can be
// changed, what list or enumeration it refers to), and the keyed table of them.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/input/data_types.h"
#include "platform/com/keyed_collection.h"

namespace corvalin::controls {

enum kyEnumRefType : int16_t { kyrtNone = 0, kyrtList = 1, kyrtEnum = 2 };

// Object types of the descriptors (the accounting library's values).
inline constexpr int32_t kObjectTypeSalesForm = 23;
inline constexpr int32_t kObjectTypeCustomer = 14;
inline constexpr int32_t kObjectTypeVendor = 20;
inline constexpr int32_t kObjectTypeItem = 45;

struct PropertyDescriptor {
    int32_t PelorObjXFieldId = 0;
    int32_t AppliesTo = 0;
    std::string Name;
    std::string ShortName;
    std::string LongName;
    int16_t DataType = 0;
    bool ReadOnly = false;
    int16_t Length = 0;
    int16_t DisplayWidth = 0;
    int32_t ListRef = 0;
    int16_t RefType = kyrtNone;
    int32_t EnumRef = 0;
    int16_t Id = 0;  // position in the table that made it, from 1
    double ModifyVersion = 0;

    bool CanModify() const { return ModifyVersion > 0; }
};

class PropertyDescriptors {
  public:
    PropertyDescriptors();

    long Count() const { return items_.Count(); }
    // By name (letter case ignored; 5 when missing) or 1-based position (9 out of range).
    std::shared_ptr<PropertyDescriptor> Item(std::string_view name) const;
    std::shared_ptr<PropertyDescriptor> Item(long position) const;
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

    // Appends a descriptor under its name and numbers it; 457 when the name is present.
    std::shared_ptr<PropertyDescriptor> Add(int32_t appliesTo, const std::string& name,
                                            const std::string& shortName,
                                            const std::string& longName, int16_t dataType,
                                            int16_t displayWidth, int16_t length, bool readOnly,
                                            double modifyVersion, int16_t refType, int32_t listRef,
                                            int32_t enumRef, int32_t fieldId = 0);

  private:
    com::KeyedCollection<PropertyDescriptor> items_;
};

// Fills an empty table with the library's 89 built-in descriptors: 27 sales-form fields,
// 36 customer fields (12 of them custom fields "CustCustom1".."CustCustom12") and 26 item
// fields (15 custom fields "ItemCustom1".."ItemCustom15").
void BuildPropertyDescriptors(PropertyDescriptors& table);

// A custom-field definition of the company: its name and the object types it is assigned to.
struct DataExtDefinition {
    std::string name;
    std::vector<int32_t> assignedTo;
};

// Gives the customer custom-field descriptors the names of the company's customer custom
// fields, in the order of the definitions (each assignment to customers takes the next
// descriptor). Fields beyond the twelfth have no descriptor and are left out; descriptors
// past the last match keep their captions.
void LoadCustomFieldNames(PropertyDescriptors& table,
                          const std::vector<DataExtDefinition>& definitions);

}  // namespace corvalin::controls
