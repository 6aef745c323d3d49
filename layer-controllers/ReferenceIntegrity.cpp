/*
 * Walks the stored records of a layer, looks up each reference in its reference book, and logs or
 * repairs those that do not resolve. Perform creates a TIntegrityRun for a single pass; Run
 * gathers the field names and record bookmarks, then CheckField treats one reference of one
 * record. The action code chooses between reporting, clearing, replacing and deleting. The helpers
 * share the dataset's cursor and work on the record it stands on, so Run must position it before
 * they are called.
 */
#include "layer-controllers/ReferenceIntegrity.h"

#include <vector>

#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayerHandbookLink.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "platform/core/ParamValues.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"

namespace {

constexpr char kEnd = '\r';

//! One run over a layer: its options, its log, and the record under check.
class TIntegrityRun {
 public:
  // The layer must have data and a description, because data_ is bound to the layer's dataset
  // here; Perform checks the data beforehand.
  TIntegrityRun(const Ref<ILayer>& layer, const Ref<IParamValues>& options)
      : layer_(layer),
        options_(options),
        data_(*layer->GetData()),
        fields_(layer->GetDescription()->GetFieldsDescription()),
        alias_(LayerAliasOf(layer)) {
    // Without options the action is 0, which only reports.
    action_ = options_ && options_->Exists("Действие") ? options_->Get_AsInteger("Действие") : 0;
    // "Состояние" is read for actions 1 to 3 only, so a reporting run may omit it.
    stateFlag_ =
        options_ && action_ >= 1 && action_ <= 3 ? options_->Get_AsInteger("Состояние") : 0;
  }

  //! Checks every stored record of the layer (rows inserted since the last save and deleted
  //! rows are not visited) and answers the log.
  std::string Run() {
    std::vector<std::string> references;
    // The filter is put on a clone, so fields_ stays unfiltered and Required can still find key
    // fields that are not references themselves.
    Ref<ILayerFieldsDescription> found = fields_->Clone("(FieldType=13) and (FieldRole=5)");
    for (found->First(); !found->Eof(); found->Next()) references.push_back(found->FieldName());
    if (references.empty() || !data_.Active()) return log_;
    // A pending edit is posted before the view is changed and the cursor moves.
    if (data_.State() != dsBrowse) data_.Post();

    // Bookmarks are collected before any repair, so that editing or deleting a record cannot
    // disturb the walk over the dataset.
    std::vector<TRecordHandle> records;
    data_.PushView();
    try {
      data_.SetUpdateRecordTypes(rtModified | rtUnmodified);
      for (data_.First(); !data_.Eof(); data_.Next()) records.push_back(data_.GetBookmark());
    } catch (...) {
      // The pushed view has to be popped on the error path too, or the caller would be left with
      // this run's record filter.
      data_.PopView();
      throw;
    }
    data_.PopView();

    for (TRecordHandle record : records) {
      if (!data_.BookmarkValid(record)) continue;
      data_.GotoBookmark(record);
      // The flag belongs to one record and is reset for the next.
      deleted_ = false;
      for (const std::string& reference : references) {
        CheckField(reference);
        // A deleted record is deleted once and checked no further.
        if (deleted_) break;
      }
    }
    return log_;
  }

 private:
  void Append(const std::string& text) { log_ += text + kEnd; }

  // A layer without an "ID" field still gets a log, its lines starting with "[ID:]".
  std::string Id() const {
    TField* id = data_.FindField("ID");
    return id ? id->AsString() : std::string();
  }
  std::string Head() const { return "[ID:" + Id() + "]"; }

  //! Whether the record's state is among the options' state codes.
  bool UnderControl() const {
    // State codes are given as option names: a record with "DocStateRef" 7 is under control when
    // an option called "7" exists, whatever its value. Without options, or with an empty state,
    // nothing is under control.
    if (!options_) return false;
    TField* state = data_.FindField("DocStateRef");
    if (!state || state->IsNull()) return false;
    return options_->Exists(state->AsString());
  }

  bool Required(const std::string& hostField) {
    // Find moves fields_ to the field and Required then reads from that position, so the order
    // matters. A field that is not found counts as optional.
    return fields_->Find(hostField) && fields_->Required() != 0;
  }

