// Renders the faces of the standard input controls to PNG files, one per control or
// dialog, each in a small window as a form would site it.
#include <QApplication>
#include <QFormLayout>
#include <QWidget>

#include <memory>

#include "controls/input/frm_address_details.h"
#include "controls/input/property_bag.h"
#include "controls/input/widgets/frm_address_details_dialog.h"
#include "controls/input/widgets/pl_address_widget.h"
#include "controls/input/widgets/pl_date_widget.h"
#include "controls/input/widgets/pl_enum_combo_widget.h"
#include "controls/input/widgets/pl_text_widget.h"
#include "controls/input/widgets/screens_support.h"
#include "platform/accounting/qb_enums.h"

using namespace corvalin;
using namespace corvalin::controls;

namespace {

// Builds a new object on each call, so the address box and the details dialog do not share one
// address.
std::shared_ptr<PlainAddress> SampleAddress() {
    auto address = std::make_shared<PlainAddress>();
    address->Set(AddressField::Addr1, "Harbour Supplies Ltd.");
    address->Set(AddressField::Addr2, "14 Quay Street");
    address->Set(AddressField::City, "Portsmouth");
    address->Set(AddressField::State, "NH");
    address->Set(AddressField::PostalCode, "03801");
    address->Set(AddressField::Country, "USA");
    return address;
}

}  // namespace

int main(int argc, char** argv) {
    ScreensProgram program(argc, argv);
    // Leaves with code 2 before a widget is made when the program could not start.
    if (!program.Started()) return 2;

    {
        // Each screen has its own block, so its form and the child widgets are destroyed before
        // the next one is built.
        QWidget form;
        form.setWindowTitle("Date entry");
        auto* layout = new QFormLayout(&form);
        auto* date = new plDateWidget(&form);
        date->SetValue(com::OleDate::FromCivil(2026, 12, 14));
        layout->addRow("Invoice date", date);
        program.Save(form, "date-entry");
    }
    {
        QWidget form;
        form.setWindowTitle("Enumeration combo");
        auto* layout = new QFormLayout(&form);
        auto* combo = new plEnumComboWidget(&form);
        PropertyBag bag;
        // The bag stores the value just when it differs from the default 1 given here. The
        // enumeration then reaches the combo through ReadProperties, the way a host loads saved
        // settings.
        bag.WriteProperty("Enumeration", int32_t(accounting::qbEnumIdDateMacro), int32_t(1));
        combo->Model().ReadProperties(bag);
        // Set after the enumeration has been read, so the value is applied to that list.
        combo->SetEnumValue(6);
        layout->addRow("Date range", combo);
        program.Save(form, "enumeration-combo");
    }
    {
        QWidget form;
        form.setWindowTitle("Typed text");
        auto* layout = new QFormLayout(&form);
        auto* text = new plTextWidget(&form);
        text->Model().SetText("Harbour Supplies");
        auto* amount = new plTextWidget(&form);
        // The data type comes before the text, so SetText runs with currency already in force.
        amount->Model().SetDataType(kydtCurrency);
        amount->Model().SetText("1,234.50");
        layout->addRow("Name", text);
        layout->addRow("Amount", amount);
        program.Save(form, "typed-text");
    }
    {
        QWidget form;
        form.setWindowTitle("Address entry");
        auto* layout = new QFormLayout(&form);
        auto* address = new plAddressWidget(&form);
        // The widget shares ownership of the address, so the temporary pointer may go.
        address->SetAddress(SampleAddress());
        layout->addRow("Bill to", address);
        program.Save(form, "address-entry");
    }
    {
        frmAddressDetails model;
        // Replaces the runner that would call exec: this one saves a picture of the dialog and
        // returns, so the program does not wait for a click. The dialog is built from the model it
        // is handed, and a null owner gives it no parent.
        model.SetModalRunner([&](frmAddressDetails& m, void* owner) {
            frmAddressDetailsDialog dialog(m, static_cast<QWidget*>(owner));
            program.Save(dialog, "address-details");
        });
        // The runner has to be installed before this call, which is what puts the dialog on
        // screen.
        model.ShowDetails(SampleAddress(), nullptr);
    }
    // Carries the program object's result to the caller after all the screens.
    return program.ExitCode();
}
