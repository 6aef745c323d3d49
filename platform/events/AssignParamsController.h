// Controllers that handle parameter passing between parameter sets.
#pragma once

#include <string>
#include <vector>

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"

//! The description of one parameter passing: from a source set to a receiver set on behalf of
//! an object, with an assignment kind and an optional renaming map.
class IAssignParamsEvent : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{7B09B13C-5E16-42DF-9E3E-59DE28A5CE33}");
  //! The parameters that are passed on (host variables).
  virtual Ref<IInterface> Get_Source() = 0;
  //! The parameters that receive them (host variables).
  virtual Ref<IInterface> Get_Receiver() = 0;
  //! The object on whose behalf the parameters are passed.
  virtual Ref<IInterface> Get_Object() = 0;
  //! The assignment kind.
  virtual int Get_Variant() = 0;
  //! Sets the source.
  virtual void Set_Source(const Ref<IInterface>& source) = 0;
  //! Sets the receiver.
  virtual void Set_Receiver(const Ref<IInterface>& receiver) = 0;
  //! Sets the object.
  virtual void Set_Object(const Ref<IInterface>& object) = 0;
  //! Sets the assignment kind.
  virtual void Set_Variant(int kind) = 0;
  //! Whether there is a renaming map.
  virtual bool HasMap() = 0;
  //! The lines "SourceName=ReceiverName" of the map (empty when there is none).
  virtual std::vector<std::string> Get_Map() = 0;
  //! Sets the map from a comma text (creating it when there is none).
  virtual void Set_Map(const std::string& commaText) = 0;
  //! The receiver name of a source name: the map's value for it, else the name itself.
  virtual std::string ReceiverName(const std::string& name) = 0;
};

//! Base of controllers that handle a parameter passing: Perform hands the IAssignParamsEvent
//! under "ОписаниеПередачи" to Handle.
class TAssignParamsController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TAssignParamsController, TBaseObject)
  //! Raises the required-parameter error without "ОписаниеПередачи" and the invalid-cast error
  //! when it is not a parameter passing.
  void Perform(const Ref<IParamValues>& params) override;

 protected:
  //! Handles one parameter passing. Base: nothing.
  virtual void Handle(const Ref<IAssignParamsEvent>& event);
};

//! Base of value parsers offered as controllers: Perform reads "Значение" (text) and
//! "ИсходныйОбъект" (context) and writes the parsed value to "Результат".
class TAbstractValueParserController : public TBaseObject,
                                       public virtual IController,
                                       public virtual IValueParser {
 public:
  QUILLON_CLASS(TAbstractValueParserController, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;
  //! The value of a text in a context; raises ENotImplemented in the base.
  void Parse(const std::string& text, const Ref<IInterface>& context, Variant& value) override;
};
