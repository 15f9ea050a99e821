/*
 * Shows the connection control as a small fixed-size label and joins its presenter to Qt: warnings
 * go out through the prompter, and the host window comes in wrapped as a host form.
 */
#include "controls/accounting/widgets/connection_widget.h"

#include "controls/accounting/widgets/host_form.h"
#include "platform/com/com_error.h"

#include "controls/input/user_control.h"
#include "controls/input/widgets/qt_prompter.h"

namespace corvalin::controls {

plConnectionWidget::plConnectionWidget(QWidget* parent)
    : QLabel(tr("QB"), parent), prompter_(std::make_shared<QtPrompter>(this)) {
    // The callback reads prompter_ at each call, so one set later takes effect for the next
    // warning.
    model_ =
        std::make_unique<plConnection>([this](const std::string& text, const std::string& title) {
            prompter_->ShowMessage(text, title, MessageIcon::Exclamation, MessageButtons::Ok);
        });
    setAlignment(Qt::AlignCenter);
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setFixedSize(TwipsToPixels(570), TwipsToPixels(450));
    QFont f = font();
    f.setBold(true);
    setFont(f);
}

plConnectionWidget::~plConnectionWidget() = default;

void plConnectionWidget::SetMainForm(QObject* form) {
    auto* window = qobject_cast<QWidget*>(form);
    // A null pointer, a non-widget and a child widget all fail here, before the model is touched.
    if (!window || !window->isWindow())
        com::RaiseError(com::err::kTypeMismatch, kPlConnectionSource);
    model_->SetMainForm(std::make_shared<QtHostForm>(window));
}

}  // namespace corvalin::controls
