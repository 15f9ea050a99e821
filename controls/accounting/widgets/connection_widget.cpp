#include "controls/accounting/widgets/connection_widget.h"

#include "controls/input/user_control.h"
#include "controls/input/widgets/qt_prompter.h"

namespace corvalin::controls {

plConnectionWidget::plConnectionWidget(QWidget* parent)
    : QLabel(tr("QB"), parent), prompter_(std::make_shared<QtPrompter>(this)) {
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

}  // namespace corvalin::controls
