#pragma once
// Sales-form templates: the layout of an invoice, sales receipt or bill form (header fields,
// other fields and line-item columns, each field pointing at a field descriptor), kept per
// thread and stored in "Templates.xml" under the maker's data folder.
//
// The file is one line, "<FormTemplates>" + every template's XML + "</FormTemplates>", CR LF,
// in Windows-1252 without a declaration. Loading reads the whole file (an older file spread
// over several lines or starting with a declaration reads as well).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "controls/accounting/property_descriptor.h"
#include "platform/com/keyed_collection.h"

namespace corvalin::controls {

enum plEnumFormType : int32_t {
    plSalesFormNone = 0,
    plSalesFormInvoice = 1,
    plSalesFormSalesReceipt = 2,
    plSalesFormBill = 3,
};

struct FormField {
    std::string Name;
    int32_t Width = 0;  // 0 for a hidden field
    int32_t ActualWidth = 0;
    std::string Caption;
    float Factor = 0;
    bool Fixed = false;
    std::shared_ptr<PropertyDescriptor> PropertyRef;
    bool Hidden = false;
    bool ToPrint = false;
};

class FormFields {
  public:
    FormFields();
    long Count() const { return items_.Count(); }
    std::shared_ptr<FormField> Item(long position) const { return items_.Item(position); }
    std::shared_ptr<FormField> Item(std::string_view name) const { return items_.Item(name); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    void Remove(long position) { items_.Remove(position); }
    void Remove(std::string_view name) { items_.Remove(name); }
    void Clear() { items_.Clear(); }

    // Builds a field and appends it, or inserts it right after the 1-based position `after`
    // when `after` is not negative. Width 0 takes the descriptor's DisplayWidth (or the
    // width of the host's data control, `controlWidth`, when given); a hidden field has
    // width 0. 457 for a name present in any letter case; 9 for `after` 0 or past Count.
    std::shared_ptr<FormField> Add(const std::string& name, const std::string& caption,
                                   int32_t width, bool fixed,
                                   std::shared_ptr<PropertyDescriptor> propertyRef = nullptr,
                                   int after = -1, bool hidden = false,
                                   std::optional<double> controlWidth = std::nullopt);

  private:
    com::KeyedCollection<FormField> items_;
};

class qbForm {
  public:
    plEnumFormType FormType = plSalesFormNone;
    std::string Name;
    std::string QBTemplate;
    std::string RPTFile;

    FormFields& HeaderFields() { return header_; }
    FormFields& OtherFields() { return other_; }
    FormFields& Columns() { return columns_; }
    const FormFields& HeaderFields() const { return header_; }
    const FormFields& OtherFields() const { return other_; }
    const FormFields& Columns() const { return columns_; }

    // Makes this template a copy of `form`: type, name, print settings and new fields with
    // their descriptors taken from `descriptors` by name.
    void CopyFrom(const qbForm& form, const PropertyDescriptors& descriptors);

    static std::string FormTypeName(int32_t formType);
    // Exact comparison: "Invoice" 1, "SalesReceipt" 2, "Bill" 3, anything else 0.
    static plEnumFormType GetFormType(std::string_view name);

    // The template as one QBForm element on one line. 91 for a field with no descriptor.
    std::string SaveToXML() const;
    void AppendTo(pugi::xml_node parent) const;
    // Reads a QBForm element; the field lists are appended to. Descriptors are looked up by
    // name in `descriptors` (5 when missing); flags are "True"/"False" or numbers (13
    // otherwise); a flag element that is missing reads as False.
    void FromDom(pugi::xml_node form, const PropertyDescriptors& descriptors);

  private:
    FormFields header_;
    FormFields other_;
    FormFields columns_;
};

class qbForms {
  public:
    qbForms();
    long Count() const { return items_.Count(); }
    std::shared_ptr<qbForm> Item(long position) const { return items_.Item(position); }
    std::shared_ptr<qbForm> Item(std::string_view name) const { return items_.Item(name); }
    bool ItemExists(std::string_view name) const { return items_.ItemExists(name); }
    bool ItemExists(long position) const { return position >= 1 && position <= Count(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

    std::shared_ptr<qbForm> Add(const std::string& name, plEnumFormType formType);
    void Clear() { items_.Clear(); }

    // The file text Save writes (UTF-8; Save stores it in Windows-1252).
    std::string ToFileText() const;
    // Builds the whole text first, then replaces the file atomically.
    void Save(const std::string& sPath) const;
    // Replaces the collection by the file's templates. A missing or empty file fails before
    // the collection is touched; so does a file that is not well-formed XML. A failure
    // while reading a template keeps the templates before it and passes the error on.
    void Load(const std::string& sPath, const PropertyDescriptors& descriptors);

  private:
    com::KeyedCollection<qbForm> items_;
};

// Loads the templates file into `forms`; false on any failure.
bool LoadFormTemplates(qbForms& forms, const PropertyDescriptors& descriptors,
                       const std::string& commonDataFolder);
// The start-up's templates: the file's, or, when it cannot be loaded, only the three
// built-in ones ("Intuit Product Invoice", "Intuit Service Invoice", "APTxn"); a file that
// exists but cannot be used is reported on stderr. Never fails.
void InitFormTemplates(qbForms& forms, const PropertyDescriptors& descriptors,
                       const std::string& commonDataFolder);

// Window placement in twips: a dialog centred over the main form, on its height less 500.
struct FormRect {
    double Left = 0;
    double Top = 0;
    double Width = 0;
    double Height = 0;
};
void CenterOverMainForm(FormRect& dialog, const FormRect& mainForm);

}  // namespace corvalin::controls
