#include "controls/input/widgets/view_support.h"

#include <QEvent>
#include <QHeaderView>
#include <QMargins>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QStyle>
#include <QTableView>
#include <QTreeView>

#include <algorithm>
#include <functional>

namespace corvalin::controls {
namespace {

// Characters a column is allowed before its text is cut: a name of 30 characters and then
// some, without letting a path or a description take the whole view.
constexpr int kWidestColumnChars = 45;
constexpr const char* kFitterName = "corvalin-last-column-fitter";

// A column gives up room when the view has too little for every column, so the columns after
// it stay in sight: never below the widest of its texts of up to this many characters (a name
// stays whole; a path or a description is cut).
constexpr int kNameChars = 30;
// Rows looked at for the texts' widths, as the header's own fitting does.
constexpr int kRowsLookedAt = 1000;

// Keeps the columns of a view within the room it has: the columns with long texts narrow
// first (to their widest short text), and the last column fills what the others leave, but
// never gets narrower than its own text: the header's own stretching would shrink it to the
// view and cut its text when the other columns take the room; then the view scrolls instead.
class ColumnFitter : public QObject {
  public:
    ColumnFitter(QAbstractItemView& view, QHeaderView& header)
        : QObject(&view), view_(&view), header_(&header) {
        setObjectName(QString::fromLatin1(kFitterName));
        view.viewport()->installEventFilter(this);
    }

    // Per column: the width its texts ask and the least it may narrow to.
    void SetWidths(std::vector<int> wanted, std::vector<int> least) {
        wanted_ = std::move(wanted);
        least_ = std::move(least);
        Fit();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) Fit();
        return QObject::eventFilter(watched, event);
    }

  private:
    void Fit() {
        if (!view_ || !header_ || header_->count() == 0) return;
        const int count = std::min(header_->count(), static_cast<int>(wanted_.size()));
        if (count == 0) return;
        const int room = view_->viewport()->width();
        int total = 0, spare = 0;
        for (int column = 0; column < count; ++column) {
            total += wanted_[column];
            spare += wanted_[column] - least_[column];
        }
        // The share of its spare room each column keeps.
        const double keep =
            total <= room || spare == 0 ? 1.0 : std::max(0.0, 1.0 - double(total - room) / spare);
        int others = 0;
        for (int column = 0; column + 1 < count; ++column) {
            const int width =
                least_[column] + static_cast<int>((wanted_[column] - least_[column]) * keep);
            header_->resizeSection(column, width);
            others += width;
        }
        const int last = count - 1;
        const int lastWidth =
            least_[last] + static_cast<int>((wanted_[last] - least_[last]) * keep);
        header_->resizeSection(last, std::max(lastWidth, room - others));
    }

    QPointer<QAbstractItemView> view_;
    QPointer<QHeaderView> header_;
    std::vector<int> wanted_, least_;
};

// The width of the widest text of at most kNameChars characters in each column (a tree's
// first column with its rows' indentation), header included.
std::vector<int> ShortTextWidths(QAbstractItemView& view, QHeaderView& header, int count) {
    std::vector<int> widths(count, 0);
    for (int column = 0; column < count; ++column) widths[column] = header.sectionSizeHint(column);
    const QAbstractItemModel* model = view.model();
    if (!model) return widths;
    auto* tree = qobject_cast<QTreeView*>(&view);
    auto* table = qobject_cast<QTableView*>(&view);
    // A table's cell is its column less the grid line.
    const int grid = table && table->showGrid() ? 1 : 0;
    int looked = 0;
    std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int depth) {
        for (int row = 0; row < model->rowCount(parent) && looked < kRowsLookedAt; ++row) {
            ++looked;
            for (int column = 0; column < count; ++column) {
                const QModelIndex index = model->index(row, column, parent);
                if (index.data(Qt::DisplayRole).toString().size() > kNameChars) continue;
                int width = view.sizeHintForIndex(index).width() + grid;
                if (tree && column == 0)
                    width += tree->indentation() * (depth + (tree->rootIsDecorated() ? 1 : 0));
                widths[column] = std::max(widths[column], width);
            }
            if (tree) walk(model->index(row, 0, parent), depth + 1);
        }
    };
    walk(QModelIndex(), 0);
    return widths;
}

void Fit(QAbstractItemView& view, QHeaderView& header, const std::vector<int>& leastWidths) {
    header.setStretchLastSection(false);
    const int count = header.count();
    const int widest = view.fontMetrics().averageCharWidth() * kWidestColumnChars;
    std::vector<int> wanted;
    std::vector<int> least = ShortTextWidths(view, header, count);
    for (int column = 0; column < count; ++column) {
        const int given = column < static_cast<int>(leastWidths.size()) ? leastWidths[column] : 0;
        const int fits = std::max(view.sizeHintForColumn(column), header.sectionSizeHint(column));
        wanted.push_back(std::max(given, std::min(fits, std::max(widest, given))));
        least[column] = std::min(least[column], wanted.back());
    }
    // One fitter per view, found again by its name (it declares no meta-object to cast by).
    auto* fitter = static_cast<ColumnFitter*>(
        view.findChild<QObject*>(QString::fromLatin1(kFitterName), Qt::FindDirectChildrenOnly));
    if (!fitter) fitter = new ColumnFitter(view, header);
    fitter->SetWidths(std::move(wanted), std::move(least));
}

}  // namespace

