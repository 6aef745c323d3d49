/*
 * Turns stored records about layers, accounting registers and import schemes into typed objects.
 * An adapter reads its own fields directly and fetches child records through SelectRelated, linked
 * by its own ID as text. Results are kept in members: handler, aspect, dimension, state and
 * unfiltered scheme lists are read again once IsRelatedListRefreshed reports true, while the state
 * map and details of an import scheme stay as first built. DoFinalize drops these members. The
 * list classes near the end name their required columns and are registered from one shared table
 * of rows.
 */
#include "layer-model/LayerRegisterDef.h"

#include "platform/core/CoreBase.h"
#include "platform/core/Text.h"

using namespace Ulayerdefs;

namespace {

// Precondition: the element implements IEntity, because the result of Supports is used directly.
Variant FieldOf(const Ref<IInterface>& entity, const std::string& name) {
  Variant value;
  Supports<IEntity>(entity)->GetFieldValue(name, value);
  return value;
}

// Null and empty values both come back as "", so callers can test for a missing text with empty()
// and need no Variant checks.
std::string TextOf(const Ref<IInterface>& entity, const std::string& name) {
  Variant value = FieldOf(entity, name);
  return value.IsNull() || value.IsEmpty() ? std::string() : value.AsString();
}

// Null and empty values both come back as 0, so a missing number cannot be told from a stored 0
// afterwards.
int IntegerOf(const Ref<IInterface>& entity, const std::string& name) {
  Variant value = FieldOf(entity, name);
  return value.IsNull() || value.IsEmpty() ? 0 : value.AsInteger();
}

class TLayerRegisterDimensionImpl : public TInterfacedObject,
                                    public virtual ILayerRegisterDimension {
 public:
  // The values are copied out of the record here, so the object does not follow later edits of
  // that record. A nonzero "ПоУмолчанию", -1 as much as 1, makes the dimension a default one.
  explicit TLayerRegisterDimensionImpl(const Ref<IInterface>& record)
      : name_(TextOf(record, "Имя")),
        indexField_(TextOf(record, "ПолеИндекса")),
        isDefault_(IntegerOf(record, "ПоУмолчанию") != 0),
        fields_(TextOf(record, "Поля")) {}
  std::string Name() override { return name_; }
  std::string IndexField() override { return indexField_; }
  bool IsDefault() override { return isDefault_; }
  std::string Fields() override { return fields_; }

 private:
  std::string name_, indexField_;
  bool isDefault_;
  std::string fields_;
};

class TLayerRegisterImportOperationsImpl : public TInterfacedObject,
                                           public virtual ILayerRegisterImportOperations {
 public:
  TLayerRegisterImportOperationsImpl(std::string mapping, std::string keys, std::string filter,
                                     int number)
      : mapping_(std::move(mapping)),
        keys_(std::move(keys)),
        filter_(std::move(filter)),
        number_(number) {}
  std::string Mapping() override { return mapping_; }
  std::string Keys() override { return keys_; }
  std::string Filter() override { return filter_; }
  int Number() override { return number_; }

 private:
  std::string mapping_, keys_, filter_;
  int number_;
};

// Collects the operations of one named detail and keeps them sorted while they are added, so
// readers need no sorting step. TLayerRegisterImportDef::Details creates these objects and feeds
// them.
class TLayerRegisterImportDetailImpl : public TInterfacedObject,
                                       public virtual ILayerRegisterImportDetail {
 public:
  explicit TLayerRegisterImportDetailImpl(std::string name) : name_(std::move(name)) {}
  std::string Name() override { return name_; }
  // Hands out the detail's own list, not a copy: operations added later show up in it, and a
  // caller's change to it would change the detail without updating minNumber_.
  Ref<IList> Operations() override { return operations_; }
  int MinNumber() override { return minNumber_; }
  void AddOperation(const std::string& mapping, const std::string& keys, const std::string& filter,
                    int number) override {
    // -1 stands for "nothing added yet". Numbers 5, 2, 7 move the minimum from -1 to 5, then to 2,
    // where it stays.
    if (minNumber_ == -1 || minNumber_ > number) minNumber_ = number;
    // Starting from the end makes the operation go last when no greater number is found. The test
    // is strict, so equal numbers keep the order in which they were added: 5, 2, 5 gives 2, 5, 5
    // with the second 5 last.
    int at = operations_->Size();
    for (int i = 0; i < operations_->Size(); ++i)
      if (Supports<ILayerRegisterImportOperations>(operations_->Get(i))->Number() > number) {
        at = i;
        break;
      }
    operations_->Insert(
        at, Ref<IInterface>(Ref<ILayerRegisterImportOperations>(
                MakeRef<TLayerRegisterImportOperationsImpl>(mapping, keys, filter, number))));
  }

 private:
  std::string name_;
  Ref<IList> operations_ = MakeRef<TArrayList>();
  int minNumber_ = -1;
};

}  // namespace

