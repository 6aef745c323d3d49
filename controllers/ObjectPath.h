// Object paths: dotted texts that reach a value from a source object through the property
// accessors of the objects on the way, and the controllers that read, write and create objects
// for metadata.
//
// A path is a sequence of segments separated by ".". A segment is a name, a name with an index
// (name "[" index "]", the index may hold dots and brackets and names a property of the object
// reached by the name), or a name in double quotes (which may hold dots; it carries no index).
#pragma once

#include <string>

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"
#include "platform/host/HostInterfaces.h"

namespace Uobjectpath {

//! Splits the first segment off `path` (blanks around the path ignored) into `head` (quotes
//! removed) and `rest`; raises EBaseException for an unclosed bracket or quote.
void SplitPathHead(const std::string& path, std::string& rest, std::string& head);
//! Splits a segment into `name` and `index` (empty when the segment holds no "["); raises
//! EBaseException when a segment with "[" does not end with "]".
void SplitIndexedName(const std::string& segment, std::string& index, std::string& name);
//! The property accessor of a value: an object factory's accessor, the object itself, or an
//! accessor over a host variables object; nil for anything else.
Ref<IObjectPropsAccessor> GetPropsAccessor(const Variant& value);
//! The value at `path` from `source`; Null when a step has no object or no value. `accessor`,
//! when given, reads the first segment instead of the source's own accessor.
Variant GetValueByPath(const Variant& source, const std::string& path,
                       const Ref<IObjectPropsAccessor>& accessor = nullptr);
//! Writes `value` at `path` from `source`; nothing happens when a step cannot be reached.
void SetValueByPath(const Variant& source, const std::string& path, const Variant& value,
                    const Ref<IObjectPropsAccessor>& accessor = nullptr);

}  // namespace Uobjectpath

//! Property access over a host variables object: every variable is a property.
class TComVariablesAccessor : public TInterfacedObject, public virtual IObjectPropsAccessor {
 public:
  //! An accessor over `variables` (not nil).
  explicit TComVariablesAccessor(Ref<IVariables> variables) : variables_(std::move(variables)) {}
  Variant GetValue(const std::string& name) override;
  void SetValue(const std::string& name, const Variant& value) override;
  //! Never a ready sub-accessor.
  bool GetAccessor(const std::string& name, Ref<IObjectPropsAccessor>& accessor) override;
  //! One record per variable, in the object's order, of kind 5.
  Ref<IList> GetPropNames() override;

 private:
  Ref<IVariables> variables_;
};

//! "Платформа.ПолучитьОбъект": "Значение" := the value at "Маршрут" from "ИсходныйОбъект"
//! (first segment through "Аксессор" when given). As a value parser: the value at a text.
class TObjectSearcher : public TBaseObject,
                        public virtual IController,
                        public virtual IValueParser {
 public:
  QUILLON_CLASS(TObjectSearcher, TBaseObject)
  //! Registered name.
  static constexpr const char* RegisteredName = "Платформа.ПолучитьОбъект";
  void Perform(const Ref<IParamValues>& params) override;
  void Parse(const std::string& text, const Ref<IInterface>& context, Variant& value) override;
};

//! "Платформа.ЗаписатьОбъект": writes "Значение" at "Маршрут" from "ИсходныйОбъект".
class TSetValueInObject : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSetValueInObject, TBaseObject)
  //! Registered name.
  static constexpr const char* RegisteredName = "Платформа.ЗаписатьОбъект";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.СоздатьОбъект": "Объект" := the registry's object "ИмяОбъекта" created with
//! "ПараметрыИнициализации" (nil when none is made).
class TCreateObject : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCreateObject, TBaseObject)
  //! Registered name.
  static constexpr const char* RegisteredName = "Платформа.СоздатьОбъект";
  void Perform(const Ref<IParamValues>& params) override;
};
