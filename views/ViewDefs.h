// The faces of declared views as the builders of composite views read them: a view description
// with its property defaults, a composite one with its components, layout and style sheet, a
// component with its type, style, handlers and settings, and style sheets of styles with their
// effective settings. The stored definitions answer these faces; the in-code ones below answer
// them for views declared by a program. Also the three builders' faces, reached by name.
#pragma once

#include <string>
#include <vector>

#include "platform/core/Collections.h"
#include "platform/events/ComponentDef.h"
#include "platform/events/ControllerConnection.h"
#include "platform/events/ViewInterfaces.h"
#include "views/LayoutDescription.h"

//! A property of a view with its default value text.
class IViewPropertyDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{6A1F0C3E-8B52-4D7A-9E16-2C4B7D90A315}");
  virtual std::string Get_Name() = 0;
  virtual void Set_Name(const std::string& name) = 0;
  //! "ЗначениеПоУмолчанию", as stored.
  virtual std::string Get_DefaultValue() = 0;
  virtual void Set_DefaultValue(const std::string& value) = 0;
};

//! A view description: its name (the name "System.Views" makes it under) and properties.
class IViewDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{0E7D4B21-6C39-4F8A-B5D2-91A3C6E8F047}");
  //! "ИмяПредставления".
  virtual std::string Get_Name() = 0;
  virtual void Set_Name(const std::string& name) = 0;
  //! The property definitions (IViewPropertyDef), in list order.
  virtual Ref<IList> Get_Properties() = 0;
};

//! A style: its name and its settings, its own over those it inherits.
class IViewStyleDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{C8B35E10-2F74-4A69-8D0B-5E7F13A2D964}");
  //! "ИмяСтиля".
  virtual std::string Get_Name() = 0;
  //! The effective settings (IPropertyValueDef: property name and value text), in order.
  virtual Ref<IList> Get_EffectiveSettings() = 0;
};

//! A style sheet: its styles.
class IViewStyleSheetDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{3D92A6F4-7E05-4B18-A3C7-0F6E2B9D1C58}");
  virtual std::string Get_Name() = 0;
  //! The styles (IViewStyleDef), in list order.
  virtual Ref<IList> Get_Styles() = 0;
};

//! A component of a composite view. Its handlers (ControllerConnections) and settings
//! (PropertySettings, IPropertyValueDef with a value text) come through IComponentDef.
class IViewComponentDef : public virtual IComponentDef {
 public:
  QUILLON_INTERFACE_ID("{95E4C7B0-1A3D-4C62-8F9E-6B2D0A7E4F13}");
  //! "ИмяКомпонента".
  virtual std::string Get_Name() = 0;
  //! The view description of the component's kind (nil when unset).
  virtual Ref<IViewDef> Get_ComponentType() = 0;
  //! The name of the component's own style ("" when none).
  virtual std::string Get_StyleName() = 0;
};

//! A composite view description: components, layout, style sheet.
class ICompositeViewDef : public virtual IViewDef {
 public:
  QUILLON_INTERFACE_ID("{F1A06D37-4C8E-4B95-B2E1-7D3C5A09E862}");
  //! The components (IViewComponentDef), in list order.
  virtual Ref<IList> Get_Components() = 0;
  //! The layout (nil when unset).
  virtual Ref<ILayoutDescription> Get_Layout() = 0;
  //! The style sheet (nil when unset).
  virtual Ref<IViewStyleSheetDef> Get_StyleSheet() = 0;
};

//! Creates the component views of a composite definition inside a composite view.
class ICompositeViewConstructor : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{2B7E9A05-D6C1-4F38-9A4E-08C5F3B7D216}");
  virtual void BuildCompositeView(const Ref<ICompositeViewDef>& def,
                                  const Ref<ICompositeView>& owner) = 0;
};

//! Gives a view the layout a description names.
class IViewLayoutConstructor : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{7C40E2B9-5A16-4D83-B0F7-E39A1C6D5824}");
  virtual void SetViewLayout(const Ref<ILayoutDescription>& layoutDef,
                             const Ref<ICompositeView>& view) = 0;
};

//! Default values, component settings, styles and style sheets of views.
class IViewStyleInstaller : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{A4D81F6C-3B97-4E20-8C5A-D12E7B46F093}");
  virtual void ApplyDefaultValues(const Ref<IView>& view, const Ref<IViewDef>& viewDef) = 0;
  virtual void ApplyComponentSettings(const Ref<IView>& view,
                                      const Ref<IViewComponentDef>& componentDef,
                                      const Ref<IInterface>& context) = 0;
  virtual void ApplyStyle(const Ref<IView>& view, const Ref<IViewDef>& viewDef,
                          const Ref<IViewStyleDef>& style) = 0;
  virtual void ApplyStyleSheet(const Ref<ICompositeView>& view, const Ref<ICompositeViewDef>& def,
                               const Ref<IViewStyleSheetDef>& styleSheet) = 0;
};

// ---- Definitions made in code ------------------------------------------------------------------

