/*
 * Shows a CompanyFileDialog as a modal Qt window and passes its buttons on to it. The dialog
 * object holds the state; the widget rereads the open company's text after each action that may
 * change it. AddCompany starts a fresh showing, runs the window until it closes and then takes the
 * entry from the dialog object, not from Qt's result code.
 */
#include "config_app/database_editors/widgets/company_file_dialog_widget.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/input/widgets/widget_support.h"

namespace corvalin::config_app {

using controls::ToQString;
using controls::ToStdString;

namespace {

// The desktop's file dialog over company files ("Company file|*.qbc" becomes
// "Company file (*.qbc)").
class CompanyFileChooser : public FileChooser {
  public:
    explicit CompanyFileChooser(QWidget* parent) : parent_(parent) {}
    std::optional<std::string> ChooseFile(const FileDialogRequest& request) override {
        QString filter = ToQString(request.filter);
        // Only the first bar splits the name from the pattern; a filter without one is passed on
        // unchanged. Qt separates filters with ";;".
        const int bar = filter.indexOf('|');
        if (bar >= 0) filter = filter.left(bar) + " (" + filter.mid(bar + 1) + ")";
        filter += QObject::tr(";;All files (*)");
        const QString chosen =
            QFileDialog::getOpenFileName(parent_, ToQString(request.title), QString(), filter);
        // Qt returns an empty string when the user cancels.
        if (chosen.isEmpty()) return std::nullopt;
        return ToStdString(chosen);
    }

  private:
    QWidget* parent_;
};

}  // namespace

CompanyFileDialogWidget::CompanyFileDialogWidget(CompanyFileDialog& dialog, QWidget* owner,
                                                 std::shared_ptr<FileChooser> chooser)
    : QDialog(owner), dialog_(dialog), chooser_(std::move(chooser)) {
    // The default chooser gets this widget as parent, so the file dialog opens over it.
    if (!chooser_) chooser_ = std::make_shared<CompanyFileChooser>(this);
    setWindowTitle(tr(kAddCompanyCaption));
    setModal(true);
    auto* frame = new QGroupBox(tr(kAddCompanyFrame));
    auto* frameLayout = new QVBoxLayout(frame);
    auto* hint = new QLabel(tr(kAddCompanyHint));
    hint->setWordWrap(true);
    frameLayout->addWidget(hint);
    openCompany_ = new QLabel;
    openCompany_->setObjectName(QStringLiteral("openCompany"));
    openCompany_->setWordWrap(true);
    openCompany_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    frameLayout->addWidget(openCompany_);
    auto* open = new QPushButton(tr(kOpenCompanyButton));
    open->setObjectName(QStringLiteral("openCompanyFile"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then open
    // the file dialog instead of pressing Ok.
    open->setAutoDefault(false);
    connect(open, &QPushButton::clicked, this, [this] {
        dialog_.OpenCompanyFile(*chooser_);
        openCompany_->setText(ToQString(dialog_.OpenCompanyText()));
    });
    frameLayout->addWidget(open, 0, Qt::AlignLeft);
    openCompany_->setText(ToQString(dialog_.OpenCompanyText()));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        dialog_.Ok();
        // Ok ends the showing in every outcome; the messages have said why.
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Hooked to the dialog's own signal, not the Cancel button, because Escape and the close box
    // also end in reject().
    connect(this, &QDialog::rejected, this, [this] { dialog_.Cancel(); });
    auto* main = new QVBoxLayout(this);
    main->addWidget(frame);
    main->addWidget(buttons);
    setMinimumWidth(360);
    // The window follows its layout's size hint, so it adapts when the company text changes
    // length, and the user cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

std::shared_ptr<engine::CVQBFile> CompanyFileDialogWidget::AddCompany() {
    if (parentWidget()) move(parentWidget()->window()->pos() + QPoint(107, 107));
    // Begin comes before the label is filled, so the label shows the state of this showing and not
    // what an earlier one left.
    dialog_.Begin();
    openCompany_->setText(ToQString(dialog_.OpenCompanyText()));
    exec();
    return dialog_.Entry();
}

}  // namespace corvalin::config_app
