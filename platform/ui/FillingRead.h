// A window that fills as its data is read: the rows a load appends show in the window while the
// rest are read, the window answers its input between batches, and Escape or closing the window
// stops the read with what it read. The load calls back through the data set's load-progress
// hook (TStaticSet::OnLoadProgress), in the window's own thread: nothing is shared across
// threads, and a row on screen is a row the data set holds.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QWidget>

class QAbstractScrollArea;
#include <functional>
#include <vector>

#include "platform/core/HookHandle.h"
#include "platform/dataset/StaticSet.h"

class TFillingRead : public QObject {
  Q_OBJECT

 public:
  //! The least milliseconds between two batches the window shows (the first is shown at once);
  //! a window that takes long to show a batch waits kReadPerShow times as long before the next,
  //! so that showing never takes more than a small share of the read.
  static constexpr int kShowEveryMs = 100;
  static constexpr int kReadPerShow = 9;

  //! A read of `data` into `window`, whose grid (`grid`, in the window) shows it; without a
  //! grid, the data grids of the window bound to `data` (a window whose grids are bound while it
  //! is read).
  TFillingRead(QWidget* window, QWidget* grid, Ref<TStaticSet> data);
  ~TFillingRead() override;

  //! Told before each batch is shown and once at the end: the rows read, whether the read has
  //! ended, and whether it stopped before the end of the rows.
  std::function<void(int rows, bool ended, bool partial)> OnStatus;
  //! Told after each batch the window has shown, with the rows read; the reader waits in it.
  std::function<void(int rows)> AfterBatch;

  //! Runs `read`, which loads the data set, with the window filling as the rows arrive. While it
  //! runs the window takes no input but scrolling, moving the current row and Escape (edits,
  //! sorting and the tool bars wait for the end); closing the window stops the read, and the
  //! window closes when the event loop runs again after it. Answers whether the read went to the
  //! end.
  bool Run(const std::function<void()>& read);
  //! Asks the read to stop after the batch being read.
  void Stop() { stop_ = true; }
  //! Whether the window was closed during the read.
  bool WindowClosed() const { return closed_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static bool Progress(void* self, TStaticSet& data, int rows);
  //! Whether `widget` is the window or inside it.
  bool InWindow(const QWidget* widget) const;
  //! The grids that show the data: the one given, else the window's data grids bound to it.
  std::vector<QAbstractScrollArea*> Grids() const;
  //! Whether an input event for `widget` passes while reading.
  bool Passes(QWidget* widget, QEvent* event) const;

  QPointer<QWidget> window_;
  QPointer<QWidget> grid_;
  Ref<TStaticSet> data_;
  QElapsedTimer shown_;
  qint64 pause_ = kShowEveryMs;  // the milliseconds until the next batch is shown
  bool reading_ = false;
  bool stop_ = false;
  bool closed_ = false;
  bool anyShown_ = false;
};
