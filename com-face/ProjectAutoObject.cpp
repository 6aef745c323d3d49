/*
 * Keeps the host's project and parent links and drives an object's life through integer action
 * codes. The usual order is project, initialise, other actions, done; ExecAction enforces it by
 * raising, while CanAction only reports it. The hooks are virtual, so derived classes add work
 * without repeating the checks.
 */
#include "com-face/ProjectAutoObject.h"

TProjectAutoObject::TProjectAutoObject(std::shared_ptr<const TDispatchTable> table)
    : TAutoObject(std::move(table)) {}

HRESULT TProjectAutoObject::Get_Project(Ref<IInterface>& project) {
  project = nullptr;
  return SafeCall([&] {
    // A project that offers IProjectItem is returned through that interface, any other as it was
    // stored.
    Ref<IProjectItem> item = Supports<IProjectItem>(project_);
    project = item ? Ref<IInterface>(item) : project_;
  });
}

HRESULT TProjectAutoObject::Set_Project(const Ref<IInterface>& project) {
  // Goes through the virtual SetProject, so a derived class can take what it needs from the
  // project.
  return SafeCall([&] { SetProject(project); });
}

HRESULT TProjectAutoObject::Get_Parent(Ref<IInterface>& parent) {
  parent = nullptr;
  return SafeCall([&] {
    Ref<IProjectItem> item = Supports<IProjectItem>(parent_);
    parent = item ? Ref<IInterface>(item) : parent_;
  });
}

HRESULT TProjectAutoObject::Set_Parent(const Ref<IInterface>& parent) {
  return SafeCall([&] { parent_ = parent; });
}

HRESULT TProjectAutoObject::CanAction(int code, const Variant&, bool& allowed) {
  allowed = project_ && (initialized_ || code == paInit || code == paDone);
  return Ucomerr::S_OK;
}

HRESULT TProjectAutoObject::ExecAction(int code, const Variant& param, Variant& result) {
  result = Variant();
  // The object holds itself: a hook may drop the host's last reference.
  Ref<TProjectAutoObject> self(this);
  return SafeCall([&] {
    if (!project_)
      throw EBaseException(ClassName(), "Не установлена ссылка на project", "ExecAction");
    if (!initialized_ && code != paInit && code != paDone)
      throw EBaseException(ClassName(), "Объект не был инициализирован [" + ClassName() + "]",
                           "ExecAction");
    // A missing parameter reaches the hooks as 0.
    const int value = param.IsClear() ? 0 : param.AsInteger();
    switch (code) {
      case paPrimary:
        result = DoPrimary(value);
        break;
      case paInit:
        if (initialized_) {
          // A repeated initialise answers true without running DoInit again.
          result = true;
        } else {
          result = DoInit(value);
          // Set after the hook, whatever it answered; if DoInit raises, the object stays
          // uninitialised.
          initialized_ = true;
        }
        break;
      case paDone:
        result = true;
        // Cleared before the hook, so the object counts as uninitialised even if DoDone raises.
        initialized_ = false;
        DoDone(value);
        break;
      case paActivate:
        active_ = DoActivate(value);
        result = active_;
        break;
      case paDeactivate: {
        const bool answer = DoDeactivate(value);
        // A hook that answers false refuses, and the object counts as active.
        active_ = !answer;
        result = answer;
        break;
      }
      default:
        break;
    }
  });
}

bool TProjectAutoObject::DoInit(int) {
  return true;
}
bool TProjectAutoObject::DoDone(int) {
  return true;
}
bool TProjectAutoObject::DoActivate(int) {
  return true;
}
bool TProjectAutoObject::DoDeactivate(int) {
  return true;
}
bool TProjectAutoObject::DoPrimary(int) {
  return true;
}

void TProjectAutoObject::SetProject(const Ref<IInterface>& project) {
  project_ = project;
}
