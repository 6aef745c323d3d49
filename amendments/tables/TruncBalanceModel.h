// The balancing table's model. The table shows one request of the register against a chain of
// budget layers (bases) of one basis type, from the upper basis to the lower ones. The basis
// cursor walks the chain described by "РеестрПоправок.ТаблицаБалансировкиПоправок.КурсорПоБазисам";
// the manager holds the request, its operations filtered to the current basis, the mappings of
// the current basis, the options and a cache for the table's controllers and scripts. Both are
// made only through their named factories ("КурсорПоБазисам",
// "МенеджерИнтерфейсаВводаИБалансировки"), as stored interfaces make them. The unit's shared
// routines and the column vocabulary every basis receives per amount field live here too.
#pragma once

#include <string>
#include <vector>

#include "controllers/ObjectCache.h"
#include "platform/core/HookHandle.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/AbstractObjectsBind.h"
#include "platform/events/EventedObject.h"
#include "platform/events/LayerInterfaces.h"

class ILayerFieldsDescription;
class TStaticSet;

// ---- Names and the column vocabulary ------------------------------------------------------------

namespace Utruncbalancetable {
//! The system layer of the chain descriptions, one row per basis of a basis type.
inline constexpr const char* kCursorLayerAlias =
    "РеестрПоправок.ТаблицаБалансировкиПоправок.КурсорПоБазисам";
//! The named factories.
inline constexpr const char* kCursorFactoryName = "КурсорПоБазисам";
inline constexpr const char* kManagerFactoryName = "МенеджерИнтерфейсаВводаИБалансировки";
//! The picture collection of the operation subtypes the operations list shows (a settings node
//! the database needs, so its settings export carries it).
inline constexpr const char* kSubtypePicturesPath =
    "%root%\\Ресурсы\\Наборы картинок\\ТестовыеКартинки";
//! The stored connection that binds the upper basis with the lower one.
inline constexpr const char* kBasisBindName =
    "РеестрПоправок.ТаблицаБалансировкиПоправок.СвязьВерхнегоБазисаСНижнимБазисом";
//! The common prefix of the table's controllers.
inline constexpr const char* kControllerPrefix = "РеестрПоправок.ТаблицаБалансировкиПоправок.";

//! The columns every basis receives per amount field F (index A from 0, in the order of the params
//! mapping).
enum class TBalanceColumn {
  UpdBefore,  //!< "%sUpdBefore": sum of the requests before the current one
  EndBefore,  //!< "%sEndBefore": F after the earlier requests
  Upd,        //!< "%sUpd": change made by the current request's operations
  End,        //!< "%sEnd": F after the current request
  UpdAfter,   //!< "%sUpdAfter": sum of the requests after the current one
  EndAfter,   //!< "%sEndAfter": F after every request
  Dist,       //!< "%sDist": part of the final amount distributed to the lower basis
  NotDist,    //!< "%sNotDist": the final amount not yet distributed
};

//! One column of the vocabulary: its name format, how it is computed from two others (kind
//! "ActiveSum" adds its sources, "ActiveSub" takes the second from the first; "" when it is filled
//! by the loading or by the operations) with the source of "Value1" and of "Value2" (F itself is
//! `Amount`), whether the user edits it, whether it is hidden while requests before and after are
//! combined, and whether it exists only when a lower basis does.
struct TBalanceColumnDef {
  TBalanceColumn Column;
  const char* Format;
  const char* Kind;
  bool Value1IsAmount;
  TBalanceColumn Value1;
  bool Value2IsAmount;
  TBalanceColumn Value2;
  bool Editable;
  bool HiddenWhenCombining;
  bool LowerBasisOnly;
};

//! The eight columns in the order of the table above.
const std::vector<TBalanceColumnDef>& BalanceColumns();
//! The definition of a column.
const TBalanceColumnDef& BalanceColumnDef(TBalanceColumn column);
//! The name of a column for the amount field F ("СуммаUpd" for Upd of "Сумма").
std::string BalanceColumnName(TBalanceColumn column, const std::string& amountField);

//! The three bases of the identifiers and positions of amount field A.
constexpr int BeforeBase(int a) {
  return 990101010 + 10 * a;
}
constexpr int CurrentBase(int a) {
  return 990201010 + 10 * a;
}
constexpr int AfterBase(int a) {
  return 990301010 + 10 * a;
}
//! The field identifier of a column of amount field A (negative: a run-time column).
int BalanceColumnID(TBalanceColumn column, int a);
//! The field position of a column of amount field A.
int BalanceColumnPosition(TBalanceColumn column, int a);

//! The bookkeeping fields of a basis besides the amount columns.
inline constexpr const char* kCountField = "Count";
inline constexpr const char* kInsertedField = "ЗаписьВставлена";
inline constexpr const char* kRowsFromNextBasisField = "CntRecFromNextBasis";
inline constexpr const char* kRequestField = "Поправка1";

// ---- Shared routines ---------------------------------------------------------------------------

//! The value of the mapping parameter `paramName` of the binding of `operationType` to the layer
//! `alias` in the operations per layer ("ТипОперации", "АлиасСлоя", detail "Параметры" of
//! "ИмяПараметра" = "ЗначениеПараметра"). "Маппинг.Ключи" prefers the parameter
//! "Маппинг.КлючиБазиса"; "Маппинг.Параметры" is read as it stands; any other name leaves `value`
//! empty. Raises "TTruncBalanceMan.SetFieldMapping: не найдено описание операции для слоя" when no
//! binding matches (or there are no bindings), and "В описании операции N для слоя "…" не задан
//! параметр "…"" when the parameter is missing.
void SetFieldMapping(const Ref<ILayer>& opersForLayers, const std::string& alias,
                     const std::string& paramName, std::string& value, int operationType);
//! The merge items that sum each amount of a mapping (items joined by "," or ";") into its
//! "%sUpd" column: an identity item N=N (or N alone) gives "NUpd=Sum(N)", any other N=X gives
//! "NUpd=X"; the items are joined by ";". Names that are suffixes of one another stay apart.
void BuildUpdSumTemplate(const std::string& mapping, std::string& templ);
//! Hides each field of the comma list that the description holds.
void HideFieldsByList(ILayerFieldsDescription& fields, const std::string& names);
//! The float value of a variant; 0 for an empty or null one.
double VarToFloatOrZero(const Variant& value);
//! The planning years "Планирование.ПлановыйГод", "…1" and "…2" as the contextual properties read
//! in the layer's extended context (0 for one that is not set or no number).
void GetPlanningYears(const Ref<ILayer>& layer, int& year, int& year1, int& year2);
//! The key list of a merge template: the names of the mapping's items that the overrides do not
//! name, joined by ",", then ";" and each item of the mapping in turn, or the override item of
//! the same name ("a=x,b=y" with "b=z" gives "a;a=x;b=z").
void MergeKeyMapping(const std::string& mapping, const std::string& overrides, std::string& result);
//! Opens the grouping rows above the current record of a grouped set (node state 2), each level
//! from the current record's up to the outermost; the cursor comes back to its record. A set
//! without grouping rows is left alone.
void RestoreGroupNodes(TStaticSet& data);
//! Makes the links whose source field is `fieldName` trigger the recalculation of their computed
//! column.
void ActivateSumLinks(const Ref<ILayer>& layer, const std::string& fieldName);
//! Joins the items of a mapping (comma text): mode 0 each name and `separator`; mode 1
//! name "=Sum(" name ");"; mode 2 name "=Sum(" value ");". The last character is then dropped.
void JoinMappingNames(const std::string& list, int mode, const std::string& separator,
                      std::string& text);
}  // namespace Utruncbalancetable

