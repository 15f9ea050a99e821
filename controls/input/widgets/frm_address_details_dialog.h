#pragma once
// The Qt face of frmAddressDetails ("Edit Address Information").
#include <QDialog>

#include <array>

#include "controls/input/frm_address_details.h"

class QLineEdit;
class QPlainTextEdit;

namespace corvalin::controls {

class frmAddressDetailsDialog : public QDialog {
    Q_OBJECT
  public:
    frmAddressDetailsDialog(frmAddressDetails& model, QWidget* owner);

    QPlainTextEdit* StreetBox() const { return street_; }
    QLineEdit* FieldBox(int box) const { return fields_.at(box); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    frmAddressDetails& model_;
    QPlainTextEdit* street_;
    std::array<QLineEdit*, 4> fields_{};
    std::array<QString, 4> accepted_;  // each box's text before the last keystroke
};

// Installs the Qt dialog as the way `details` is shown.
void UseQtDialog(frmAddressDetails& details);

}  // namespace corvalin::controls
