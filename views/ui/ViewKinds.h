// The view kinds: one row per kind (the view's registered name, the control class it wraps and
// the maker of its adapter), added to by every adapter. The registry of views registers each
// row under its three names; the view factory makes a kind's control and view through it.
#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "views/ui/ControlView.h"

namespace Uviewkinds {

//! Makes the adapter of a kind over a control; `owns` is passed on to TControlView.
using TViewMaker = std::function<Ref<TControlView>(QWidget* control, bool owns)>;

//! One view kind.
struct TViewKind {
  //! The view's registered name ("Платформа.Представления.Кнопка").
  std::string ViewName;
  //! The class of the control it wraps.
  std::string ControlClass;
  TViewMaker Maker;
  //! Whether the control class is served under its own name too (every kind but the new
  //! parameter inspector).
  bool ClassNameRow = true;
};

//! Adds a kind (a later row of the same view name replaces the earlier one, so a library loaded
//! later can serve a kind over its own control class); a new or replaced kind is registered into
//! "System.Views" at once when that registry exists.
void AddViewKind(TViewKind kind);
//! The kinds, in the order they were added.
const std::vector<TViewKind>& ViewKinds();
//! The kind of a view name (letter case ignored), or nil.
const TViewKind* FindViewKind(const std::string& viewName);

//! A new control of the kind's class and its adapter over it, made as the view factory makes
//! them (the view owns the control). A failing adapter leaves no control behind, and the control
//! is freed once whether the adapter freed it or not.
Ref<TControlView> CreateViewOfKind(const TViewKind& kind);

//! The view over a control of no registered kind: a composite view over a control that holds
//! others, a plain view otherwise; `owns` as for TControlView.
Ref<TControlView> MakeControlView(QWidget* control, bool owns);

}  // namespace Uviewkinds
