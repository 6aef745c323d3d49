// The checks stored metadata hangs on the command checks of jumps and actions: each looks at
// every document of a transition and records what keeps a document back as an error in its
// context, so that the action leaves that document where it is. Besides them, the controllers
// that act on documents: saving their layer, and running an action on documents given by ID.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/BaseObject.h"
#include "platform/core/ObjectFactory.h"
#include "platform/core/Variant.h"
#include "platform/events/Controller.h"

class ILayer;

namespace Ustatejumps {
//! The control results in the document editor, defined in the stored metadata (created by name).
inline constexpr const char* kControlResult =
    "Платформа.Интерфейсы.РедакторДокументов.Слои.ПроставитьРезультатыКонтроляВДокументе";
inline constexpr const char* kControlResultByDataSet =
    "Платформа.Интерфейсы.РедакторДокументов.Слои."
    "ПроставитьРезультатыКонтроляВДокументеЧерезДатаСет";
//! Control-result levels: an error, and a result cleared.
inline constexpr int kLevelError = 2;
inline constexpr int kLevelClear = 5;
//! The error of a document that other layers link to.
inline constexpr const char* kLinkedMessage = "На документ имеются ссылки из других слоёв";
//! What a request rejected with its normative act gets as "RejectCause", the state it must be
//! in, and the action that rejects it.
inline constexpr const char* kRejectedByActCause = "Отклонён определяющий НПА";
inline constexpr const char* kUnderReviewState = "На рассмотрении";
inline constexpr const char* kRejectAction = "Отклонение";

//! Registers the controllers in "System.Controllers", in order.
void RegisterStateJumpControllers();
//! What RegisterStateJumpControllers registers.
TRegisteredNames StateJumpControllersNames();
}  // namespace Ustatejumps

//! "Платформа.Состояния.Переходы.ПроверкаЗалоченностиПоляСостоянияДокумента": a document whose
//! "DocStateRef" its layer's customizer does not let edit gets the error "В документе: %s
//! заблокирована возможность смены состояний (поле DocStateRef)", code 1, and the control result
//! level 2; an editable one gets level 5 with an empty text.
class TIsDocStateRefLockedController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TIsDocStateRefLockedController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Состояния.Переходы.ПроверкаЗалоченностиПоляСостоянияДокумента";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Состояния.Переходы.ПроверкаПринятостиСсылающихсяДокументов": a document whose
//! record (or a row of its owned details) refers through a reference book to a record that is
//! in a state but not accepted ("DocStateRef" set, "AcceptDate" null) gets the error "В слое: %s
//! не утверждена запись с натуральным ключом: %s", code 1, and the control result level 1 in
//! the layer checked and in the document's layer. A reference book that is a detail of a header
//! document is looked up to its header first: a record of the moving document itself is no
//! obstacle. A document that is no record raises "не могу привести к IEntity".
class TIsAcceptedReferredDocumentsControllers : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TIsAcceptedReferredDocumentsControllers, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Состояния.Переходы.ПроверкаПринятостиСсылающихсяДокументов";
  void Perform(const Ref<IParamValues>& params) override;

 private:
  //! Whether the layer's rows (all, or the current one) pass; errors go to `context`.
  bool CheckLayer(const Ref<ILayer>& layer, const Ref<ILayer>& header,
                  const Ref<IInterface>& context, bool allRows);
  //! Whether the current row of `layer` and its details pass.
  bool CheckRow(const Ref<ILayer>& layer, const Ref<ILayer>& header,
                const Ref<IInterface>& context);
  //! Whether the record the reference book stands on belongs to the header's document.
  bool OfTheHeader(const Ref<ILayer>& book, const Ref<ILayer>& header);

  //! Made on first need: the control results through the data set, and the layers opened by the
  //! header lookups.
  Ref<IController> controlResult_;
  Ref<IInterface> layerCache_;
};

//! "Платформа.Состояния.Переходы.ПолеПричинаОтклоненияПроверитьНаЗаполненность": a document with
//! a null "RejectCause" gets the error "В документе: %s не проставлено значение в поле: Причина
//! отклонения", code 2, and the control result level 2; another gets level 5.
class TCheckNoEmptyRejectCauseControllers : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCheckNoEmptyRejectCauseControllers, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Состояния.Переходы.ПолеПричинаОтклоненияПроверитьНаЗаполненность";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Состояния.Действия.СохранитьДокументы": saves the layer of the first document of
//! "Документы" (its moves and their history with it, or nothing); an empty list does nothing.
class TStateDocumentsCommitControllers : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TStateDocumentsCommitControllers, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Состояния.Действия.СохранитьДокументы";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Состояния.Переходы.ПроверитьСсылкиНаДокументы": a document that records of other
//! layers link to (rejected ones left out) gets Ustatejumps::kLinkedMessage with "УровеньОшибки"
//! as code; a level below 0 adds nothing. "ПоказатьОкно" shows the links found.
class TCheckLinksOnDocuments : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCheckLinksOnDocuments, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Состояния.Переходы.ПроверитьСсылкиНаДокументы";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Состояния.Переходы.ОтклонитьЗаявкиСНПА": the records that lead through a record
//! of "АлиасСлоя" to a document of "Документы" (a normative act), found as transitive links,
//! are rejected: each in the state "На рассмотрении" of the scheme "ИмяСхемыСостояний" gets
//! "RejectCause" = "Отклонён определяющий НПА" and is moved by the action "Отклонение"; their
//! layer is saved once. Records in other states are left as they are.
class TRejectAuthoritiesLinkedToNPA : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TRejectAuthoritiesLinkedToNPA, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Состояния.Переходы.ОтклонитьЗаявкиСНПА";
  void Perform(const Ref<IParamValues>& params) override;
};

//! Runs an action of "СхемаСостояний" on the documents of "Слой" whose IDs "ИДДокументов" lists:
//! each document is moved and saved on its own, a move with its history row (the jump taken,
//! the saving login) or not at all. A document the action does not move writes nothing; a
//! failing save stops the run naming the document, the earlier ones staying saved.
class TStateDocumentsActionBase : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TStateDocumentsActionBase, TBaseObject)
  void Perform(const Ref<IParamValues>& params) override;

 protected:
  //! `action`: the action's name; nil: the parameter "Действие" names it.
  explicit TStateDocumentsActionBase(const char* action) : action_(action) {}

 private:
  const char* action_;
};

//! "Платформа.Состояния.Переходы.УтвердитьДокументы": the action "Утвердить".
class TStateDocumentsApprovedControllers : public TStateDocumentsActionBase {
 public:
  QUILLON_CLASS(TStateDocumentsApprovedControllers, TStateDocumentsActionBase)
  static constexpr const char* RegisteredName = "Платформа.Состояния.Переходы.УтвердитьДокументы";
  TStateDocumentsApprovedControllers() : TStateDocumentsActionBase("Утвердить") {}
};

//! "Платформа.Состояния.Переходы.ВыполнитьДействиеДляДокументов": the action "Действие".
class TStateDocumentsPerformActionControllers : public TStateDocumentsActionBase {
 public:
  QUILLON_CLASS(TStateDocumentsPerformActionControllers, TStateDocumentsActionBase)
  static constexpr const char* RegisteredName =
      "Платформа.Состояния.Переходы.ВыполнитьДействиеДляДокументов";
  TStateDocumentsPerformActionControllers() : TStateDocumentsActionBase(nullptr) {}
};
