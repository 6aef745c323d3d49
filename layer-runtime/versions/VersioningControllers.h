// Controllers of transitions between assemblies: connecting a controller to a detail chosen by
// alias or by level, recoding the classifier codes of a layer's rows through a correspondence
// table, and running a transition's copy steps in order.
#pragma once

#include <string>
#include <vector>

#include "platform/core/BaseObject.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/AssignParamsController.h"
#include "platform/events/Controller.h"
#include "platform/events/LayerInterfaces.h"

class TField;

namespace Uversioningcontrollers {
//! Registers the transition controllers in "System.Controllers".
void RegisterVersioningControllers();
//! What RegisterVersioningControllers registers.
TRegisteredNames VersioningControllersNames();
}  // namespace Uversioningcontrollers

//! Connects a controller to "Слой" when its alias is "Алиас" (letter case included).
class TConnectControllerToLayerController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TConnectControllerToLayerController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Слои.ПодключитьКонтроллерКДетализацииПоАлиасуСлоя";
  void Perform(const Ref<IParamValues>& params) override;
};

//! Connects a controller to "Объект" when it sits at detail level "Уровень" (1: a top layer).
class TConnectControllerToDetailLevevNoController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TConnectControllerToDetailLevevNoController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Слои.ПодключитьКонтроллерКДетализацииУровняХ";
  void Perform(const Ref<IParamValues>& params) override;
  //! 1 for a layer without a header layer, else its header's level plus 1; a header chain that
  //! comes back to a layer raises.
  static int DetailLevel(const Ref<ILayer>& layer);
};

//! Recodes the classifier fields "СписокПолей" of "СлойПриемник" through "ТаблицаСоответствия":
//! per field, the classifier of the same index of "СписокАлиасов" names in
//! "МетаданныеТаблицыСоответствия" the table's old-code and new-code fields. Everything is
//! checked before any row changes.
class TCopyVersionDataWithTransferTable : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TCopyVersionDataWithTransferTable, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Версионность.Формирование.ПерекодироватьКлассификаторы";
  void Perform(const Ref<IParamValues>& params) override;
  //! The texts of `fields` in the current row, as an array.
  static Variant KeyValuesOfFields(const std::vector<TField*>& fields);
  //! The names of `fields` joined by ";".
  static std::string KeyFieldNames(const std::vector<TField*>& fields);
};

//! Runs the stored copier "Платформа.Версионность.Формирование.КопироватьДанныеСПерекодировкой"
//! once per row of the detail "ПорядокПерехода" of "Переход", in "ИДДействия" order.
class TExecuteConversionController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TExecuteConversionController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Версионность.Формирование.ВыполнитьПереход";
  void Perform(const Ref<IParamValues>& params) override;
};

//! Prepares a correspondence table for editing: read-only as its transition group's "Блокировка"
//! says, and the reference books of its fields opened in the old or the new assembly.
class TVersionningEditorController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TVersionningEditorController, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Версионность.Формирование.ПоказатьТаблицуСоответствияВерсий";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "ПередачаПараметров" of a correspondence table: the reference book opened from a field takes
//! its versions from the old assembly (a source field of "Состав") or the new one (a destination
//! field). Keeps the field name of its last call and the transitions layer, opened once.
class TLayerChangeHandBookVersionAssignParamsController : public TAssignParamsController {
 public:
  QUILLON_CLASS(TLayerChangeHandBookVersionAssignParamsController, TAssignParamsController)
  void Perform(const Ref<IParamValues>& params) override;
  //! False while it holds the transitions layer or a field name.
  bool Finalized() const override;

 protected:
  void Handle(const Ref<IAssignParamsEvent>& event) override;
  void DoFinalize() override;
  //! Kinds 1, 3 and 5: "$Version.Сборка" of the receiver from the field's side of "Состав".
  void SetHandbookAssembly(const Ref<IAssignParamsEvent>& event);

 private:
  bool hasFieldName_ = false;
  std::string fieldName_;
  Ref<ILayer> transitions_;
};
