// View value strings: the stored text of a view property, either a plain text or a value string
// ">Source:Name" that names an object of the object factory ("Фабрика") or a value reached by an
// object path from a context view ("Представление").
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/core/ObjectFactory.h"
#include "platform/events/AssignParamsController.h"

//! The value of a stored view property text: plain texts trimmed, value strings resolved.
class TStdValueParser : public TAbstractValueParserController {
 public:
  QUILLON_CLASS(TStdValueParser, TAbstractValueParserController)
  //! `context` is the view "Представление" paths start from (may be nil).
  void Parse(const std::string& text, const Ref<IInterface>& context, Variant& value) override;
};

//! The kinds of object asked of the object factory by a reference "Kind(Name)".
class IValueKindTable : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{5C0E7D2A-93B1-4F86-A1C4-7E2D90B3F615}");
  //! Stores the interface asked for `kind`, replacing an existing row (kinds ignore case).
  virtual void RegisterKind(const std::string& kind, const TInterfaceQuery& iid) = 0;
  //! The interface asked for `kind`; any interface for a kind not in the table.
  virtual TInterfaceQuery LookupKind(const std::string& kind) = 0;
};

//! An object of the object factory named by a reference: "Name", "ТувалкОбъект(Name)" (both an
//! integer object handle) or "Kind(Name)" (the object as the kind's interface).
class TObjFactoryParser : public TAbstractValueParserController, public virtual IValueKindTable {
 public:
  QUILLON_CLASS(TObjFactoryParser, TAbstractValueParserController)
  //! The table holds "Представление" (IView) and "Объект" (IObject).
  TObjFactoryParser();
  //! `context` is not used.
  void Parse(const std::string& text, const Ref<IInterface>& context, Variant& value) override;
  void RegisterKind(const std::string& kind, const TInterfaceQuery& iid) override;
  TInterfaceQuery LookupKind(const std::string& kind) override;

 private:
  std::vector<std::pair<std::string, TInterfaceQuery>> kinds_;
};

//! The value at a dot-separated object path from the context object; Null when a step is missing.
class TViewSourceStringParser : public TAbstractValueParserController {
 public:
  QUILLON_CLASS(TViewSourceStringParser, TAbstractValueParserController)
  //! As a controller: "Значение" the path, "ИсходныйОбъект" the context, "Результат" the value.
  static constexpr const char* RegisteredName = "Платформа.Представления.ПарсерСтрокиИсточника";
  void Parse(const std::string& text, const Ref<IInterface>& context, Variant& value) override;
};

namespace Uvaluestrings {
//! Registers the value-string parser that is a controller of "System.Controllers"
//! ("Платформа.Представления.ПарсерСтрокиИсточника").
void RegisterValueStringControllers();
//! What RegisterValueStringControllers registers.
TRegisteredNames ValueStringControllerNames();
}  // namespace Uvaluestrings