// ---- TLayersHandbookLCDef ----------------------------------------------------------------------

Ref<IList> TLayersHandbookLCDef::HandlerConnections() {
  // The null test comes first, so the refresh check is asked only when there is a cached list that
  // it could make stale.
  if (!handlers_ || IsRelatedListRefreshed(kHandlerConnectionsAlias))
    handlers_ = SelectRelated(kHandlerConnectionsAlias, "ИДЗаголовка", FieldAsString("ID"));
  return handlers_;
}

Ref<IList> TLayersHandbookLCDef::AspectConnections() {
  if (!aspects_ || IsRelatedListRefreshed(kAspectConnectionsAlias))
    aspects_ = SelectRelated(kAspectConnectionsAlias, "ИДЗаголовка", FieldAsString("ID"));
  return aspects_;
}

void TLayersHandbookLCDef::DoFinalize() {
  // Releases the cached lists before the base class finalizes the record they were selected for.
  handlers_ = aspects_ = nullptr;
  TRecordAdapter::DoFinalize();
}

// ---- TLayerRegisterDef -------------------------------------------------------------------------

int TLayerRegisterDef::ID() {
  Variant id;
  // Reads the Variant directly instead of using IntegerOf, which would turn a missing ID into 0.
  GetFieldValue("ИД", id);
  return id.AsInteger();
}

// Child records point to the register by its "ИД"; `field` names the column in the child that
// holds it, "ИДЗаголовка" for handler connections and "Регистр" for the others.
Ref<IList> TLayerRegisterDef::Select(const char* alias, const char* field) {
  return SelectRelated(alias, field, FieldAsString("ИД"));
}

Ref<IList> TLayerRegisterDef::HandlerConnections() {
  if (!handlers_ || IsRelatedListRefreshed(kHandlerConnectionsAlias))
    handlers_ = Select(kHandlerConnectionsAlias, "ИДЗаголовка");
  return handlers_;
}

Ref<IList> TLayerRegisterDef::Dimensions() {
  if (!dimensions_ || IsRelatedListRefreshed(kDimensionsAlias)) {
    Ref<IList> records = Select(kDimensionsAlias, "Регистр");
    // A new list is built instead of emptying the old one, so a caller still holding the earlier
    // list keeps its contents unchanged.
    dimensions_ = MakeRef<TArrayList>();
    for (int i = 0; i < records->Size(); ++i)
      dimensions_->Add(Ref<IInterface>(
          Ref<ILayerRegisterDimension>(MakeRef<TLayerRegisterDimensionImpl>(records->Get(i)))));
  }
  return dimensions_;
}

Ref<IList> TLayerRegisterDef::States() {
  if (!states_ || IsRelatedListRefreshed(kStatesAlias)) {
    Ref<IList> records = Select(kStatesAlias, "Регистр");
    states_ = MakeRef<TArrayList>();
    // Insertion sort by code. Records read as 20, 10, 10 give 10, 10, 20 with the last-read 10 in
    // front, so a lookup by code 10 finds that one first.
    for (int i = 0; i < records->Size(); ++i) {
      Ref<IInterface> state = records->Get(i);
      int code = IntegerOf(state, "Код");
      // After the last placed state with a smaller code: an equal code goes before its peers.
      int at = 0;
      for (int j = 0; j < states_->Size(); ++j)
        if (IntegerOf(states_->Get(j), "Код") < code) at = j + 1;
      states_->Insert(at, state);
    }
  }
  return states_;
}

