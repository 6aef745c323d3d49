/*
 * Answers two lookups for layers: a per-database kind probed once, and the details of applied
 * field types per context. Every cached detail lookup passes through GetFieldTypeFromCache, which
 * takes the type from the lazily loaded set and its detail from a map keyed by context and alias.
 * ApplyAppliedTypes writes those details into a description's fields of type 21 and marks them
 * with flag bit 0x01; ResetAppliedTypes finds fields by that mark and turns them back. To show a
 * description in another context, reset it first, since a replaced field normally no longer has
 * type 21 and would be skipped. GetMaskForApplyedType bypasses the cache.
 */
#include "layer-runtime/manager/LayersManagerServices.h"

#include <cstdio>
#include <mutex>

#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "platform/core/CoreBase.h"
#include "platform/core/Text.h"
#include "platform/sql/QueryManager.h"

// The project utilities' header brings the host's interfaces, which cannot meet the query
// manager's in one translation unit yet; the one routine needed is declared here.
namespace Uprojectutils {
std::string GetUserContextText();
}

namespace Ulayersmanager {

int GetDBType(TQueryManager& queryManager) {
  static std::mutex lock;
  static std::map<std::string, int> kinds;  // key: database name
  std::string key = queryManager.DatabaseName();
  if (key.empty()) {
    char address[32];
    std::snprintf(address, sizeof address, "@%p", static_cast<void*>(&queryManager));
    key = address;
  }
  {
    std::lock_guard<std::mutex> guard(lock);
    auto it = kinds.find(key);
    if (it != kinds.end()) return it->second;
  }
  // The probe runs outside the lock: it reaches the server.
  const int kind = queryManager.GetDBType();
  // Two threads may both have probed the same database by now. emplace keeps the entry that came
  // first, so both return the same kind.
  std::lock_guard<std::mutex> guard(lock);
  return kinds.emplace(key, kind).first->second;
}

}  // namespace Ulayersmanager

TAppliedTypesCache::TAppliedTypesCache(TQueryManagerSource mainQueryManager,
                                       TUserContextSource userContext)
    : mainQueryManager_(std::move(mainQueryManager)), userContext_(std::move(userContext)) {
  // An empty function, including the nullptr default, is replaced here, so later calls to
  // userContext_ need no check.
  if (!userContext_) userContext_ = [] { return Uprojectutils::GetUserContextText(); };
}

// Types and details go together because the details were obtained from these types. The lookup
// counter keeps running. A reference obtained from Types() must not be used after this call.
void TAppliedTypesCache::Clear() {
  types_ = nullptr;
  details_.clear();
}

TLayerAppliedType& TAppliedTypesCache::Types() {
  if (!types_) {
    auto types = MakeRef<TLayerAppliedType>();
    // The main query manager serves the load only; the loaded set keeps no connection.
    types->Data()->SetQueryManager(Ref<IInterface>(mainQueryManager_()));
    types->Open(-1);
    types->Data()->SetQueryManager(nullptr);
    // Stored only after the load succeeded: if Open throws, types_ stays null and the next call
    // tries again.
    types_ = types;
  }
  return *types_;
}

Ref<ILayerAppliedTypeDetail> TAppliedTypesCache::FindAppliedTypeDetail(TLayerAppliedType& type,
                                                                       const std::string& context) {
  // Context "A" and alias "Phone" give the key "A|Phone"; the default context gives "|Phone".
  const std::string key = context + "|" + type.ContextAlias();
  auto it = details_.find(key);
  if (it != details_.end()) return it->second;
  ++detailLookups_;
  Ref<ILayerAppliedTypeDetail> detail;
  type.GetDetailForContext(context, detail);
  // A null detail is stored too, so a context the type lacks is asked for once and not on every
  // field.
  details_[key] = detail;
  return detail;
}

Ref<ILayerAppliedTypeDetail> TAppliedTypesCache::GetFieldTypeFromCache(int32_t typeID,
                                                                       const std::string& context) {
  Ref<TLayerAppliedType> type = TLayerAppliedType::CreateFrom(Types(), typeID);
  // Only "-1" is translated to the user's setting; an empty string is already the default context.
  const std::string resolved = context == "-1" ? userContext_() : context;
  Ref<ILayerAppliedTypeDetail> detail = FindAppliedTypeDetail(*type, resolved);
  // The default context is tried only for a context the caller named. With "A" the keys are
  // "A|alias", then "|alias"; with "-1" only the user's own context is tried, and a miss raises.
  if (!detail && context != "-1") detail = FindAppliedTypeDetail(*type, "");
  if (!detail)
    throw EBaseException(
        "TLayersManager.GetFieldTypeFromCache: Не удалось найти контекст прикладного типа " +
        Text::QuotedStr(type->ContextAlias()) + ", контекст - " +
        (resolved.empty() ? std::string("по умолчанию(\"\")") : resolved));
  return detail;
}

