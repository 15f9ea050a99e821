// The Qt faces over their presenters, offscreen.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

#include "controls/input/widgets/frm_address_details_dialog.h"
#include "controls/input/widgets/pl_address_widget.h"
#include "controls/input/widgets/pl_date_widget.h"
#include "controls/input/widgets/pl_enum_combo_widget.h"
#include "controls/input/widgets/pl_text_widget.h"
#include "controls/input/widgets/widget_support.h"
#include "platform/accounting/qb_enums.h"
#include "tests/support/qt_environment.h"

namespace corvalin::controls {
namespace {

// Registered during static initialisation, ahead of the test run, because Qt widgets need an
// application object before the first one is created. GoogleTest takes ownership of the
// environment.
const auto* const gQt = ::testing::AddGlobalTestEnvironment(
    new corvalin::testing::QtEnvironment("controls_input_widget_tests"));

// Sends one key press per character, with key code 0 and the character as the event's text, which
// is what a line edit inserts. Delivery is synchronous, so the result can be checked straight
// after the call.
void Type(QWidget* target, const QString& text) {
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
    }
}

// For keys told apart by their code, such as Down. The text is optional, since such keys may type
// nothing.
void PressKey(QWidget* target, int key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
}

TEST(PlDateWidget, TypingShortCutsAndLeavingTheBox) {
    plDateWidget widget;
    auto prompter = std::make_shared<RecordingPrompter>();
    // Replaces the prompter before any bad entry, so that a warning is recorded and the test can
    // go on.
    widget.Model().SetPrompter(prompter);
    widget.SetValue(com::OleDate::FromCivil(2024, 2, 28));
    EXPECT_EQ(widget.Box()->text(), "2/28/2024");

    // The plus is taken as a short cut: 28 February 2024 moves to the 29th, and no "+" appears in
    // the box.
    PressKey(widget.Box(), Qt::Key_Plus, "+");
    EXPECT_EQ(widget.Box()->text(), "2/29/2024");
    EXPECT_EQ(widget.Box()->selectedText(), "2/29/2024");

    widget.Box()->clear();
    // Clearing a line edit from code does not count as a user edit in Qt, so the model is told by
    // hand that the box is now empty.
    widget.Model().BoxTextEdited("");
    Type(widget.Box(), "12/15/03");
    EXPECT_EQ(widget.Box()->text(), "12/15/03");
    EXPECT_TRUE(widget.LeaveBox());
    EXPECT_EQ(widget.Box()->text(), "12/15/2003");
    EXPECT_EQ(widget.Value(), com::OleDate::FromCivil(2003, 12, 15));

    // "-" moves the date instead of being typed.
    Type(widget.Box(), "-");
    EXPECT_EQ(widget.Box()->text(), "12/14/2003");

    // Selects the old date so that the typed "99" replaces it instead of being added to it.
    widget.Box()->selectAll();
    Type(widget.Box(), "99");
    EXPECT_FALSE(widget.LeaveBox());
    ASSERT_EQ(prompter->messages.size(), 1u);
    EXPECT_EQ(prompter->messages[0].text, "Invalid date format.");

    // The host's validate can keep the focus too.
    widget.SetValue(com::OleDate::FromCivil(2020, 1, 1));
    // The flag travels as a pointer, so the handler must run before the signal call returns. The
    // date is valid here, so only the host's answer can make leaving fail.
    QObject::connect(&widget, &plDateWidget::validate, [](bool* cancel) { *cancel = true; });
    EXPECT_FALSE(widget.LeaveBox());

    widget.Model().SetEnabled(false);
    EXPECT_FALSE(widget.Box()->isEnabled());
    // The drop-down button must stay usable when the box itself is disabled.
    EXPECT_TRUE(widget.DropDownButton()->isEnabled());
}

// Leaving a bad date for the host's Cancel checks nothing; leaving it for a control that
// causes validation (OK, the calendar button) shows the warning and keeps the focus.
TEST(PlDateWidget, OnlyControlsThatCauseValidationCheckTheEntry) {
    // Lives on the stack and owns the widgets created below through Qt's parent links, so they
    // need no delete.
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* date = new plDateWidget(&host);
    auto* ok = new QPushButton("OK", &host);
    auto* cancel = new QPushButton("Cancel", &host);
    layout->addWidget(date);
    layout->addWidget(ok);
    layout->addWidget(cancel);
    SetCausesValidation(cancel, false);
    auto prompter = std::make_shared<RecordingPrompter>();
    date->Model().SetPrompter(prompter);
    host.show();
    QApplication::setActiveWindow(&host);
    // Window activation arrives through the event loop, so it is awaited for up to 100 rounds.
    // Without an active window the focus changes below would not take effect.
    for (int i = 0; i < 100 && !host.isActiveWindow(); ++i) QApplication::processEvents();
    ASSERT_TRUE(host.isActiveWindow());

    date->Box()->setFocus(Qt::OtherFocusReason);
    Type(date->Box(), "99");
    // Cancel was marked above as not causing validation, so the bad "99" stays in the box
    // unchecked and the focus is free to move.
    cancel->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    EXPECT_TRUE(prompter->messages.empty());
    EXPECT_EQ(QApplication::focusWidget(), cancel);

    // Back in the box, which still holds "99". Moving on to OK now has to check it, warn once and
    // return the focus.
    date->Box()->setFocus(Qt::OtherFocusReason);
    ok->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    ASSERT_EQ(prompter->messages.size(), 1u);
    EXPECT_EQ(prompter->messages[0].text, "Invalid date format.");
    EXPECT_EQ(QApplication::focusWidget(), date->Box());

    // The button must accept focus on a click, because it is the focus leaving the box that starts
    // the check.
    EXPECT_EQ(date->DropDownButton()->focusPolicy(), Qt::ClickFocus);
    date->DropDownButton()->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    // The list was not cleared, so 2 means exactly one more warning.
    EXPECT_EQ(prompter->messages.size(), 2u);
    EXPECT_EQ(QApplication::focusWidget(), date->Box());
}

TEST(PlTextWidget, CurrencyIsFormattedAndTheHostCanReplaceKeys) {
    plTextWidget widget;
    widget.Model().SetPrompter(std::make_shared<RecordingPrompter>());
    EXPECT_EQ(widget.Box()->text(), "Text1");
    widget.Model().SetDataType(kydtCurrency);
    widget.Box()->clear();
    // The box starts with "Text1". It is cleared from code, so the model has to be told
    // separately.
    widget.Model().BoxTextEdited("");
    Type(widget.Box(), "1234.5");
    EXPECT_TRUE(widget.LeaveBox());
    EXPECT_EQ(widget.Box()->text(), "1,234.50");

    // The host's handler sees each key before the box does: "x" becomes 0 and is dropped, "a"
    // turns into "b". Typing "xa" therefore leaves just "b".
    auto connection = widget.Model().KeyPress.Connect([](int16_t& key) {
        if (key == 'x') key = 0;
        if (key == 'a') key = 'b';
    });
    widget.Box()->clear();
    widget.Model().BoxTextEdited("");
    // Back to plain text, so that letters suit the data type.
    widget.Model().SetDataType(kydtString);
    Type(widget.Box(), "xa");
    EXPECT_EQ(widget.Box()->text(), "b");
    EXPECT_EQ(widget.Text(), "b");
    connection.Disconnect();
}

TEST(PlEnumComboWidget, ShowsTheEnumerationAndReportsOnlyMouseChoices) {
    plEnumComboWidget widget;
    PropertyBag bag;
    bag.WriteProperty("Enumeration", int32_t(accounting::qbEnumIdDateMacro), int32_t(1));
    widget.Model().ReadProperties(bag);
    auto enumeration = accounting::FindEnumeration(accounting::qbEnumIdDateMacro);
    ASSERT_EQ(widget.Combo()->count(), enumeration->Count());
    EXPECT_EQ(widget.Combo()->currentIndex(), 0);

    // 6 is a value's code, not a row number, so the expected text is looked up by code.
    widget.SetEnumValue(6);
    EXPECT_EQ(widget.Combo()->currentText().toStdString(), enumeration->FindCode(6)->Description());

    int raised = 0;
    auto connection = widget.Model().SelChange.Connect([&](int32_t&, std::string&) { ++raised; });
    // A keyboard move updates the model's value without raising the event.
    PressKey(widget.Combo(), Qt::Key_Down);
    EXPECT_EQ(raised, 0);
    EXPECT_EQ(widget.EnumValue(),
              enumeration->Item(widget.Combo()->currentIndex() + 1)->LongCode());

    QWidget* viewport = widget.Combo()->view()->viewport();
    // Releasing the button over the popup list is what marks the next index change as a mouse
    // choice, so it has to be sent before setCurrentIndex.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
    widget.Combo()->setCurrentIndex(2);
    EXPECT_EQ(raised, 1);
    // The mark is gone once pending events have run, so later index changes no longer count as
    // mouse choices.
    QApplication::processEvents();
    EXPECT_FALSE(widget.Model().Selecting());
    connection.Disconnect();
}

TEST(PlAddressWidget, ShowsTheAddressAndParsesEdits) {
    plAddressWidget widget;
    auto address = std::make_shared<PlainAddress>();
    address->Set(AddressField::Addr1, "1 Main St");
    address->Set(AddressField::City, "Springfield");
    address->Set(AddressField::State, "IL");
    widget.SetAddress(address);
    EXPECT_EQ(widget.Box()->toPlainText(), "1 Main St\nSpringfield, IL");

    // The first line is the street, the second splits into city, state and postal code, and the
    // last is the country. The parsed parts go into the address object given to the widget, which
    // the test still holds.
    widget.Box()->setPlainText("9 Elm Rd\nAustin TX 78701\nUSA");
    widget.LeaveBox();
    EXPECT_EQ(address->Addr1(), "9 Elm Rd");
    EXPECT_EQ(address->City(), "Austin");
    EXPECT_EQ(address->State(), "TX");
    EXPECT_EQ(address->PostalCode(), "78701");
    EXPECT_EQ(address->Country(), "USA");
}

TEST(FrmAddressDetailsDialog, EditedFieldsAreWrittenOnOk) {
    auto address = std::make_shared<PlainAddress>();
    address->Set(AddressField::Addr1, "a");
    address->Set(AddressField::City, "Old");
    // Never edited in the dialog, so this long name must be shown whole and come back uncut after
    // OK.
    address->Set(AddressField::Country, "A country name longer than thirty-one characters");
    frmAddressDetails model;
    // Stands in for the modal loop: it builds the dialog over the model, works the fields and
    // presses OK, so nothing waits for a user.
    model.SetModalRunner([](frmAddressDetails& m, void* owner) {
        frmAddressDetailsDialog dialog(m, static_cast<QWidget*>(owner));
        EXPECT_EQ(dialog.windowTitle(), "Edit Address Information");
        EXPECT_EQ(dialog.StreetBox()->toPlainText(), "a");
        EXPECT_EQ(dialog.FieldBox(frmAddressDetails::kCountry)->text(),
                  "A country name longer than thirty-one characters");
        QLineEdit* city = dialog.FieldBox(frmAddressDetails::kCity);
        // Makes "New" replace "Old" instead of extending it.
        city->selectAll();
        Type(city, "New");
        QLineEdit* zip = dialog.FieldBox(frmAddressDetails::kPostalCode);
        Type(zip, "12345678901234");  // one beyond the 13 the box takes
        EXPECT_EQ(zip->text(), "1234567890123");
        // The button is found by its caption, because the dialog is reached here only through its
        // child widgets.
        for (auto* button : dialog.findChildren<QPushButton*>())
            if (button->text() == "OK") button->click();
    });
    // False is the answer after OK; the edits themselves are read from the address below.
    EXPECT_FALSE(model.ShowDetails(address, nullptr));
    EXPECT_EQ(address->City(), "New");
    EXPECT_EQ(address->PostalCode(), "1234567890123");
    EXPECT_EQ(address->Country(), "A country name longer than thirty-one characters");
}

}  // namespace
}  // namespace corvalin::controls