// ---- The basis cursor ---------------------------------------------------------------------------

//! The chain of bases of one basis type.
class IBasisesCursor : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{DEC89A57-D6B9-4E51-BCEF-17B06EEADAD2}");
  //! Steps back one and answers that basis; at the first basis (or in an empty chain) nil,
  //! without moving.
  virtual Ref<ILayer> MovePrev() = 0;
  //! The basis at the index; nil in an empty chain.
  virtual Ref<ILayer> GetCurrent() = 0;
  //! Nil at the last basis; otherwise the following basis, and with `move` the index steps on.
  virtual Ref<ILayer> GetNext(bool move) = 0;
  //! Whether a following basis exists.
  virtual bool HasNext() = 0;
  //! Whether a previous basis exists.
  virtual bool HasPrev() = 0;
};

//! One row of the chain description.
struct TBasisDescription {
  std::string Alias;
  std::string KeysMapping;  //!< "МаппингКлючей"
  std::string SumsMapping;  //!< "МаппингСумм"
  std::string HiddenKeys;   //!< "СкрытыеКлючи"
};

//! The basis cursor. Reading "СледующийБазис" or "ПредыдущийБазис" moves it; listing its
//! properties reports the neighbours without moving.
class TBasisesCursorMan : public TEventedObject, public virtual IBasisesCursor {
 public:
  QUILLON_CLASS(TBasisesCursorMan, TEventedObject)
  TBasisesCursorMan() = default;
  //! A cursor over the opened description layer (rows in "Уровень" order), one basis per row.
  TBasisesCursorMan(Ref<ILayer> description, std::vector<TBasisDescription> rows,
                    std::vector<Ref<ILayer>> bases);

