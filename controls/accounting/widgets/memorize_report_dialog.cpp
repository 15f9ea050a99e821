/*
 * Asks for one name in a modal dialog. GetName fills the box and runs the dialog; the OK button
 * and Enter both lead to OkClicked, which tests the text before it accepts.
 */
#include "controls/accounting/widgets/memorize_report_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/input/widgets/qt_prompter.h"

namespace corvalin::controls {

MemorizeReportDialog::MemorizeReportDialog(QWidget* parent)
    : QDialog(parent), name_(new QLineEdit(this)), prompter_(std::make_shared<QtPrompter>(this)) {
    setWindowTitle(tr("Memorize Report"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->addRow(tr("&Name:"), name_);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    layout->addWidget(buttons);
    connect(ok_, &QPushButton::clicked, this, [this] { OkClicked(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The signal comes for typed text and for text set by GetName alike, so the button follows
    // both.
    connect(name_, &QLineEdit::textChanged, this,
            [this](const QString& text) { ok_->setEnabled(!text.isEmpty()); });
    connect(name_, &QLineEdit::returnPressed, this, [this] { OkClicked(); });
    ok_->setAutoDefault(false);
    setMinimumWidth(320);
}

void MemorizeReportDialog::OkClicked() {
    // Enter in the box arrives here even while OK is disabled, so the text is tested again.
    if (name_->text().isEmpty()) {
        prompter_->ShowMessage("Name cannot be blank. Please specify a name", kWarningTitle,
                               MessageIcon::Exclamation);
        return;
    }
    accept();
}

std::string MemorizeReportDialog::GetName(const std::string& suggestion) {
    name_->setText(QString::fromStdString(suggestion));
    name_->selectAll();
    name_->setFocus();
    // OkClicked does not accept an empty box, so an empty result tells the caller that the dialog
    // was cancelled.
    if (exec() != QDialog::Accepted) return {};
    return name_->text().toStdString();
}

}  // namespace corvalin::controls
