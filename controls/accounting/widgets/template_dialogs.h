#pragma once
// The template dialogs: "Customize Invoice" (a template's header and field rows), "Select
// Fields" (choosing and ordering customer fields) and the short-quantity "Warning".
#include <QDialog>

#include <array>
#include <memory>
#include <string>

#include "controls/accounting/template_dialogs.h"
#include "controls/input/prompter.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace corvalin::controls {

// "Customize Invoice": shows the template's header rows. OK writes the titles of the ticked
// header rows back into the template and ends the dialog; Cancel and the close box end it
// with the template as it was; Help opens the library's help.
class CustomizeInvoiceDialog : public QDialog {
    Q_OBJECT
  public:
    CustomizeInvoiceDialog(qbForm& form, QWidget* owner = nullptr);
    void SetPrompter(std::shared_ptr<Prompter> prompter) { prompter_ = std::move(prompter); }
    // The "Header" tab's row (0..4): its tick and title.
    QCheckBox* HeaderTick(int row) const { return headerTicks_[row]; }
    QLineEdit* HeaderTitle(int row) const { return headerTitles_[row]; }
    QPushButton* Button(const QString& text) const;

  private:
    void ClickOk();
    qbForm& form_;
    std::shared_ptr<Prompter> prompter_;
    std::array<QCheckBox*, 5> headerTicks_{};
    std::array<QLineEdit*, 5> headerTitles_{};
};
// True when the user pressed OK (the template then holds the dialog's header titles).
bool EditForm(qbForm& form, QWidget* owner = nullptr);

// "Select Fields" over a FieldChooser.
class SelectFieldsDialog : public QDialog {
    Q_OBJECT
  public:
    SelectFieldsDialog(FieldChooser& chooser, QWidget* owner = nullptr);
    QListWidget* AvailableList() const { return available_; }
    QListWidget* ChosenList() const { return chosen_; }
    QPushButton* Button(const QString& text) const;

  private:
    void Show();
    FieldChooser& chooser_;
    QListWidget* available_;
    QListWidget* chosen_;
};
// The edited field text: OK's text, or `fields` unchanged after Cancel or closing.
std::string EditFields(const std::string& fields, QWidget* owner = nullptr);

// "Warning": an inventory item lacks the quantity to be sold.
class QtyWarningDialog : public QDialog {
    Q_OBJECT
  public:
    QtyWarningDialog(const QtyWarning& warning, QWidget* owner = nullptr);
};
void ShowQtyWarning(const std::string& itemName, float onHand, float onOtherSalesOrders,
                    QWidget* owner = nullptr);

}  // namespace corvalin::controls
