/*
 * Reads interface descriptions from the project's registry and completes the views built from them
 * with standard fields, columns and default values. The loading functions share SettingsNode and
 * stop with an EInterfaceError when a description is missing, while DocumentType answers 0. Fields
 * must be created before their columns, because a column takes its title from the field; existing
 * ones are reused, so the additions can be repeated. For records, InitNewRecord copies the link
 * values and fills initial defaults, and BeforePost fills the posting defaults and then lets the
 * linked fields finish.
 */
#include "interface-forms/hierarchical/HierarchicalViews.h"

#include "interface-forms/hierarchical/InterfaceErrors.h"
#include "interface-forms/hierarchical/InterfaceFormats.h"
#include "platform/core/Text.h"

namespace Uhierarchical {

namespace {

constexpr const char* kNoDescription =
    "Невозможно получить описание интерфейса из удаленного реестра!";

// Marked noreturn because it always throws, so the code after a check may use the pointer without
// an else branch.
[[noreturn]] void Fail(const std::string& message, const char* method) {
  throw EInterfaceError("TaxHierarchical", message, method);
}

}  // namespace

// Throws when the project has no registry, but the node of the path itself may be null or not
// exist. Callers must test both before reading a value.
Ref<IRegistryNode> SettingsNode(const Ref<IInterface>& project, const std::string& path) {
  Ref<IRegistry> registry = Supports<IRegistry>(project);
  Ref<IRegistryNode> root = registry ? registry->GetRootNode() : nullptr;
  if (!root) Fail("Невозможно получить IRegistry", "FormInitializeItf");
  return root->GetNode(path);
}

// The description is checked before the structure is touched, so a missing one leaves the caller's
// set as it was. After that the order counts: the set is closed before its fields are cleared,
// then filled from the XML text, and opened empty if the reading did not activate it.
void LoadStructure(const Ref<IInterface>& project, const std::string& path,
                   const std::string& valueName, TStaticSet& structure) {
  Ref<IRegistryNode> node = SettingsNode(project, path);
  if (!node || !node->Exists() || !node->HasValue(valueName))
    Fail(std::string(kNoDescription) + " " + path, "FormInitializeItf");
  if (structure.Active()) structure.Close();
  structure.ClearFields();
  Interfaceformats::DataSetFromXmlText(node->GetValue(valueName)->GetData(), structure);
  if (!structure.Active()) structure.OpenEmpty();
  structure.SetIndexFieldNames("ID");
}

// Unlike DocumentType, an absent value is an error here, and so is an empty name.
std::string ReadDescription(const Ref<IInterface>& project, const std::string& path,
                            const std::string& name) {
  Ref<IRegistryNode> node = SettingsNode(project, path);
  if (!node || !node->Exists() || name.empty() || !node->HasValue(name))
    Fail(kNoDescription, "LoadCaption");
  return node->GetValue(name)->GetText();
}

// With a guid the type is read from the subnode path\guid, otherwise from the path itself. 0 means
// the type is not stated; NeedSignature treats that as a document without a signature.
int DocumentType(const Ref<IInterface>& project, const std::string& path, const std::string& guid) {
  Ref<IRegistryNode> node = SettingsNode(project, guid.empty() ? path : path + "\\" + guid);
  if (!node || !node->Exists() || !node->HasValue("ТипДокумента")) return 0;
  return node->GetValue("ТипДокумента")->GetInteger();
}

// Exactly kMaxDetails details are still accepted; the first one above it throws.
void CheckDetailCount(const std::string& interfaceName, int details) {
  if (details > kMaxDetails)
    Fail("Интерфейс " + interfaceName + ": больше восьми детализаций не поддерживается",
         "LoadDetails");
}

// A field that already exists is returned unchanged: its type, size and label stay as the
// description made them, and the arguments are not applied. The size matters for strings only, and
// any kind not listed becomes an integer field.
TField* SystemField(TSingleViewInfo& view, const std::string& name, TSystemFieldKind kind, int size,
                    const std::string& label) {
  TStaticSet& set = *view.DataSet();
  if (TField* field = set.FindField(name)) return field;
  TField* field = nullptr;
  switch (kind) {
    case sfString:
      field = set.CreateField(name, ftString, size);
      break;
    case sfSmallInt:
      field = set.CreateField(name, ftSmallint);
      break;
    case sfBoolean:
      field = set.CreateField(name, ftBoolean);
      break;
    case sfDateTime:
      field = set.CreateField(name, ftDateTime);
      break;
    default:
      field = set.CreateField(name, ftInteger);
      break;
  }
  field->SetDisplayLabel(label);
  return field;
}

// An existing column is returned with its own width, position and rights, so a description can
// override the standard ones. Otherwise the title comes from the field's label, or from the field
// name when the field is not there yet. UniqueName keeps the column names apart.
TGridColumn& SystemColumn(TSingleViewInfo& view, const std::string& field, bool first, int width,
                          bool editable) {
  TGridColumns& columns = view.Columns();
  if (TGridColumn* existing = columns.FindByFieldName(field)) return *existing;
  TGridColumn& column = columns.Add();
  column.SetFieldName(field);
  TField* source = view.DataSet()->FindField(field);
  column.SetTitleCaption(source ? source->DisplayLabel() : field);
  column.SetName(columns.UniqueName(view.GridName() + field));
  column.SetWidth(width);
  column.SetReadOnly(!editable);
  // The rejection columns show only where a rejection is worked with.
  if (field == "RejectCls" || field == "RejectCause") {
    column.SetOptions(column.Options() | 0x20u);
    column.SetVisible(false);
  }
  // The column must already be added, since moving needs its index; position 0 makes it the
  // leftmost.
  if (first) columns.Move(columns.IndexOf(&column), 0);
  return column;
}

// Each field is created before its column so that the label is there for the title. The state name
// field is created in any case, but its column appears, as the leftmost, only under state control.
void AddCaptionSystemFields(TSingleViewInfo& view, bool stateControl) {
  SystemField(view, "ID", sfInteger, 0, "ID");
  SystemField(view, "DocStateRef", sfInteger, 0, "DocStateRef");
  SystemField(view, "DocStateName", sfString, 255, "Состояние документа");
  SystemField(view, "CryptoStatus", sfInteger, 0, "CryptoStatus");
  SystemField(view, "SenderID", sfInteger, 0, "SenderID");
  SystemField(view, "SenderRecordID", sfInteger, 0, "SenderRecordID");
  SystemField(view, "RejectCls", sfInteger, 0, "RejectCls");
  SystemColumn(view, "RejectCls", false, 80, true);
  SystemField(view, "RejectCause", sfInteger, 0, "RejectCause");
  SystemColumn(view, "RejectCause", false, 100, true);
  if (stateControl) SystemColumn(view, "DocStateName", true, 100, false);
  AddAuditFields(view);
}

void AddAuditFields(TSingleViewInfo& view) {
  // The size 15 is passed for all four fields but takes effect only for the two user names,
  // because SystemField ignores it for dates.
  for (const auto& [name, kind, label] : {std::tuple<const char*, TSystemFieldKind, const char*>{
                                              "CreateDate", sfDateTime, "Дата создания"},
                                          {"UpdateDate", sfDateTime, "Дата изменения"},
                                          {"CreaterUser", sfString, "Автор"},
                                          {"UpdaterUser", sfString, "Изменил"}}) {
    SystemField(view, name, kind, 15, label);
    SystemColumn(view, name, false, 100, false);
  }
  // A combined column already present, from the description or an earlier call, is kept. Otherwise
  // one column is added that groups the four audit columns and shows both user names.
  if (view.ExpandedColumns().Find("AUTO_AUTORIZATION")) return;
  TExpandedColumnInfo::TSettings settings;
  settings.Name = "AUTO_AUTORIZATION";
  settings.DisplayLabel = "Авторизация";
  settings.Columns = "CreaterUser,CreateDate,UpdaterUser,UpdateDate";
  settings.ValueFormat = "#CreaterUser, #UpdaterUser";
  settings.HintFormat = "#CreaterUser, #UpdaterUser";
  settings.Width = 100;
  settings.FieldSize = 255;
  view.ExpandedColumns().Add(std::make_unique<TExpandedColumnInfo>(nullptr, settings));
}

// Each column is created only together with its field, so a set that already has the field gets no
// column here. Both columns start hidden.
void AddControlResultColumns(TSingleViewInfo& view) {
  TStaticSet& set = *view.DataSet();
  if (!set.FindField("ControlResult")) {
    TField* field = set.CreateField("ControlResult", ftInteger);
    field->SetVisible(false);
    field->SetDisplayLabel("");
    SystemColumn(view, "ControlResult", false, 20, false).SetVisible(false);
  }
  if (!set.FindField("ControlMessage")) {
    set.CreateField("ControlMessage", ftString, 255)
        ->SetDisplayLabel("Результат бюджетного контроля");
    TGridColumn& column = SystemColumn(view, "ControlMessage", false, 80, false);
    column.SetTitleColor(0x808000);
    column.SetColor(static_cast<TColor>(0x8000000F));
    // Shown once a budget control reports.
    column.SetVisible(false);
  }
}

// Handles only the rows of the given kind and only fields that are still null, so values entered
// or copied earlier are never overwritten. This is why callers set the link values first.
void FillDefaultValues(TSingleViewInfo& view, TDefaultKind kind) {
  TStaticSet& set = *view.DataSet();
  TStaticSet& defaults = *view.DefaultValues();
  for (defaults.First(); !defaults.Eof(); defaults.Next()) {
    if (defaults.FieldByName("DefType")->AsInteger() != kind) continue;
    const std::string name = defaults.FieldByName("FieldName")->AsString();
    TField* field = set.FindField(name);
    if (!field || !field->IsNull()) continue;
    const std::string value = defaults.FieldByName("Value")->AsString();
    const std::string source = defaults.FieldByName("Source")->AsString();
    if (source.empty()) {
      // With no source, Value is the literal default. A column that has a default text of its own
      // takes precedence, and the field is left to it.
      TGridColumn* column = view.Columns().FindByFieldName(name);
      if (!column || column->DefaultText().empty()) field->SetAsString(value);
      continue;
    }
    // With a source, Value names a field of a master set: "Caption" is the last master and
    // "GeneralCaption" the first, so with one master they are the same set. A row with FieldName
    // "Year", Source "Caption" and Value "DocYear" copies DocYear from the last master. An unknown
    // source, or no masters, throws.
    const auto& masters = view.Masters();
    TStaticSet* master = nullptr;
    if (!masters.empty() && Text::SameText(source, "Caption")) master = masters.back().get();
    if (!masters.empty() && Text::SameText(source, "GeneralCaption"))
      master = masters.front().get();
    if (!master)
      Fail("TaxHierarchical.FillDefaultValues: недопустимый параметр в описании",
           "FillDefaultValues");
    TField* from = master->FindField(value);
    if (!from)
      Fail("TaxHierarchical.FillDefaultValues: поле \"" + value + "\" в заголовке не найдено",
           "FillDefaultValues");
    field->SetAsString(from->AsString());
  }
}

void InitNewRecord(TSingleViewInfo& view, TStaticSet* caption, bool pasting) {
  if (pasting) return;
  TStaticSet& set = *view.DataSet();
  const auto& master = view.MasterLinkFields();
  const auto& detail = view.DetailLinkFields();
  // Link fields are paired by position and surplus names on either side are ignored. This runs
  // before the defaults, which then fill only what the caption did not supply.
  if (caption)
    for (size_t i = 0; i < master.size() && i < detail.size(); ++i) {
      TField* from = caption->FindField(master[i]);
      TField* to = set.FindField(detail[i]);
      if (from && to) to->SetAsString(from->AsString());
    }
  FillDefaultValues(view, dkInit);
}

// A pasted new record was left alone by InitNewRecord, so its preparation is made up here: fields
// that must not be pasted are cleared, then the links and initial defaults are filled with pasting
// passed as false. Clearing comes first because defaults go only into null fields. Linked fields
// come last so that they see the completed record.
void BeforePost(TSingleViewInfo& view, TStaticSet* caption, bool pasting, bool inserting) {
  if (pasting && inserting) {
    for (const std::string& name : view.NotPasteFields())
      if (TField* field = view.DataSet()->FindField(name)) field->Clear();
    InitNewRecord(view, caption, false);
  }
  FillDefaultValues(view, dkPost);
  view.LinkedFieldsBeforePost();
}

}  // namespace Uhierarchical
