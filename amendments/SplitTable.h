// The splitting table: each record of a budget layer (the main layer) split into records of a
// finer layer (the splitting layer). The splitting layer is shown grouped by main record: a header
// row with the main record's sums, the member rows (the splitting records of the same
// classification) and a remainder row with what is left to distribute (the main sum minus the
// members' sums). What differs between uses comes from the settings layer
// "Платформа.Балансировка.Настройки", one row per main layer.
//
// This unit holds the vocabulary of the table, its configuration and the preparation of the
// splitting layer (service fields, locks) done by the initializer
// "Платформа.Балансировка.ИнициализироватьИнтерфейс"; the groups and the event controllers are in
// SplitTableControllers.h.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/BaseObject.h"
#include "platform/core/ObjectHandles.h"
#include "platform/dataset/Relation.h"
#include "platform/events/Controller.h"
#include "platform/events/LayerInterfaces.h"

class TStaticSet;
class ILockSchema;

namespace Usplittable {
//! The settings layer, one row per main layer.
inline constexpr const char* kSettingsAlias = "Платформа.Балансировка.Настройки";
//! The service fields of the splitting layer.
inline constexpr const char* kStateField = "Поле_Состояние";
inline constexpr const char* kRoleField = "Статус_в_группе";
inline constexpr const char* kGroupField = "Группа";
inline constexpr const char* kFictiveField = "Поле_Статус";
inline constexpr const char* kVisibleField = "Поле_Видимость";
//! The field of the node column.
inline constexpr const char* kNodeField = "Поле_Состояниеfix";
//! A sum field's cache of the main sum on the remainder row: the sum's name and this.
inline constexpr const char* kSumCacheSuffix = "SumCacheField";
//! The splitting layer's context: the record current before a new row, and the sum list.
inline constexpr const char* kCurrentBufferVar = "CurrentDataBuffer";
inline constexpr const char* kSumListVar = "ПоляСуммКеш";
//! The roles of a row in its group ("Статус_в_группе").
inline constexpr int kHeader = 1;
inline constexpr int kMember = 2;
inline constexpr int kRemainder = 3;
//! Colours of the grid: a fictive member, a balanced remainder (both 9038719), a remainder
//! with something left (8956660); a remainder counts as balanced within kBalancedLimit.
inline constexpr int kFictiveColor = 9038719;
inline constexpr int kBalancedColor = 9038719;
inline constexpr int kUnbalancedColor = 8956660;
inline constexpr double kBalancedLimit = 0.001;
//! The hint of a fictive member.
inline constexpr const char* kFictiveHint = "Фиктивная запись";
//! The message of two main records with one classification.
inline constexpr const char* kDuplicateMainMessage = "Блансируемый слой содержит несколько записей";
//! The progress captions of the full initialization, in order.
inline constexpr const char* kProgressStart = "Инициализация подсистемы расщепления";
inline constexpr const char* kProgressPrepare = "Подготовка слоя";
inline constexpr const char* kProgressLoad = "Закачка данных";
inline constexpr const char* kProgressGrid = "Настройка сетки данных";
inline constexpr const char* kProgressData = "Обработка данных";
//! The locks the preparation adds to the splitting layer's schema.
inline constexpr const char* kClassificationLock = "БлокировкаПолейБалансировки";
inline constexpr const char* kHeaderSumsLock = "БлокировкаСуммБалансировкиДляЗаголовочныхЗаписей";
inline constexpr const char* kHeaderDeleteLock = "БлокировкаУдаленияДляЗаголовочныхЗаписей";
//! The standard locks added when the schema holds none of their name.
inline constexpr const char* kStandardLocks[] = {
    "Платформа.Блокировки.Стандартные.РазблокироватьВсеПоляИДействия",
    "Платформа.Блокировки.Стандартные.РазблокироватьВставкуУдаление"};

//! A mapping text ("a=b,c;d") as pairs: ";" counts as ","; an item is split at its first "=";
//! an item without "=" names the same field on both sides; blank items are dropped.
std::vector<std::pair<std::string, std::string>> MappingPairs(const std::string& text);

//! The lists of a splitting table, by field name.
struct TSplitLists {
  //! The classification: the main layer's fields and the splitting layer's, pair by pair.
  std::vector<std::string> MainClassification, SplitClassification;
  //! The sums: the splitting layer's fields and the main layer's, pair by pair, and the cache
  //! field of each.
  std::vector<std::string> Sums, MainSums, SumCaches;
  //! The splitting fields ("ПоляРасщепления", left sides).
  std::vector<std::string> SplittingFields;
  //! The split classification names with the sample layer's field that supplies each ("": none).
  std::vector<std::pair<std::string, std::string>> SampleSources;
};

//! The lists built from the mappings a main layer's context holds ("МаппингКлассификации",
//! "МаппингСумм", "ПоляРасщепления", "ПоляРасщепленияИсточник").
TSplitLists BuildLists(IVariables& mainContext);

//! The role of a record of the splitting data (0 when the field is missing or empty).
int RoleOf(TStaticSet& data, TRecordBuffer record);
//! The group of a record (0 when none).
int64_t GroupOf(TStaticSet& data, TRecordBuffer record);
}  // namespace Usplittable

