#pragma once
// Test support: real mouse and key events sent through the X server by xdotool, for the tests that
// run their windows under Xvfb.

#include <QApplication>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace Urealinput {

//! Runs xdotool with the arguments; answers whether it ran and succeeded. The events come back
//! through the server while the process runs, so the loop takes them meanwhile and once after.
//! The loop asks the process's state: the events taken may include the process's own end, after
//! which waitForFinished answers false for ever (the test hung spinning here).
inline bool Xdotool(const QStringList& arguments) {
  QProcess xdotool;
  xdotool.start("xdotool", arguments);
  if (!xdotool.waitForStarted()) return false;
  while (xdotool.state() != QProcess::NotRunning)
    if (!xdotool.waitForFinished(10)) QApplication::processEvents();
  QApplication::processEvents();
  return xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

//! Focuses the window, then sends the events the arguments name ("key", "type", "click" ...).
inline bool Send(QWidget* window, const QStringList& arguments) {
  QStringList all = {"windowfocus", "--sync", QString::number(window->winId())};
  all += arguments;
  return Xdotool(all);
}

//! Moves the pointer to the middle of the control and clicks the left button there.
inline bool Click(QWidget* window, QWidget* control) {
  const QPoint at = control->mapToGlobal(QPoint(control->width() / 2, control->height() / 2));
  return Send(window, {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()),
                       "click", "1"});
}

}  // namespace Urealinput