  Ref<ILayer> MovePrev() override;
  Ref<ILayer> GetCurrent() override;
  Ref<ILayer> GetNext(bool move) override;
  bool HasNext() override;
  bool HasPrev() override;

  //! "ТекущийБазис" → "CurrentBasis".
  std::string MapPropName(const std::string& name) override;
  Variant Get_PropValue(const std::string& name) override;
  Ref<IList> EnumProps() override;

  //! The position of the current basis (−1 in an empty chain).
  int Index() const { return index_; }
  //! Number of bases in the chain.
  int Count() const { return static_cast<int>(bases_.size()); }
  //! The description row of the current basis, or nil.
  const TBasisDescription* CurrentDescription() const;

 protected:
  void DoFinalize() override;

 private:
  Ref<ILayer> description_;
  std::vector<TBasisDescription> rows_;
  std::vector<Ref<ILayer>> bases_;
  int index_ = -1;
};

//! "КурсорПоБазисам": builds a cursor for the creation parameter "ТипБазиса"; plain creation by
//! name is refused.
class TBasisesCursorFactory : public TBaseObject, public virtual IObjectFactory {
 public:
  QUILLON_CLASS(TBasisesCursorFactory, TBaseObject)
  //! Raises ECreateObjectNotSupported(name).
  Ref<IInterface> CreateObject(const std::string& name,
                               const Ref<IParamValues>& params = nullptr) override;
  //! Opens the chain description of the basis type and makes one basis layer per row; answers
  //! whether the cursor has the interface asked. Raises "Не удалось получить слой
  //! РеестрПоправок.ТаблицаБалансировкиПоправок.КурсорПоБазисам" when the description layer
  //! cannot be made.
  bool CreateObjectGetItf(const std::string& name, const TInterfaceQuery& iid,
                          Ref<IInterface>& object,
                          const Ref<IParamValues>& params = nullptr) override;
  using IObjectFactory::CreateObjectGetItf;
  bool ClassSupported(const std::string&) override { return true; }
};

// ---- The manager -------------------------------------------------------------------------------

//! The manager of the balancing interface.
class ITruncBalanceManItf : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{E1039D68-6019-470B-8F1C-B766AB664CC3}");
  virtual Ref<ILayer> GetCorrection() = 0;
  //! The request's operations, filtered to the current basis.
  virtual Ref<ILayer> GetOpersList() = 0;
  virtual Ref<ILayer> GetCurrentBasis() = 0;
  virtual std::string GetKeysMapping() = 0;
  virtual std::string GetParamsMapping() = 0;
  virtual std::string GetHiddenKeys() = 0;
  virtual Ref<ILayer> GetOpersForLayers() = 0;
  virtual std::string GetBasisKeysMapping() = 0;
  virtual std::string GetBasisSumsMapping() = 0;
  virtual bool GetUseFacialAccClsCondition() = 0;
  virtual bool GetCombineAfterBeforeAction() = 0;
};

class TTruncBalanceMan : public TEventedObject, public virtual ITruncBalanceManItf {
 public:
  QUILLON_CLASS(TTruncBalanceMan, TEventedObject)
  TTruncBalanceMan() = default;
  ~TTruncBalanceMan() override;

  Ref<ILayer> GetCorrection() override { return correction_; }
  Ref<ILayer> GetOpersList() override;
  Ref<ILayer> GetCurrentBasis() override { return currentBasis_; }
  std::string GetKeysMapping() override { return keysMapping_; }
  std::string GetParamsMapping() override { return paramsMapping_; }
  std::string GetHiddenKeys() override { return hiddenKeys_; }
  Ref<ILayer> GetOpersForLayers() override { return opersForLayers_; }
  std::string GetBasisKeysMapping() override { return basisKeysMapping_; }
  std::string GetBasisSumsMapping() override { return basisSumsMapping_; }
  bool GetUseFacialAccClsCondition() override { return restrictByFacialAcc_; }
  bool GetCombineAfterBeforeAction() override { return combineBeforeAfter_; }

