/*
 * Keeps one window alive while a blocking read runs in the same thread. Run hooks Progress to the
 * data set's load and installs the object as an application-wide event filter; Progress then runs
 * the event loop between batches, which is when the window paints and the filter meets its input.
 * The filter lets scrolling and plain navigation through, and turns Escape or a close into stop_,
 * which Progress hands back to the load as its answer.
 */
#include "platform/ui/FillingRead.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <algorithm>

#include "platform/dataset/Hooks.h"
#include "platform/ui/CoolGrid.h"

TFillingRead::TFillingRead(QWidget* window, QWidget* grid, Ref<TStaticSet> data)
    : window_(window), grid_(grid), data_(std::move(data)) {}

TFillingRead::~TFillingRead() {
  if (reading_ && qApp) qApp->removeEventFilter(this);
}

bool TFillingRead::Run(const std::function<void()>& read) {
  stop_ = closed_ = anyShown_ = false;
  // The hook and the filter are taken back however the read ends.
  THookHandle hook = Udatasethooks::ConnectLoadProgress(*data_, {&TFillingRead::Progress, this});
  qApp->installEventFilter(this);
  reading_ = true;
  struct TEnd {
    TFillingRead* self;
    ~TEnd() {
      self->reading_ = false;
      qApp->removeEventFilter(self);
    }
  } end{this};
  read();
  hook.Remove();
  // Queued, because reading_ stays true until Run returns: a direct close would meet the filter
  // and be ignored like the first one.
  if (closed_ && window_) QMetaObject::invokeMethod(window_, "close", Qt::QueuedConnection);
  const bool partial = data_->Active() && data_->Partial();
  if (OnStatus) OnStatus(data_->Active() ? data_->RecordCount() : 0, true, partial);
  return !partial;
}

// Batches that come within pause_ of the last one shown only pass on stop_. The pause grows with
// the cost of showing: 40 ms gives max(100, 9 * 40) = 360 ms, so showing takes about a tenth of
// the time, while 5 ms gives 45 and the floor of 100 holds. shown_ restarts after AfterBatch, so
// time spent there does not use up the pause.
bool TFillingRead::Progress(void* self, TStaticSet&, int rows) {
  auto* read = static_cast<TFillingRead*>(self);
  if (read->anyShown_ && read->shown_.elapsed() < read->pause_) return !read->stop_;
  QElapsedTimer showing;
  showing.start();
  if (read->OnStatus) read->OnStatus(rows, false, false);
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  read->pause_ = std::max<qint64>(kShowEveryMs, kReadPerShow * showing.elapsed());
  read->anyShown_ = true;
  if (read->AfterBatch) read->AfterBatch(rows);
  read->shown_.restart();
  return !read->stop_;
}

bool TFillingRead::InWindow(const QWidget* widget) const {
  return widget && window_ && (widget == window_ || window_->isAncestorOf(widget));
}

std::vector<QAbstractScrollArea*> TFillingRead::Grids() const {
  std::vector<QAbstractScrollArea*> grids;
  if (auto* given = qobject_cast<QAbstractScrollArea*>(grid_.data())) {
    grids.push_back(given);
  } else if (window_) {
    // Searched afresh on each call, so a grid bound to the data halfway through the read is found
    // too.
    for (TCoolGrid* grid : window_->findChildren<TCoolGrid*>())
      if (grid->DataSet() == data_) grids.push_back(grid);
  }
  return grids;
}

bool TFillingRead::Passes(QWidget* widget, QEvent* event) const {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
      // Moving through the rows read so far; nothing that types, edits or runs a command.
      switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Left:
        case Qt::Key_Right:
          return static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier;
        default:
          return false;
      }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Wheel: {
      // The grid's rows and its scroll bars; not its titles, nor the rest of the window.
      for (QAbstractScrollArea* area : Grids()) {
        if (widget == area->viewport()) return true;
        if (event->type() == QEvent::Wheel && widget == area) return true;
        if (!area->isAncestorOf(widget)) continue;
        // A scroll bar may sit inside a container of the area, so the walk goes from the widget up
        // to the area; a header meets no scroll bar on the way and is refused.
        for (QWidget* w = widget; w && w != area; w = w->parentWidget())
          if (qobject_cast<QScrollBar*>(w)) return true;
      }
      return false;
    }
    case QEvent::MouseButtonDblClick:
    case QEvent::ContextMenu:
      return false;
    default:
      return true;
  }
}

bool TFillingRead::eventFilter(QObject* watched, QEvent* event) {
  if (!reading_) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!InWindow(widget)) return false;
  if (event->type() == QEvent::Close && widget == window_) {
    // Closed once the read has stopped: what the window holds is being read into.
    stop_ = closed_ = true;
    event->ignore();
    return true;
  }
  if (event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    stop_ = true;
    return true;
  }
  return !Passes(widget, event);
}
