// The factory of declared composite views: "System.Views" hands it every name it has no entry
// for. It builds the view its description declares: a borderless panel with the component
// views, laid out, styled, started by its pipeline and connected to its handlers. Controls are
// made through the registries the window libraries fill, so this side needs no windows itself.
#pragma once

#include <string>

#include "platform/core/ObjectFactory.h"

class TCompositeViewFactory : public TBaseObject, public virtual IObjectFactory {
 public:
  QUILLON_CLASS(TCompositeViewFactory, TBaseObject)
  //! The message of a composite description without a layout (followed by the view's name).
  static constexpr const char* kNoLayout = "Не задана раскладка для составного представления: ";

  //! Not supported: ECreateObjectNotSupported.
  Ref<IInterface> CreateObject(const std::string& name,
                               const Ref<IParamValues>& params = nullptr) override;
  //! Builds the composite view described under `name` (letter case ignored) and answers it as
  //! `iid`. EClassNotSupported for a name without a composite description or a view without
  //! `iid`. The panel is under "FictiveForm" while the view is built and has no parent when the
  //! call ends; a build that fails after the view was made finalizes it first.
  bool CreateObjectGetItf(const std::string& name, const TInterfaceQuery& iid,
                          Ref<IInterface>& object,
                          const Ref<IParamValues>& params = nullptr) override;
  using IObjectFactory::CreateObjectGetItf;
  //! Whether a composite description of the name exists (false when they cannot be read).
  bool ClassSupported(const std::string& name) override;
};
