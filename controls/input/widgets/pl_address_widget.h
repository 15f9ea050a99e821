#pragma once
// The Qt face of plAddress: a fixed-size multi-line box. The plAddress presenter (Model())
// shows the address and parses edits back when the focus leaves the box; an error of the
// address object during that parse is shown as a message (title "Warning").
#include <QPlainTextEdit>
#include <QWidget>

#include <memory>

#include "controls/input/pl_address.h"

namespace corvalin::controls {

class plAddressWidget : public QWidget, private TextBoxView {
    Q_OBJECT
  public:
    explicit plAddressWidget(QWidget* parent = nullptr, AmbientProperties ambient = {});
    ~plAddressWidget() override;

    plAddress& Model() { return model_; }
    void SetAddress(std::shared_ptr<AddressObject> address) {
        model_.SetAddress(std::move(address));
    }
    // Opens the details dialog modal over `owner` (this widget's window when null).
    void ShowDetails(QWidget* owner = nullptr);

    QPlainTextEdit* Box() const { return box_; }
    // What leaving the box does.
    void LeaveBox();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void ShowBoxText(const std::string& text) override;
    void SelectBoxText(int start, int length) override;
    void FocusBox() override;
    void RefreshLook() override;

    plAddress model_;
    QPlainTextEdit* box_;
    bool showing_ = false;
};

}  // namespace corvalin::controls
