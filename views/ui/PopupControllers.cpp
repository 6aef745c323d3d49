#include "views/ui/PopupControllers.h"

#include <QCursor>
#include <memory>

#include "layer-model/CommonUtils.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/Menus.h"

using Ucontrolclasses::FromUtf8;
using Ucontrolclasses::ToUtf8;

namespace {

//! A parameter's value as a parameter set: nil when absent; the cast error for anything else.
Ref<IParamValues> ListOf(const Ref<IParamValues>& params, const char* name) {
  if (!params->Exists(name)) return nullptr;
  const Variant value = params->Get_Value(name);
  Ref<IParamValues> list =
      value.IsInterface() ? Supports<IParamValues>(value.AsInterface()) : nullptr;
  if (!list) throw EInvalidCast();
  return list;
}

//! The menu of one call. The choice lives in the call: a controller run from a click handler
//! while the menu is open has its own.
struct TCallMenu {
  std::unique_ptr<TPopupMenu> Menu = std::make_unique<TPopupMenu>();
  int Chosen = -1;

  //! The item answers the entry `index` when clicked.
  void Answer(TMenuItem* item, int index) {
    item->SetTag(index);
    item->OnClick = [this](QObject* sender) {
      if (auto* clicked = qobject_cast<TMenuItem*>(sender)) Chosen = clicked->Tag();
    };
  }
  //! Shows the menu at the mouse and writes the choice.
  void ShowAndWrite(const Ref<IParamValues>& params) {
    const QPoint at = QCursor::pos();
    Menu->Popup(at.x(), at.y());
    params->Set_AsInteger("Индекс", Chosen);
  }
};

//! The item of a level whose caption is `caption` (letter case and "&" ignored), or nil.
TMenuItem* FindOnLevel(TMenuItem* level, const QString& caption) {
  auto plain = [](QString text) { return ToUtf8(text.remove('&')); };
  for (int i = 0; i < level->Count(); ++i)
    if (Text::SameText(plain(level->Items(i)->Caption()), plain(caption))) return level->Items(i);
  return nullptr;
}

}  // namespace

void TShowPopupMenuForStrings::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"СписокИмен"});
  Ref<IParamValues> names = ListOf(params, "СписокИмен");
  TCallMenu call;
  for (int n = 0; names && names->Exists(std::to_string(n)); ++n)
    call.Answer(call.Menu->Items()->Add(FromUtf8(names->Get_AsString(std::to_string(n)))), n);
  call.ShowAndWrite(params);
}

void TShowPopupMenuEx::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"СписокИмен"});
  Ref<IParamValues> names = ListOf(params, "СписокИмен");
  Ref<IParamValues> groups = ListOf(params, "НастройкаГрупп");
  TCallMenu call;
  for (int n = 0; names && names->Exists(std::to_string(n)); ++n) {
    const std::string key = std::to_string(n);
    std::string path;
    if (groups && groups->Exists(key) && !groups->Get_AsString(key).empty())
      path = groups->Get_AsString(key) + ".";
    path += names->Get_AsString(key);
    std::vector<std::string> parts;
    Ucommonutils::SplitQuotedList(parts, path, ".");
    TMenuItem* level = call.Menu->Items();
    for (const std::string& part : parts) {
      const QString caption = FromUtf8(part);
      TMenuItem* item = FindOnLevel(level, caption);
      level = item ? item : level->Add(caption);
    }
    if (level != call.Menu->Items()) call.Answer(level, n);
  }
  call.ShowAndWrite(params);
}
