/*
 * Passes plain text between the program's UTF-8 strings and the desktop clipboard, answering false
 * for other formats or without an application object.
 */
#include "platform/ui/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/ui/ControlClasses.h"

bool TQtClipboard::PutText(int format, const std::string& text) {
  if (format != Uclipboard::kTextFormat || !QGuiApplication::instance()) return false;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return false;
  clipboard->setText(Ucontrolclasses::FromUtf8(text));
  return true;
}

bool TQtClipboard::GetText(int format, std::string& text) {
  if (format != Uclipboard::kTextFormat || !QGuiApplication::instance()) return false;
  QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
  // Every failure returns before the assignment, so `text` then keeps the caller's value.
  if (!data || !data->hasText()) return false;
  text = Ucontrolclasses::ToUtf8(data->text());
  return true;
}
