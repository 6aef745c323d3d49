// Which fields of a layer travel in an exchange document: the natural-key fields of a layer
// description, and the system fields appended to a field list for export.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "platform/core/BaseObject.h"
#include "platform/events/Controller.h"

//! "Платформа.Синхронизация.ЭкспортИмпорт.ОпределитьНатуральныйКлюч": "Ключ" := the comma list of
//! the natural-key fields of "Описание" in the order of its fields description. Raises "Для слоя:
//! ALIAS не определенн натуральный ключ." for a layer without one. The description's position is
//! kept.
class TLayerDescriptionKey : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TLayerDescriptionKey, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Синхронизация.ЭкспортИмпорт.ОпределитьНатуральныйКлюч";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "Платформа.Синхронизация.ЭкспортИмпорт.ОпределитьСвойства": "Поля" := the fields of "Описание"
//! that travel in an exchange document: its references (the link to the header of a detail
//! excepted), then its key and data fields (copies of a reference book's fields left out where
//! the reference travels instead) and its details. Answers are kept per layer and header: a
//! layer met as a detail and on its own gets the list of each. Registered as an object whose
//! Clone is a new instance with nothing kept.
class TGetLayerRecordProperty : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TGetLayerRecordProperty, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Синхронизация.ЭкспортИмпорт.ОпределитьСвойства";
  void Perform(const Ref<IParamValues>& params) override;
  Ref<IObject> Clone() override;

 private:
  std::map<std::pair<std::string, std::string>, std::string> cache_;  // (alias, header) → list
};

//! "Платформа.Синхронизация.ЭкспортИмпорт.ДабовитьВЭкспортСистемныеПоля": appends to "Поля" the
//! system fields of "Слой": "ID", "FUID" for a detail; the record's workflow, lock and validity
//! fields (and "LayerVersion" for a versioned layer) otherwise; "BudgetRef" for a layer of
//! several budgets; "NaturalKey" when bit 0 of the mode is set. Names already in the list are
//! appended again.
class TAppendSystemFieldsForExport : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TAppendSystemFieldsForExport, TBaseObject)
  static constexpr const char* RegisteredName =
      "Платформа.Синхронизация.ЭкспортИмпорт.ДабовитьВЭкспортСистемныеПоля";
  //! The registered instance has mode 0.
  explicit TAppendSystemFieldsForExport(int mode = 0) : mode_(mode) {}
  void Perform(const Ref<IParamValues>& params) override;

 private:
  int mode_;
};
