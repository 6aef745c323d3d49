#include "layer-controllers/LayerSortByDependency.h"

#include <algorithm>
#include <string>
#include <vector>

#include "layer-controllers/DataSetFields.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectFactory.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/DataSetAdapter.h"

namespace {

constexpr const char* kOrderField = "Layers_DependencyOrder";

//! One record of the dependency table.
struct TDependency {
  std::string Alias;
  std::string Captions = ",";  //!< comma-framed: the layers holding this one as a detail
  std::string Objects = ",";   //!< comma-framed: the layers its reference fields point to
  int NumDependencies = 0;
  int Order = 1;
};

//! Whether a comma-framed list holds the alias as one of its entries (case ignored, as the
//! table's locates): a suffix or a pattern never counts.
bool FramedHas(const std::string& framed, const std::string& alias) {
  size_t start = 0;
  while (start < framed.size()) {
    size_t end = framed.find(',', start);
    if (end == std::string::npos) end = framed.size();
    if (end > start && Text::SameText(std::string_view(framed).substr(start, end - start), alias))
      return true;
    start = end + 1;
  }
  return false;
}

//! A component name followed through its replacements to the final one.
std::string FinalName(const std::string& name) {
  if (Ref<IComponentCustomizationSupport> support =
          Supports<IComponentCustomizationSupport>(Uglobalvars::ObjectFactory()))
    if (Ref<IComponentCustomization> hook = support->GetComponentCustomization()) {
      bool keep = true;
      std::string finalName;
      hook->ReplaceComponentName(name, keep, finalName);
      if (!finalName.empty()) return finalName;
    }
  return name;
}

//! The collection of the dependency table. The current record follows the table's locates:
//! a locate that finds nothing leaves it where it was.
class TDependencyCollector {
 public:
  TDependencyCollector(TLayersManager& manager, std::vector<std::string> listed, bool addAll,
                       bool recursive)
      : manager_(manager), listed_(std::move(listed)), addAll_(addAll), recursive_(recursive) {}

  void CollectListed() {
    for (const std::string& alias : listed_) Collect(alias);
  }
  std::vector<TDependency>& Rows() { return rows_; }

 private:
  struct TFieldLink {
    int Type;
    std::string ClsName;
  };

  bool IsListed(const std::string& alias) const {
    return std::any_of(listed_.begin(), listed_.end(),
                       [&](const std::string& item) { return Text::SameText(item, alias); });
  }
  bool Locate(const std::string& alias) {
    for (size_t i = 0; i < rows_.size(); ++i)
      if (Text::SameText(rows_[i].Alias, alias)) {
        current_ = static_cast<int>(i);
        return true;
      }
    return false;
  }
  TDependency* Current() { return current_ < 0 ? nullptr : &rows_[static_cast<size_t>(current_)]; }

  void Collect(const std::string& alias) {
    Ref<ILayer> layer = manager_.CreateLayer(Variant(alias), 1);
    if (addAll_ || IsListed(alias)) {
      if (Locate(alias)) return;
      rows_.push_back(TDependency{alias});
      current_ = static_cast<int>(rows_.size()) - 1;
    }
    // A layer met again while its own fields are followed (a cycle through layers that get no
    // record) stops here instead of recursing without end.
    const std::string folded = Text::FoldCase(alias);
    if (std::find(active_.begin(), active_.end(), folded) != active_.end()) return;
    active_.push_back(folded);
    struct TLeave {
      std::vector<std::string>& Active;
      ~TLeave() { Active.pop_back(); }
    } leave{active_};

    for (const TFieldLink& link : Links(layer)) {
      if (link.Type == 14) {
        if (!recursive_ && !addAll_ && !IsListed(link.ClsName)) continue;
        const std::string detail = FinalName(link.ClsName);
        if (Text::Trim(detail).empty()) continue;
        if (!Locate(detail)) {
          Collect(detail);
          Locate(detail);
        }
        if (TDependency* row = Current(); row && !FramedHas(row->Captions, alias)) {
          row->Captions += alias + ",";
          ++row->NumDependencies;
        }
        Locate(alias);
      } else if (link.Type == 13) {
        const std::string target = FinalName(link.ClsName);
        if (Text::Trim(target).empty()) continue;
        TDependency* row = Current();
        if (!row || FramedHas(row->Objects, target)) continue;
        row->Objects += target + ",";
        ++row->NumDependencies;
        if (recursive_) {
          Collect(target);
          Locate(alias);
        }
      }
    }
  }

  //! The detail and reference fields of a layer, in field order.
  static std::vector<TFieldLink> Links(const Ref<ILayer>& layer) {
    std::vector<TFieldLink> links;
    Ref<ILayerDescription> description = layer ? layer->GetDescription() : nullptr;
    Ref<ILayerFieldsDescription> fields =
        description ? description->GetFieldsDescription() : nullptr;
    if (!fields) return links;
    for (fields->First(); !fields->Eof(); fields->Next()) {
      const int type = fields->FieldType();
      if (type == 13 || type == 14) links.push_back({type, fields->ClsName()});
    }
    return links;
  }

