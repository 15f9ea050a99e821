/*
 * Gives the Qt side of the host's main form: its outer rectangle in twips, its widget, and the
 * placing of ownerless dialogs over it.
 */
#include "controls/accounting/widgets/host_form.h"

#include <QDialog>

#include "controls/input/user_control.h"

namespace corvalin::controls {

std::optional<FormRect> QtHostForm::Rect() const {
    if (!form_) return std::nullopt;
    const QRect frame = form_->frameGeometry();
    return FormRect{double(frame.x() * kTwipsPerPixel), double(frame.y() * kTwipsPerPixel),
                    double(frame.width() * kTwipsPerPixel),
                    double(frame.height() * kTwipsPerPixel)};
}

QWidget* MainFormWidget() {
    const auto* form = dynamic_cast<const QtHostForm*>(Globals().gMainForm.get());
    return form ? form->Form() : nullptr;
}

void PlaceOverMainForm(QDialog& dialog) {
    if (dialog.parentWidget()) return;
    QWidget* owner = MainFormWidget();
    if (!owner) return;
    // The flags are passed again because setParent without them would drop the dialog's window
    // flags and embed it in the form as a plain child.
    dialog.setParent(owner, dialog.windowFlags() | Qt::Dialog);
    const auto mainRect = Globals().gMainForm->Rect();
    if (!mainRect) return;
    // The main form's rectangle is in twips, so the size is scaled up for the centring and the
    // resulting corner is divided back to pixels.
    const QSize size = dialog.size();
    FormRect rect{0, 0, double(size.width() * kTwipsPerPixel),
                  double(size.height() * kTwipsPerPixel)};
    CenterOverMainForm(rect, *mainRect);
    dialog.move(int(rect.Left) / kTwipsPerPixel, int(rect.Top) / kTwipsPerPixel);
}

}  // namespace corvalin::controls
