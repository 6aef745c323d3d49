// The width of a text as a control draws it: one function for every view that sizes a control to
// its caption. The default measures with the control's font; tests put fixed metrics in its
// place for as long as a scope lives.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

namespace Utextmetrics {

//! Measures `text` as `control` draws it, in pixels.
using TTextWidth = std::function<int(const QWidget* control, const QString& text)>;

//! The width of a text on a control, by the function in use.
int TextWidth(const QWidget* control, const QString& text);

//! Puts a measuring function in place while it lives; the previous one is back afterwards.
class TTextWidthScope {
 public:
  explicit TTextWidthScope(TTextWidth measure);
  ~TTextWidthScope();
  TTextWidthScope(const TTextWidthScope&) = delete;
  TTextWidthScope& operator=(const TTextWidthScope&) = delete;

 private:
  TTextWidth previous_;
};

}  // namespace Utextmetrics