// States are in ascending code order, so when several share a name the lowest code is returned.
int TLayerRegisterDef::StateCodeByName(const std::string& name) {
  Ref<IList> states = States();
  for (int i = 0; i < states->Size(); ++i)
    if (Text::SameText(TextOf(states->Get(i), "Название"), name))
      return IntegerOf(states->Get(i), "Код");
  return 0;
}

std::string TLayerRegisterDef::StateNameByCode(int code) {
  // 0 is what StateCodeByName returns for an unknown name and what IntegerOf gives for a missing
  // code, so it must not match a state whose code is blank.
  if (code == 0) return "";
  Ref<IList> states = States();
  for (int i = 0; i < states->Size(); ++i)
    if (IntegerOf(states->Get(i), "Код") == code) return TextOf(states->Get(i), "Название");
  return "";
}

Ref<IList> TLayerRegisterDef::ImportSchemes(const std::string& layerAlias) {
  if (layerAlias.empty()) {
    if (!schemes_ || IsRelatedListRefreshed(kImportSchemesAlias))
      schemes_ = Select(kImportSchemesAlias, "Регистр");
    return schemes_;
  }
  // The cache is bypassed here because the filtering below deletes from the list; doing that to
  // schemes_ would lose schemes for later calls with another layer.
  Ref<IList> schemes = Select(kImportSchemesAlias, "Регистр");
  // Going backwards keeps the indexes still to be visited valid after a Delete. Schemes with a
  // blank alias survive this pass because they apply to any layer.
  for (int i = schemes->Size() - 1; i >= 0; --i) {
    std::string alias = TextOf(schemes->Get(i), "АлиасСлоя");
    if (!alias.empty() && !Text::SameText(alias, layerAlias)) schemes->Delete(i);
  }
  // A blank-alias scheme is a fallback. For layer "A", aliases "", "A", "B" shrink to "", "A" and
  // then to "A"; with only "" and "B" stored, the blank one is the single survivor and is kept.
  if (schemes->Size() > 1)
    for (int i = schemes->Size() - 1; i >= 0; --i)
      if (TextOf(schemes->Get(i), "АлиасСлоя").empty()) schemes->Delete(i);
  return schemes;
}

// The result follows the order of Dimensions(), not the order of `names`, and a name that matches
// no dimension is ignored. For dimensions with fields "x,y" and "Y,z", where only the first has an
// index field, "ix", the result is "x,y,z" without index fields and "ix,Y,z" with them.
std::string TLayerRegisterDef::DimensionFields(const std::string& names, bool useIndexFields) {
  std::vector<std::string> wanted = Text::CommaTextSplit(names);
  std::vector<std::string> result;
  Ref<IList> dimensions = Dimensions();
  for (int i = 0; i < dimensions->Size(); ++i) {
    Ref<ILayerRegisterDimension> dimension = Supports<ILayerRegisterDimension>(dimensions->Get(i));
    bool taken = names.empty() || std::any_of(wanted.begin(), wanted.end(), [&](auto& n) {
                   return Text::SameText(n, dimension->Name());
                 });
    if (!taken) continue;
    // Checked before the index field is considered, so a selected dimension without "Поля" raises
    // even if its index field would have been used.
    if (dimension->Fields().empty())
      throw EBaseException("Для измерения " + dimension->Name() + " в регистре " + Alias() +
                           " не задано ни одного поля");
    std::string list = useIndexFields && !Text::Trim(dimension->IndexField()).empty()
                           ? dimension->IndexField()
                           : dimension->Fields();
    // Fields shared by several dimensions appear once, in the spelling met first; the comparison
    // ignores case.
    for (const std::string& field : Text::CommaTextSplit(list))
      if (std::none_of(result.begin(), result.end(),
                       [&](auto& known) { return Text::SameText(known, field); }))
        result.push_back(field);
  }
  return Text::CommaTextJoin(result);
}

void TLayerRegisterDef::DoFinalize() {
  handlers_ = dimensions_ = states_ = schemes_ = nullptr;
  TRecordAdapter::DoFinalize();
}

// ---- TLayerRegisterImportDef -------------------------------------------------------------------

