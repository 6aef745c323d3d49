/*
 * Holds the state and rules behind the fetch formula dialog. Load reads the formula of the current
 * field record into two in-memory sets, one of field rows and one of key pairs; the user edits
 * these, and Save turns them back into formula text in the caller's field records. The formula
 * found at loading is remembered, because Save acts differently when the form changes between one
 * formula per field and one for many. Callers pass a column table that maps role names to their
 * own columns, and the source layer's fields are reached through the host by late-bound calls.
 */
#include "designer/formulas/FetchFormulaDialog.h"

#include <algorithm>

#include "platform/com/Dispatch.h"
#include "platform/com/InterfaceQuery.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"

namespace Ufetchdialog {

using Ufetchformula::TFetchFormula;
using Ufetchformula::TFetchKind;

// ---- The caller's columns ----------------------------------------------------------------------

std::string TFieldColumns::Of(const std::string& role) const {
  // An unknown role gives an empty column name, which TextOf, IntOf and SetText below treat as a
  // column that isn't there.
  const auto at = Roles.find(role);
  return at == Roles.end() ? std::string() : at->second;
}

const TFieldColumns& DesignerColumns() {
  // The roles DefaultValue and FieldPosition have no column here, so AddMissing skips them for
  // this caller.
  static const TFieldColumns columns{"ИмяПоля",
                                     "Формула",
                                     "РольПоля",
                                     {{"АгрегирующаяФункция", "АгрегирующаяФункция"},
                                      {"РольПоля", "РольПоля"},
                                      {"ТипПоля", "ТипПоля"},
                                      {"FieldName", "ИмяПоля"},
                                      {"DisplayLabel", "НазваниеКолонки"},
                                      {"DBName", "ИмяПоляБД"},
                                      {"FieldType", "ТипПоля"},
                                      {"FieldRole", "РольПоля"},
                                      {"FieldSize", "РазмерПоля"},
                                      {"Mask", "Маска"},
                                      {"Width", "ШиринаКолонки"}}};
  return columns;
}

const TFieldColumns& LayerEditorColumns() {
  // The role keys are the same as in the designer's table, so the model can look up "РольПоля" or
  // "FieldRole" without knowing its caller; here both lead to the column FieldRole.
  static const TFieldColumns columns{"FieldName",
                                     "Formula",
                                     "FieldRole",
                                     {{"АгрегирующаяФункция", "AggregateFunc"},
                                      {"РольПоля", "FieldRole"},
                                      {"ТипПоля", "FieldType"},
                                      {"FieldName", "FieldName"},
                                      {"DisplayLabel", "DisplayLabel"},
                                      {"DBName", "DBName"},
                                      {"FieldType", "FieldType"},
                                      {"FieldRole", "FieldRole"},
                                      {"DefaultValue", "DefaultValue"},
                                      {"FieldSize", "FieldSize"},
                                      {"Mask", "Mask"},
                                      {"FieldPosition", "FieldPosition"},
                                      {"Width", "Width"}}};
  return columns;
}

const std::vector<std::string>& AddedFieldRoles() {
  // These names serve twice: Find asks the host for parameters by them, and AddMissing looks up
  // the target column by them. A name added here is written only for callers whose column table
  // maps it.
  static const std::vector<std::string> roles = {
      "FieldName",    "DisplayLabel", "DBName", "FieldType",     "FieldRole",
      "DefaultValue", "FieldSize",    "Mask",   "FieldPosition", "Width"};
  return roles;
}

// ---- The source layer through the host ---------------------------------------------------------

namespace {

Variant Prop(const Ref<IDispatch>& object, const char* name, std::vector<TDispArg> args = {}) {
  return Ucomobj::GetProperty(object, name, std::move(args));
}

int IntOf(const Variant& value, int none) {
  // Null, empty and unconvertible values all give `none`, so callers pick a default that fails
  // their own test.
  if (value.IsNull() || value.IsEmpty()) return none;
  try {
    return value.AsInteger();
  } catch (const std::exception&) {
    return none;
  }
}

// Reads the source layer's fields through the host object's own cursor. Param names no record, so
// it reads from wherever that cursor stands; both methods move it, and a caller can't rely on the
// position between calls.
class THostSourceFields : public ISourceFields {
 public:
  explicit THostSourceFields(Ref<IDispatch> fields) : fields_(std::move(fields)) {}
  std::vector<std::string> Names() override {
    std::vector<std::string> out;
    Ucomobj::CallMethod(fields_, "First");
    while (!Prop(fields_, "Eof").AsBoolean()) {
      // Fields with role 0 or -1 are left out, and so is a field whose role is null or no number,
      // because it reads as 0.
      const int role = IntOf(Param("FieldRole"), 0);
      if (role != -1 && role != 0) out.push_back(Param("FieldName").AsString());
      Ucomobj::CallMethod(fields_, "Next");
    }
    return out;
  }
  std::optional<std::map<std::string, Variant>> Find(const std::string& name) override {
    if (!Ucomobj::CallMethod(fields_, "Find", {TDispArg{Variant(name)}}).AsBoolean())
      return std::nullopt;
    std::map<std::string, Variant> params;
    // The values are copied into a map while the cursor stands on the found field, so the result
    // stays usable after later calls move it.
    for (const std::string& role : AddedFieldRoles()) params[role] = Param(role.c_str());
    return params;
  }

