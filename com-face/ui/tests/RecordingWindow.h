// A main window for the tests of the workplace forms: it records what a form tells it and is
// the form's project.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/ProjectSection.h"
#include "platform/com/ComError.h"

namespace Uprojectsectiontest {

//! A window that records what the form tells it; it is also the project.
class TRecordingWindow : public TInterfacedObject, public virtual IProjectManager {
 public:
  std::vector<std::string> Calls;
  Variant LastMenu, LastPanels;
  std::vector<QPointer<TButtonList>> Buttons;
  Ref<IInterface> ButtonsOwner;
  int NextHandle = 41;

  HRESULT AddToolButtons(TButtonList* buttons) override {
    Calls.push_back("AddToolButtons");
    Buttons.emplace_back(buttons);
    ButtonsOwner = buttons->Owner();
    return Ucomerr::S_OK;
  }
  HRESULT RemoveToolButtons(TButtonList*) override {
    Calls.push_back("RemoveToolButtons");
    return Ucomerr::S_OK;
  }
  HRESULT SetMenu(const Ref<IProjectItem>&, const Variant& menu, int& handle) override {
    handle = ++NextHandle;
    Calls.push_back("SetMenu " + std::to_string(handle));
    LastMenu = menu;
    return Ucomerr::S_OK;
  }
  HRESULT UpdateMenu(const Ref<IProjectItem>&, const Variant& menu, int handle) override {
    Calls.push_back("UpdateMenu " + std::to_string(handle));
    LastMenu = menu;
    return Ucomerr::S_OK;
  }
  HRESULT RemoveMenu(const Variant& handle) override {
    Calls.push_back("RemoveMenu " + VarToStr(handle));
    return Ucomerr::S_OK;
  }
  HRESULT SetStatusBar(const Variant& panels) override {
    Calls.push_back(panels.IsNull() ? "SetStatusBar Null" : "SetStatusBar");
    LastPanels = panels;
    return Ucomerr::S_OK;
  }
  HRESULT PerformAction(int code, const Variant&, Variant&) override {
    Calls.push_back("PerformAction " + std::to_string(code));
    return Ucomerr::S_OK;
  }
};

}  // namespace Uprojectsectiontest
