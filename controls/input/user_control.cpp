/*
 * Holds the prompter lookup, the change marks and the text helpers that the input controls share.
 */
#include "controls/input/user_control.h"

#include "platform/com/text.h"
#include "platform/xml/encoding.h"

#include <algorithm>

namespace corvalin::controls {

UserControl::UserControl(AmbientProperties ambient) : ambient_(std::move(ambient)) {}

Prompter& UserControl::prompter() const {
    // The result is kept, so SetPrompter(nullptr) makes the next call fetch the default again.
    if (!prompter_) prompter_ = DefaultPrompter();
    return *prompter_;
}

void UserControl::MarkPropertyChanged(std::string_view name) {
    // Each name is listed once; the comparison is case-sensitive, unlike PropertyBag's.
    if (std::find(changed_.begin(), changed_.end(), name) == changed_.end())
        changed_.emplace_back(name);
}

int CharCount(std::string_view text) {
    return static_cast<int>(xml::Utf8CharacterCount(text));
}

std::string TrimBlanks(std::string_view text) {
    return std::string(text::TrimSpaces(text));
}

}  // namespace corvalin::controls
