// The stored definitions of the first parameter panel: assemblies (named sets of parameters),
// their parameters and the reusable styles of the parameters' rows, as records of three system
// layers with their entity lists; the in-memory definitions of parameters built in code; the
// converter of a style's texts into the editor-button and option sets of a row.
#pragma once

#include <string>

#include "layer-model/LayerEntityList.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-model/RecordAdapter.h"
#include "platform/events/EventedObject.h"
#include "platform/events/ParamInterfaces.h"

namespace Uparamspaneldefs {
//! One record per assembly, keyed by "ИД"; "Название" names it.
inline constexpr const char* kAssembliesAlias = "Платформа.ПанельПараметров.СборкаПараметров";
//! One record per parameter of an assembly, indexed by "Имя".
inline constexpr const char* kParamsAlias = "Платформа.ПанельПараметров.ПараметрыОграничений";
//! The reusable styles, keyed by "ИД".
inline constexpr const char* kStylesAlias = "Платформа.ПанельПараметров.СтилиПараметров";
//! The assembly of the parameter templates.
inline constexpr const char* kTemplatesAssembly =
    "Платформа.ПанельПараметров.СистемныеШаблоныПараметров";

//! Registers the three entity lists.
void RegisterParamsPanelDefLists();
//! What RegisterParamsPanelDefLists registers.
TRegisteredNames ParamsPanelDefListsNames();
}  // namespace Uparamspaneldefs

class IParamBaseStyleDef;

//! A stored assembly of parameters.
class IParamsAssemblyDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{9D3A6E21-47C5-4B08-A1F2-6C8E05B7D913}");
  virtual int GetID() = 0;
  virtual void SetID(int id) = 0;
  virtual std::string GetName() = 0;
  virtual void SetName(const std::string& name) = 0;
  //! The parameter definitions (IParamBaseDef) whose "ИДСборки" is this assembly's "ИД", in the
  //! order of their list's index (by "Имя").
  virtual Ref<IList> GetParams() = 0;
  //! Does nothing.
  virtual void SetParams(const Ref<IList>& params) = 0;
};

//! The definition of one parameter: stored, or made in code.
class IParamBaseDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{4E8C1B75-3F2A-4D96-B0E7-A52D91C6F380}");
  virtual int GetID() = 0;
  virtual void SetID(int id) = 0;
  virtual std::string GetCaption() = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  virtual std::string GetName() = 0;
  virtual void SetName(const std::string& name) = 0;
  virtual Variant GetValue() = 0;
  virtual void SetValue(const Variant& value) = 0;
  virtual int GetValueType() = 0;
  virtual void SetValueType(int type) = 0;
  virtual int GetLevel() = 0;
  virtual void SetLevel(int level) = 0;
  virtual std::string GetMask() = 0;
  virtual void SetMask(const std::string& mask) = 0;
  virtual bool GetEditing() = 0;
  virtual void SetEditing(bool editing) = 0;
  virtual int GetPosition() = 0;
  virtual void SetPosition(int position) = 0;
  virtual bool GetEnabled() = 0;
  virtual void SetEnabled(bool enabled) = 0;
  virtual bool GetVisible() = 0;
  virtual void SetVisible(bool visible) = 0;
  virtual int GetTag() = 0;
  virtual void SetTag(int tag) = 0;
  virtual std::string GetValueList() = 0;
  virtual void SetValueList(const std::string& list) = 0;
  //! The style, or nil.
  virtual Ref<IParamBaseStyleDef> Get_fParamStyle() = 0;
  virtual void Set_ParamStyle(const Ref<IParamBaseStyleDef>& style) = 0;
  //! The stored handler connections of the parameter.
  virtual Ref<IList> GetHandlerConnections() = 0;
  virtual std::string GetConditionType() = 0;
  virtual void SetConditionType(const std::string& type) = 0;
};

//! A style of parameter rows: editor buttons and options as texts of names.
class IParamBaseStyleDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{B1E47A93-0C6D-4F25-8D3B-7A19E5C2F046}");
  virtual int GetID() = 0;
  virtual std::string GetName() = 0;
  virtual void SetName(const std::string& name) = 0;
  virtual std::string GetEditStyleText() = 0;
  virtual void SetEditStyleText(const std::string& text) = 0;
  virtual std::string GetOptionsText() = 0;
  virtual void SetOptionsText(const std::string& text) = 0;
};