void FitColumns(QTreeView& view, const std::vector<int>& leastWidths) {
    Fit(view, *view.header(), leastWidths);
}

void FitColumns(QTableView& view, const std::vector<int>& leastWidths) {
    Fit(view, *view.horizontalHeader(), leastWidths);
}

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {}

void ElidedLabel::SetFullText(const QString& text) {
    if (text == QLabel::text()) return;
    setText(text);
    UpdateToolTip();
}

bool ElidedLabel::Elided() const {
    return fontMetrics().horizontalAdvance(text()) > contentsRect().width();
}

QSize ElidedLabel::minimumSizeHint() const {
    // Room for a few characters and the ellipsis; the layout gives more when it has it.
    QSize least = QLabel::minimumSizeHint();
    const QMargins margins = contentsMargins();
    least.setWidth(std::min(
        least.width(), fontMetrics().averageCharWidth() * 8 + margins.left() + margins.right()));
    return least;
}

void ElidedLabel::paintEvent(QPaintEvent* event) {
    if (!Elided()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect room = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideMiddle, room.width());
    style()->drawItemText(&painter, room, QStyle::visualAlignment(layoutDirection(), alignment()),
                          palette(), isEnabled(), shown, foregroundRole());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    UpdateToolTip();
}

void ElidedLabel::UpdateToolTip() {
    setToolTip(Elided() ? text() : QString());
}

void KeepOnScreen(QWidget& window) {
    const QScreen* screen = window.screen();
    if (!screen) return;
    const QRect room = screen->availableGeometry();
    // The frame the window manager adds (none before the window is first shown).
    const QRect frame = window.frameGeometry();
    const QRect inner = window.geometry();
    const int extraWidth = std::max(0, frame.width() - inner.width());
    const int extraHeight = std::max(0, frame.height() - inner.height());
    const QSize most(std::max(1, room.width() - extraWidth),
                     std::max(1, room.height() - extraHeight));
    const QSize size = window.size().boundedTo(most);
    if (size != window.size()) window.resize(size);
    QRect placed = window.frameGeometry();
    if (placed.right() > room.right()) placed.moveRight(room.right());
    if (placed.bottom() > room.bottom()) placed.moveBottom(room.bottom());
    if (placed.left() < room.left()) placed.moveLeft(room.left());
    if (placed.top() < room.top()) placed.moveTop(room.top());
    if (placed.topLeft() != window.frameGeometry().topLeft()) window.move(placed.topLeft());
}

namespace {

constexpr const char* kFrameWatcherName = "corvalin-frame-watcher";

// The frame around a top-level window: how far its frame reaches past its own geometry.
QMargins FrameOf(const QWidget& window) {
    const QRect frame = window.frameGeometry();
    const QRect inner = window.geometry();
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

// Keeps its window on the screen whenever the window's frame differs from the one it last
// kept it on the screen with.
class FrameWatcher : public QObject {
  public:
    explicit FrameWatcher(QWidget& window) : QObject(&window), window_(window) {
        setObjectName(kFrameWatcherName);
        window.installEventFilter(this);
    }

    void Check() {
        if (!window_.isVisible() ||
            (window_.windowState() &
             (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
            return;
        const QMargins frame = FrameOf(window_);
        if (checked_ && frame == frame_) return;
        checked_ = true;
        frame_ = frame;
        KeepOnScreen(window_);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &window_) return false;
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::WindowStateChange:
            case QEvent::WindowActivate:
                Check();
                break;
            case QEvent::Show:
                // The platform may set the frame only as the window becomes visible.
                QMetaObject::invokeMethod(
                    this, [this] { Check(); }, Qt::QueuedConnection);
                break;
            default:
                break;
        }
        return false;
    }

  private:
    QWidget& window_;
    bool checked_ = false;
    QMargins frame_;
};

}  // namespace

void KeepOnScreenAsFramed(QWidget& window) {
    auto* watcher = static_cast<FrameWatcher*>(
        window.findChild<QObject*>(kFrameWatcherName, Qt::FindDirectChildrenOnly));
    if (!watcher) watcher = new FrameWatcher(window);
    watcher->Check();
    QMetaObject::invokeMethod(
        watcher, [watcher] { watcher->Check(); }, Qt::QueuedConnection);
}

void OpenWithDesktop(QObject* owner, const QString& path,
                     std::function<void(const std::string& reason)> failed) {
    auto* opener = new QProcess(owner);
    QObject::connect(opener, &QProcess::errorOccurred, opener,
                     [opener, failed](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart) return;
                         if (failed) failed("the desktop's opener xdg-open could not be started");
                         opener->deleteLater();
                     });
    QObject::connect(
        opener, &QProcess::finished, opener,
        [opener, failed](int exitCode, QProcess::ExitStatus status) {
            if ((status != QProcess::NormalExit || exitCode != 0) && failed) {
                failed("the desktop has no program to show it (xdg-open ended with status " +
                       std::to_string(exitCode) + ")");
            }
            opener->deleteLater();
        });
    // Its output would only reach the terminal the program was started from, if any.
    opener->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->start(QStringLiteral("xdg-open"), {path});
}

}  // namespace corvalin::controls
