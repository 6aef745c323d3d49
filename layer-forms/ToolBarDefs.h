// Button panels declared in metadata: a panel row names the panel and whether it shows hints,
// button rows give each button's name, caption, hint, picture, style, state and place.
// "System.ToolBars" turns a panel into a holder of ready button views; the controller
// "Платформа.Представления.ПанелиКнопок.УстановитьПанелиКнопок" puts them onto a tool bar view.
#pragma once

#include <string>
#include <vector>

#include "layer-model/LayerEntityList.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"
#include "platform/events/EventedObject.h"
#include "platform/events/InterfaceMap.h"
#include "platform/events/ViewInterfaces.h"
#include "views/LayoutDefs.h"

namespace Utoolbardefs {
inline constexpr const char* kToolBarsAlias =
    "Платформа.Представления.ПанелиКнопок.ОписаниеПанелей";
inline constexpr const char* kButtonsAlias = "Платформа.Представления.ПанелиКнопок.ОписаниеКнопок";
inline constexpr const char* kToolBarsFactoryName = "System.ToolBars";
//! The view kind of the buttons.
inline constexpr const char* kButtonViewName = "Платформа.Представления.ПанельИнструментов.Кнопка";

//! Start-up: the two lists, "System.ToolBars" and the controller that places the buttons.
void RegisterToolBarDefs();
//! What RegisterToolBarDefs registers.
TRegisteredNames ToolBarDefsNames();
}  // namespace Utoolbardefs

//! A panel description.
class TToolBarDef : public TRecordAdapter {
 public:
  QUILLON_CLASS(TToolBarDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  int Get_ID() { return FieldAsInteger("ИД"); }
  std::string Get_Name() { return FieldAsString("Название"); }
  int Get_ShowHints() { return FieldAsInteger("ПоказыватьПодсказки"); }
  //! The buttons ("СсылкаНаПанельКнопок"), kept until their list is refreshed.
  Ref<IList> Get_Buttons();

 protected:
  void DoFinalize() override;

 private:
  TKeptRelated buttons_;
};

//! A button description.
class TToolBarButtonDef : public TRecordAdapter {
 public:
  QUILLON_CLASS(TToolBarButtonDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  int Get_ID() { return FieldAsInteger("ИД"); }
  int Get_ToolBarID() { return FieldAsInteger("СсылкаНаПанельКнопок"); }
  std::string Get_Name() { return FieldAsString("Название"); }
  std::string Get_Caption() { return FieldAsString("Текст"); }
  std::string Get_Hint() { return FieldAsString("Подсказка"); }
  int Get_ImageIndex() { return FieldAsInteger("Картинка"); }
  int Get_Style() { return FieldAsInteger("Стиль"); }
  int Get_Down() { return FieldAsInteger("Нажата"); }
  int Get_Index() { return FieldAsInteger("Индекс"); }
};

class TToolBarDefList : public TIDIndexedLayerEntityList {
 public:
  QUILLON_CLASS(TToolBarDefList, TIDIndexedLayerEntityList)
  ClassRef GetRecordClass() const override { return TToolBarDef::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TToolBarDef>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};

class TToolBarButtonDefList : public TIDIndexedLayerEntityList {
 public:
  QUILLON_CLASS(TToolBarButtonDefList, TIDIndexedLayerEntityList)
  ClassRef GetRecordClass() const override { return TToolBarButtonDef::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TToolBarButtonDef>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};

//! The button views of one panel: "Элемент" (13) the views by name, "Объект" (6) the holder.
class TButtonListHolder : public TEventedObject {
 public:
  QUILLON_CLASS(TButtonListHolder, TEventedObject)
  Variant Get_PropValue(const std::string& name) override;
  Ref<IList> EnumProps() override;

  bool ShowHints() const { return showHints_; }
  void SetShowHints(bool show) { showHints_ = show; }
  //! The views in their order.
  const std::vector<Ref<IView>>& Views() const { return views_; }
  //! Adds a view at the end and under its name.
  void AddView(const Ref<IView>& view);

 protected:
  void DoFinalize() override;

 private:
  bool showHints_ = false;
  std::vector<Ref<IView>> views_;
  Ref<TInterfaceMap> byName_ = MakeRef<TInterfaceMap>();
};

//! "System.ToolBars": a new holder filled from the panel description of a name (letter case
//! ignored).
class TToolBarFactory : public TDynamicObjectFactory, public virtual IFactoryDescription {
 public:
  QUILLON_CLASS(TToolBarFactory, TDynamicObjectFactory)
  TToolBarFactory() : TDynamicObjectFactory("ПанелиКнопок") {}
  //! A registered child, else the factory itself.
  Ref<IObjectFactory> GetChild(const std::string& name) override;
  //! A registered name's object, else a new filled holder; raises for a name without a panel.
  Ref<IInterface> CreateObject(const std::string& name,
                               const Ref<IParamValues>& params = nullptr) override;
  //! False (nothing looked up) when the holder lacks `iid`; else the filled holder.
  bool CreateObjectGetItf(const std::string& name, const TInterfaceQuery& iid,
                          Ref<IInterface>& object,
                          const Ref<IParamValues>& params = nullptr) override;
  using IObjectFactory::CreateObjectGetItf;
  bool ClassSupported(const std::string& name) override;
  //! The registered names, then "Название" of every panel.
  Ref<ISet> GetSupportedClassNames() override;
  std::string GetDescriptionLayerAlias() override { return Utoolbardefs::kToolBarsAlias; }
  std::string GetKeyFieldName() override { return "Название"; }

  //! Fills `holder` from the panel of `name`; `method` names the operation in the error.
  void Fill(TButtonListHolder& holder, const std::string& name, const char* method);
};

//! "Платформа.Представления.ПанелиКнопок.УстановитьПанелиКнопок": "Источник" (a holder) onto
//! "Назначение" (a composite view; a view of a control must be over a tool bar).
class TToolBarInjectController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TToolBarInjectController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Представления.ПанелиКнопок.УстановитьПанелиКнопок";
  void Perform(const Ref<IParamValues>& params) override;
};
