// Tool panels described in metadata: three system layers (groups, panels, buttons) with a
// membership layer between groups and panels; the run-time models of a group, a panel and a
// button; the factories that build them by name. The buttons are created in a container view
// by the controllers of the views library; between the model and each button stands the event
// "НастройкаКнопки" of the group, through which metadata-described controllers adjust it.
#pragma once

#include <string>
#include <vector>

#include "layer-model/LayerEntityList.h"
#include "layer-model/RecordAdapter.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/EventedObject.h"
#include "workflow/DescriptionLayerFactory.h"

namespace Ucomponentspanels {
//! The groups: "ИД", "Name", "Note".
inline constexpr const char* kGroupsAlias = "Платформа.Интерфейсы.ПанелиИнструментов.Группы";
//! The membership of panels in groups: "ИДГруппы", "ИдПанели" (no list class of its own).
inline constexpr const char* kMembersAlias =
    "Платформа.Интерфейсы.ПанелиИнструментов.Группы.Состав";
//! The panels: "ИД", "Name", "Note".
inline constexpr const char* kPanelsAlias = "Платформа.Интерфейсы.ПанелиИнструментов.Панели";
//! The buttons of panels.
inline constexpr const char* kButtonsAlias = "Платформа.Интерфейсы.ПанелиИнструментов.Компоненты";
//! The factories of group and panel models.
inline constexpr const char* kGroupsFactoryName = "Платформа.ПанелиИнструментов";
inline constexpr const char* kGroupsFactoryCaption = "Платформа.Интерфейсы.ПанелиИнструментов";
inline constexpr const char* kPanelFactoryName = "Платформа.ПанельИнструментов";
//! The view every button is made with.
inline constexpr const char* kButtonViewKind = "Платформа.Представления.ПанельИнструментов.Кнопка";
//! The failure of a group or panel name no description has (the stored text, as written).
inline constexpr const char* kNoDescriptionMessage =
    "TComponentsPanelsModel.Init: Описание компонентной панели отсутвует";
//! The events of a group model.
inline constexpr const char* kSetupButtonEvent = "НастройкаКнопки";
inline constexpr const char* kAfterInsertEvent = "ПослеВставки";

//! The entity lists, then "Платформа.ПанелиИнструментов" (with its caption) and
//! "Платформа.ПанельИнструментов". The controllers come with the views library.
void RegisterComponentsPanels();
//! What RegisterComponentsPanels registers.
TRegisteredNames ComponentsPanelsNames();
}  // namespace Ucomponentspanels

// ---- Records -----------------------------------------------------------------------------------

//! A record of the tool-panel layers: its name, note and related records (the panels of a
//! group, the buttons of a panel; nil when it has none).
class IComponentsPanelRecord : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{0B8E5C2D-7A41-4F63-9E1D-5C3A2B7F8E90}");
  virtual std::string Get_Name() = 0;
  virtual std::string Get_Note() = 0;
  virtual Ref<IList> Get_Related() = 0;
};

class TComponentsPanelRecordBase : public TRecordAdapter, public virtual IComponentsPanelRecord {
 public:
  QUILLON_CLASS(TComponentsPanelRecordBase, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  std::string Get_Name() override { return FieldAsString("Name"); }
  std::string Get_Note() override { return FieldAsString("Note"); }
  //! The record's "ИД" as decimal text ("" when null).
  std::string IdText();
};

//! A group: its panels through the membership layer.
class TComponentsPanelsEntity : public TComponentsPanelRecordBase {
 public:
  QUILLON_CLASS(TComponentsPanelsEntity, TComponentsPanelRecordBase)
  using TComponentsPanelRecordBase::TComponentsPanelRecordBase;
  Ref<IList> Get_Related() override;
};

//! A panel: its buttons by "ИдПанели".
class TComponentsPanelEntity : public TComponentsPanelRecordBase {
 public:
  QUILLON_CLASS(TComponentsPanelEntity, TComponentsPanelRecordBase)
  using TComponentsPanelRecordBase::TComponentsPanelRecordBase;
  Ref<IList> Get_Related() override;
};

//! A button.
class TComponentsPanelElementsEntity : public TComponentsPanelRecordBase {
 public:
  QUILLON_CLASS(TComponentsPanelElementsEntity, TComponentsPanelRecordBase)
  using TComponentsPanelRecordBase::TComponentsPanelRecordBase;
  Ref<IList> Get_Related() override { return nullptr; }
  std::string Get_Hint() { return FieldAsString("Подсказка"); }
  int Get_Image() { return FieldAsInteger("Картинка"); }
  int Get_Style() { return FieldAsInteger("Стиль"); }
  int Get_Down() { return FieldAsInteger("Нажата"); }
  int Get_Index() { return FieldAsInteger("Индекс"); }
};

template <class R>
class TComponentsPanelListOf : public TIDIndexedLayerEntityList {
 public:
  ClassRef GetRecordClass() const override { return R::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<R>(this, record);
  }
};

class TComponentsPanelsEntityList : public TComponentsPanelListOf<TComponentsPanelsEntity> {
 public:
  QUILLON_CLASS(TComponentsPanelsEntityList, TIDIndexedLayerEntityList)

