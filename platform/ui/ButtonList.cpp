/*
 * Stores the tool buttons and status-bar panels a form describes. Setters save the value before
 * emitting Changed, even if it is unchanged, so a slot reading back sees the new state. A button
 * list has no signal of its own, while adding a panel emits one.
 */
#include "platform/ui/ButtonList.h"

#include <string>

#include "platform/core/Exceptions.h"
#include "platform/ui/Menus.h"

// ---- TListButton -------------------------------------------------------------------------------

void TListButton::SetCaption(const QString& caption) {
  caption_ = caption;
  emit Changed();
}

void TListButton::SetImageIndex(int index) {
  imageIndex_ = index;
  emit Changed();
}

void TListButton::SetHint(const QString& hint) {
  hint_ = hint;
  emit Changed();
}

void TListButton::SetEnabled(bool on) {
  enabled_ = on;
  emit Changed();
}

void TListButton::SetVisible(bool on) {
  visible_ = on;
  emit Changed();
}

void TListButton::SetDown(bool on) {
  down_ = on;
  emit Changed();
}

void TListButton::Click() {
  // An empty std::function throws when called, hence the second test; a hidden button still runs.
  if (enabled_ && OnClick) OnClick(this);
}

// ---- TButtonList -------------------------------------------------------------------------------

TListButton* TButtonList::Add(const QString& caption, int imageIndex) {
  auto* button = new TListButton(this);
  button->SetCaption(caption);
  button->SetImageIndex(imageIndex);
  buttons_.emplace_back(button);
  // A button freed elsewhere leaves the list.
  connect(button, &QObject::destroyed, this, [this] {
    // Qt clears QPointers before emitting destroyed, so the dying button already reads as null;
    // later buttons move down one index.
    std::erase_if(buttons_, [](const QPointer<TListButton>& b) { return b.isNull(); });
  });
  return button;
}

TListButton* TButtonList::Items(int index) const {
  if (index < 0 || index >= Count()) throw EIndexOutOfBoundsException("TButtonList", index);
  return buttons_[static_cast<size_t>(index)].data();
}

// ---- TStatusBarWrapper -------------------------------------------------------------------------

int TStatusBarWrapper::AddPanel(const TStatusPanelInfo& panel) {
  panels_.push_back(panel);
  emit Changed();
  // The first panel gives 1 - 1 = 0.
  return PanelCount() - 1;
}

const TStatusPanelInfo& TStatusBarWrapper::Panel(int index) const {
  if (index < 0 || index >= PanelCount())
    throw EIndexOutOfBoundsException("TStatusBarWrapper", index);
  // The reference lasts only until AddPanel makes the vector reallocate.
  return panels_[static_cast<size_t>(index)];
}

void TStatusBarWrapper::SetPanelText(int index, const QString& text) {
  // Called only for its range check, which throws before anything is written.
  Panel(index);
  panels_[static_cast<size_t>(index)].Text = text;
  emit Changed();
}
