/*
 * Keeps one program-wide measuring function that width queries go through and that a scope swaps
 * out and later restores, so nested scopes must end in reverse order of creation.
 */
#include "views/ui/TextMetrics.h"

#include <QFontMetrics>

namespace Utextmetrics {

namespace {
TTextWidth& Current() {
  static TTextWidth measure = [](const QWidget* control, const QString& text) {
    return QFontMetrics(control->font()).horizontalAdvance(text);
  };
  return measure;
}
}  // namespace

int TextWidth(const QWidget* control, const QString& text) {
  return Current()(control, text);
}

TTextWidthScope::TTextWidthScope(TTextWidth measure) : previous_(std::move(Current())) {
  Current() = std::move(measure);
}

TTextWidthScope::~TTextWidthScope() {
  Current() = std::move(previous_);
}

}  // namespace Utextmetrics