//! A stored assembly.
class TParamsAssemblyDef : public TRecordAdapter, public virtual IParamsAssemblyDef {
 public:
  QUILLON_CLASS(TParamsAssemblyDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  int GetID() override { return FieldAsInteger("ИД"); }
  void SetID(int id) override { SetFieldValue("ИД", Variant(id)); }
  std::string GetName() override { return FieldAsString("Название"); }
  void SetName(const std::string& name) override { SetFieldValue("Название", Variant(name)); }
  Ref<IList> GetParams() override;
  void SetParams(const Ref<IList>&) override {}
};

//! A stored parameter definition; its style is looked up once and kept while it lives.
class TParamBaseDef : public TRecordAdapter, public virtual IParamBaseDef {
 public:
  QUILLON_CLASS(TParamBaseDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  int GetID() override { return FieldAsInteger("ИД"); }
  void SetID(int id) override { SetFieldValue("ИД", Variant(id)); }
  std::string GetCaption() override { return FieldAsString("Заголовок"); }
  void SetCaption(const std::string& v) override { SetFieldValue("Заголовок", Variant(v)); }
  std::string GetName() override { return FieldAsString("Имя"); }
  void SetName(const std::string& v) override { SetFieldValue("Имя", Variant(v)); }
  Variant GetValue() override;
  void SetValue(const Variant& v) override { SetFieldValue("Значение", v); }
  int GetValueType() override { return FieldAsInteger("ТипЗначения"); }
  void SetValueType(int v) override { SetFieldValue("ТипЗначения", Variant(v)); }
  int GetLevel() override { return FieldAsInteger("Уровень"); }
  void SetLevel(int v) override { SetFieldValue("Уровень", Variant(v)); }
  std::string GetMask() override { return FieldAsString("Маска"); }
  void SetMask(const std::string& v) override { SetFieldValue("Маска", Variant(v)); }
  bool GetEditing() override { return FieldAsInteger("Редактирование") != 0; }
  void SetEditing(bool v) override { SetFieldValue("Редактирование", Variant(v ? 1 : 0)); }
  int GetPosition() override { return FieldAsInteger("Позиция"); }
  void SetPosition(int v) override { SetFieldValue("Позиция", Variant(v)); }
  bool GetEnabled() override { return FieldAsInteger("ВключитьОтключить") != 0; }
  void SetEnabled(bool v) override { SetFieldValue("ВключитьОтключить", Variant(v ? 1 : 0)); }
  bool GetVisible() override { return FieldAsInteger("Видимость") != 0; }
  void SetVisible(bool v) override { SetFieldValue("Видимость", Variant(v ? 1 : 0)); }
  int GetTag() override { return FieldAsInteger("Тэг"); }
  void SetTag(int v) override { SetFieldValue("Тэг", Variant(v)); }
  std::string GetValueList() override { return FieldAsString("СписокЗначений"); }
  void SetValueList(const std::string& v) override { SetFieldValue("СписокЗначений", Variant(v)); }
  //! The style of "КодСтиля" (kept while it lives); nil for a null code, unless the column is
  //! required: then EUnresolvRef "Get_fParamStyle".
  Ref<IParamBaseStyleDef> Get_fParamStyle() override;
  //! Writes the style's "ИД" into "КодСтиля" (nil: null) and keeps the style.
  void Set_ParamStyle(const Ref<IParamBaseStyleDef>& style) override;
  Ref<IList> GetHandlerConnections() override;
  std::string GetConditionType() override { return FieldAsString("ТипОграничения"); }
  void SetConditionType(const std::string& v) override {
    SetFieldValue("ТипОграничения", Variant(v));
  }

 protected:
  void DoFinalize() override;

 private:
  Ref<IParamBaseStyleDef> style_;
};

//! A stored style.
class TParamBaseStyleDef : public TRecordAdapter, public virtual IParamBaseStyleDef {
 public:
  QUILLON_CLASS(TParamBaseStyleDef, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;
  int GetID() override { return FieldAsInteger("ИД"); }
  std::string GetName() override { return FieldAsString("Наименование"); }
  void SetName(const std::string& v) override { SetFieldValue("Наименование", Variant(v)); }
  // The column is spelled "СтильРедватирования" in the stored layer.
  std::string GetEditStyleText() override { return FieldAsString("СтильРедватирования"); }
  void SetEditStyleText(const std::string& v) override {
    SetFieldValue("СтильРедватирования", Variant(v));
  }
  std::string GetOptionsText() override { return FieldAsString("Опции"); }
  void SetOptionsText(const std::string& v) override { SetFieldValue("Опции", Variant(v)); }
};

//! The assemblies, keyed by "ИД".
class TParamsAssemblyDefList : public TIDIndexedLayerEntityList {
 public:
  QUILLON_CLASS(TParamsAssemblyDefList, TIDIndexedLayerEntityList)
  ClassRef GetRecordClass() const override { return TParamsAssemblyDef::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TParamsAssemblyDef>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};

//! The parameter definitions, indexed by "Имя".
class TParamBaseDefList : public TLayerEntityList {
 public:
  QUILLON_CLASS(TParamBaseDefList, TLayerEntityList)
  ClassRef GetRecordClass() const override { return TParamBaseDef::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TParamBaseDef>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};

//! The styles, keyed by "ИД".
class TParamBaseStyleDefList : public TIDIndexedLayerEntityList {
 public:
  QUILLON_CLASS(TParamBaseStyleDefList, TIDIndexedLayerEntityList)
  ClassRef GetRecordClass() const override { return TParamBaseStyleDef::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TParamBaseStyleDef>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};

//! A style made in code: ИД 0, the texts in fields.
class TParamBaseStyleDefImpl : public TEventedObject, public virtual IParamBaseStyleDef {
 public:
  QUILLON_CLASS(TParamBaseStyleDefImpl, TEventedObject)
  int GetID() override { return 0; }
  std::string GetName() override { return name_; }
  void SetName(const std::string& v) override { name_ = v; }
  std::string GetEditStyleText() override { return editStyle_; }
  void SetEditStyleText(const std::string& v) override { editStyle_ = v; }
  std::string GetOptionsText() override { return options_; }
  void SetOptionsText(const std::string& v) override { options_ = v; }