Ref<ILayerAppliedTypeDetail> TAppliedTypesCache::GetAppliedType(int32_t typeID) {
  return GetFieldTypeFromCache(typeID, "-1");
}

int32_t TAppliedTypesCache::GetAppliedTypeIDByName(const std::string& alias) {
  TLayerAppliedType& types = Types();
  // Locate moves the current row of the shared set, and ID() then reads from that row, so the two
  // calls belong together.
  if (types.Locate("Alias", Variant(alias), 0)) return types.ID();
  return 0;
}

Variant TAppliedTypesCache::GetAppliedTypeProperty(int32_t typeID,
                                                   const std::string& propertyName) {
  // The detail is fetched before the name is examined, so a type without a detail raises even for
  // an unknown property name.
  Ref<ILayerAppliedTypeDetail> detail = GetFieldTypeFromCache(typeID, "-1");
  static const std::vector<std::string> names = {"ContextAlias", "Mask",      "FieldSize",
                                                 "RegExp",       "FieldType", "Context"};
  // The case numbers are positions in the list above; reordering or inserting names means
  // renumbering the cases.
  switch (Ucorebase::IndexOfString(propertyName, names)) {
    case 0:
      return Variant(detail->ContextAlias());
    case 1:
      return Variant(detail->Mask());
    case 2:
      return Variant(detail->FieldSize());
    case 3:
      return Variant(detail->RegExp());
    case 4:
      return Variant(detail->FieldType());
    case 5:
      return Variant(detail->Context());
    default:
      return Variant::Null();
  }
}

namespace {

// The head of the message of a failed replacement; the cause's message follows it.
std::string ReplacementFailure(ILayerFieldsDescription& field, const std::string& layerName) {
  std::string layer = layerName;
  // Without a layer name the message identifies the layer by the field's RecordIndex, for example
  // "ИД=15", or by a bare "ИД=" when that column is absent.
  if (layer.empty()) {
    TField* recordIndex = field.FindField("RecordIndex");
    layer = "ИД=" + (recordIndex ? recordIndex->AsString() : std::string());
  }
  return "TLayersManager.ChangeAppliedTypesInDescriptor: Ошибка во время подмены прикладных "
         "типов в дескрипторе.\r\nСлой: " +
         layer + ", поле: " + field.FieldName() + "\r\n";
}

}  // namespace

void TAppliedTypesCache::ChangeAppliedTypesInDescriptor(ILayerFieldsDescription& field,
                                                        const std::string& layerName,
                                                        const std::string& context) {
  if (field.FieldType() != 21) return;
  try {
    // Looked up before Edit, so a missing detail raises while the field is still untouched.
    Ref<ILayerAppliedTypeDetail> detail = GetFieldTypeFromCache(field.FieldTypeRef(), context);
    field.Edit();
    try {
      field.SetFieldType(detail->FieldType());
      // A mask or size the field already has wins over the type's; the type and regular expression
      // are always overwritten.
      if (field.Mask().empty()) field.SetMask(detail->Mask());
      if (field.FieldSize() == 0) field.SetFieldSize(detail->FieldSize());
      field.SetRegExpress(detail->RegExp());
      // The type number 21 is gone after this edit, so this bit is what lets ResetAppliedTypes
      // recognise the field later.
      field.SetFieldFlags(field.FieldFlags() | 0x01);
      field.Post();
    } catch (...) {
      // Abandons the half-made edit before the outer handlers add the layer and field names to the
      // error.
      field.Cancel();
      throw;
    }
  } catch (const std::exception& e) {
    throw EBaseException(ReplacementFailure(field, layerName) + e.what());
  } catch (...) {
    throw EBaseException(ReplacementFailure(field, layerName));
  }
}

void TAppliedTypesCache::ApplyAppliedTypes(ILayerDescription& description,
                                           const std::string& context) {
  Ref<ILayerFieldsDescription> fields = description.GetFieldsDescription();
  const std::string alias = description.Alias();
  for (fields->First(); !fields->Eof(); fields->Next())
    if (fields->FieldType() == 21) ChangeAppliedTypesInDescriptor(*fields, alias, context);
}