 protected:
  void BindColumns(const std::string& alias) override;
};

class TComponentsPanelEntityList : public TComponentsPanelListOf<TComponentsPanelEntity> {
 public:
  QUILLON_CLASS(TComponentsPanelEntityList, TIDIndexedLayerEntityList)

 protected:
  void BindColumns(const std::string& alias) override;
};

class TComponentsPanelElementsEntityList
    : public TComponentsPanelListOf<TComponentsPanelElementsEntity> {
 public:
  QUILLON_CLASS(TComponentsPanelElementsEntityList, TIDIndexedLayerEntityList)

 protected:
  void BindColumns(const std::string& alias) override;
};

// ---- Run-time models ---------------------------------------------------------------------------

//! A button of a panel: the view kind it is made with and the properties written to the view.
class IComponentsPanelElement : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{C4A7604B-C571-4379-A95E-9C0520C301E2}");
  virtual int Get_Index() = 0;
  virtual int Get_Order() = 0;
  virtual void Set_Index(int value) = 0;
  virtual void Set_Order(int value) = 0;
  virtual void Set_Name(const std::string& value) = 0;
  virtual void Set_Properties(const Ref<IParamValues>& value) = 0;
  virtual std::string Get_Name() = 0;
  virtual Ref<IParamValues> Get_Properties() = 0;
  virtual void Set_ViewKind(const std::string& value) = 0;
  virtual std::string Get_ViewKind() = 0;
};

class TComponentsPanelElement : public TEventedObject, public virtual IComponentsPanelElement {
 public:
  QUILLON_CLASS(TComponentsPanelElement, TEventedObject)
  TComponentsPanelElement();
  int Get_Index() override { return index_; }
  int Get_Order() override { return order_; }
  void Set_Index(int value) override { index_ = value; }
  void Set_Order(int value) override { order_ = value; }
  void Set_Name(const std::string& value) override { name_ = value; }
  void Set_Properties(const Ref<IParamValues>& value) override { properties_ = value; }
  std::string Get_Name() override { return name_; }
  Ref<IParamValues> Get_Properties() override { return properties_; }
  void Set_ViewKind(const std::string& value) override { viewKind_ = value; }
  std::string Get_ViewKind() override { return viewKind_; }

 private:
  std::string name_;
  std::string viewKind_;
  Ref<IParamValues> properties_;
  int index_ = 0;
  int order_ = 0;
};

//! A panel: its buttons in sort order, its place in its group.
class IComponentsPanel : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{78C56D08-37B8-40EC-9717-2C73DCC8F758}");
  virtual int Get_Position() = 0;
  virtual int Get_Order() = 0;
  virtual void Set_Position(int value) = 0;
  virtual void Set_Order(int value) = 0;
  //! A list of IComponentsPanelElement.
  virtual void Set_Elements(const Ref<IList>& value) = 0;
  virtual void Set_Name(const std::string& value) = 0;
  virtual Ref<IList> Get_Elements() = 0;
  virtual std::string Get_Name() = 0;
};

//! The property protocol of a model holding named items: every item is a property named by the
//! item's name (compared exactly); a write replaces the first item of that name or appends.
class TNamedItemsModel : public TEventedObject {
 public:
  QUILLON_CLASS(TNamedItemsModel, TEventedObject)
  //! The first item named `name` as an object, or Null.
  Variant Get_PropValue(const std::string& name) override;
  //! Replaces the first item named `name` by `value`, or appends it; a value of another kind
  //! raises "Не верный тип свойства." ("Установка свойства").
  void Set_PropValue(const std::string& name, const Variant& value) override;
  //! The base's properties, then one record per item: name, kind 5, the item.
  Ref<IList> EnumProps() override;

 protected:
  //! The items.
  virtual Ref<IList> Items() = 0;
  //! The name of an item ("" for an item of another kind).
  virtual std::string ItemName(const Ref<IInterface>& item) = 0;
  //! Whether a value is an item of this model.
  virtual bool IsItem(const Ref<IInterface>& value) = 0;
  //! Called after an item was appended.
  virtual void Appended(const Ref<IInterface>&) {}
};

