/*
 * Shows one update error at a time and lets the user step through the others. The arrow buttons
 * move the presenter, and Refresh then copies the record it holds into the labels and the
 * description box. ShowErrorEntry ties viewer and dialog together for a single modal showing.
 */
#include "config_app/database_editors/widgets/error_viewer_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "controls/input/widgets/widget_support.h"

namespace corvalin::config_app {

using controls::ToQString;

ErrorViewerDialog::ErrorViewerDialog(ErrorViewer& viewer, QWidget* owner)
    : QDialog(owner), viewer_(viewer) {
    setWindowTitle(tr("Error Details"));
    setModal(true);
    auto* form = new QFormLayout;
    const char* labels[] = {"Table", "Field", "Date/Time", "Number", "IDKEY"};
    // The labels' order fixes which slot of values_ holds which field, and Refresh fills the slots
    // in the same order. The description is kept apart because it can run over several lines.
    for (int i = 0; i < 5; ++i) {
        values_[i] = new QLabel;
        values_[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(tr(labels[i]), values_[i]);
    }
    description_ = new QPlainTextEdit;
    description_->setReadOnly(true);
    form->addRow(tr("Description:"), description_);

    // The arrows have icons but no text, so the tooltips and accessible names are what tells users
    // and screen readers their meaning.
    auto* previous = new QPushButton(style()->standardIcon(QStyle::SP_ArrowLeft), QString());
    auto* next = new QPushButton(style()->standardIcon(QStyle::SP_ArrowRight), QString());
    previous->setToolTip(tr("Previous error"));
    next->setToolTip(tr("Next error"));
    previous->setAccessibleName(tr("Previous error"));
    next->setAccessibleName(tr("Next error"));
    connect(previous, &QPushButton::clicked, this, [this] {
        viewer_.Previous();
        Refresh();
    });
    connect(next, &QPushButton::clicked, this, [this] {
        viewer_.Next();
        Refresh();
    });
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    // finished follows both accept and reject, so the viewer's Ok also runs when the dialog is
    // left with Escape or by closing the window.
    connect(this, &QDialog::finished, this, [this] { viewer_.Ok(); });

    auto* row = new QHBoxLayout;
    row->addWidget(previous);
    row->addWidget(next);
    row->addStretch();
    row->addWidget(box);
    auto* main = new QVBoxLayout(this);
    main->addLayout(form, 1);
    main->addLayout(row);
    setMinimumSize(420, 300);
    Refresh();
}

void ErrorViewerDialog::Refresh() {
    const ErrorRecordTexts& t = viewer_.Shown();
    // Same order as the labels in the constructor; a field moved in one place must move in the
    // other.
    const std::string* texts[] = {&t.table, &t.field, &t.dateTime, &t.number, &t.idKey};
    for (int i = 0; i < 5; ++i) values_[i]->setText(ToQString(*texts[i]));
    description_->setPlainText(ToQString(t.description));
}

void ShowErrorEntry(const DatabaseEditorsContext& context, QWidget* owner,
                    std::shared_ptr<db::Recordset> records) {
    // The viewer takes over the recordset and is declared before the dialog, so it is destroyed
    // after the dialog that refers to it. Both live until exec returns.
    ErrorViewer viewer(context, std::move(records));
    ErrorViewerDialog dialog(viewer, owner);
    if (owner) dialog.move(owner->window()->pos() + QPoint(107, 107));
    dialog.exec();
}

}  // namespace corvalin::config_app