  // Handles one reference of the current record: gets the reference book, returns if the reference
  // resolves, and otherwise applies the action to each key field of the link. May delete the
  // record, which it signals through deleted_.
  void CheckField(const std::string& reference) {
    auto* customizer = dynamic_cast<TLayerCustomizer*>(layer_->GetCustomizer().get());
    Ref<TLinkedFieldInfo> info = customizer ? customizer->CreateLinkedFields(reference) : nullptr;
    Ref<ILayerHandbookObject> book = Supports<ILayerHandbookObject>(info);
    // Reached when the customizer is of another class or gives no reference book. The line is
    // logged again for each record checked, since the lookup is made per record.
    if (!book) {
      Append("\"" +
             Text::Format("Не удалось получить справочник \"%s\" для слоя \"%s\"",
                          {reference, alias_}) +
             "\"");
      return;
    }
    Ref<ILayer> handbook = book->GetHandbookLayer();
    if (!handbook || !handbook->GetData()) return;
    // From here on the reference is known to be unresolved.
    if (book->LocateLinkedRecord(false)) return;
    TStaticSet& handbookData = *handbook->GetData();
    const std::string handbookAlias = LayerAliasOf(handbook);

    std::vector<Ref<IHandbookField>> keys;
    Ref<IList> links = book->GetHandbookFields();
    for (int i = 0; links && i < links->Size(); ++i)
      if (Ref<IHandbookField> link = Supports<IHandbookField>(links->Get(i));
          link && link->GetIsKey())
        keys.push_back(link);
    // Describes the whole key, for example "[Code = 15][Year = 2024]"; a host field the layer
    // lacks shows as "[Code = ]". It is built before any repair, so later log lines still show the
    // original values.
    std::string keyText;
    for (const Ref<IHandbookField>& link : keys) {
      TField* host = data_.FindField(link->GetHostFieldName());
      keyText += "[" + link->GetHandbookFieldName() + " = " + (host ? host->AsString() : "") + "]";
    }
    const std::string missing = Head() + "В справочнике \"" + handbookAlias +
                                "\" отсутствует значение \"" + keyText + "\".";
    const std::string notChanged =
        "Значение поля \"%s\" не изменено т.к. отсутствует значение по умолчанию";

    // Each key field is treated by itself: with two filled keys, action 0 logs two lines with the
    // same key text.
    for (const Ref<IHandbookField>& link : keys) {
      const std::string hostName = link->GetHostFieldName();
      TField* host = data_.FindField(hostName);
      if (!host) continue;
      const bool empty = host->IsNull() || host->AsString().empty();
      const bool required = Required(hostName);
      // An empty optional reference refers to nothing: it is never reported nor repaired.
      if (empty && !required) continue;
      switch (action_) {
        case 0:
          Append(Head() + "Нарушение ссылочной целостности: не найдена запись в слое \"" +
                 handbookAlias + "\": " + keyText);
          break;
        case 3:
          // With stateFlag_ 0 the state is not looked at and the record is deleted in any state.
          if (stateFlag_ != 0 && !UnderControl()) {
            Append(Head() + "В справочнике \"" + handbookAlias + "\" отсутствует значение \"" +
                   keyText + "\". Запись пропущена т.к. имеет состояние не вошедшее в контроль");
            break;
          }
          Append(Head() + "В справочнике \"" + handbookAlias + "\" отсутствует значение \"" +
                 keyText + "\". Запись удалена.");
          // The log line is written first because Head reads the ID from the current record. The
          // return skips the remaining keys, which belonged to the deleted record.
          data_.Delete();
          deleted_ = true;
          return;
        case 1:
          if (stateFlag_ != 0) {
            if (!UnderControl()) {
              Append(Head() + "В справочнике \"" + handbookAlias + "\" отсутствует значение \"" +
                     keyText + "\". Запись пропущена т.к. имеет состояние не вошедшее в контроль.");
            } else if (!required && !empty) {
              // Only an optional field may be emptied; a required one is logged and keeps its
              // value.
              Clear(*host, handbookAlias, keyText);
            } else {
              Append(Head() + "Поле \"" + hostName +
                     "\" является обязательным или имеет Null значение, изменения не произведены.");
            }
          } else if (!required) {
            Clear(*host, handbookAlias, keyText);
          } else {
            Append(Head() + "Поле \"" + hostName +
                   "\" является обязательным, обнуление ссылки невозможно.");
          }
          break;
        case 2: {
          // The state codes are tested here whatever stateFlag_ is; the flag matters only further
          // down.
          if (!UnderControl()) {
            Append(missing);
            Append(" Запись пропущена т.к. имеет состояние не вошедшее в контроль.");
            break;
          }
          // The default is looked up under the name of the reference field, not of the key field,
          // so all keys of one reference share it.
          const bool given = options_->Exists(reference);
          const std::string fallback = given ? options_->Get_AsString(reference) : std::string();
          if (given && fallback.empty()) {
            // An empty default names no record: nothing is assigned.
            if (required) {
              Append(Head() + "Поле \"" + hostName +
                     "\" является обязательным. Нельзя присвоить Null значение.");
            } else {
              Append(missing);
              Append(Text::Format(notChanged, {hostName}));
            }
            break;
          }
          if (stateFlag_ != 0 && !given) {
            Append(missing);
            Append(Text::Format(notChanged, {hostName}));
            break;
          }
          // Locate moves the reference book to the default record, and Replace then reads from
          // that position. The FindField test comes first so that a book without "NaturalKey" is
          // not searched.
          const bool located = handbookData.FindField("NaturalKey") &&
                               handbookData.Locate("NaturalKey", Variant(fallback));
          if (located) {
            Replace(*host, *link, handbookData, missing);
          } else if (stateFlag_ == 0) {
            Append(missing);
            Append(Text::Format(notChanged, {hostName}));
          }
          break;
        }
        // An unknown action code ends the check of this field with no change and no log line.
        default:
          return;
      }
    }
  }

