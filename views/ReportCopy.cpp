#include "views/ReportCopy.h"

#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/Hooks.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/host/CoolTree.h"

namespace {

//! Passes only ordinary records: header records of grid grouping carry the fictive bit in
//! "_AutoGroupData" (the data is the field).
void PassOrdinaryRecords(void* data, TStaticSet&, bool& accept) {
  const Variant node = static_cast<TField*>(data)->Value();
  accept = node.IsClear() || !Ucooltree::FictiveNode(node.AsInteger());
}

//! Hides the header records of grid grouping while it lives and then puts back the source's
//! filter (text, switch and, through the hook's handle, record handler), index, controls and
//! current record, also when the copy fails: a grid is never left filtered or moved.
class TSourceViewGuard {
 public:
  explicit TSourceViewGuard(TStaticSet& data)
      : data_(data),
        filterText_(data.Filter()),
        filtered_(data.Filtered()),
        index_(data.IndexFieldNames()) {
    data_.DisableControls();
    bookmark_ = data_.GetBookmark();
    try {
      if (TField* grouping = data_.FindField(Ucooltree::kGroupDataField)) {
        // The header records go whether or not the set is filtered now; a text switched off
        // stays off.
        if (!filtered_) data_.SetFilter(std::string());
        passOrdinary_ = Udatasethooks::ConnectFilterRecord(
            data_, TFilterRecordEvent{&PassOrdinaryRecords, grouping},
            Udatasethooks::TOnRemove::RestorePrevious);
        data_.SetFiltered(true);
      }
    } catch (...) {
      Restore();
      throw;
    }
  }
  ~TSourceViewGuard() {
    try {
      Restore();
    } catch (...) {
      // A destructor must not throw; Restore only puts back what the set held before.
    }
  }
  TSourceViewGuard(const TSourceViewGuard&) = delete;
  TSourceViewGuard& operator=(const TSourceViewGuard&) = delete;

 private:
  void Restore() {
    if (restored_) return;
    restored_ = true;
    struct TEnable {
      TStaticSet& Data;
      ~TEnable() { Data.EnableControls(); }
    } enable{data_};
    // The switch first: a text put back into an unfiltered set is not evaluated.
    data_.SetFiltered(filtered_);
    data_.SetFilter(filterText_);
    passOrdinary_.Remove();
    if (data_.IndexFieldNames() != index_) data_.SetIndexFieldNames(index_);
    if (bookmark_ && data_.BookmarkValid(bookmark_)) data_.GotoBookmark(bookmark_);
    data_.FreeBookmark(bookmark_);
  }

  TStaticSet& data_;
  std::string filterText_;
  bool filtered_;
  THookHandle passOrdinary_;
  std::string index_;
  TRecordHandle bookmark_{};
  bool restored_ = false;
};

}  // namespace

void TCopyTableDataForReport::Pump(TStaticSet& copy, TStaticSet& source) {
  copy.PumpData(source);
}

void TCopyTableDataForReport::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Таблица"});
  Ref<ILayer> source = params->Get_AsItf<ILayer>("Таблица");
  if (!source) throw EInvalidCast();
  Ref<ILayer> copy = Supports<ILayer>(source->Clone());
  if (!copy) throw EInvalidCast();
  copy->OpenEmpty();
  Ref<TStaticSet> data = source->GetData();
  Ref<TStaticSet> copyData = copy->GetData();
  if (!data || !copyData) throw EInvalidCast();
  {
    TSourceViewGuard guard(*data);
    Pump(*copyData, *data);
    copyData->SetIndexFieldNames(Ureportcopy::IndexWithoutGrouping(data->IndexFieldNames()));
  }
  params->Set_Value("КопияТаблицы", Variant(copy));
}

namespace Ureportcopy {

std::string IndexWithoutGrouping(const std::string& names) {
  std::string result;
  size_t from = 0;
  while (from <= names.size()) {
    size_t end = names.find(';', from);
    if (end == std::string::npos) end = names.size();
    const std::string item = names.substr(from, end - from);
    if (!Text::SameText(Text::Trim(item), Ucooltree::kGroupDataField)) {
      if (!result.empty()) result += ';';
      result += item;
    }
    from = end + 1;
  }
  return result;
}

namespace {
const std::vector<Ucontrollerfactory::TControllerRow>& Rows() {
  static const std::vector<Ucontrollerfactory::TControllerRow> rows = {
      Ucontrollerfactory::Row<TCopyTableDataForReport>()};
  return rows;
}
}  // namespace

void RegisterSupportOutputReportControllers() {
  Ucontrollerfactory::RegisterRows(Rows());
}

TRegisteredNames SupportOutputReportControllersNames() {
  return Ucontrollerfactory::NamesOf(Rows());
}

}  // namespace Ureportcopy