  //! Runs when "ТипБазиса" is written: "ВыводитьПоправкиДоИПосле" becomes true, a new cursor is
  //! made for the basis type, its first basis becomes current with the basis mappings of the
  //! chain description, and the request's operations are filtered to it. Raises "не зажан тип
  //! базиса в слое описаний курсора" for type −1, "не могу создать объект: Курсор по базисам"
  //! when the cursor cannot be made and "нет базисов для типа базиса N" for an empty chain.
  void Init();
  //! Moves to the next basis and answers it; at the last basis nil, the current basis kept and
  //! nothing read or bound.
  Ref<ILayer> MoveNext();
  //! Moves to the previous basis and answers it; at the first basis nil, as above.
  Ref<ILayer> MovePrev();
  //! The keys and params mappings of the current basis from the operations per layer (type 2).
  void ReadBasisMappings();
  //! Binds the lower basis with the upper one over the stored connection
  //! "…СвязьВерхнегоБазисаСНижнимБазисом" (made on first use; EBaseException "ConnectBasises" when
  //! it is not described), with the two mappings as its objects.
  void ConnectBasises(const Ref<ILayer>& lower, const Ref<ILayer>& upper,
                      const std::string& paramsMapping, const std::string& keysMapping);
  //! The bind of the bases, nil until the first ConnectBasises.
  Ref<IObjectsBind> BasesBind() const { return bind_; }
  //! The cursor.
  Ref<IBasisesCursor> Cursor() const { return cursor_; }
  //! The cache, made on first use.
  Ref<IObjectCache> Cache();
  //! Copies the note operations (type 4) of the request into the note field of the current basis.
  void RefreshNotesFromOperations();

  //! "Поправка" → "Correction", "КурсорПоБазисам" → "BasisesCursor", … (the internal names).
  std::string MapPropName(const std::string& name) override;
  Variant Get_PropValue(const std::string& name) override;
  void Set_PropValue(const std::string& name, const Variant& value) override;
  Ref<IList> EnumProps() override;
  //! The inherited events, then "ПолучитьСледБазис" and "ПолучитьПредБазис".
  Ref<IList> EnumConnectionPoints() override;

  //! The manager's two events.
  static constexpr const char* kNextBasisEvent = "ПолучитьСледБазис";
  static constexpr const char* kPrevBasisEvent = "ПолучитьПредБазис";

 protected:
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
  void DoFinalize() override;

 private:
  //! Loads the current basis with the other amendments and requests applied: reads it for the
  //! request's assembly, applies the bill's other amendments ("…ПрименитьПоправки"), regroups
  //! the rows to the table's keys, prepares its columns ("…ПодготовитьСлой"), fills the requests
  //! before and after ("…ПрименитьЗаявки"), adds the request's shown operations and the lower
  //! basis ("…ГруппироватьДанныеОперацииКБазису"), recomputes the final amounts and the
  //! dereferenced and calculated fields. A basis whose data set is open already is left as it
  //! is; a load that fails leaves the basis closed.
  void LoadBasis(const Ref<ILayer>& basis);
  //! The other amendments of the bill applied to the opened basis (LoadBasis step 2).
  void ApplyOtherAmendments(const Ref<ILayer>& basis);
  //! The other requests of the amendment merged into "%sUpdBefore" or "%sUpdAfter": `which` 0
  //! all others, 1 the earlier ones, 2 the later ones.
  void ApplyOtherRequests(const Ref<ILayer>& basis, const Ref<ILayer>& requests, int which);
  //! The hidden keys of the cursor's current description row.
  void ReadHiddenKeys();
  //! Filters the operations to the alias of the current basis by a record test on "Слой_Алиас".
  void FilterOperations();
  //! The record test of the operations.
  static void AcceptOperation(void* data, TStaticSet& dataSet, bool& accept);

  Ref<ILayer> correction_, operations_, currentBasis_, opersForLayers_;
  //! The bill's amendments, opened on the first load and held from then on, and the bill.
  Ref<ILayer> amendments_;
  int project_ = 0;
  Ref<IBasisesCursor> cursor_;
  Ref<IObjectCache> cache_;
  Ref<IObjectsBind> bind_;
  std::string keysMapping_, paramsMapping_, basisKeysMapping_, basisSumsMapping_, hiddenKeys_;
  int basisType_ = 0;
  bool showOtherRequests_ = false;
  bool combineBeforeAfter_ = false;
  bool restrictByFacialAcc_ = false;
  bool interfaceFilter_ = false;
  //! The alias the operations are filtered to, and the record test installed on their data set
  //! (taken back when the manager ends or the operations change).
  std::string filterAlias_;
  Ref<TStaticSet> filteredSet_;
  THookHandle filterHandle_;
};

//! "МенеджерИнтерфейсаВводаИБалансировки": makes an empty manager per request; plain creation by
//! name is refused.
class TTruncBalanceManFactory : public TBaseObject, public virtual IObjectFactory {
 public:
  QUILLON_CLASS(TTruncBalanceManFactory, TBaseObject)
  Ref<IInterface> CreateObject(const std::string& name,
                               const Ref<IParamValues>& params = nullptr) override;
  bool CreateObjectGetItf(const std::string& name, const TInterfaceQuery& iid,
                          Ref<IInterface>& object,
                          const Ref<IParamValues>& params = nullptr) override;
  using IObjectFactory::CreateObjectGetItf;
  bool ClassSupported(const std::string&) override { return true; }
};