  void Clear(TField& host, const std::string& handbookAlias, const std::string& keyText) {
    Append(Head() + "В справочнике \"" + handbookAlias + "\" отсутствует значение \"" + keyText +
           "\". Значение поля \"" + host.FieldName() + "\" очищено.");
    // The name is copied before Edit and the field fetched again by it, so the write does not
    // depend on the reference passed in.
    const std::string name = host.FieldName();
    data_.Edit();
    data_.FieldByName(name)->Clear();
    data_.Post();
  }

  // Copies one key value from the reference book's current record into the host field: if the
  // link's book field holds 12 there, the host field becomes 12. The book must already stand on
  // the default record.
  void Replace(TField& host, IHandbookField& link, TStaticSet& handbookData,
               const std::string& missing) {
    TField* source = handbookData.FieldByName(link.GetHandbookFieldName());
    const Variant value = source->Value();
    const std::string name = host.FieldName();
    Append(missing);
    Append("Значение поля \"" + name + "\" изменено на \"" + source->AsString() + "\"");
    data_.Edit();
    data_.FieldByName(name)->SetValue(value);
    data_.Post();
  }

  Ref<ILayer> layer_;
  // May be null, in which case the run only reports.
  Ref<IParamValues> options_;
  // Refers to the layer's own dataset; layer_ keeps the layer alive for the run.
  TStaticSet& data_;
  Ref<ILayerFieldsDescription> fields_;
  std::string alias_;
  int action_ = 0;
  int stateFlag_ = 0;
  bool deleted_ = false;
  std::string log_;
};

}  // namespace

void TCheckConstrainController::Perform(const Ref<IParamValues>& params) {
  Ucontrollersitf::CheckRequiredParams(ClassName(), params, {"Слой"});
  Ref<ILayer> layer = params->Get_AsItf<ILayer>("Слой");
  if (!layer || !layer->GetData()) return;
  Ref<IParamValues> options = params->Get_AsItf<IParamValues>("ПараметрыВыполнения");
  const std::string log = TIntegrityRun(layer, options).Run();
  // Save is called after a report-only run as well; a layer that is not a TLayer is not saved
  // here.
  if (auto* run = dynamic_cast<TLayer*>(layer.get())) run->Save();
  if (!log.empty()) params->Set_AsString("Лог", log);
}
