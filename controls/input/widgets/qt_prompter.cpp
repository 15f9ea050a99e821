/*
 * Shows messages as QMessageBox dialogs and turns the button pressed back into a MessageResult.
 * Both message methods end in ShowDetailedMessage, which sets up the icon and buttons, blocks
 * until the box is closed and maps the answer. An answer without a mapping of its own is settled
 * by CautiousAnswer from the button set.
 */
#include "controls/input/widgets/qt_prompter.h"

#include <QApplication>
#include <QMessageBox>

namespace corvalin::controls {

MessageResult QtPrompter::ShowMessage(const std::string& text, const std::string& title,
                                      MessageIcon icon, MessageButtons buttons) {
    // Empty details leave out the details area, so both kinds of message can share one path.
    return ShowDetailedMessage(text, {}, title, icon, buttons);
}

MessageResult QtPrompter::ShowDetailedMessage(const std::string& text, const std::string& details,
                                              const std::string& title, MessageIcon icon,
                                              MessageButtons buttons) {
    // The box is modal over the top-level window that holds the widget. parent_ is a QPointer and
    // turns null when the widget is destroyed; the box then opens without a parent.
    QMessageBox box(parent_ ? parent_->window() : nullptr);
    box.setWindowTitle(QString::fromStdString(title));
    box.setText(QString::fromStdString(text));
    if (!details.empty()) box.setDetailedText(QString::fromStdString(details));
    switch (icon) {
        case MessageIcon::None:
            box.setIcon(QMessageBox::NoIcon);
            break;
        case MessageIcon::Critical:
            box.setIcon(QMessageBox::Critical);
            break;
        case MessageIcon::Question:
            box.setIcon(QMessageBox::Question);
            break;
        case MessageIcon::Exclamation:
            box.setIcon(QMessageBox::Warning);
            break;
        case MessageIcon::Information:
            box.setIcon(QMessageBox::Information);
            break;
    }
    switch (buttons) {
        case MessageButtons::Ok:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        case MessageButtons::OkCancel:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            break;
        case MessageButtons::YesNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            break;
        case MessageButtons::YesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
        case MessageButtons::YesNoDefaultNo:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            // Enter then answers No, so a Yes has to be chosen on purpose.
            box.setDefaultButton(QMessageBox::No);
            break;
        case MessageButtons::RetryCancel:
            box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
            break;
    }
    switch (box.exec()) {
        case QMessageBox::Ok:
            return MessageResult::Ok;
        case QMessageBox::Yes:
            return MessageResult::Yes;
        case QMessageBox::No:
            return MessageResult::No;
        case QMessageBox::Retry:
            return MessageResult::Retry;
        // Cancel has no case above and lands here, so its result depends on the buttons that were
        // offered.
        default:
            break;
    }
    return CautiousAnswer(buttons);
}

void QtPrompter::Beep() {
    QApplication::beep();
}

}  // namespace corvalin::controls
