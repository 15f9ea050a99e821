/*
 * Turns form templates into XML text and back, and builds a fallback set in code when the
 * templates file cannot be used. Writing goes from Save through ToFileText and AppendTo to
 * AppendFields; reading goes from Load through FromDom and LoadFieldList to FormFields::Add, where
 * widths are settled and names are checked. Templates and fields sit in collections keyed by name,
 * so a repeated name raises an error. Fields share descriptors that are looked up by name in the
 * collection the caller passes in, so that collection must be filled before templates are loaded,
 * copied or built.
 */
#include "controls/accounting/form_templates.h"

#include <cstdio>
#include <filesystem>

#include <cmath>
#include <map>

#include "platform/com/com_error.h"
#include "platform/com/convert.h"
#include "platform/com/variant.h"
#include "platform/os/exclusive_file.h"
#include "platform/os/paths.h"
#include "platform/xml/dom.h"
#include "platform/xml/encoding.h"

namespace corvalin::controls {

namespace {

constexpr const char* kSource = "qbForms";

const char* BoolText(bool value) {
    return value ? "True" : "False";
}

// CBool accepts numbers as well as the words BoolText writes; other text raises rather than
// passing for False.
bool TextToBool(const std::string& text) {
    return com::CBool(com::Variant(text));
}

// Val reads the leading number and gives 0 where there is none; halves go to the even neighbour,
// so "12.5" loads as 12 and "13.5" as 14. A result of 0 makes FormFields::Add look for a width
// elsewhere.
int32_t TextToWidth(const std::string& text) {
    return static_cast<int32_t>(com::RoundHalfEven(com::Val(text)));
}

// ActualWidth and Factor are not written, so a field that is saved and loaded has them back at 0.
void AppendFields(pugi::xml_node form, const char* listName, const FormFields& fields) {
    pugi::xml_node list = xml::AppendElement(form, listName);
    for (const auto& field : fields) {
        // Loading finds the descriptor by its name, so a field without one could not be read back.
        // Raising while the tree is still in memory leaves the file on disk as it was.
        if (!field->PropertyRef)
            com::RaiseError(com::err::kObjectNotSet, kSource,
                            "Field \"" + field->Name + "\" has no field descriptor");
        pugi::xml_node f = xml::AppendElement(list, "Field");
        xml::AppendElement(f, "Caption", field->Caption);
        xml::AppendElement(f, "Fixed", BoolText(field->Fixed));
        xml::AppendElement(f, "Hidden", BoolText(field->Hidden));
        xml::AppendElement(f, "Name", field->Name);
        xml::AppendElement(f, "ToPrint", BoolText(field->ToPrint));
        xml::AppendElement(f, "Width", std::to_string(field->Width));
        xml::AppendElement(f, "PropertyRefName", field->PropertyRef->Name);
        // LoadFieldList resolves the descriptor by PropertyRefName; the Id is written but not read
        // back.
        xml::AppendElement(f, "PropertyRefId", std::to_string(field->PropertyRef->Id));
    }
}

// Appends to `fields` without clearing it. The children of a field are gathered into a map first,
// so their order in the file does not matter, and of two children with the same name the later one
// counts.
void LoadFieldList(pugi::xml_node list, FormFields& fields,
                   const PropertyDescriptors& descriptors) {
    for (pugi::xml_node node : list.children()) {
        if (node.type() != pugi::node_element) continue;
        // Each field starts from nothing: a missing flag is False, a missing name of a
        // descriptor finds none.
        std::map<std::string, std::string> text;
        for (pugi::xml_node child : node.children()) text[xml::LocalName(child)] = xml::Text(child);
        auto descriptor = descriptors.Item(text["PropertyRefName"]);
        // Uses find because text[name] would hand an empty string to TextToBool for a flag that is
        // missing.
        auto flag = [&](const char* name) {
            auto it = text.find(name);
            return it != text.end() && TextToBool(it->second);
        };
        // Position -1 appends, which keeps the file's order. A visible field stored with width 0
        // takes its descriptor's DisplayWidth again here.
        auto field = fields.Add(text["Name"], text["Caption"], TextToWidth(text["Width"]),
                                flag("Fixed"), descriptor, -1, flag("Hidden"));
        // Add has no parameter for ToPrint, so it is set on the returned field, which is the same
        // object the list holds.
        field->ToPrint = flag("ToPrint");
    }
}

// `from` and `to` must be different lists, because `to` is emptied before `from` is read. The
// fields are new objects, so editing a copy leaves its source alone. If an error is raised part
// way, `to` keeps the fields copied up to then.
void CopyFields(const FormFields& from, FormFields& to, const PropertyDescriptors& descriptors) {
    to.Clear();
    for (const auto& field : from) {
        if (!field->PropertyRef)
            com::RaiseError(com::err::kObjectNotSet, kSource,
                            "Field \"" + field->Name + "\" has no field descriptor");
        auto copy = to.Add(field->Name, field->Caption, field->Width, field->Fixed,
                           descriptors.Item(field->PropertyRef->Name), -1, field->Hidden);
        copy->ToPrint = field->ToPrint;
    }
}

// One row of a built-in list. A width of 0 means the descriptor's DisplayWidth, and `descriptor`
// is the name to look up, not a caption.
struct BuiltInField {
    const char* name;
    const char* caption;
    int32_t width;
    bool fixed;
    const char* descriptor;
};

// Relies on the defaults of Add: rows are appended in the order given and are visible. ToPrint
// stays False.
void AddBuiltIn(FormFields& fields, std::initializer_list<BuiltInField> rows,
                const PropertyDescriptors& descriptors) {
    for (const auto& row : rows)
        fields.Add(row.name, row.caption, row.width, row.fixed, descriptors.Item(row.descriptor));
}

}  // namespace

FormFields::FormFields() {
    // Errors raised by the collection itself, such as a duplicate name on a plain append, then
    // carry the same source as those Add raises.
    items_.SetErrorSource("FormFields");
}

std::shared_ptr<FormField> FormFields::Add(const std::string& name, const std::string& caption,
                                           int32_t width, bool fixed,
                                           std::shared_ptr<PropertyDescriptor> propertyRef,
                                           int after, bool hidden,
                                           std::optional<double> controlWidth) {
    auto field = std::make_shared<FormField>();
    field->Name = name;
    field->Caption = caption;
    field->Width = width;
    field->Fixed = fixed;
    field->Hidden = hidden;
    // Later steps override earlier ones. With width 0, a DisplayWidth of 20 and a controlWidth of
    // 12.5, the field gets 20, then 12, and ends at 0 if it is hidden. A passed width of 10 stands
    // unless the field is hidden.
    if (propertyRef) {
        field->PropertyRef = propertyRef;
        if (width == 0) field->Width = propertyRef->DisplayWidth;
    }
    if (controlWidth && width == 0)
        field->Width = static_cast<int32_t>(com::RoundHalfEven(*controlWidth));
    if (hidden) field->Width = 0;
    if (after < 0) return items_.Add(field, name);

    // Both checks come before the list is touched, so a refused insert leaves it unchanged.
    // Position 0 is refused, so a field cannot be put before the first one this way; `after` equal
    // to Count() has the effect of an append.
    if (after == 0 || after > Count())
        com::RaiseError(com::err::kSubscriptOutOfRange, "FormFields",
                        "No field at position " + std::to_string(after));
    if (items_.ItemExists(name))
        com::RaiseError(com::err::kKeyAlreadyExists, "FormFields",
                        "A field named \"" + name + "\" is in the list");
    // Rebuild the list with the new field in place; the keyed list only appends.
    std::vector<std::pair<std::shared_ptr<FormField>, std::string>> order;
    for (long i = 1; i <= Count(); ++i) order.emplace_back(items_.Item(i), items_.Key(i));
    // The 1-based position of the field before the gap is also the 0-based index of the gap: with
    // A, B, C and `after` 2, the result is A, B, new, C.
    order.insert(order.begin() + after, {field, name});
    // `order` shares ownership of the fields, so they outlive the Clear and pointers held by
    // callers stay valid. Fields behind the new one move up one position.
    items_.Clear();
    for (auto& [f, key] : order) items_.Add(f, key);
    return field;
}

// Takes any integer. A value outside the three named types gives empty text, which GetFormType
// turns back into plSalesFormNone, so the two functions round-trip.
std::string qbForm::FormTypeName(int32_t formType) {
    switch (formType) {
        case plSalesFormInvoice:
            return "Invoice";
        case plSalesFormSalesReceipt:
            return "SalesReceipt";
        case plSalesFormBill:
            return "Bill";
        default:
            return {};
    }
}

plEnumFormType qbForm::GetFormType(std::string_view name) {
    if (name == "Bill") return plSalesFormBill;
    if (name == "Invoice") return plSalesFormInvoice;
    if (name == "SalesReceipt") return plSalesFormSalesReceipt;
    return plSalesFormNone;
}

// Descriptors are looked up again, so the copy refers to those in `descriptors` and not to the
// source's own. An error in one list comes after the type, the name and any earlier lists have
// already been replaced.
void qbForm::CopyFrom(const qbForm& form, const PropertyDescriptors& descriptors) {
    FormType = form.FormType;
    Name = form.Name;
    QBTemplate = form.QBTemplate;
    RPTFile = form.RPTFile;
    CopyFields(form.header_, header_, descriptors);
    CopyFields(form.other_, other_, descriptors);
    CopyFields(form.columns_, columns_, descriptors);
}

// The element names must match those FromDom compares with. FromDom skips names it does not know,
// so a mismatch would lose data without an error.
void qbForm::AppendTo(pugi::xml_node parent) const {
    pugi::xml_node form = xml::AppendElement(parent, "QBForm");
    xml::AppendElement(form, "Name", Name);
    xml::AppendElement(form, "FormType", FormTypeName(FormType));
    xml::AppendElement(form, "QBTemplate", QBTemplate);
    xml::AppendElement(form, "RPTFile", RPTFile);
    AppendFields(form, "HeaderFields", header_);
    AppendFields(form, "OtherFields", other_);
    AppendFields(form, "Columns", columns_);
}

std::string qbForm::SaveToXML() const {
    pugi::xml_document doc;
    AppendTo(doc);
    return xml::OuterXml(doc.document_element());
}

// Elements may come in any order, and a property with no element keeps the value it had. Start
// from a new qbForm, as Load does: reading the same element twice into one form runs into
// duplicate field names.
void qbForm::FromDom(pugi::xml_node form, const PropertyDescriptors& descriptors) {
    for (pugi::xml_node child : form.children()) {
        const std::string name = xml::LocalName(child);
        if (name == "Name")
            Name = xml::Text(child);
        else if (name == "FormType")
            FormType = GetFormType(xml::Text(child));
        else if (name == "QBTemplate")
            QBTemplate = xml::Text(child);
        else if (name == "RPTFile")
            RPTFile = xml::Text(child);
        else if (name == "HeaderFields")
            LoadFieldList(child, header_, descriptors);
        else if (name == "OtherFields")
            LoadFieldList(child, other_, descriptors);
        else if (name == "Columns")
            LoadFieldList(child, columns_, descriptors);
    }
}

qbForms::qbForms() {
    items_.SetErrorSource(kSource);
}

std::shared_ptr<qbForm> qbForms::Add(const std::string& name, plEnumFormType formType) {
    auto form = std::make_shared<qbForm>();
    form->Name = name;
    form->FormType = formType;
    return items_.Add(form, name);
}

// The root element is written even when there are no templates, so an empty collection saves to a
// file that loads as an empty collection.
std::string qbForms::ToFileText() const {
    pugi::xml_document doc;
    pugi::xml_node root = xml::AppendElement(doc, "FormTemplates");
    for (const auto& form : items_) form->AppendTo(root);
    return xml::OuterXml(root) + "\r\n";
}

void qbForms::Save(const std::string& sPath) const {
    const std::string text = ToFileText();
    os::WriteFileAtomic(sPath, xml::Utf8ToWindows1252(text), kSource);
}

void qbForms::Load(const std::string& sPath, const PropertyDescriptors& descriptors) {
    pugi::xml_document doc;
    xml::ParseOptions options;
    options.keepDeclaration = false;
    options.keepComments = false;
    const xml::ParseError error = xml::TryLoadXmlFile(doc, sPath, options);
    if (error.Failed()) com::RaiseError(error.code, kSource, sPath + ": " + error.Description());
    items_.Clear();
    const pugi::xml_node root = doc.document_element();
    if (!root) return;
    for (pugi::xml_node node : root.children()) {
        // Elements are taken whatever their name is; text and comments between them are passed
        // over.
        if (node.type() != pugi::node_element) continue;
        auto form = std::make_shared<qbForm>();
        // The form is read completely before it is added, because its Name is the key. A form that
        // fails part way therefore does not enter the collection.
        form->FromDom(node, descriptors);
        items_.Add(form, form->Name);
    }
}

// After a false result `forms` may still hold the templates read before the failing one.
// InitFormTemplates clears these; a caller of this function has to do so itself.
bool LoadFormTemplates(qbForms& forms, const PropertyDescriptors& descriptors,
                       const std::string& commonDataFolder) {
    try {
        const auto path = os::JoinWindowsPath(commonDataFolder, "Dravenhollow") / "Templates.xml";
        forms.Load(path.string(), descriptors);
        return true;
    } catch (const com::ComError&) {
        return false;
    }
}

void InitFormTemplates(qbForms& forms, const PropertyDescriptors& d,
                       const std::string& commonDataFolder) {
    // Every object of the library runs this start-up, the task engine's memorized-report
    // collection included: a bad templates file must never stop it. What a failed load
    // read is dropped, so the built-in names cannot collide with it.
    const auto path = os::JoinWindowsPath(commonDataFolder, "Dravenhollow") / "Templates.xml";
    try {
        forms.Load(path.string(), d);
        return;
    } catch (const std::exception& e) {
        // This overload of exists reports through `ec` instead of throwing inside the handler. If
        // the test itself fails, the file counts as absent and nothing is printed.
        std::error_code ec;
        if (std::filesystem::exists(path, ec))
            std::fprintf(stderr, "pelorOCX7: %s cannot be used, the built-in templates are: %s\n",
                         path.string().c_str(), e.what());
    }
    forms.Clear();

    auto product = forms.Add("Intuit Product Invoice", plSalesFormInvoice);
    AddBuiltIn(product->HeaderFields(),
               {{"Title", "Invoice", 0, true, "Title"},
                {"Date", "Date", 0, true, "TxnDate"},
                {"Invoice Number", "Invoice #", 0, true, "RefNumber"},
                {"Bill To", "Bill To", 0, true, "BillTo"},
                {"Ship To", "Ship To", 0, true, "ShipTo"}},
               d);
    AddBuiltIn(product->OtherFields(),
               {{"P.O. Number", "P.O. Number", 0, false, "PONumber"},
                {"Terms", "Terms", 0, false, "Terms"},
                {"Sales Rep", "Rep", 0, true, "REP"},
                {"Ship Date", "Ship", 0, false, "ShipDate"},
                {"Ship Via", "Via", 0, false, "ShipVia"},
                {"FOB", "F.O.B.", 0, false, "FOB"}},
               d);
    // Columns state their widths and Add keeps them as given, while the header and other fields
    // above pass 0 and take theirs from the descriptors.
    AddBuiltIn(product->Columns(),
               {{"Quantity", "QTY", 10, true, "Quantity"},
                {"Item", "ITEM CODE", 13, false, "Item"},
                {"Description", "DESCRIPTION", 15, false, "Description"},
                {"Rate", "PRICE EACH", 11, true, "Rate"},
                {"Amount", "AMOUNT", 11, true, "Amount"},
                {"Tax", "TAX", 10, true, "TaxCode"}},
               d);

    auto service = forms.Add("Intuit Service Invoice", plSalesFormInvoice);
    AddBuiltIn(service->HeaderFields(),
               {{"Title", "Invoice", 0, true, "Title"},
                {"Date", "Date", 0, true, "TxnDate"},
                {"Invoice Number", "Invoice #", 0, true, "RefNumber"},
                {"Bill To", "Bill To", 0, true, "BillTo"}},
               d);
    AddBuiltIn(service->OtherFields(),
               {{"P.O. Number", "P.O. Number", 0, false, "PONumber"},
                {"Terms", "Terms", 0, false, "Terms"}},
               d);
    AddBuiltIn(service->Columns(),
               {{"Item", "ITEM CODE", 13, false, "Item"},
                {"Quantity", "QTY", 10, true, "Quantity"},
                {"Description", "DESCRIPTION", 15, false, "Description"},
                {"ServiceDate", "SERVICED", 12, true, "ServiceDate"},
                {"Rate", "PRICE EACH", 11, true, "Rate"},
                {"Amount", "AMOUNT", 11, true, "Amount"},
                {"Tax", "TAX", 10, true, "TaxCode"}},
               d);

    // A bill gets columns and nothing else; its header and other lists stay empty.
    auto bill = forms.Add("APTxn", plSalesFormBill);
    AddBuiltIn(bill->Columns(),
               {{"Item", "Item", 13, false, "Item"},
                {"Description", "Description", 15, false, "Description"},
                {"Quantity", "Qty", 10, true, "Quantity"},
                {"Rate", "Cost", 11, true, "Rate"},
                {"Amount", "Amount", 11, true, "Amount"},
                {"Customer", "Customer:Job", 12, false, "Customer"},
                {"Class", "Class", 10, false, "Class"}},
               d);
}

// A main form of 12000 by 9000 and a dialog of 6000 by 4000 give 3000 across and (9000 - 500 -
// 4000) / 2 = 2250 down, added to the main form's corner. There is no clamping: a dialog wider
// than the main form gets a negative offset and starts to its left.
void CenterOverMainForm(FormRect& dialog, const FormRect& mainForm) {
    const double across = com::RoundHalfEven((mainForm.Width - dialog.Width) / 2);
    const double down = com::RoundHalfEven((mainForm.Height - 500 - dialog.Height) / 2);
    dialog.Top = mainForm.Top + down;
    dialog.Left = mainForm.Left + across;
}

}  // namespace corvalin::controls