int TAppliedTypesCache::ResetAppliedTypes(ILayerDescription& description, int32_t layerID,
                                          Ref<TStaticSet>* saved) {
  TStaticSet& data = *description.GetFieldsDescription()->Data();
  TField* fieldType = data.FieldByName("FieldType");
  TField* flags = data.FieldByName("FieldFlags");
  // Accepts both states of an applied field: already replaced (bit 0x01 set) or still waiting with
  // type 21.
  auto isApplied = [&] {
    return (!flags->IsNull() && (flags->AsInteger() & 0x01) != 0) ||
           (!fieldType->IsNull() && fieldType->AsInteger() == 21);
  };
  // Rows are gathered before any change, because the edits below alter the very columns isApplied
  // reads, and the list is walked twice.
  std::vector<TRecordHandle> rows;
  for (data.First(); !data.Eof(); data.Next())
    if (isApplied()) rows.push_back(data.GetBookmark());
  if (rows.empty()) return 0;

  // The copy must be taken before the reset loop, which overwrites the type, flags, mask and size.
  if (saved) {
    if (!*saved) {
      *saved = MakeRef<TStaticSet>();
      (*saved)->AssignFields(data);
      (*saved)->Open();
    }
    TStaticSet& copy = **saved;
    for (TRecordHandle row : rows) {
      data.GotoBookmark(row);
      const std::string name = data.FieldByName("FieldName")->AsString();
      // A field saved earlier is overwritten rather than added again, so `saved` holds one row per
      // field name across repeated calls.
      if (copy.Locate("FieldName", Variant(name), 0))
        copy.Edit();
      else
        copy.Append();
      // Columns are matched by name, and those the copy lacks are skipped, since the caller may
      // pass a set of its own.
      for (int i = 0; i < data.FieldCount(); ++i)
        if (TField* target = copy.FindField(data.Fields(i)->FieldName()))
          target->SetValue(data.Fields(i)->Value());
      copy.Post();
    }
  }

  // The mask and size the metadata gives, before any applied type filled them.
  auto fresh = MakeRef<TLayerDescription>();
  fresh->SetQueryManager(mainQueryManager_());
  fresh->Open(layerID);
  Ref<ILayerFieldsDescription> freshFields = fresh->GetFieldsDescription();
  for (TRecordHandle row : rows) {
    data.GotoBookmark(row);
    data.Edit();
    fieldType->SetAsInteger(21);
    // -2 has every bit set except the lowest, so flags 5 become 4 and the other flags survive.
    flags->SetAsInteger(flags->IsNull() ? 0 : flags->AsInteger() & -2);
    // Restoring these matters because a replacement fills only an empty mask and a zero size;
    // otherwise the previous context's values would stay. A field absent from the fresh load keeps
    // what it has.
    if (freshFields->Find(data.FieldByName("FieldName")->AsString())) {
      data.FieldByName("Mask")->SetAsString(freshFields->Mask());
      data.FieldByName("FieldSize")->SetAsInteger(freshFields->FieldSize());
    }
    data.Post();
  }
  return static_cast<int>(rows.size());
}

std::string TAppliedTypesCache::GetMaskForApplyedType(const std::string& typeAlias,
                                                      const std::string& context) {
  if (typeAlias.empty()) return {};
  const char* const failure =
      "TLayersManager.GetMaskForApplyedType: Ошибка при обращении к слою прикладных типов";
  Ref<TQueryManager> manager = mainQueryManager_();
  // Without a database the layer of applied types cannot be read: its failure, not a null call.
  if (!manager) throw EBaseException(failure);
  // The applied types are read fresh (not from the cache), as their layer would show them.
  Ref<TStaticSet> types;
  try {
    TSqlParams p;
    // The alias travels as a bound parameter, so quotes in it cannot alter the statement.
    p.SetParam("pAlias", typeAlias);
    types = manager->OpenQuery("select ID from LAYERFIELDTYPES where ALIAS=@pAlias", p);
  } catch (...) {
    throw EBaseException(failure);
  }
  if (types->IsEmpty()) return {};
  auto details = MakeRef<TLayerAppliedTypeDetail>();
  details->Data()->SetQueryManager(Ref<IInterface>(manager));
  details->Open(types->FieldByName("ID")->AsInteger());
  details->Data()->SetQueryManager(nullptr);
  Ref<ILayerAppliedTypeDetail> detail;
  // Only the requested context is asked here, with no second try in the default one; a missing
  // detail yields an empty mask instead of an error.
  details->GetDetailForContext(context == "-1" ? userContext_() : context, detail);
  return detail ? detail->Mask() : std::string();
}
