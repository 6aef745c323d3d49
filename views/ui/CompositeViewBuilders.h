// The builders of a declared composite view: the constructor that makes, names, adds and
// connects its component views; the layout constructor that gives a view a stored layout over
// its own components and the controls of the object factory; the style installer of default
// values, component settings, styles and style sheets.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/events/Controller.h"
#include "views/ValueStrings.h"
#include "views/ViewDefs.h"

//! Creates the component views of a composite definition inside a composite view.
class TCompositeViewConstructor : public TBaseObject,
                                  public virtual IController,
                                  public virtual ICompositeViewConstructor {
 public:
  QUILLON_CLASS(TCompositeViewConstructor, TBaseObject)
  //! Each component in list order: logged, made by its type's view name through the object
  //! factory ("Представление не найдено: " + name when nothing is made), named, added to
  //! `owner`, its handlers connected with the new view as source and `owner` as container.
  //! Views added before a failure stay. A type that is a definition being built already (a view
  //! holding itself, directly or through nested declared views) fails with
  //! "Представление содержит само себя: " + its name instead of building without end.
  void BuildCompositeView(const Ref<ICompositeViewDef>& def,
                          const Ref<ICompositeView>& owner) override;
  //! "Описание" and "Владелец", each when present.
  void Perform(const Ref<IParamValues>& params) override;
};

//! Gives a view the layout a stored description names.
class TViewLayoutConstructor : public TBaseObject,
                               public virtual IController,
                               public virtual IViewLayoutConstructor {
 public:
  QUILLON_CLASS(TViewLayoutConstructor, TBaseObject)
  //! The view's container (the view, or the container item of its control) drops its old
  //! manager's state and its stale storage entries, then gets a new manager from "System.Layouts"
  //! and the controls of `layoutDef` from the sources "Представление" (the view's components)
  //! and "Фабрика" (any name the object factory serves).
  void SetViewLayout(const Ref<ILayoutDescription>& layoutDef,
                     const Ref<ICompositeView>& view) override;
  //! "Описание" and "Представление", each when present.
  void Perform(const Ref<IParamValues>& params) override;
};

//! Default values, component settings, styles and style sheets.
class TViewStyleInstaller : public TBaseObject,
                            public virtual IController,
                            public virtual IViewStyleInstaller {
 public:
  QUILLON_CLASS(TViewStyleInstaller, TBaseObject)
  //! Every property default not blank, untrimmed, without a context.
  void ApplyDefaultValues(const Ref<IView>& view, const Ref<IViewDef>& viewDef) override;
  //! Every setting of the component, in order, with `context` for view-relative value strings.
  void ApplyComponentSettings(const Ref<IView>& view, const Ref<IViewComponentDef>& componentDef,
                              const Ref<IInterface>& context) override;
  //! The style's settings on the view and, for a composite, on its declared components
  //! recursively. A control without a parent is under "FictiveForm" meanwhile and has no parent
  //! afterwards, also when a setting fails.
  void ApplyStyle(const Ref<IView>& view, const Ref<IViewDef>& viewDef,
                  const Ref<IViewStyleDef>& style) override;
  //! For each component that has a view: the style of its type's name, then its own style,
  //! then its settings (with the composite view as context).
  void ApplyStyleSheet(const Ref<ICompositeView>& view, const Ref<ICompositeViewDef>& def,
                       const Ref<IViewStyleSheetDef>& styleSheet) override;
  //! Not supported: ENotImplemented ("Perform").
  void Perform(const Ref<IParamValues>& params) override;

  //! The value of `valueText` (a value string resolved from `context`) written to the view's
  //! property `name`.
  virtual void SetPropertyValue(const Ref<IView>& view, const std::string& name,
                                const std::string& valueText, const Ref<IInterface>& context);
  //! The first style of the sheet named `name`, letter case ignored; nil when none.
  static Ref<IViewStyleDef> FindStyle(const std::string& name,
                                      const Ref<IViewStyleSheetDef>& styleSheet);

 private:
  //! A setting as the installer writes it: the property and its value text.
  using TSetting = std::pair<std::string, std::string>;
  //! The effective settings of a style, read once per outermost ApplyStyleSheet or ApplyStyle
  //! call: a sheet style is applied to many components, and each reading walks the inheritance
  //! chain through the stored records. The next call reads the descriptions again.
  const std::vector<TSetting>& SettingsOf(const Ref<IViewStyleDef>& style);
  //! FindStyle, once per sheet and name within the outermost call.
  Ref<IViewStyleDef> StyleOf(const std::string& name, const Ref<IViewStyleSheetDef>& styleSheet);
  //! Counts the calls under way; the outermost one empties the two maps when it ends.
  class TReadScope;
  int reading_ = 0;

  Ref<TStdValueParser> parser_;
  //! Keyed by the style; the reference keeps the key's object alive.
  std::map<IViewStyleDef*, std::pair<Ref<IViewStyleDef>, std::vector<TSetting>>> settings_;
  std::map<std::pair<IViewStyleSheetDef*, std::string>,
           std::pair<Ref<IViewStyleSheetDef>, Ref<IViewStyleDef>>>
      styles_;
};

namespace Ucompositeviewbuilders {
//! Registers the three builders as classes of the object factory (a new builder per request),
//! under their class names: the factory of declared views reaches them so.
void RegisterBuilders();
//! What RegisterBuilders registers.
TRegisteredNames BuilderNames();
}  // namespace Ucompositeviewbuilders