class TComponentsPanel : public TNamedItemsModel, public virtual IComponentsPanel {
 public:
  QUILLON_CLASS(TComponentsPanel, TNamedItemsModel)
  TComponentsPanel();
  int Get_Position() override { return position_; }
  int Get_Order() override { return order_; }
  void Set_Position(int value) override { position_ = value; }
  void Set_Order(int value) override { order_ = value; }
  void Set_Elements(const Ref<IList>& value) override { elements_ = value; }
  void Set_Name(const std::string& value) override { name_ = value; }
  Ref<IList> Get_Elements() override { return elements_; }
  std::string Get_Name() override { return name_; }

 protected:
  Ref<IList> Items() override { return elements_; }
  std::string ItemName(const Ref<IInterface>& item) override;
  bool IsItem(const Ref<IInterface>& value) override;
  void DoFinalize() override;

 private:
  std::string name_;
  Ref<IList> elements_;
  int position_ = 0;
  int order_ = 0;
};

//! A group of panels.
class IComponentsPanels : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{6F0350F9-5D45-4DFC-A6DC-47841D1CE2FF}");
  virtual void Set_Name(const std::string& value) = 0;
  //! A list of IComponentsPanel.
  virtual void Set_Panels(const Ref<IList>& value) = 0;
  virtual std::string Get_Name() = 0;
  virtual Ref<IList> Get_Panels() = 0;
};

class TComponentsPanels : public TNamedItemsModel, public virtual IComponentsPanels {
 public:
  QUILLON_CLASS(TComponentsPanels, TNamedItemsModel)
  TComponentsPanels();
  //! The name is also the model's internal object name.
  void Set_Name(const std::string& value) override;
  void Set_Panels(const Ref<IList>& value) override { panels_ = value; }
  std::string Get_Name() override { return GetInternalObjectName(); }
  Ref<IList> Get_Panels() override { return panels_; }
  //! The base's events, then "НастройкаКнопки".
  Ref<IList> EnumConnectionPoints() override;

  //! Fires "НастройкаКнопки" with "Имя" = the element's name, then copies the answers present
  //! ("Текст", "Нажата", "Хинт", "ИндексКартинки", "Стиль", "Видимость") into the element's
  //! properties ("Caption", "Down", "Hint", "ImageIndex", "Style", "Visible").
  void SetupButton(const Ref<IComponentsPanelElement>& element);

 protected:
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
  Ref<IList> Items() override { return panels_; }
  std::string ItemName(const Ref<IInterface>& item) override;
  bool IsItem(const Ref<IInterface>& value) override;
  //! Fires "ПослеВставки" with "Модель" and "Панель".
  void Appended(const Ref<IInterface>& item) override;
  void DoFinalize() override;

 private:
  Ref<IList> panels_;
};

// ---- Factories ---------------------------------------------------------------------------------

//! "Платформа.ПанелиИнструментов": the model of a group by its "Name" (letter case ignored).
class TComponentsPanelsFactory : public TDescriptionLayerFactory {
 public:
  QUILLON_CLASS(TComponentsPanelsFactory, TDescriptionLayerFactory)
  TComponentsPanelsFactory();
  //! An empty name raises the missing-description failure as an unknown one does.
  Ref<IInterface> CreateObject(const std::string& name,
                               const Ref<IParamValues>& params = nullptr) override;
  bool CreateObjectGetItf(const std::string& name, const TInterfaceQuery& iid,
                          Ref<IInterface>& object,
                          const Ref<IParamValues>& params = nullptr) override;
  using IObjectFactory::CreateObjectGetItf;

 protected:
  Ref<IInterface> MakeObject(const Ref<IEntity>& record) override;
  [[noreturn]] void NoRecord(const std::string& name) override;
};

//! "Платформа.ПанельИнструментов": the model of a panel by its "Name" (letter case ignored).
class TComponentsPanelFactory : public TDescriptionLayerFactory {
 public:
  QUILLON_CLASS(TComponentsPanelFactory, TDescriptionLayerFactory)
  TComponentsPanelFactory();
  Ref<IInterface> CreateObject(const std::string& name,
                               const Ref<IParamValues>& params = nullptr) override;
  bool CreateObjectGetItf(const std::string& name, const TInterfaceQuery& iid,
                          Ref<IInterface>& object,
                          const Ref<IParamValues>& params = nullptr) override;
  using IObjectFactory::CreateObjectGetItf;

 protected:
  Ref<IInterface> MakeObject(const Ref<IEntity>& record) override;
  [[noreturn]] void NoRecord(const std::string& name) override;
};
