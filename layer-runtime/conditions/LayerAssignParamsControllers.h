// The controllers that answer a layer's parameter passing ("ПередачаПараметров"): each copies one
// fixed group of context parameters from the source to the receiver, chosen by the assignment
// kind, so that the receiving layer is restricted as the source is; and two named controllers
// that let unaccepted documents be chosen from a reference book or used in calculations.
//
// Assignment kinds: 1 a layer opening another with a context made from its own; 2 and 4 have
// no sender here; 3 reference-book, linked-field and joined layers; 5 detail layers; 6 the
// natural-key check; 8 the accounting-register layer over its storage layer.
#pragma once

#include <string>

#include "platform/core/BaseObject.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/AssignParamsController.h"
#include "platform/events/Controller.h"

//! Kind 1: the date kind and the period ("ТипДатыУнивер", "НачальнаяДата", "КонечнаяДата").
class TDateAssignParamsController : public TAssignParamsController {
 public:
  QUILLON_CLASS(TDateAssignParamsController, TAssignParamsController)

 protected:
  void Handle(const Ref<IAssignParamsEvent>& event) override;
};

//! Kind 1: "Задачи.ВыбиратьОтклоненные".
class TRejectDocAssignParamsController : public TAssignParamsController {
 public:
  QUILLON_CLASS(TRejectDocAssignParamsController, TAssignParamsController)

 protected:
  void Handle(const Ref<IAssignParamsEvent>& event) override;
};

//! Kind 1: the owner and executer users ("$Layer.OwnerUser", "$Layer.ExecuterUser").
class TUserAssignParamsController : public TAssignParamsController {
 public:
  QUILLON_CLASS(TUserAssignParamsController, TAssignParamsController)

 protected:
  void Handle(const Ref<IAssignParamsEvent>& event) override;
};

//! Kinds 1 to 4: a set "ЛицевойСчетЗадачи" of the source becomes the receiver's
//! "$Layer.FacialAccCls".
class TTaskFacialAccClsAssignParamsController : public TAssignParamsController {
 public:
  QUILLON_CLASS(TTaskFacialAccClsAssignParamsController, TAssignParamsController)

 protected:
  void Handle(const Ref<IAssignParamsEvent>& event) override;
};

//! The document state the receiver reads ("$Layer.Сотояние": 1 accepted documents, 2 documents
//! not rejected) and the switch-off of reference-book filtering by state.
class TStateAssignParamsController : public TAssignParamsController {
 public:
  QUILLON_CLASS(TStateAssignParamsController, TAssignParamsController)

 protected:
  void Handle(const Ref<IAssignParamsEvent>& event) override;
};

//! The layer's own field restrictions of the rename mapping, the facial-account classifier,
//! the reference-book history settings, the natural-key check's parameters, the detail flags,
//! the budget, the rights switch, the version context and the common context.
class TLayerFieldsAssignParamsController : public TAssignParamsController {
 public:
  QUILLON_CLASS(TLayerFieldsAssignParamsController, TAssignParamsController)

 protected:
  void Handle(const Ref<IAssignParamsEvent>& event) override;
};

//! Kinds 1 and 4: the state codes "КодыСостояний" (present in the source, any value).
class TStatesAssignParamsController : public TAssignParamsController {
 public:
  QUILLON_CLASS(TStatesAssignParamsController, TAssignParamsController)

 protected:
  void Handle(const Ref<IAssignParamsEvent>& event) override;
};

//! "Платформа.Слои.РазрешитьВыборНепринятыхДокументовИзСправочника": for a reference book (kind
//! 3) opened for a field named in "ДоступныеПоля", the receiver gets
//! "ПоказыватьНеутвержденныеДокументыВСправочнике" = 1.
class TAllowNotAcceptedStateForHandbook : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TAllowNotAcceptedStateForHandbook, TBaseObject)
  //! Registered name.
  static constexpr const char* RegisteredName =
      "Платформа.Слои.РазрешитьВыборНепринятыхДокументовИзСправочника";
  //! Reads "ПараметрыСобытия" (with "ОписаниеПередачи" and "ИмяПоля") and "ДоступныеПоля";
  //! does nothing when they are missing.
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Слои.РазрешитьВыборНепринятыхДокументовПриВычисленияхТувалк": a layer opened by
//! another (kind 1) without a date kind reads no state and no date condition.
class TAllowNotAcceptedStateForCalulate : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TAllowNotAcceptedStateForCalulate, TBaseObject)
  //! Registered name.
  static constexpr const char* RegisteredName =
      "Платформа.Слои.РазрешитьВыборНепринятыхДокументовПриВычисленияхТувалк";
  //! Requires "ВариантПрисвоения" and "ПараметрыПриемника".
  void Perform(const Ref<IParamValues>& params) override;
};

namespace Ulayerhelpers {
//! Registers the named layer helper controllers in "System.Controllers" (one shared instance
//! each): the two unaccepted-document controllers and the enumeration dereference.
void RegisterLayerHelpersControllers();
//! What RegisterLayerHelpersControllers registers.
TRegisteredNames LayerHelpersControllerNames();
}  // namespace Ulayerhelpers