Ref<IStringKeyMap> TLayerRegisterImportDef::StateMap() {
  // Built on the first call and kept until DoFinalize; unlike the register's lists, it is not
  // checked for refreshed records.
  if (!stateMap_) {
    stateMap_ = MakeRef<TStringKeyMap>();
    Ref<IList> records = SelectRelated(kSchemeStatesAlias, "СхемаИмпорта", FieldAsString("ИД"));
    for (int i = 0; i < records->Size(); ++i)
      stateMap_->Put(
          TextOf(records->Get(i), "Имя"),
          Ref<IInterface>(MakeRef<TStringValue>(TextOf(records->Get(i), "СостояниеРегКод"))));
  }
  return stateMap_;
}

Ref<IList> TLayerRegisterImportDef::Details() {
  // Later calls return the same list without reading the records again, so the grouping below runs
  // once per object.
  if (details_) return details_;
  details_ = MakeRef<TArrayList>();
  Ref<IList> records = SelectRelated(kSchemeDetailsAlias, "СхемаИмпорта", FieldAsString("ИД"));
  for (int i = 0; i < records->Size(); ++i) {
    Ref<IInterface> record = records->Get(i);
    std::string name = TextOf(record, "Деталь");
    int number = IntegerOf(record, "Номер");
    // Records are grouped by detail name, ignoring case; the detail keeps the spelling of its
    // first record.
    Ref<ILayerRegisterImportDetail> detail;
    for (int j = 0; j < details_->Size() && !detail; ++j) {
      auto known = Supports<ILayerRegisterImportDetail>(details_->Get(j));
      if (Text::SameText(known->Name(), name)) detail = known;
    }
    if (!detail) {
      detail = MakeRef<TLayerRegisterImportDetailImpl>(name);
      // A new detail goes before the first one whose smallest number so far is greater. The place
      // is chosen from the detail's first record, and operations added later do not move it.
      int at = details_->Size();
      for (int j = 0; j < details_->Size(); ++j)
        if (Supports<ILayerRegisterImportDetail>(details_->Get(j))->MinNumber() > number) {
          at = j;
          break;
        }
      details_->Insert(at, Ref<IInterface>(detail));
    }
    // Runs for new and known details alike. For a new one it also replaces the initial -1 of
    // MinNumber, which the placement of the next details compares against.
    detail->AddOperation(TextOf(record, "Маппинг"), TextOf(record, "Ключи"),
                         TextOf(record, "Фильтр"), number);
  }
  return details_;
}

void TLayerRegisterImportDef::DoFinalize() {
  stateMap_ = nullptr;
  details_ = nullptr;
  TRecordAdapter::DoFinalize();
}

// ---- Lists
// ---------------------------------------------------------------------------------------

void TLayersHandbookLCDefList::BindColumns(const std::string& alias) {
  TIndexedLayerEntityList::BindColumns(alias);
  // These are the columns behind the plain getters of TLayersHandbookLCDef; a getter for another
  // field needs its column added here too.
  for (const char* name : {"ID", "Наименование", "АлиасСлоя"}) RequiredColumn(name);
}

void TLayerRegisterDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  // Matches the fields read by Alias, StorageLayer and SumFields.
  for (const char* name : {"Алиас", "СлойХранения", "ПоляСумм"}) RequiredColumn(name);
}

void TLayerRegisterImportDefList::BindColumns(const std::string& alias) {
  TIDIndexedLayerEntityList::BindColumns(alias);
  // Matches the fields read by LayerAlias and Mapping.
  for (const char* name : {"АлиасСлоя", "Маппинг"}) RequiredColumn(name);
}

namespace Ulayerdefs {

namespace {
// Registration and name listing share this table, so a list class added here reaches both. The
// function-local static is built on first use, which avoids depending on the initialization order
// of other globals.
const std::vector<Uentitymanager::TEntityListRow>& DefListRows() {
  static const std::vector<Uentitymanager::TEntityListRow> rows = {
      Uentitymanager::ListRow<TLayersHandbookLCDefList>(kLayerDescriptionsAlias),
      Uentitymanager::ListRow<TLayerRegisterDefList>(kRegistersAlias),
      Uentitymanager::ListRow<TLayerRegisterImportDefList>(kImportSchemesAlias),
  };
  return rows;
}
}  // namespace

void RegisterLayerModelDefLists() {
  Uentitymanager::RegisterEntityLists(DefListRows());
}

TRegisteredNames LayerModelDefListNames() {
  return Uentitymanager::NamesOf(DefListRows());
}

}  // namespace Ulayerdefs
