#pragma once
// The template dialogs: "Customize Invoice" (a template's header and field rows), "Select
// Fields" (choosing and ordering customer fields) and the short-quantity "Warning".
#include <QDialog>

#include <memory>
#include <string>

#include "controls/accounting/template_dialogs.h"

class QListWidget;
class QPushButton;

namespace corvalin::controls {

// "Customize Invoice": shows the template's header rows; nothing is written back, so
// EditForm returns false.
class CustomizeInvoiceDialog : public QDialog {
    Q_OBJECT
  public:
    CustomizeInvoiceDialog(const qbForm& form, QWidget* owner = nullptr);
};
bool EditForm(const qbForm& form, QWidget* owner = nullptr);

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
