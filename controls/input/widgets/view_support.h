#pragma once
// What the lists, trees and tables of the program's faces share: column widths that show
// whole texts, labels and windows that a long text never pushes past the screen, and opening
// a file with the desktop's program for it.
#include <QLabel>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QAbstractItemView;
class QHeaderView;
class QObject;
class QTableView;
class QTreeView;

namespace corvalin::controls {

// Gives each column the width of its widest text (header included): at least
// `leastWidths[i]` pixels when given (a default width), at most about 45 characters, so one
// long text cannot push the other columns out of sight. When the view is too narrow for them
// all, the columns narrow by their longer texts (paths, descriptions), never below their
// widest text of up to 30 characters, so a name stays whole. The last column takes the room that is
// left and follows the view's width, but never gets narrower than its own text (the view scrolls
// instead). Called after the rows are filled; the user may still drag the columns.
void FitColumns(QTreeView& view, const std::vector<int>& leastWidths = {});
void FitColumns(QTableView& view, const std::vector<int>& leastWidths = {});

// A one-line label for a value of any length (a name, a path, a status naming a task): it
// asks for the room of its whole text but makes do with less, never widening its window. A
// text wider than the label is shown shortened in the middle with "…", whole in the tool tip.
// Set the text with SetFullText.
class ElidedLabel : public QLabel {
  public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    void SetFullText(const QString& text);
    // The whole text (text() is the same).
    QString FullText() const { return text(); }
    // Whether the label is too narrow for its whole text.
    bool Elided() const;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void UpdateToolTip();
};

// Keeps a top-level window within the free area of its screen: no wider or higher than that
// area and not past its edges (a size saved on a larger screen, or one a long text forced
// before). Call after the window's geometry is set or restored.
void KeepOnScreen(QWidget& window);
// KeepOnScreen now, and again whenever the frame the window manager puts around the shown
// window changes: some window managers add their frame only after the window was shown, and
// the frame would then push the window's bottom (its status bar) below the screen. A move or
// resize by the user changes no frame and is left alone. Call when the window is shown; once
// is enough for its lifetime.
void KeepOnScreenAsFramed(QWidget& window);

// Opens the local file `path` with the desktop's program for it (xdg-open) and returns at
// once. When no program can be started, or the opener ends with a failure (no browser, say),
// `failed` runs later on this thread with the reason. `owner` keeps the opener while it runs.
void OpenWithDesktop(QObject* owner, const QString& path,
                     std::function<void(const std::string& reason)> failed);

}  // namespace corvalin::controls
