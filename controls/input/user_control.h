#pragma once
// What every input control shares: the host's ambient properties, the marks of properties
// changed at run time (so the host knows to save them), the prompter for message boxes, and
// the face (view) that shows the control's text box.
//
// The presenters (plDate, plText, plEnumCombo, plAddress) hold the whole state of a control,
// including the text of its box; a Qt face forwards the user's edits and keys to its
// presenter and shows what the presenter tells it through a TextBoxView. Without a view a
// presenter works alone, which is how the tests drive it.
//
// Threads: a control and its view belong to the thread that made them.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/input/prompter.h"
#include "controls/input/property_bag.h"

namespace corvalin::controls {

// What the host tells its controls.
struct AmbientProperties {
    StdFont font;          // the host's font: default of every persisted Font property
    bool userMode = true;  // false while the host's designer shows the control
};

// The face of a control's text box, as far as a presenter drives it.
class TextBoxView {
  public:
    virtual ~TextBoxView() = default;
    virtual void ShowBoxText(const std::string& text) = 0;
    virtual void SelectBoxText(int start, int length) = 0;
    virtual void FocusBox() = 0;
    // The presenter's other state (colours, fonts, enabled, layout) changed.
    virtual void RefreshLook() {}
};

class UserControl {
  public:
    explicit UserControl(AmbientProperties ambient = {});
    virtual ~UserControl() = default;
    UserControl(const UserControl&) = delete;
    UserControl& operator=(const UserControl&) = delete;

    const AmbientProperties& Ambient() const { return ambient_; }
    void SetAmbient(AmbientProperties ambient) { ambient_ = std::move(ambient); }

    // Properties set at run time since the host last saved, in the order first changed.
    const std::vector<std::string>& ChangedProperties() const { return changed_; }
    void ClearChangedProperties() { changed_.clear(); }

    void SetPrompter(std::shared_ptr<Prompter> prompter) { prompter_ = std::move(prompter); }
    Prompter& prompter() const;

    // The face that shows the text box; not owned; nullptr detaches it.
    void SetView(TextBoxView* view) { view_ = view; }
    TextBoxView* view() const { return view_; }

  protected:
    void MarkPropertyChanged(std::string_view name);
    void RefreshView() {
        if (view_) view_->RefreshLook();
    }

  private:
    AmbientProperties ambient_;
    std::vector<std::string> changed_;
    mutable std::shared_ptr<Prompter> prompter_;  // DefaultPrompter() on first use
    TextBoxView* view_ = nullptr;
};

// Number of characters (code points) of a UTF-8 text: the unit of selections and carets.
int CharCount(std::string_view text);
// Removes leading and trailing blanks (spaces only, as the controls' checks do).
std::string TrimBlanks(std::string_view text);

// Sizes are kept in twips; a face converts at 15 twips per pixel (96 dots per inch).
constexpr int kTwipsPerPixel = 15;
constexpr int TwipsToPixels(int twips) {
    return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel;
}
constexpr int PixelsToTwips(int pixels) {
    return pixels * kTwipsPerPixel;
}

}  // namespace corvalin::controls