//! A property with a default value, made in code.
class TViewPropertyDefImpl : public TBaseObject, public virtual IViewPropertyDef {
 public:
  QUILLON_CLASS(TViewPropertyDefImpl, TBaseObject)
  TViewPropertyDefImpl(std::string name, std::string defaultValue)
      : name_(std::move(name)), default_(std::move(defaultValue)) {}
  std::string Get_Name() override { return name_; }
  void Set_Name(const std::string& name) override { name_ = name; }
  std::string Get_DefaultValue() override { return default_; }
  void Set_DefaultValue(const std::string& value) override { default_ = value; }

 private:
  std::string name_, default_;
};

//! A plain view description made in code.
class TViewDefImpl : public TBaseObject, public virtual IViewDef {
 public:
  QUILLON_CLASS(TViewDefImpl, TBaseObject)
  explicit TViewDefImpl(std::string name) : name_(std::move(name)) {}
  std::string Get_Name() override { return name_; }
  void Set_Name(const std::string& name) override { name_ = name; }
  Ref<IList> Get_Properties() override { return properties_; }
  //! Adds a property default.
  void AddProperty(const std::string& name, const std::string& defaultValue);

 private:
  std::string name_;
  Ref<IList> properties_ = MakeRef<TArrayList>();
};

//! A style made in code: its settings are its effective settings.
class TViewStyleDefImpl : public TBaseObject, public virtual IViewStyleDef {
 public:
  QUILLON_CLASS(TViewStyleDefImpl, TBaseObject)
  explicit TViewStyleDefImpl(std::string name) : name_(std::move(name)) {}
  std::string Get_Name() override { return name_; }
  Ref<IList> Get_EffectiveSettings() override { return settings_; }
  //! Adds a setting.
  void AddSetting(const std::string& property, const std::string& value);

 private:
  std::string name_;
  Ref<IList> settings_ = MakeRef<TArrayList>();
};

//! A style sheet made in code.
class TViewStyleSheetDefImpl : public TBaseObject, public virtual IViewStyleSheetDef {
 public:
  QUILLON_CLASS(TViewStyleSheetDefImpl, TBaseObject)
  explicit TViewStyleSheetDefImpl(std::string name) : name_(std::move(name)) {}
  std::string Get_Name() override { return name_; }
  Ref<IList> Get_Styles() override { return styles_; }
  void AddStyle(const Ref<IViewStyleDef>& style) { styles_->Add(Ref<IInterface>(style)); }

 private:
  std::string name_;
  Ref<IList> styles_ = MakeRef<TArrayList>();
};

//! A component made in code.
class TViewComponentDefImpl : public TBaseObject, public virtual IViewComponentDef {
 public:
  QUILLON_CLASS(TViewComponentDefImpl, TBaseObject)
  TViewComponentDefImpl(std::string name, Ref<IViewDef> type, std::string styleName = {})
      : name_(std::move(name)), type_(std::move(type)), style_(std::move(styleName)) {}
  std::string Get_Name() override { return name_; }
  Ref<IViewDef> Get_ComponentType() override { return type_; }
  std::string Get_StyleName() override { return style_; }
  Ref<IList> ControllerConnections() override { return handlers_; }
  Ref<IList> PropertySettings() override { return settings_; }
  Ref<IList> AspectConnections() override { return MakeRef<TArrayList>(); }
  Ref<IList> Delegates() override { return nullptr; }
  //! Adds a setting (a property name and its value text).
  void AddSetting(const std::string& property, const std::string& value);
  //! Adds a handler.
  void AddHandler(const Ref<IControllerConnectionDef>& handler) {
    handlers_->Add(Ref<IInterface>(handler));
  }

 private:
  std::string name_;
  Ref<IViewDef> type_;
  std::string style_;
  Ref<IList> handlers_ = MakeRef<TArrayList>();
  Ref<IList> settings_ = MakeRef<TArrayList>();
};

//! A composite view description made in code.
class TCompositeViewDefImpl : public TViewDefImpl, public virtual ICompositeViewDef {
 public:
  QUILLON_CLASS(TCompositeViewDefImpl, TViewDefImpl)
  using TViewDefImpl::TViewDefImpl;
  Ref<IList> Get_Components() override { return components_; }
  Ref<ILayoutDescription> Get_Layout() override { return layout_; }
  Ref<IViewStyleSheetDef> Get_StyleSheet() override { return styleSheet_; }
  void SetLayout(const Ref<ILayoutDescription>& layout) { layout_ = layout; }
  void SetStyleSheet(const Ref<IViewStyleSheetDef>& sheet) { styleSheet_ = sheet; }
  //! Adds a component and answers it.
  Ref<TViewComponentDefImpl> AddComponent(const std::string& name, const Ref<IViewDef>& type,
                                          const std::string& styleName = {});

 private:
  Ref<IList> components_ = MakeRef<TArrayList>();
  Ref<ILayoutDescription> layout_;
  Ref<IViewStyleSheetDef> styleSheet_;
};