  TLayersManager& manager_;
  std::vector<std::string> listed_;
  bool addAll_, recursive_;
  std::vector<TDependency> rows_;
  int current_ = -1;
  std::vector<std::string> active_;  // folded aliases whose fields are being followed
};

//! Places every record just before the first record that names it as master or referenced
//! layer, or after all others; records are taken in the order they were added.
void AssignPlaces(std::vector<TDependency>& rows) {
  for (TDependency& placed : rows) {
    int place = 1;
    for (const TDependency& row : rows) place = std::max(place, row.Order + 1);
    for (const TDependency& row : rows)
      if (FramedHas(row.Captions, placed.Alias) || FramedHas(row.Objects, placed.Alias))
        place = std::min(place, row.Order);
    for (TDependency& row : rows)
      if (&row != &placed && row.Order >= place) ++row.Order;
    placed.Order = place;
  }
}

//! The dependency table as the caller receives it, sorted by "Order" (or "-Order").
Ref<TStaticSet> DependencyTable(const std::vector<TDependency>& rows, bool reverse) {
  Ref<TStaticSet> table = MakeRef<TStaticSet>();
  table->CreateField("Order", ftInteger);
  table->CreateField("Alias", ftString, 255);
  table->CreateField("Captions", ftString, 1024);
  table->CreateField("Objects", ftString, 16384);
  table->CreateField("NumDependencies", ftInteger);
  table->Open();
  for (const TDependency& row : rows) {
    table->Append();
    table->FieldByName("Order")->SetValue(Variant(row.Order));
    table->FieldByName("Alias")->SetAsString(row.Alias);
    table->FieldByName("Captions")->SetAsString(row.Captions);
    table->FieldByName("Objects")->SetAsString(row.Objects);
    table->FieldByName("NumDependencies")->SetValue(Variant(row.NumDependencies));
    table->Post();
  }
  table->SetIndexFieldNames(reverse ? "-Order" : "Order");
  table->First();
  return table;
}

//! The distinct values of a field of the caller's rows, in record order (blanks name no layer).
std::vector<std::string> AliasesOf(TStaticSet& data, const std::string& fieldName) {
  std::vector<std::string> aliases;
  TField& field = *data.FieldByName(fieldName);
  for (int i = 0; i < data.RecordCount(); ++i) {
    const std::string alias = VarToStr(field.Sector()->GetBufVariant(data.VisibleRecord(i)));
    if (!Text::Trim(alias).empty() &&
        std::find(aliases.begin(), aliases.end(), alias) == aliases.end())
      aliases.push_back(alias);
  }
  return aliases;
}

//! Writes each record's place in the ordered list (from 0; -1 when absent) into its field
//! "Layers_DependencyOrder", as a helper value: the records' pending changes stay as they are.
void WritePlaces(TStaticSet& data, const std::string& fieldName,
                 const std::vector<std::string>& ordered) {
  Udatasetfields::AddIntegerField(data, kOrderField);
  TField& alias = *data.FieldByName(fieldName);
  TField& place = *data.FieldByName(kOrderField);
  for (int i = 0; i < data.RecordCount(); ++i) {
    const TRecordBuffer record = data.VisibleRecord(i);
    const std::string value = VarToStr(alias.Sector()->GetBufVariant(record));
    const auto found = std::find_if(ordered.begin(), ordered.end(), [&](const std::string& item) {
      return Text::SameText(item, value);
    });
    place.Sector()->SetBufVariant(
        record, Variant(found == ordered.end() ? -1 : static_cast<int>(found - ordered.begin())));
  }
  data.Refilter();
}

}  // namespace

void TLayerSortByDependencyController::Perform(const Ref<IParamValues>& params) {
  Ref<TStaticSet> data;
  std::string fieldName;
  if (params->Exists("Датасет") && !params->Get_Value("Датасет").IsClear()) {
    Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"ИмяПоля"});
    fieldName = params->Get_AsString("ИмяПоля");
    data = Udatasetfields::DataSetOfParam(params->Get_Value("Датасет"));
    params->Set_AsString("Слои", Text::CommaTextJoin(AliasesOf(*data, fieldName)));
  }
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слои"});
  const bool addAll = params->Exists("ДобавитьВсе") && params->Get_AsBoolean("ДобавитьВсе");
  const bool recursive = params->Exists("Рекурсивно") && params->Get_AsBoolean("Рекурсивно");
  const bool reverse = params->Exists("Обратить") && params->Get_AsBoolean("Обратить");
  std::vector<std::string> listed = Text::CommaTextSplit(params->Get_AsString("Слои"));
  std::erase_if(listed, [](const std::string& alias) { return Text::Trim(alias).empty(); });

  TLayersManager* manager = GetLayersManager();
  if (!manager) throw EBaseException(std::string(ClassName()) + ": менеджер слоёв не создан");
  TDependencyCollector collector(*manager, std::move(listed), addAll, recursive);
  collector.CollectListed();
  std::vector<TDependency>& rows = collector.Rows();
  AssignPlaces(rows);

  Ref<TStaticSet> table = DependencyTable(rows, reverse);
  std::vector<std::string> ordered;
  for (table->First(); !table->Eof(); table->Next())
    ordered.push_back(table->FieldByName("Alias")->AsString());
  table->First();
  params->Set_AsString("Слои", Text::CommaTextJoin(ordered));
  params->Set_AsItf("Список", Ref<IInterface>(Uadapterssupport::GetDataSetAdapter(
                                  Uprojectutils::GetHostApplication(), table, true)));
  if (data && data->RecordCount() > 0) WritePlaces(*data, fieldName, ordered);
}