//! The sum list of a splitting table, handed to the event controllers by handle
//! ("ПоляСуммКеш"): the splitting layer's sum fields and their cache fields.
class ISplitSumList : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{B7C2E41A-93D5-4F08-A6E1-2D8F5C3B9E70}");
  virtual const std::vector<std::string>& Sums() = 0;
  virtual const std::vector<std::string>& SumCaches() = 0;
};

class TSplitSumList : public TBaseObject, public virtual ISplitSumList {
 public:
  QUILLON_CLASS(TSplitSumList, TBaseObject)
  TSplitSumList(std::vector<std::string> sums, std::vector<std::string> caches)
      : sums_(std::move(sums)), caches_(std::move(caches)) {}
  const std::vector<std::string>& Sums() override { return sums_; }
  const std::vector<std::string>& SumCaches() override { return caches_; }

 private:
  std::vector<std::string> sums_, caches_;
};

//! Sets up the grid of a splitting table (row colours, cell draw and hint handlers, the node
//! column). Declared here, made by name (kSplitGridSetUpName) by the window libraries: a process
//! without windows has none and the table runs without a grid.
class ISplitGridSetUp : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{5E9A0C37-1B84-4D2F-9C6E-70A3D8F14B25}");
  //! `grid` is the grid view the initializer was given, `split` the splitting layer shown in
  //! it, `main` the main layer, `sums` the splitting layer's sum fields.
  virtual void SetUpGrid(const Ref<IInterface>& grid, const Ref<ILayer>& split,
                         const Ref<ILayer>& main, const std::vector<std::string>& sums) = 0;
};

namespace Usplittable {
//! The name the grid set-up is made by in the process-wide object factory.
inline constexpr const char* kSplitGridSetUpName = "Платформа.Балансировка.НастройкаСетки";
}  // namespace Usplittable

//! "Платформа.Балансировка.ИнициализироватьИнтерфейс", registered as a class (each connection
//! gets an instance of its own, which keeps its state between calls). Parameters "Слой" (the
//! main layer), "Расщепление" (the splitting layer), optional "ТипСобытия": 2 fills a new member
//! row from the record current before it; otherwise the full initialization, with "Грид" (the
//! grid view of the splitting layer; nil or missing: no grid) and "СхемаБлокировок" (the
//! splitting layer's lock schema; missing: no locks).
class TInitBalanceInterface : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TInitBalanceInterface, TBaseObject)
  static constexpr const char* RegisteredName = "Платформа.Балансировка.ИнициализироватьИнтерфейс";
  TInitBalanceInterface() = default;
  void Perform(const Ref<IParamValues>& params) override;

  //! The lists of the last configuration load.
  const Usplittable::TSplitLists& Lists() const { return lists_; }

 protected:
  void DoFinalize() override;

 private:
  void FullInitialization(const Ref<IParamValues>& params);
  void LoadConfiguration();
  void MakeLists();
  void PrepareSplitLayer(const Ref<ILockSchema>& schema);
  void SetUpLocks(const Ref<ILockSchema>& schema, const Ref<ILayer>& split);
  void NewMember();
  Ref<ILayer> MainLayer() const;
  Ref<ILayer> SplitLayer() const;

  Ref<ILayerStub> main_, split_;
  Ref<ILayer> settings_, sample_;
  Usplittable::TSplitLists lists_;
  //! The sum list, held by its handle for as long as the instance lives.
  Ref<TObjectReference> sumList_;
  bool configured_ = false;
};