 private:
  Ref<IDispatch> fields_;
  Variant Param(const char* name) { return Prop(fields_, "Params", {TDispArg{Variant(name)}}); }
};

}  // namespace

std::unique_ptr<ISourceFields> HostSourceFields(const Ref<IInterface>& host,
                                                const std::string& alias, const std::string& name) {
  Ref<IInterface> answer;
  // A missing host, a host without the layers interface and one whose interface has no IDispatch
  // end in the same message, since the calls below need the dispatch form.
  if (!host || Ucomobj::QueryInterface(host, ILayersMan::IID, answer) != 0)
    throw EBaseException(kNoLayersManager);
  Ref<IDispatch> manager = Supports<IDispatch>(answer);
  if (!manager) throw EBaseException(kNoLayersManager);
  const auto missing = [&](const char* what) {
    return EBaseException(std::string(what) + name + "не существует.");
  };
  Ref<IDispatch> prototype;
  try {
    const Variant id =
        Ucomobj::CallMethod(manager, "GetLayerIDByAlias", {TDispArg{Variant(alias)}});
    // An id of -1, or one that is null or no number, means there is no such layer. A call that
    // raises here is treated the same way, so the caller gets one message for a layer that can't
    // be reached. Errors raised by the later property reads are passed on.
    if (IntOf(id, -1) != -1)
      prototype = Ucomobj::VarToDispatch(Prop(manager, "LayerPrototype", {TDispArg{id}}));
  } catch (const std::exception&) {
    prototype = nullptr;
  }
  if (!prototype) throw missing("Слоя ");
  Ref<IDispatch> description = Ucomobj::VarToDispatch(Prop(prototype, "Description"));
  if (!description) throw missing("Описание слоя ");
  Ref<IDispatch> fields = Ucomobj::VarToDispatch(Prop(description, "Fields"));
  if (!fields) throw missing("Описание полей слоя");
  return std::make_unique<THostSourceFields>(fields);
}

// ---- The model ---------------------------------------------------------------------------------

namespace {

std::string TextOf(TStaticSet& set, const std::string& column) {
  // A missing column, a null and an empty text look alike to the callers. The value comes from the
  // record now being read, so inside ForEachRecord it is the visited one.
  TField* field = column.empty() ? nullptr : set.FindField(column);
  return field && !field->IsNull() ? field->AsString() : std::string();
}

int IntOf(TStaticSet& set, const std::string& column, int none) {
  TField* field = column.empty() ? nullptr : set.FindField(column);
  // Used for roles, types and flags, where a missing or unreadable value must fall back instead of
  // stopping a pass over the records.
  if (!field || field->IsNull()) return none;
  try {
    return field->AsInteger();
  } catch (const std::exception&) {
    return none;
  }
}

//! The fetch formula of a text; nothing for another text or one whose reading raises.
std::optional<TFetchFormula> ReadQuietly(const std::string& text) {
  try {
    return Ufetchformula::ReadFetchFormula(text);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

//! The visible records of a set, read in place.
template <class F>
void ForEachRecord(TStaticSet& set, F&& body) {
  // The buffers are collected before the first call of `body`, so visible indexes aren't looked up
  // while a record scope is open. `body` should only read: edits belong after the loop, as in Save
  // and AddMissing.
  std::vector<TRecordBuffer> records;
  for (int i = 0; i < set.RecordCount(); ++i) records.push_back(set.VisibleRecord(i));
  for (TRecordBuffer record : records) {
    TRecordReadScope scope(set, record);
    body(record);
  }
}

//! The record whose column holds `name` (letter case ignored); nil when none.
TRecordBuffer FindByName(TStaticSet& set, const std::string& column, const std::string& name) {
  TRecordBuffer found = nullptr;
  ForEachRecord(set, [&](TRecordBuffer record) {
    // The first match wins when a name occurs twice; the loop still runs to the end because
    // ForEachRecord has no early exit.
    if (!found && Text::SameText(TextOf(set, column), name)) found = record;
  });
  return found;
}

void StartEdit(TStaticSet& set) {
  // A record already in edit or insert state is left as it is, so values typed so far stay in it.
  if (set.State() != dsEdit && set.State() != dsInsert) set.Edit();
}

void PostIfEditing(TStaticSet& set) {
  // Post is called just when there is a pending record, which makes this fine to call on a set
  // that is merely browsing.
  if (set.State() == dsEdit || set.State() == dsInsert) set.Post();
}

void SetText(TStaticSet& set, const std::string& column, const std::string& value) {
  if (TField* field = column.empty() ? nullptr : set.FindField(column)) {
    // An empty text is stored as null, so clearing a formula or an aggregate leaves no empty
    // string behind.
    if (value.empty())
      field->Clear();
    else
      field->SetAsString(value);
  }
}

bool SameSource(const TFetchFormula& a, const TFetchFormula& b) {
  // Source and Insert are left out on purpose: fields filled from the same layer by the same keys
  // and filter form one group in the dialog, though each takes a different source field.
  return Text::SameText(a.SourceLayer, b.SourceLayer) && Text::SameText(a.Keys, b.Keys) &&
         Text::SameText(a.Filter, b.Filter);
}

std::vector<std::string> Column(TStaticSet& set, const char* name) {
  std::vector<std::string> out;
  // Values come in visible order with empty ones kept, so two columns of the same set match index
  // by index. The mapping builders rely on this when they pair names.
  ForEachRecord(set, [&](TRecordBuffer) { out.push_back(TextOf(set, name)); });
  return out;
}

}  // namespace

TFetchDialogModel::TFetchDialogModel() {
  dest_ = MakeRef<TStaticSet>();
  dest_->SetName("ssDestFields");
  dest_->CreateField("Number", ftInteger)->SetDisplayLabel("Номер");
  dest_->CreateField("CurrentLayerFieldName", ftString, 255)->SetDisplayLabel("Поля текущего слоя");
  dest_->CreateField("SourceLayerFieldName", ftString, 255)->SetDisplayLabel("Поля слоя источника");
  dest_->CreateField("CurrentCanInsert", ftInteger)->SetDisplayLabel("Разрешена вставка");
  dest_->CreateField("Aggregate", ftString, 10)->SetDisplayLabel("Агрегат");
  dest_->Open();
  keys_ = MakeRef<TStaticSet>();
  keys_->SetName("ssKeys");
  keys_->CreateField("Number", ftInteger)->SetDisplayLabel("Номер");
  keys_->CreateField("CurrentLayerField", ftString, 255)->SetDisplayLabel("Поля текущего слоя");
  keys_->CreateField("SourceLayerField", ftString, 255)->SetDisplayLabel("Поля слоя источника");
  keys_->Open();
  // The hooks are connected after both sets are open and carry a raw pointer to this model, so the
  // model must stay at its address while they exist.
  hooks_.push_back(Udatasethooks::ConnectNewRecord(*dest_, {&OnNewRecord, this}));
  hooks_.push_back(Udatasethooks::ConnectNewRecord(*keys_, {&OnNewRecord, this}));
}

TFetchDialogModel::~TFetchDialogModel() {
  // The hooks go first, so no new-record callback can reach the model while its sets are being
  // released.
  hooks_.clear();
}

void TFetchDialogModel::OnNewRecord(void* self, TStaticSet& set) {
  set.FieldByName("Number")->SetAsInteger(set.RecordCount());
  // Both sets share this handler, but the key set has no Aggregate column, so the set's address
  // decides whether the default is written.
  if (&set == static_cast<TFetchDialogModel*>(self)->dest_.get())
    set.FieldByName("Aggregate")->SetAsString("SUM");
}

void TFetchDialogModel::Clear() {
  for (TStaticSet* set : {dest_.get(), keys_.get()}) {
    // A pending edit is cancelled first, so a half-typed row is dropped instead of outliving the
    // clearing.
    if (set->State() == dsEdit || set->State() == dsInsert) set->Cancel();
    set->Clear();
  }
}

void TFetchDialogModel::ChooseSource(const std::string& alias, const std::string& name) {
  SourceLayer = alias;
  SourceName = name;
  // The rows name fields of the layer chosen before, so they are emptied. Filter, Priority,
  // SingleLine and the remembered opened formula stay, and Save still knows what the field held.
  Clear();
}

void TFetchDialogModel::Load(TStaticSet& fields, const TFieldColumns& columns) {
  // Everything is reset before the formula is read, so a field with no fetch formula leaves an
  // empty dialog rather than the previous field's rows. The opened name is taken in that case too,
  // because Save may need it.
  Clear();
  opened_.reset();
  openedName_ = TextOf(fields, columns.Name);
  SingleLine = false;
  Priority = "-1";
  Filter.clear();
  SourceLayer.clear();
  SourceName.clear();
  opened_ = ReadQuietly(TextOf(fields, columns.Formula));
  if (!opened_) return;
  const TFetchFormula& opened = *opened_;
  for (const Ufetchformula::TMappingItem& item : Ufetchformula::ReadMapping(opened.Keys)) {
    keys_->Append();
    keys_->FieldByName("CurrentLayerField")->SetAsString(item.Current);
    keys_->FieldByName("SourceLayerField")->SetAsString(item.Source);
    keys_->Post();
  }
  SourceLayer = opened.SourceLayer;
  // The form is decided by the priority, not by the function name.
  SingleLine = opened.SingleLine();
  const auto addRow = [&](const std::string& current, const std::string& source,
                          const std::optional<std::string>& aggregate, bool insert) {
    dest_->Append();
    dest_->FieldByName("CurrentLayerFieldName")->SetAsString(current);
    dest_->FieldByName("SourceLayerFieldName")->SetAsString(source);
    // An aggregate that is given but empty clears the SUM which OnNewRecord has just put into the
    // appended row.
    if (aggregate) SetText(*dest_, "Aggregate", *aggregate);
    dest_->FieldByName("CurrentCanInsert")->SetAsInteger(insert ? 1 : 0);
    dest_->Post();
  };
  if (!SingleLine) {
    struct TRow {
      std::string Name, Source, Aggregate;
      bool Insert;
    };
    // Rows are collected first and appended afterwards, so no append to the dialog's set happens
    // while a read scope on `fields` is open.
    std::vector<TRow> rows;
    ForEachRecord(fields, [&](TRecordBuffer) {
      const std::optional<TFetchFormula> other = ReadQuietly(TextOf(fields, columns.Formula));
      // The opened field passes its own test, so it appears among the rows with the other fields
      // of the same layer, keys and filter. Fields with a single-line formula, another source or
      // no readable fetch formula are passed over.
      if (!other || other->SingleLine() || !SameSource(*other, opened)) return;
      std::string aggregate = TextOf(fields, columns.Of("АгрегирующаяФункция"));
      if (aggregate.empty()) {
        const int role = IntOf(fields, columns.Of("РольПоля"), 0);
        const int type = IntOf(fields, columns.Of("ТипПоля"), 0);
        // A field without a stored aggregate shows SUM for these roles and types: role 2 with type
        // 4 gives SUM, while role 1 with type 4 stays empty.
        if ((role == 2 || role == 3) && (type == 1 || type == 2 || type == 4 || type == 23))
          aggregate = "SUM";
      }
      rows.push_back({TextOf(fields, columns.Name), other->Source, aggregate, other->Insert});
    });
    for (const TRow& row : rows) addRow(row.Name, row.Source, row.Aggregate, row.Insert);
  } else {
    // Semicolons are accepted as separators as well, so "A=X;B=Y" is read as two items.
    const std::string mapping = Text::StringReplace(opened.Source, ";", ",");
    for (const Ufetchformula::TMappingItem& item : Ufetchformula::ReadMapping(mapping)) {
      // The item "A=MAX(X)" arrives as A and "MAX(X)"; the split gives the row A, X, MAX. The
      // formula has one insert flag, which is repeated in the rows and folded together again by
      // FormulaFor.
      const Ufetchformula::TMappingItem split = Ufetchformula::SplitAggregate(item.Source);
      addRow(item.Current, split.Current,
             split.Source.empty() ? std::nullopt : std::optional<std::string>(split.Source),
             opened.Insert);
    }
    Priority = std::to_string(opened.Priority);
  }
  Filter = opened.Filter;
  dest_->First();
  keys_->First();
}

void TFetchDialogModel::CheckBeforeSave() const {
  // Save calls this before it touches any record, so a refusal leaves the fields unchanged. The
  // priority is checked for the single-line form alone. Its limits let "-1" through, fit an int,
  // and keep out 65535, which would make the written formula count as not single-line.
  if (!Ufetchformula::FilterReadsBack(Filter)) throw EBaseException(kFilterRefused);
  int64_t priority = 0;
  if (SingleLine &&
      (!TryStrToInt64(Text::Trim(Priority), priority) || priority < -999 || priority > 9999))
    throw EBaseException(kPriorityRefused);
}

std::string TFetchDialogModel::FormulaFor(const std::string& name, std::string& aggregate) const {
  // In the single-line form `name` plays no part and `aggregate` stays empty, because the
  // aggregates are inside the mapping. Otherwise the row for `name` supplies both results, and a
  // name without a row gives an empty formula, which makes the caller clear that field.
  aggregate.clear();
  TFetchFormula formula;
  formula.SourceLayer = SourceLayer;
  formula.Keys = Ufetchformula::BuildKeyMapping(Column(*keys_, "CurrentLayerField"),
                                                Column(*keys_, "SourceLayerField"));
  if (SingleLine) {
    formula.Kind = TFetchKind::SingleLine;
    formula.Source = Ufetchformula::BuildSingleLineMapping(Column(*dest_, "Aggregate"),
                                                           Column(*dest_, "SourceLayerFieldName"),
                                                           Column(*dest_, "CurrentLayerFieldName"));
    for (const std::string& insert : Column(*dest_, "CurrentCanInsert"))
      formula.Insert = formula.Insert || insert == "1";
    formula.Filter = Filter;
    formula.Priority = static_cast<int>(Text::StrToInt(Text::Trim(Priority)));
    return Ufetchformula::WriteFetchFormula(formula);
  }
  const TRecordBuffer row = FindByName(*dest_, "CurrentLayerFieldName", name);
  if (!row) return {};
  TRecordReadScope scope(*dest_, row);
  // The form follows from the filter, so emptying the filter turns a filtered formula back into
  // the short one.
  formula.Kind = Filter.empty() ? TFetchKind::Fetch : TFetchKind::FetchFiltered;
  formula.Source = TextOf(*dest_, "SourceLayerFieldName");
  formula.Insert = IntOf(*dest_, "CurrentCanInsert", 0) == 1;
  formula.Filter = Filter;
  const std::string chosen = TextOf(*dest_, "Aggregate");
  // SUM is the default and is stored as an empty aggregate; Load shows it again for the roles and
  // types it lists.
  if (!Text::SameText(chosen, "SUM")) aggregate = chosen;
  return Ufetchformula::WriteFetchFormula(formula);
}

void TFetchDialogModel::AddMissing(TStaticSet& fields, const TFieldColumns& columns,
                                   const std::function<ISourceFields&()>& source, TStaticSet& rows,
                                   const char* current, const char* sourceColumn) {
  const std::string nameColumn = columns.Of("FieldName");
  // Works through rows that name a source field but no current one: a field of the same name is
  // looked up, or added from the source layer, and then entered in the row. The row buffers are
  // collected beforehand because rows are posted inside the loop.
  std::vector<TRecordBuffer> records;
  for (int i = 0; i < rows.RecordCount(); ++i) records.push_back(rows.VisibleRecord(i));
  for (TRecordBuffer record : records) {
    std::string wanted;
    {
      // The inner block ends the read scope before the row is edited below; the wanted name is
      // copied out of it.
      TRecordReadScope scope(rows, record);
      if (!TextOf(rows, current).empty()) continue;
      wanted = TextOf(rows, sourceColumn);
    }
    if (wanted.empty()) continue;
    // The source layer is asked only when no field has the name yet, so the host isn't needed if
    // all names exist. Two rows that want the same new field add it once, since the second finds
    // what the first appended.
    if (!FindByName(fields, nameColumn, wanted)) {
      std::optional<std::map<std::string, Variant>> found = source().Find(wanted);
      // A name the source layer doesn't know leaves its row without a current field instead of
      // stopping the save.
      if (!found) continue;
      fields.Append();
      for (const std::string& role : AddedFieldRoles()) {
        TField* field = columns.Of(role).empty() ? nullptr : fields.FindField(columns.Of(role));
        const Variant& value = (*found)[role];
        // Null values are skipped, so whatever the appended record already holds in that column is
        // kept.
        if (!field || value.IsNull() || value.IsEmpty()) continue;
        field->SetValue(value);
      }
      // A field of type 4 takes the role 3.
      if (IntOf((*found)["FieldType"], 0) == 4)
        if (TField* role = fields.FindField(columns.Of("FieldRole"))) role->SetAsInteger(3);
      fields.Post();
    }
    if (!rows.GotoRecord(record)) continue;
    StartEdit(rows);
    rows.FieldByName(current)->SetAsString(wanted);
    rows.Post();
  }
}

void TFetchDialogModel::Save(TStaticSet& fields, const TFieldColumns& columns,
                             const std::function<ISourceFields&()>& source) {
  CheckBeforeSave();
  // A row still being typed is posted first, so that it is among the records read from here on.
  PostIfEditing(*dest_);
  PostIfEditing(*keys_);
  // The opened record is marked before fields are added, because Append moves the current record.
  // The added fields must exist before the loop below, which looks up its targets by name.
  const TRecordHandle opened = fields.GetBookmark();
  AddMissing(fields, columns, source, *dest_, "CurrentLayerFieldName", "SourceLayerFieldName");
  AddMissing(fields, columns, source, *keys_, "CurrentLayerField", "SourceLayerField");
  const std::string aggregateColumn = columns.Of("АгрегирующаяФункция");
  bool openedWritten = false;
  const auto write = [&](const std::string& name) {
    std::string aggregate;
    const std::string formula = FormulaFor(name, aggregate);
    SetText(fields, columns.Formula, formula);
    SetText(fields, aggregateColumn, aggregate);
  };
  // The loop is skipped when the formula was single-line and stays so, since then the opened field
  // alone holds it. In the other cases the rows' fields are visited, to receive a formula of their
  // own or to lose one that the single-line formula replaces.
  if (!SingleLine || !OpenedSingleLine()) {
    for (const std::string& name : Column(*dest_, "CurrentLayerFieldName")) {
      const TRecordBuffer row = FindByName(fields, columns.Name, name);
      if (!row || !fields.GotoRecord(row)) continue;
      StartEdit(fields);
      if (SingleLine) {
        // Many formulas turned into one: those of the same source as the opened one go.
        const std::optional<TFetchFormula> own = ReadQuietly(TextOf(fields, columns.Formula));
        // A field keeps its formula if it is of another kind, is single-line itself or has a
        // different layer, keys or filter.
        if (opened_ && own && !own->SingleLine() && SameSource(*own, *opened_))
          SetText(fields, columns.Formula, std::string());
      } else {
        const std::string rowName = TextOf(fields, columns.Name);
        // When one formula is split into many, the opened field may be overwritten because it
        // holds the formula being split. Another field that already has a formula stops the save,
        // so that its calculation isn't lost.
        if (Text::SameText(rowName, openedName_)) {
          openedWritten = true;
        } else if (OpenedSingleLine() && !TextOf(fields, columns.Formula).empty()) {
          fields.Cancel();
          throw EBaseException("Ошибка денормализации однострочного ВзятьИз: в поле " + rowName +
                               " уже задана формула вычисления!");
        }
        write(rowName);
      }
      fields.Post();
    }
  }
  if (SingleLine || OpenedSingleLine()) {
    // The loop has moved the current record, so the opened field must be found again before it is
    // written.
    if (opened && fields.BookmarkValid(opened)) fields.GotoBookmark(opened);
    // In the single-line form this writes the one formula into the opened field. After a split it
    // runs when no row named the opened field; FormulaFor then returns an empty text, which
    // removes the old single-line formula.
    if (!openedWritten) {
      StartEdit(fields);
      write(openedName_);
      fields.Post();
    }
  }
  // Leaves the caller on the record it had opened, provided the bookmark is still valid.
  if (opened && fields.BookmarkValid(opened)) fields.GotoBookmark(opened);
}

std::vector<std::string> TFetchDialogModel::CurrentChoices(TStaticSet& fields,
                                                           const TFieldColumns& columns) {
  std::vector<std::string> out;
  ForEachRecord(fields, [&](TRecordBuffer) {
    const int role = IntOf(fields, columns.Role, 0);
    // The same role test as for the source layer's names, so both pick lists leave out fields with
    // role 0, -1 or none.
    if (role != -1 && role != 0) out.push_back(TextOf(fields, columns.Name));
  });
  return out;
}

}  // namespace Ufetchdialog