 private:
  std::string name_, editStyle_, options_;
};

//! A parameter definition made in code: ИД 0, no handler connections, no condition type; the
//! other values in fields.
class TParamBaseDefImpl : public TEventedObject, public virtual IParamBaseDef {
 public:
  QUILLON_CLASS(TParamBaseDefImpl, TEventedObject)
  int GetID() override { return 0; }
  void SetID(int) override {}
  std::string GetCaption() override { return caption_; }
  void SetCaption(const std::string& v) override { caption_ = v; }
  std::string GetName() override { return name_; }
  void SetName(const std::string& v) override { name_ = v; }
  Variant GetValue() override { return value_; }
  void SetValue(const Variant& v) override { value_ = v; }
  int GetValueType() override { return valueType_; }
  void SetValueType(int v) override { valueType_ = v; }
  int GetLevel() override { return level_; }
  void SetLevel(int v) override { level_ = v; }
  std::string GetMask() override { return mask_; }
  void SetMask(const std::string& v) override { mask_ = v; }
  bool GetEditing() override { return editing_; }
  void SetEditing(bool v) override { editing_ = v; }
  int GetPosition() override { return position_; }
  void SetPosition(int v) override { position_ = v; }
  bool GetEnabled() override { return enabled_; }
  void SetEnabled(bool v) override { enabled_ = v; }
  bool GetVisible() override { return visible_; }
  void SetVisible(bool v) override { visible_ = v; }
  int GetTag() override { return tag_; }
  void SetTag(int v) override { tag_ = v; }
  std::string GetValueList() override { return valueList_; }
  void SetValueList(const std::string& v) override { valueList_ = v; }
  Ref<IParamBaseStyleDef> Get_fParamStyle() override { return style_; }
  void Set_ParamStyle(const Ref<IParamBaseStyleDef>& style) override { style_ = style; }
  //! A new empty list on every call.
  Ref<IList> GetHandlerConnections() override;
  std::string GetConditionType() override { return {}; }
  void SetConditionType(const std::string&) override {}

 protected:
  void DoFinalize() override;

 private:
  std::string caption_, name_, mask_, valueList_;
  Variant value_;
  int valueType_ = 0, level_ = 0, position_ = 0, tag_ = 0;
  bool editing_ = false, enabled_ = false, visible_ = false;
  Ref<IParamBaseStyleDef> style_;
};

//! A definition written over another without changing it: the fields written here and the
//! style text are kept in memory, everything else (the handler connections above all) is read
//! through. The builders of parameters from the cached templates write into one, so that the
//! shared template rows stay as stored.
class TParamBaseDefOverlay : public TParamBaseDefImpl {
 public:
  QUILLON_CLASS(TParamBaseDefOverlay, TParamBaseDefImpl)
  //! An overlay of `base` starting with all of its values; its style a copy of the base's.
  explicit TParamBaseDefOverlay(const Ref<IParamBaseDef>& base);
  //! The base's connections, or the list given to SetHandlerConnections.
  Ref<IList> GetHandlerConnections() override;
  //! Connections of the overlay's own (copies written over), in place of the base's.
  void SetHandlerConnections(const Ref<IList>& connections) { connections_ = connections; }
  std::string GetConditionType() override;

 protected:
  void DoFinalize() override;

 private:
  Ref<IParamBaseDef> base_;
  Ref<IList> connections_;
};

//! The editor-button and option sets of a style, computed at construction.
class TParamStyle {
 public:
  //! Raises EIllegalArgumentException for a name outside either table.
  explicit TParamStyle(const Ref<IParamBaseStyle>& style);
  const Ref<IParamBaseStyle>& Style() const { return style_; }
  Uparamsinspector::TEditorButtonStyles EditStyle() const { return editStyle_; }
  Uparamsinspector::TPropOptions Options() const { return options_; }

  //! The editor-button set of a style text; EIllegalArgumentException "Значение " + item +
  //! " не поддерживается объктом TEditorButtonStyles" for an item outside the table.
  static Uparamsinspector::TEditorButtonStyles ConvParamStyletoEditStyle(const std::string& text);
  //! The option set of an options text; the same error with "TPropOptions".
  static Uparamsinspector::TPropOptions ConvParamStyletoOptions(const std::string& text);

 private:
  Ref<IParamBaseStyle> style_;
  Uparamsinspector::TEditorButtonStyles editStyle_ = 0;
  Uparamsinspector::TPropOptions options_ = 0;
};
