#include "config_app/database_editors/widgets/company_file_dialog_widget.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvalin::config_app {

CompanyFileDialogWidget::CompanyFileDialogWidget(CompanyFileDialog& dialog, QWidget* owner)
    : QDialog(owner), dialog_(dialog) {
    setWindowTitle(tr(kAddCompanyCaption));
    setModal(true);
    auto* frame = new QGroupBox(tr(kAddCompanyFrame));
    auto* frameLayout = new QVBoxLayout(frame);
    auto* hint = new QLabel(tr(kAddCompanyHint));
    hint->setWordWrap(true);
    frameLayout->addWidget(hint);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        dialog_.Ok();
        // Ok ends the showing in every outcome; the messages have said why.
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(this, &QDialog::rejected, this, [this] { dialog_.Cancel(); });
    auto* main = new QVBoxLayout(this);
    main->addWidget(frame);
    main->addWidget(buttons);
    setMinimumWidth(360);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

std::shared_ptr<engine::CVQBFile> CompanyFileDialogWidget::AddCompany() {
    if (parentWidget()) move(parentWidget()->window()->pos() + QPoint(107, 107));
    dialog_.Begin();
    exec();
    return dialog_.Entry();
}

}  // namespace corvalin::config_app
