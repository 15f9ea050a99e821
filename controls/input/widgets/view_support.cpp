#include "controls/input/widgets/view_support.h"

#include <QEvent>
#include <QHeaderView>
#include <QPointer>
#include <QProcess>
#include <QTableView>
#include <QTreeView>

#include <algorithm>

namespace corvalin::controls {
namespace {

// Characters a column is allowed before its text is cut: a name of 30 characters and then
// some, without letting a path or a description take the whole view.
constexpr int kWidestColumnChars = 45;
constexpr const char* kFitterName = "corvalin-last-column-fitter";

// Keeps the last column of a view filling the room the others leave, but never narrower than
// its own text: the header's own stretching would shrink it to the view and cut its text
// when the other columns take the room; then the view scrolls instead.
class LastColumnFitter : public QObject {
  public:
    LastColumnFitter(QAbstractItemView& view, QHeaderView& header)
        : QObject(&view), view_(&view), header_(&header) {
        setObjectName(QString::fromLatin1(kFitterName));
        view.viewport()->installEventFilter(this);
    }

    void SetWanted(int wanted) {
        wanted_ = wanted;
        Fit();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) Fit();
        return QObject::eventFilter(watched, event);
    }

  private:
    void Fit() {
        if (!view_ || !header_ || header_->count() == 0) return;
        const int last = header_->count() - 1;
        int others = 0;
        for (int column = 0; column < last; ++column) others += header_->sectionSize(column);
        header_->resizeSection(last, std::max(wanted_, view_->viewport()->width() - others));
    }

    QPointer<QAbstractItemView> view_;
    QPointer<QHeaderView> header_;
    int wanted_ = 0;
};

void Fit(QAbstractItemView& view, QHeaderView& header, const std::vector<int>& leastWidths) {
    header.setStretchLastSection(false);
    const int count = header.count();
    const int widest = view.fontMetrics().averageCharWidth() * kWidestColumnChars;
    int lastWanted = 0;
    for (int column = 0; column < count; ++column) {
        const int least = column < static_cast<int>(leastWidths.size()) ? leastWidths[column] : 0;
        const int wanted = std::max(view.sizeHintForColumn(column), header.sectionSizeHint(column));
        const int width = std::max(least, std::min(wanted, std::max(widest, least)));
        if (column + 1 < count)
            header.resizeSection(column, width);
        else
            lastWanted = width;
    }
    // One fitter per view, found again by its name (it declares no meta-object to cast by).
    auto* fitter = static_cast<LastColumnFitter*>(
        view.findChild<QObject*>(QString::fromLatin1(kFitterName), Qt::FindDirectChildrenOnly));
    if (!fitter) fitter = new LastColumnFitter(view, header);
    fitter->SetWanted(lastWanted);
}

}  // namespace

void FitColumns(QTreeView& view, const std::vector<int>& leastWidths) {
    Fit(view, *view.header(), leastWidths);
}

void FitColumns(QTableView& view, const std::vector<int>& leastWidths) {
    Fit(view, *view.horizontalHeader(), leastWidths);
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
