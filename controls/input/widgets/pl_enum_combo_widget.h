#pragma once
// The Qt face of plEnumCombo: a drop-down list (no free typing, incremental search on the
// descriptions). The plEnumCombo presenter (Model()) holds the rows and the choice; this
// widget shows them and reports choices, mouse buttons on the list and validation.
//
// A choice made by clicking a row of the dropped-down list is reported while the button is
// still down, so it raises SelChange; a choice made with the keyboard or the wheel does not.
#include <QWidget>

#include "controls/input/pl_enum_combo.h"

class QComboBox;

namespace corvalin::controls {

class plEnumComboWidget : public QWidget, private ComboView {
    Q_OBJECT
  public:
    explicit plEnumComboWidget(QWidget* parent = nullptr, AmbientProperties ambient = {});
    ~plEnumComboWidget() override;

    plEnumCombo& Model() { return model_; }
    int32_t EnumValue() const { return model_.EnumValue(); }
    void SetEnumValue(int32_t value) { model_.SetEnumValue(value); }

    QComboBox* Combo() const { return combo_; }
    // What leaving the combo does: the Validate event; True when the focus may leave.
    bool LeaveCombo();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void RowsChanged() override;
    void SelectionChanged() override;
    void RefreshLook() override;

    plEnumCombo model_;
    QComboBox* combo_;
    QWidget* viewport_ = nullptr;  // the dropped-down list's viewport
    bool syncing_ = false;
};

}  // namespace corvalin::controls
