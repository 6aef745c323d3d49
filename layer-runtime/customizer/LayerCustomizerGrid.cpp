// The customizer's grid half: the columns of a layer grid built from the field descriptions, the
// columns of linked fields, and the handlers it installs on the grid (edit button, action
// permissions) and on its columns (cell colours and hints). The grid is reached through its
// Qt-free face, and the dialogs by class name, so this library never links the toolkit.
#include <algorithm>

#include "controllers/VariablesObject.h"
#include "layer-model/FormulaCompiler.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerFieldTypes.h"
#include "layer-model/LayerHandbookLink.h"
#include "layer-model/ProjectUtils.h"
#include "layer-model/RecordCaption.h"
#include "layer-runtime/customizer/LayerCustomizer.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/controls/CoolGridFace.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/NumberWords.h"
#include "platform/core/Text.h"
#include "platform/dataset/ClsMasks.h"
#include "platform/dataset/DateUtils.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/FormatFields.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/events/ControllerNames.h"
#include "platform/events/Logging.h"
#include "platform/host/HandbookCollection.h"
#include "platform/host/HostInterfaces.h"
#include "platform/host/ModalHost.h"
#include "platform/host/Variables.h"

namespace {

// Turns a layer's field descriptions into a ready grid and then answers the grid's callbacks.
// CustomizeGrid fills a new column set, hands it to the grid, lets PrepareLinkedColumns add
// buttons, drop-down lists and classifier links, and installs callbacks that lead back to the
// customizer for clicks, permissions, colours and hints. Callbacks hold the customizer weakly, so
// a grid that outlives it gets plain behaviour. The fields description is a cursor: First, Next,
// Find and LocateMasterField move it, and FieldType, FieldRole and the like read the field it
// stands on, so a lookup must directly precede the reads that depend on it.
constexpr const char* kNeedGrid = "TLayerCustomizer.CustomizeGrid: нужен TCoolGrid";
constexpr const char* kNoDescription =
    "TLayerCustomizer.CustomizeData: описание слоя не определено";
constexpr const char* kCopyDetailController = Ucontrollernames::kDetailCopyHandlers;
constexpr const char* kUsersAlias = "Платформа.Права.Пользователи";
constexpr TColor kSystemTitleColor = 0x808000;
constexpr uint32_t kHiddenInGrid = gcoHidden;

Ref<IInterface> LayerItf(TLayer* layer) {
  return Ref<IInterface>(static_cast<ILayer*>(layer));
}

//! The options of a system column: without editing and hidden, read-only.
uint32_t SystemOptions(uint32_t options) {
  return (options & ~uint32_t(gcoEditing | gcoHidden)) | gcoReadOnly;
}

//! Lines longer than `width` characters broken at the last blank before the width (or at the
//! width when a line has none).
std::string WrapText(const std::string& text, size_t width = 100) {
  // Offsets into out (lineStart, lastBlank) are bytes, while lineChars counts characters, so
  // Cyrillic text is measured by what the reader sees. With width 5, "ab cd ef" becomes "ab", then
  // "cd ef": the second blank arrives when five characters stand in the line, and the break goes
  // to the blank after "ab".
  std::string out;
  std::vector<std::string> chars = Text::Characters(text);
  size_t lineStart = out.size(), lineChars = 0, lastBlank = std::string::npos;
  for (const std::string& c : chars) {
    // A line feed already in the text starts a new line: the count begins again and a blank before
    // it can no longer be chosen as a break.
    if (c == "\n") {
      out += c;
      lineStart = out.size();
      lineChars = 0;
      lastBlank = std::string::npos;
      continue;
    }
    if (lineChars >= width) {
      // A blank that opens the line is not used, since breaking there would leave an empty line
      // and move nothing down.
      if (lastBlank != std::string::npos && lastBlank > lineStart) {
        out.replace(lastBlank, 1, "\r\n");
        // The blank is one byte and its replacement two, so the new line begins at lastBlank + 2.
        // What followed the blank is already in out and has to be counted into the new line.
        lineStart = lastBlank + 2;
        lineChars = Text::Length(std::string_view(out).substr(lineStart));
      } else {
        out += "\r\n";
        lineStart = out.size();
        lineChars = 0;
      }
      lastBlank = std::string::npos;
    }
    if (c == " ") lastBlank = out.size();
    out += c;
    ++lineChars;
  }
  return out;
}

//! Performs a named controller; a controller that is missing or fails changes nothing.
Ref<IParamValues> PerformQuietly(const std::string& name,
                                 std::initializer_list<std::pair<std::string, Variant>> values) {
  // The same object carries arguments in and answers out: callers read results such as "Результат"
  // from what is returned here. After a failure it is still returned, with whatever it held by
  // then.
  Ref<IParamValues> params = TParamValues::Create(values);
  try {
    if (Ref<IController> controller = Ucontrollersitf::CreateController(name))
      controller->Perform(params);
  } catch (const std::exception&) {
  }
  return params;
}

//! Whether the current record is locked (its LockFlag, else its Lock, is not zero).
bool CurrentRecordLocked(TStaticSet& dataSet) {
  // Either field is enough: LockFlag 0 with Lock 1 is a locked record. A field that is absent or
  // null does not lock, and a data set with neither gives false.
  for (const char* name : {"LockFlag", "Lock"})
    if (TField* f = dataSet.FindField(name); f && !f->IsNull() && f->AsInteger() != 0) return true;
  return false;
}

//! A field's value as text for a copy, or null.
Variant FieldValue(TField& field) {
  // A null field yields an explicit null, so that a value copied to another record clears the
  // target instead of writing a zero or an empty text.
  return field.IsNull() ? Variant::Null() : field.Value();
}

}  // namespace

// ---- Titles ---------------------------------------------------------------------------------

bool TLayerCustomizer::ExpandColumnTitles(TGridColumns& columns, ILayer& layer) {
  Ref<IParamValues> context;  // read once, and only when a label names a property
  bool changed = false;
  for (int i = 0; i < columns.Count(); ++i) {
    TGridColumn& column = columns.Items(i);
    TField* field = column.Field();
    if (!field) continue;
    // The title is a copy of the label. The macros are expanded in the copy, which is what lets a
    // later call start again from the unexpanded label.
    std::string title = field->DisplayLabel();
    if (title.find('<') == std::string::npos) continue;
    if (!context) context = MakeRef<TVariablesObject>(layer.GetExtendedContext());
    // When nothing was expanded, the column keeps the title it has and does not count as changed.
    if (!Uglobalvars::ExpandTitleMacros(title, context)) continue;
    column.SetTitleCaption(title);
    changed = true;
  }
  return changed;
}

// ---- Title levels ------------------------------------------------------------------------------

int TLayerCustomizer::TitleLevelOfPosition(int64_t position) {
  std::string text;
  try {
    // A negative position is treated as 0, which has no non-zero digit and so gives level 0. For
    // 123400000 the last non-zero digit is at place 4, giving level 1; for 123456000 it is at
    // place 6, giving level 2; 120000000 ends at place 2 and gives 0.
    text = Clsmasks::FormatCLS(position < 0 ? 0 : position, "999999999");
  } catch (const std::exception&) {
    return 0;
  }
  // A position that does not format to exactly nine characters has no usable places, and the loop
  // below indexes all nine.
  if (text.size() != 9) return 0;
  int last = 0;
  for (int place = 1; place <= 9; ++place)
    if (text[static_cast<size_t>(place - 1)] != '0') last = place;
  if (last == 3 || last == 4) return 1;
  if (last == 5 || last == 6) return 2;
  if (last == 7 || last == 8) return 3;
  if (last == 9) return 4;
  return 0;
}

bool TLayerCustomizer::DebugOption(int index) {
  // The switches count as off once the manager has ended. Null and empty values are sorted out
  // before VariantToBool, so a switch that was not set reads as off.
  if (!Manager()) return false;
  const Variant value = Manager()->GetDebugOption(index);
  return !value.IsNull() && !value.IsEmpty() && VariantToBool(value);
}

// ---- CustomizeGrid -----------------------------------------------------------------------------

void TLayerCustomizer::CustomizeGrid(const Ref<IInterface>& gridObject) {
  // The order of the steps matters: the layer's first event, the columns, their titles, handing
  // the set to the grid, linked columns, handlers, the selected column, and the layer's last
  // event, whose handlers thus see the finished grid.
  Ref<ICoolGrid> grid = Supports<ICoolGrid>(gridObject);
  if (!grid) throw EBaseException(kNeedGrid);
  Ref<TLayer> layer = layer_.Lock();
  // Each use builds a new parameter set, so what a handler writes into one does not reach the next
  // event or the detail-copy controller.
  auto eventParams = [&] {
    return TParamValues::Create(
        {{"Слой", LayerItf(layer.get())}, {"Грид", Variant(Ref<IInterface>(grid))}});
  };
  if (layer) layer->FireEvent("ДоНастройкиГрида", eventParams());
  Ref<ILayerDescription> description = GetDescription();
  if (!description) throw EBaseException(kNoDescription);

  Ref<TStaticSet> data = grid->GetDataSet();
  // The columns are collected in a new set, and the old set is emptied first. Dropping the old
  // classifier links is harmless to columns still holding their handlers: these find the weak link
  // dead and fall back to the field's own text.
  Ref<TGridColumns> columns = MakeRef<TGridColumns>(data);
  if (Ref<TGridColumns> old = grid->GetColumns()) old->Clear();
  clsColumnLinks_.clear();

  // The source stays nil when there is no manager or no enumeration store. It is passed on as a
  // raw pointer and lives until this method ends.
  std::unique_ptr<TEnumStoreSource> enums;
  if (Manager() && Manager()->GetEnumStore())
    enums = std::make_unique<TEnumStoreSource>(*Manager()->GetEnumStore());
  const TLayerFieldTypes& types = LayerFieldTypes();
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  const bool showHidden = DebugOption(5);
  // The handlers are stored in the grid and its columns. A strong reference would let them keep
  // the customizer alive, and a plain pointer would dangle after its end; with a weak one the call
  // simply does nothing then.
  auto self = WeakRef<TLayerCustomizer>(this);
  auto cellHandler = [self](TGridColumn& column, TGridCellParams& params) {
    if (Ref<TLayerCustomizer> c = self.Lock()) c->GetCellParams(column, params);
  };
  auto hintHandler = [self](TGridColumn& column, std::string& hint) {
    if (Ref<TLayerCustomizer> c = self.Lock()) c->StdGridHint(column, hint);
  };
  auto userHintHandler = [self](TGridColumn& column, std::string& hint) {
    if (Ref<TLayerCustomizer> c = self.Lock()) c->GetUserColumnHint(column, hint);
  };

  // The described fields, in order.
  for (fields->First(); !fields->Eof(); fields->Next()) {
    // The loop body must not call Find on this description: that would move the cursor the loop
    // walks, and the remaining reads and Next would go on from another field.
    if (fields->Hidden() && !showHidden) continue;
    // Fields of type 0 get no column even when the debug switch shows hidden fields.
    if (fields->FieldType() == 0) continue;
    TGridColumn& column =
        types.GetFieldType(fields->FieldType()).CreateGridColumn(*columns, *fields, enums.get());
    // A column showing the names of its stored numbers (an enumeration) reads as text: left.
    if (data && !column.HasOption(gcoSortByPickText))
      if (TField* field = data->FindField(fields->FieldName()))
        column.SetAlignment(field->Alignment() == taRightJustify ? gaRightJustify
                            : field->Alignment() == taCenter     ? gaCenter
                                                                 : gaLeftJustify);
    column.OnGetCellParams = cellHandler;
    column.OnGetHint = hintHandler;
    column.SetTitleLevel(TitleLevelOfPosition(fields->FieldPosition()));
    // The options are gathered in a local and written once. Bits set by CreateGridColumn survive,
    // except the hidden bit, which is set or cleared from the description alone.
    uint32_t options = column.Options();
    if (fields->ReadOnly() || fields->FieldRole() == 0) options |= gcoReadOnly;
    // Hidden in the grid only by the value 2 (a hidden field shown by the debug switch is not).
    options = fields->HiddenInGrid() ? options | kHiddenInGrid : options & ~kHiddenInGrid;
    column.SetOptions(options);
    column.SetTitleOptions(column.TitleOptions() | gtoEllipsis);
    // A field of role 5 with a formula swaps the ellipsis set just above for a wrapped title and
    // becomes read-only both in its options and through SetReadOnly. This has to follow SetOptions
    // above, which would otherwise overwrite the added bit.
    if (fields->FieldRole() == 5 && !fields->Formula().empty()) {
      column.SetTitleOptions((column.TitleOptions() & ~uint32_t(gtoEllipsis)) | gtoWordWrap);
      column.SetOptions(column.Options() | gcoReadOnly);
      column.SetReadOnly(true);
    }
  }

  // The system columns: each only when the description has the field. They take no width of
  // their own: the grid fits them to their titles (a title under a group with the group's line)
  // and values, as it fits described columns without a width, so no title is cut.
  auto systemColumn = [&](const std::string& name, int type,
                          const std::string& caption) -> TGridColumn* {
    // Find does two jobs: it tells whether the layer has the field, and it puts the cursor on it
    // for CreateGridColumn in the next line. Callers must test the result for nil.
    if (!fields->Find(name)) return nullptr;
    // The column kind comes from the type the caller passes, not from the field's described type.
    TGridColumn& column = types.GetFieldType(type).CreateGridColumn(*columns, *fields, enums.get());
    column.SetOptions(SystemOptions(column.Options()));
    column.SetWidth(0);
    column.SetTitleCaption(caption);
    // No general hint handler is installed on system columns; the user columns below add their
    // own.
    column.OnGetCellParams = cellHandler;
    return &column;
  };
  struct TDebugColumn {
    int Option;
    const char* Field;
    int Type;
  };
  // Each row gives the number of the debug switch, the field and the column type. The field name
  // also serves as the title. A switch that is on still adds nothing when the description lacks
  // the field.
  static const TDebugColumn kDebugColumns[] = {
      {1, "DocStateRef", 1}, {2, "NaturalKey", 3},   {3, "AcceptDate", 5},
      {4, "RejectDate", 5},  {6, "FacialAccCls", 1}, {9, "UpdateGroupIndex", 1},
      {10, "BudgetRef", 1},  {12, "RVersion", 1},
  };
  for (const TDebugColumn& d : kDebugColumns)
    if (DebugOption(d.Option)) systemColumn(d.Field, d.Type, d.Field);
  if (description->UseVersions()) systemColumn("LayerVersion", 1, "Версия слоя");
  if (TGridColumn* c = systemColumn("ControlMessage", 3, "Результат контроля"))
    c->SetTitleColor(kSystemTitleColor);
  if (TGridColumn* c = systemColumn("Author", 3, "Авторизация")) {
    c->SetTitleColor(kSystemTitleColor);
    c->SetTitleCollapsed(true);
    c->SetVisible(true);
  }
  struct TUserColumn {
    const char* Field;
    int Type;
    const char* Caption;
    bool UserHint;
  };
  static const TUserColumn kUserColumns[] = {
      {"CreaterUser", 3, "Автор", true},
      {"CreateDate", 11, "Дата создания", false},
      {"UpdaterUser", 3, "Изменил", true},
      {"UpdateDate", 11, "Дата изменения", false},
  };
  for (const TUserColumn& u : kUserColumns)
    if (TGridColumn* c = systemColumn(u.Field, u.Type, u.Caption)) {
      c->SetTitleColor(kSystemTitleColor);
      c->SetTitleLevel(1);
      if (u.UserHint) c->OnGetHint = userHintHandler;
    }
  // The identifiers, for the database administrator outside the workplace.
  if (!Uprojectutils::IsWorkplaceProcess()) {
    // The login stays empty when the host offers no rights interface or fails to answer. The
    // comparison below then fails and no identifier columns are added, without disturbing the
    // grid's setup.
    std::string login;
    try {
      if (Ref<IRightInfo> rights = Supports<IRightInfo>(GetHostObject()))
        login = rights->GetCurrentUserLogin();
    } catch (const std::exception&) {
    }
    if (Text::SameText(login, "SYSDBA"))
      for (const char* name : {"ID", "ИД"}) {
        // Only a hidden identifier is added here; one that is not hidden is left to the loop over
        // the described fields. Find also places the cursor for the FieldType call below.
        if (!fields->Find(name) || !fields->Hidden()) continue;
        TGridColumn& c = types.GetFieldType(fields->FieldType())
                             .CreateGridColumn(*columns, *fields, enums.get());
        c.SetOptions((c.Options() & ~uint32_t(gcoEditing | gcoHidden)) | gcoSystem | gcoReadOnly);
        c.SetTitleColor(kSystemTitleColor);
        c.SetWidth(70);
        c.SetTitleCaption(name);
        // The column is part of the set but starts out invisible, so the grid does not show it
        // unprompted.
        c.SetVisible(false);
        if (std::string(name) == "ИД") c.SetTitleOptions(0);
      }
  }

  // The texts a column shows instead of its value are in place before the grid fits the columns
  // to them (a column fitted to the alias it holds kept that width and cut the layer's name).
  PrepareLayerNameColumns(*columns, *fields);
  // A title naming contextual properties reads as the layer's context gives them, in whatever
  // window the grid is (the grid form, a stored interface's grid), before the grid fits to it.
  if (layer) ExpandColumnTitles(*columns, *layer);
  // The grid gets the set with texts and titles already in place. PrepareLinkedColumns then works
  // on the same set, and ColumnsChanged near the end tells the grid about the changes made after
  // this line.
  grid->SetColumns(columns);
  PrepareLinkedColumns(*columns, *fields);
  columns->ExpandTitles();

  grid->SetOnEditButtonClick([self](ICoolGrid& g, TGridColumn& column) {
    if (Ref<TLayerCustomizer> c = self.Lock()) c->EditButtonClick(g, column);
  });
  grid->SetOnCanAction([self](ICoolGrid& g, int action, bool& allowed) {
    if (Ref<TLayerCustomizer> c = self.Lock()) c->CanGridAction(g, action, allowed);
  });
  if (!grid->HasOnNotify())
    grid->SetOnNotify([self](ICoolGrid& g, int code) {
      // On a move to another record the delete check is run for its effect on the navigator:
      // CanGridAction updates the delete button for the new record. The answer in allowed is not
      // used. A notify handler already on the grid is kept, and this one is then not installed.
      if (code != gnRecordChanged) return;
      if (Ref<TLayerCustomizer> c = self.Lock()) {
        bool allowed = true;
        c->CanGridAction(g, gaDelete, allowed);
      }
    });

  grid->SetKeyFields("[NaturalKey]");
  if (!grid->GetPlaneView())
    for (int i = 0; i < columns->Count(); ++i) {
      // Outside the plane view the selection starts on the first column that is shown. When none
      // is shown, the selection is left as it is.
      TGridColumn& column = columns->Items(i);
      if (column.Shown()) {
        grid->SetSelectedColumn(&column);
        break;
      }
    }
  grid->ColumnsChanged();

  // The detail-copy handlers of a detail grid.
  copyDetailHandler_ = nullptr;
  // The controller is wanted only if the layer has a caption layer and describes at least one
  // field of type 14 or 19. The loop stops at the first such field.
  if (layer && layer->GetCaptionLayer()) {
    bool details = false;
    for (fields->First(); !fields->Eof() && !details; fields->Next())
      details = fields->FieldType() == 14 || fields->FieldType() == 19;
    if (details) {
      try {
        // Only the exception for an unregistered controller is absorbed, with a log entry, and the
        // grid then works without detail copying. Other failures leave CustomizeGrid. The member
        // keeps the controller alive until the next setup.
        copyDetailHandler_ = Ucontrollersitf::CreateController(kCopyDetailController);
      } catch (const EControllerNotRegistered&) {
        copyDetailHandler_ = nullptr;
        Ulogging::Log(std::string("TLayerCustomizer.CustomizeGrid: контроллер \"") +
                      kCopyDetailController + "\" не зарегистрирован, копирование детали в гриде " +
                      description->Alias() + " не подключено");
      }
      if (copyDetailHandler_) copyDetailHandler_->Perform(eventParams());
    }
  }
  if (layer) layer->FireEvent("ПослеНастройкиГрида", eventParams());
}

// For each linked field there are up to three independent steps: the edit button with its list, or
// just the state field when there is no button; the classifier link for handler "Cls"; and the
// record caption for a reference's own column. The last yields to a text handler already
// installed, so the classifier step must come first.
void TLayerCustomizer::PrepareLinkedColumns(TGridColumns& columns,
                                            ILayerFieldsDescription& fields) {
  Ref<TStaticSet> data = columns.DataSet();
  auto self = WeakRef<TLayerCustomizer>(this);
  // The walk goes over a copy, so replacing linkedFields_ during a call made in the loop cannot
  // invalidate the iteration.
  const auto linked = linkedFields_;
  for (const auto& [parent, info] : linked) {
    const std::string stateField = parent + "$State";
    if (info->HasEditButton(info->FieldName)) {
      // The parent comes first, then its links, separated by semicolons: a parent OrgRef with
      // links OrgCode and OrgName gives "OrgRef;OrgCode;OrgName". Copying a cell thus takes the
      // whole reference along, not one of its parts.
      std::string list = parent;
      for (const auto& link : info->Links()) list += ";" + link->FieldName;
      std::vector<TGridColumn*> prepared;
      if (TGridColumn* c = columns.FindByFieldName(parent)) prepared.push_back(c);
      for (const auto& link : info->Links())
        if (TGridColumn* c = columns.FindByFieldName(link->FieldName)) prepared.push_back(c);
      Ref<ILayerHandbookObject> book = Supports<ILayerHandbookObject>(info);
      for (TGridColumn* column : prepared) {
        column->SetEditStyle(column->EditStyle() | gesEllipsis);
        column->SetCopyFields(list);
        // A column counts as read-only here when it carries the read-only bit or merely lacks the
        // editing bit.
        const bool readOnly = column->HasOption(gcoReadOnly) || !column->HasOption(gcoEditing);
        if (Text::SameText(column->FieldName(), parent) || readOnly) column->SetListFields(list);
        column->SetStateFieldName(stateField);
        if (readOnly) {
          column->SetEditStyle(column->EditStyle() | gesPickList);
          // A column that cannot be typed in still gets a list with one entry, and picking it sets
          // an empty edit text. That gives the user a way to empty the reference.
          column->PickList() = {{"Очистить", Variant::Null()}};
          column->OnPick = [](TGridColumn& c, int) { c.SetEditText(""); };
        } else if (book) {
          // The list of the reference book's records, filled on the first drop-down.
          WeakRef<ILayerHandbookObject> weakBook(book);
          // The flag is shared because the handler may be copied when it is stored; every copy
          // then sees the same state. It belongs to this column and this grid setup, so the list
          // is read again only after the next CustomizeGrid.
          auto filled = std::make_shared<bool>(false);
          column->SetEditStyle(column->EditStyle() | gesPickList);
          // Classifier codes are searched in the list by mask.
          if (fields.Find(column->FieldName()))
            column->SetPickSearchByMask(fields.FieldType() == 6 || fields.FieldType() == 22);
          column->OnDropDown = [self, weakBook, filled](TGridColumn& c) {
            Ref<TLayerCustomizer> customizer = self.Lock();
            Ref<ILayerHandbookObject> handbook = weakBook.Lock();
            // Without the customizer, the reference book or the manager the list stays as it is,
            // and the flag stays unset.
            if (*filled || !customizer || !handbook || !customizer->Manager()) return;
            Ref<ILayer> bookLayer = handbook->GetHandbookLayer();
            Ref<ILayerDescription> bookDescription = bookLayer->GetDescription();
            // The records are read into a separate layer made from the book's alias, so filling
            // the list does not move the record of the book's own layer.
            Ref<ILayer> selection = customizer->Manager()->CreateLayer(
                Variant(bookDescription ? bookDescription->Alias() : std::string()));
            Ref<TStaticSet> rows = selection->GetData();
            // A layer without fields is customized first, because the data set needs its fields
            // before it can be opened empty and filled by the reference book.
            if (rows->FieldCount() == 0) selection->Customize(1);
            rows->OpenEmpty();
            handbook->FillSelectionLayer(selection);
            // The fields of each line: the column field's linked name first, then the visible
            // described fields of roles 1 to 3, at most six, up to a long plain text.
            std::string linkedName;
            if (Ref<ILayerDescription> own = customizer->GetDescription()) {
              Ref<ILayerFieldsDescription> ownFields = own->GetFieldsDescription();
              if (ownFields->Find(c.FieldName())) linkedName = ownFields->LinkedName();
            }
            // The order matters: the first field of this list supplies the text that a pick writes
            // into the cell. The linked name goes first for that reason and counts towards the
            // limit of six.
            std::vector<TField*> shown;
            if (TField* f = rows->FindField(linkedName)) shown.push_back(f);
            Ref<ILayerFieldsDescription> bookFields = bookDescription->GetFieldsDescription();
            for (int i = 0; i < rows->FieldCount() && shown.size() < 6; ++i) {
              TField* f = rows->Fields(i);
              if (!f->Visible() || std::find(shown.begin(), shown.end(), f) != shown.end())
                continue;
              if (!bookFields->Find(f->FieldName()) || bookFields->Hidden()) continue;
              const int role = bookFields->FieldRole();
              if (role < 1 || role > 3) continue;
              // This ends the search rather than skipping the field: a plain text longer than 256
              // without a display format stops the line there, and the fields after it are not
              // considered.
              if (f->DataType() == ftString && f->Size() > 256 && f->DisplayFormat().empty()) break;
              shown.push_back(f);
            }
            // The list is emptied before filling, so a drop-down that failed halfway, with the
            // flag still unset, does not leave its lines doubled on the next try.
            c.PickList().clear();
            for (rows->First(); !rows->Eof(); rows->Next()) {
              std::string line;
              for (TField* f : shown) {
                // Line breaks inside a value are removed, so that each record stays one line of
                // the list.
                std::string text = Text::StringReplace(f->Text(), "\r", "", true);
                text = Text::StringReplace(text, "\n", "", true);
                // The separator is left out only before the first field. An empty first value
                // therefore still gives " - " and the second value, and the handler below cuts at
                // position 0 and sets an empty text instead of the wrong field.
                line += (line.empty() && f == shown.front() ? "" : " - ") + text;
              }
              c.PickList().push_back(
                  {line, shown.empty() ? Variant() : FieldValue(*shown.front())});
            }
            *filled = true;
          };
          column->OnPick = [](TGridColumn& c, int index) {
            // The text before the first separator is what goes into the cell: "101 - Касса" sets
            // "101". A line of a single field has no separator and is taken whole.
            const std::string& line = c.PickList()[static_cast<size_t>(index)].Text;
            const size_t dash = line.find(" - ");
            c.SetEditText(dash == std::string::npos ? line : line.substr(0, dash));
          };
        }
      }
    } else if (data && data->FindField(stateField)) {
      // A linked field without a button changes nothing in how its columns are edited. They only
      // learn their state field, which GetCellParams reads to choose the font.
      for (const auto& link : info->Links())
        if (TGridColumn* c = columns.FindByFieldName(link->FieldName))
          c->SetStateFieldName(stateField);
    }
    if (fields.Find(parent)) {
      // The link's constructor installs itself as the column's text handlers, but the column holds
      // it weakly. Storing it in clsColumnLinks_ is what keeps it alive; a link not stored would
      // end at once.
      const int role = fields.FieldRole();
      if (role >= 1 && role <= 3 && Text::SameText(fields.HandlerName(), "Cls"))
        if (TGridColumn* c = columns.FindByFieldName(parent))
          clsColumnLinks_.push_back(MakeRef<TGenIDClsFieldLink>(info, *c, fields.Mask()));
    }
    // The reference's own column (hidden: a linked column shows the book's code, or nothing
    // does) reads the record it points to as the book names it, its code and name: group
    // headers and every other reader of the column's text show that, not the stored identifier.
    if (Ref<ILayerHandbookObject> book = Supports<ILayerHandbookObject>(info))
      if (TGridColumn* c = columns.FindByFieldName(parent); c && !c->OnGetText) {
        WeakRef<ILayerHandbookObject> weakBook(book);
        // The stored value's display text is set first and stays when the field is null, the
        // reference book has gone or the caption is empty, so the cell never turns blank for lack
        // of a caption.
        c->OnGetText = [weakBook](TGridColumn& column, std::string& text) {
          TField* f = column.Field();
          if (!f) return;
          text = f->DisplayText();
          Ref<ILayerHandbookObject> handbook = weakBook.Lock();
          if (f->IsNull() || !handbook) return;
          const std::string shown = Urecordcaption::ReferenceCaption(*handbook, f->AsLargeInt());
          if (!shown.empty()) text = shown;
        };
      }
  }
}

void TLayerCustomizer::PrepareLayerNameColumns(TGridColumns& columns,
                                               ILayerFieldsDescription& fields) {
  // A detail chosen by alias (field type 19) names the field holding the alias as its class: that
  // field's column shows the layer's name ("Коды бюджетной классификации"), not its alias.
  constexpr int kDetailByAlias = 19;
  // The names are collected before any column is touched, so the walk over the description is
  // finished by then. Several details may name the same field; the second time its column already
  // has a handler and is passed over.
  std::vector<std::string> aliasFields;
  for (fields.First(); !fields.Eof(); fields.Next())
    if (fields.FieldType() == kDetailByAlias && !Text::Trim(fields.RawClsName()).empty())
      aliasFields.push_back(Text::Trim(fields.RawClsName()));
  auto self = WeakRef<TLayerCustomizer>(this);
  for (const std::string& name : aliasFields) {
    TGridColumn* column = columns.FindByFieldName(name);
    // A handler that is already there keeps precedence. The one installed here in turn stops
    // PrepareLinkedColumns from putting a record caption on the column.
    if (!column || column->OnGetText) continue;
    column->OnGetText = [self](TGridColumn& c, std::string& text) {
      TField* f = c.Field();
      if (!f) return;
      text = f->DisplayText();
      Ref<TLayerCustomizer> customizer = self.Lock();
      TLayersManager* manager = customizer ? customizer->Manager() : nullptr;
      const std::string alias = Text::Trim(text);
      // The alias is looked up without loading anything first: a text that is empty or names no
      // layer stays as it is, and the prototype is requested only for a known alias.
      if (!manager || alias.empty() || manager->GetLayerIDByAlias(alias, false) == -1) return;
      try {
        Ref<ILayer> prototype = manager->GetPrototype(Variant(alias));
        Ref<ILayerDescription> description = prototype ? prototype->GetDescription() : nullptr;
        if (description && !Text::Trim(description->Name()).empty())
          text = Text::Trim(description->Name());
      } catch (const std::exception&) {
        // A layer that cannot be read is named by its alias.
      }
    };
  }
}

// ---- Permissions and colours -------------------------------------------------------------------

bool TLayerCustomizer::IsColumnEditable(TGridColumn& column) {
  // The cheap tests come first and CanEditField last, since that one needs a real data set and a
  // described field. The true asks about the current record, so the answer can change from row to
  // row.
  if (column.HasOption(gcoReadOnly) || !column.Collection()) return false;
  const Ref<TStaticSet>& data = column.Collection()->DataSet();
  if (!data || !data->FindField(column.FieldName())) return false;
  Ref<ILayerDescription> description = GetDescription();
  if (!description || !description->GetFieldsDescription()->Find(column.FieldName())) return false;
  return CanEditField(column.FieldName(), *data, true);
}

void TLayerCustomizer::GetCellParams(TGridColumn& column, TGridCellParams& params) {
  // The background is decided before the data set is tested, so a column without data is also
  // drawn as not editable.
  if (!IsColumnEditable(column)) params.Background = params.Background2 = clBtnFace;
  const Ref<TStaticSet> data = column.Collection() ? column.Collection()->DataSet() : nullptr;
  if (!data) return;
  if (!column.StateFieldName().empty())
    if (TField* state = data->FindField(column.StateFieldName()); state && !state->IsNull()) {
      switch (state->AsInteger()) {
        case 1:
          params.FontColor = 0xFF0000;
          break;
        case 2:
          params.FontColor = 0xFF;
          params.StrikeOut = true;
          break;
        case 3:
          params.FontColor = 0xFF;
          break;
        case 4:
          params.FontColor = 0x80;
          params.Bold = true;
          break;
        case 5:
        case 6:
        case 7:
          params.Bold = true;
          break;
        default:
          break;
      }
    }
  // This comes after the state colours and replaces their font colour, while bold and strike-out
  // from the state remain. The limit keeps amounts that round to zero at two decimals from turning
  // red: -0.004 is left alone, -0.01 is coloured.
  if (auto* expression = dynamic_cast<TExpressionField*>(column.Field()))
    if (!expression->IsNull() && expression->AsFloat() < -0.005) params.FontColor = 0xFF;
}

void TLayerCustomizer::CanGridAction(ICoolGrid& grid, int action, bool& allowed) {
  // While ChooseSeveralRecords inserts a copy, the grid's question is left unanswered: allowed
  // keeps the caller's value, and no alert or button change interrupts the series.
  if (insertingCopies_) return;
  const bool insertOrDelete = action == gaInsert || action == gaDelete || action == gaInsertCopy;
  // The collected lock texts are cleared before the checks run. The text fetched after a refusal
  // then belongs to this question and not to an earlier one.
  if (insertOrDelete)
    PerformQuietly("Платформа.Подсказки.СброситьКонтекст", {{"Контекст", "$Locks"}});
  Ref<ILayerDescription> description = GetDescription();
  // A layer without a description is treated as read-only, so insert, delete and copy are refused.
  const bool readOnly = !description || description->ReadOnly();
  Ref<TStaticSet> data = grid.GetDataSet();
  switch (action) {
    case gaInsert:
      allowed = !readOnly && editable_ && CanInsert();
      break;
    case gaDelete:
      // The lock of the current record is tested only in an active data set and before CanDelete,
      // which is not asked at all for a locked record.
      allowed = !readOnly && editable_ && !(data && data->Active() && CurrentRecordLocked(*data)) &&
                CanDelete();
      break;
    case gaEdit: {
      TGridColumn* column = grid.GetSelectedColumn();
      allowed = column && IsColumnEditable(*column);
      break;
    }
    case gaInsertCopy:
      allowed = !readOnly && editable_;
      break;
    default:
      break;
  }
  if (!allowed && insertOrDelete) {
    // The text is fetched only for a refused insert, delete or copy. An empty answer shows
    // nothing, and an alert that cannot be shown is ignored, so the refusal stands either way.
    Ref<IParamValues> answer = PerformQuietly("Платформа.Подсказки.ПолучитьТекст",
                                              {{"Контекст", "$Locks"}, {"Сбросить", 1}});
    const std::string text = VarToStr(answer->Get_Value("Результат"));
    if (!text.empty()) {
      const std::string prefix =
          action == gaDelete ? "Удаление блокировано: " : "Добавление блокировано: ";
      try {
        Umodalhost::ShowAlert(GetHostObject(), prefix + text, "Схема блокировки", 5000, true);
      } catch (const std::exception&) {
      }
    }
  }
  // The array is indexed by the action's own number, so its entries must follow the numeric order
  // from gaInsert to gaInsertCopy. The 0 marks the action without a navigator button; such an
  // action and any number outside the range end here.
  static const int kButtons[] = {nbInsert, nbDelete, nbEdit, 0};
  if (action < gaInsert || action > gaInsertCopy || !kButtons[action]) return;
  Ref<IDBNavigator> navigator = grid.FindNavigator();
  if (!navigator) return;
  // The button needs more than permission: the data set must be active, and a current record
  // already marked deleted disables it too.
  bool enable = allowed && data && data->Active();
  if (enable)
    if (TRecordBuffer current = data->CurrentRecord())
      enable = current->Header.UpdateStatus != usDeleted;
  // Only this action's bit is changed. If insert and delete are both disabled and delete becomes
  // allowed, the insert bit stays set.
  const int disabled = navigator->GetDisabledButtons();
  navigator->SetDisabledButtons(enable ? disabled & ~kButtons[action]
                                       : disabled | kButtons[action]);
  navigator->DataChanged();
}

// ---- Edit button -------------------------------------------------------------------------------

bool TLayerCustomizer::ChooseSeveralRecords(ICoolGrid& grid, TGridColumn& column,
                                            TLinkedFieldInfo& info,
                                            const std::string& responsible) {
  // False means that the multiple choice does not apply and the caller goes on with the ordinary
  // button of the linked field. That is the case for a field that is no reference book and for a
  // grid in plane view.
  Ref<ILayerHandbookObject> book = Supports<ILayerHandbookObject>(Ref<IInterface>(&info));
  Ref<TStaticSet> data = grid.GetDataSet();
  if (!book || grid.GetPlaneView()) return false;
  Ref<ILayerDescription> description = GetDescription();
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  // Every required field must be filled, but the ones this choice fills.
  for (fields->First(); !fields->Eof(); fields->Next()) {
    // The copies are posted one after another without a stop for input, so a required field left
    // blank would be blank in each of them. Null and empty text both count as unfilled; a field
    // the data set lacks is not tested.
    if (fields->Required() == 0) continue;
    const std::string name = fields->FieldName();
    TField* field = data->FindField(name);
    if (!field || (!field->IsNull() && !field->Text().empty())) continue;
    if (Text::SameText(name, responsible) || info.IsOwnField(name) || info.FindLinkByField(name))
      continue;
    return false;
  }
  const std::string fieldName = column.FieldName();
  Ref<IVariables> options = CoVariables::Create();
  options->SetValue("NeedDateFilter", 1);
  TField* columnField = data->FindField(fieldName);
  options->SetValue("OldValue", columnField ? columnField->Text() : std::string());
  options->SetValue("FieldName", fields->Find(fieldName) ? fields->LinkedName() : std::string());
  Ref<IList> selected;
  book->ShowHandbookForMultiselect(*data, fieldName, selected, options, true);
  // When nothing was chosen the record stays unchanged, but the method still answers true further
  // down. Otherwise the caller would open a second choice straight after this one.
  if (selected && selected->Size() > 0) {
    book->AssignSelectedRecord(selected->Get(0));
    // The fields a copy takes: all but the system ones and the generated ones.
    std::vector<std::pair<TField*, Variant>> copied;
    // The values are taken once, after the first chosen record was assigned and before any move to
    // a new record. Fields the description does not know are copied as well.
    for (int i = 0; i < data->FieldCount(); ++i) {
      TField* field = data->Fields(i);
      if (fields->Find(field->FieldName()) &&
          (fields->FieldRole() == 0 || fields->FieldType() == 15))
        continue;
      copied.emplace_back(field, FieldValue(*field));
    }
    for (int i = 1; i < selected->Size(); ++i) {
      // Each pass posts the record before it. With three records chosen, the current one is posted
      // in the first pass, the copy for the second record in the next, and the last copy after the
      // loop.
      if (data->State() == dsEdit || data->State() == dsInsert) data->Post();
      // The flag covers just the insert and the copying of values. It is cleared on failure as
      // well, since a flag left set would silence CanGridAction from then on, and it is off again
      // when the reference book assigns its record, so that assignment is handled normally.
      insertingCopies_ = true;
      try {
        data->Insert();
        for (auto& [field, value] : copied)
          if (!field->ReadOnly()) field->SetValue(value);
      } catch (...) {
        insertingCopies_ = false;
        throw;
      }
      insertingCopies_ = false;
      book->AssignSelectedRecord(selected->Get(i));
    }
    // Only a real series is posted at its end. After a single choice the record stays in edit, as
    // it would after an ordinary choice.
    if (selected->Size() > 1 && (data->State() == dsEdit || data->State() == dsInsert))
      data->Post();
  }
  grid.SetSelectedColumn(&column);
  return true;
}

void TLayerCustomizer::EditButtonClick(ICoolGrid& grid, TGridColumn& column) {
  Ref<TStaticSet> data = grid.GetDataSet();
  if (!data || !data->Active()) return;
  Ref<TLayer> layer = layer_.Lock();
  const std::string fieldName = column.FieldName();
  if (layer) {
    Ref<IParamValues> params =
        TParamValues::Create({{"Слой", LayerItf(layer.get())},
                              {"Датасет", Variant(layer->GetDataSetAdapter())},
                              {"ИмяПоля", fieldName},
                              {"Грид", Variant(Ref<IInterface>(&grid))}});
    // The layer may handle the click itself by setting "ОбработчикСработал" in the parameters; a
    // true value ends the method. An unset value is tested before the conversion and means the
    // click goes on.
    layer->FireEvent("НажатиеКнопкиРедактирования", params);
    const Variant handled = params->Get_Value("ОбработчикСработал");
    if (!handled.IsClear() && VariantToBool(handled)) return;
  }
  Ref<ILayerDescription> description = GetDescription();
  if (!description) throw EBaseException(kNoDescription);
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();

  // The field that answers for the button: one with a handler, else its master field.
  std::string responsible = fieldName;
  // LocateMasterField moves the cursor to the master field, and the FieldName read after it
  // depends on that move. It stands last in the condition, so the cursor is moved only for a field
  // without a handler that has a linked field.
  if (fields->Find(fieldName) && Text::Trim(fields->HandlerName()).empty() &&
      !fields->LinkedField().IsNull() && fields->LocateMasterField())
    responsible = fields->FieldName();
  Ref<TLinkedFieldInfo> info = FindLinkedField(responsible);
  if (info && info->OwnFieldHasEditButton()) {
    // An empty data set has no record to take the choice, so one is inserted, unless the set is
    // already in a state that holds an edit buffer.
    const TDataSetState state = data->State();
    if (data->IsEmpty() && state != dsEdit && state != dsInsert && state != dsSetKey)
      data->Insert();
    if (ChooseSeveralRecords(grid, column, *info, responsible)) return;
    const bool inserting = data->State() == dsInsert;
    // Outside an insert the view is pushed and reset for the time of the choice. PopView must run
    // exactly once for each PushView, which is why popView is called both on the error path and on
    // the normal one.
    if (!inserting) {
      data->PushView();
      data->ResetView(30);
    }
    auto popView = [&] {
      if (!inserting) data->PopView();
    };
    try {
      // The identifiers are read before the choice opens, because posting and locating afterwards
      // move the data set. Selected record numbers start at 1 and VisibleRecord at 0, hence the
      // minus one; the read scope lets the field be read from that record without moving to it.
      std::vector<Variant> ids;
      if (TField* id = data->FindField("ID"))
        for (int recNo : grid.GetSelectedRecNos()) {
          TRecordBuffer record = data->VisibleRecord(recNo - 1);
          if (!record) continue;
          TRecordReadScope scope(*data, record);
          ids.push_back(FieldValue(*id));
        }
      info->EditButtonClick(*data, fieldName, false);
      // In plane view one choice serves all the selected records: the values of the link fields
      // are read from the edited record and written to the others. An insert is left out, as is a
      // linked field without links.
      if (grid.GetPlaneView() && !info->Links().empty() && !inserting) {
        TField* id = data->FindField("ID");
        const Variant current = id ? FieldValue(*id) : Variant();
        // The current record is posted before Locate leaves it. Its identifier was read just
        // above, so that the data set can return to it at the end.
        if (data->State() == dsEdit || data->State() == dsInsert) data->Post();
        std::vector<std::pair<std::string, Variant>> values;
        for (const auto& link : info->Links())
          if (TField* f = data->FindField(link->FieldName))
            values.emplace_back(f->FieldName(), FieldValue(*f));
        for (const Variant& other : ids) {
          // Records without an identifier and the record just edited are passed over. The
          // identifiers are compared as text, so a difference in numeric type between the two
          // values does not matter.
          if (!id || other.IsNull() || VarToStr(other) == VarToStr(current)) continue;
          if (!data->Locate("ID", other, 0)) continue;
          data->Edit();
          for (auto& [name, value] : values) data->FieldByName(name)->SetValue(value);
          data->Post();
        }
        if (id && !current.IsNull()) data->Locate("ID", current, 0);
      }
    } catch (...) {
      popView();
      throw;
    }
    popView();
    grid.SetSelectedColumn(&column);
    return;
  }

  // Long texts and numeric lists edited in a dialog.
  TField* field = data->FindField(fieldName);
  if (!field) return;
  // An undescribed field counts as type 0 and can still reach the text dialog when it is long
  // enough. The test on the field's class lets long strings through whose data type is not one of
  // the two text types.
  const int type = fields->Find(fieldName) ? fields->FieldType() : 0;
  const bool text = field->DataType() == ftString || field->DataType() == ftWideString ||
                    dynamic_cast<TLongStringField*>(field) != nullptr;
  if (!text || !(type == 20 || (field->Size() > 254 && IsColumnEditable(column)))) return;
  std::string value = column.DisplayText();
  if (type == 20) {
    Ref<ITextEditDialog> dialog =
        Supports<ITextEditDialog>(Umodalhost::CreateDialog("TfMultiNumericForm"));
    if (!dialog) throw EBaseException("TfMultiNumericForm: диалог не предоставлен");
    // The characters of the values: the field's own, without the list and range separators.
    std::u32string allowed;
    const std::string& valid = field->ValidChars();
    for (size_t pos = 0; pos < valid.size();) {
      const char32_t c = Text::NextChar(valid, pos);
      if (c != U',' && c != U'-' && c != U' ') allowed += c;
    }
    if (dialog->Execute(value, allowed) != mrOK) return;
    column.SetEditText(value);
  } else {
    if (!Umodalhost::InputQuery("Редактирование: \"" + column.TitleCaption() + "\"",
                                column.TitleCaption(), value, field->Size()))
      return;
    column.SetEditText(Text::TrimRight(value));
  }
  // The value is read back from the field after the edit, not taken from the dialog, so the other
  // records get what the field really stored. It has to be read before the moves below change the
  // current record.
  const Variant stored = FieldValue(*field);
  if (data->State() == dsEdit || data->State() == dsInsert) data->Post();
  if (grid.GetMultipleAssignment()) {
    // With multiple assignment on, every other selected record is edited and posted on its own,
    // and the data set then returns to the record it started from. A failure in between leaves the
    // earlier records changed.
    const int current = data->RecNo();
    for (int recNo : grid.GetSelectedRecNos()) {
      if (recNo == current) continue;
      data->SetRecNo(recNo);
      data->Edit();
      field->SetValue(stored);
      data->Post();
    }
    if (current > 0) data->SetRecNo(current);
  }
}

// ---- Hints -------------------------------------------------------------------------------------

Ref<ILayerFieldsDescription> TLayerCustomizer::FormulaSourceFields(const std::string& formula,
                                                                   const std::string& fieldName) {
  Ref<TLayer> layer = layer_.Lock();
  if (!layer || !Manager()) return nullptr;
  // The field's own operations, compiled as the solver compiles them; a hint changes nothing
  // of the solver's cache or of the layer.
  std::string text = formula;
  if (formula.find('<') != std::string::npos) layer->SubstituteMacros(formula, text);
  // The first fetching operation (type 1) that writes to this field decides. An operation can
  // write several fields, listed with commas, so the list is split and trimmed: "Code, Name"
  // matches the field Name.
  for (const TFormulaOperation& op : CompileFormula(text, fieldName).Operations) {
    if (op.OperationType != 1 || op.SourceLayerName.empty()) continue;
    bool named = false;
    for (const std::string& name : Text::DelimitedTextSplit(op.FieldName, ','))
      named = named || Text::SameText(Text::Trim(name), fieldName);
    if (!named) continue;
    Ref<ILayer> source = Manager()->GetPrototype(Variant(op.SourceLayerName));
    Ref<ILayerDescription> description = source ? source->GetDescription() : nullptr;
    // A source layer without a description gives nil at once; later operations are not tried.
    return description ? description->GetFieldsDescription() : nullptr;
  }
  return nullptr;
}

std::string TLayerCustomizer::FormulaHint(const std::string& formula,
                                          const std::string& fieldName) {
  Ref<ILayerDescription> description = GetDescription();
  if (!description) return formula;
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  Ref<TLayer> layer = layer_.Lock();
  Ref<IInterface> context = layer ? Ref<IInterface>(layer->GetContextParams()) : nullptr;
  // The source layer's description answers for the third name of a fetching formula.
  Ref<ILayerFieldsDescription> sourceFields;
  bool fetching = false;
  // Tokens are counted over the whole formula, numbers included. The first decides whether the
  // formula is a fetching one, and the third is then the name to be looked up in the source layer.
  int tokens = 0;
  std::string out, token;
  auto label = [&](ILayerFieldsDescription& described) {
    std::string text = described.DisplayLabel();
    if (context) Uprojectutils::ExpandContextMacros(text, context);
    // A label with a blank is bracketed so that it still reads as one name: "Qty*Price" with the
    // labels "Количество" and "Цена за единицу" becomes "Количество* [Цена за единицу] ".
    return text.find(' ') != std::string::npos ? " [" + text + "] " : text;
  };
  auto flush = [&] {
    if (token.empty()) return;
    ++tokens;
    if (tokens == 1)
      fetching = Text::SameText(token, "ВзятьИз") || Text::SameText(token, "ВзятьИзСФильтром");
    if (fetching && tokens == 3) {
      // The source description is worked out only when the third token is reached. If that fails,
      // the token stays as written: the layer's own fields are not tried, because a field of the
      // same name there could carry an unrelated label.
      try {
        sourceFields = FormulaSourceFields(formula, fieldName);
      } catch (const std::exception&) {
        sourceFields = nullptr;
      }
    }
    ILayerFieldsDescription* lookup = fetching && tokens == 3 ? sourceFields.get() : fields.get();
    if (lookup && lookup->Find(token))
      out += label(*lookup);
    else
      out += token;
    token.clear();
  };
  size_t pos = 0;
  while (pos < formula.size()) {
    const size_t start = pos;
    const char32_t c = Text::NextChar(formula, pos);
    // The name characters are ASCII letters, digits, underscore, dollar and dot, plus the Russian
    // alphabet; Ё and ё are listed separately because they lie outside the range from А to я. The
    // dot keeps a qualified name together as one token.
    const bool identifier = c == U'_' || c == U'$' || c == U'.' || (c >= U'0' && c <= U'9') ||
                            (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') ||
                            (c >= 0x0410 && c <= 0x044F) || c == 0x0401 || c == 0x0451;
    if (identifier) {
      token += formula.substr(start, pos - start);
    } else {
      flush();
      out += formula.substr(start, pos - start);
    }
  }
  // A formula usually ends in a name or number with no separator after it, so the last token has
  // to be written out here.
  flush();
  return out;
}

std::optional<std::string> TLayerCustomizer::HandbookHint(TGridColumn& column, TField& field) {
  // The reference book the field belongs to: as its parent, or as the first trigger link.
  Ref<TLinkedFieldInfo> info = FindLinkedField(column.FieldName());
  // An empty paramName marks the case where the column is the parent itself. For a trigger link it
  // holds the book's field that the column is tied to, and the search takes the first linked field
  // that matches.
  std::string paramName;
  if (!info)
    for (const auto& [name, candidate] : linkedFields_)
      if (candidate->IsTriggerField(column.FieldName())) {
        info = candidate;
        paramName = candidate->FindLinkByField(column.FieldName())->ParamName;
        break;
      }
  Ref<ILayerHandbookObject> book = Supports<ILayerHandbookObject>(info);
  // The two empty answers differ for StdGridHint: no value keeps the hint built so far, while an
  // empty string replaces it with the field's text.
  if (!book) return std::nullopt;
  if (paramName.empty()) {
    std::vector<std::string> lines;
    std::string name;
    book->GetLinkedRecordHint(lines, name);
    // The record's name wins when there is one; otherwise the lines are joined with line breaks,
    // and no lines at all give an empty string.
    if (!name.empty()) return name;
    std::string joined;
    for (const std::string& line : lines) joined += (joined.empty() ? "" : "\r\n") + line;
    return joined;
  }
  Ref<ILayer> bookLayer = book->GetHandbookLayer();
  Ref<TStaticSet> bookData = bookLayer ? bookLayer->GetData() : nullptr;
  if (!bookData || field.IsNull()) return std::string();
  TField* located = bookData->FindField(paramName);
  if (!located) return std::string();
  // The reference book, which other grids may show, is back on its record afterwards.
  const TRecordHandle mark = bookData->GetBookmark();
  // Called on success and on failure alike. The bookmark is tested first, because the record it
  // marks may no longer be in the set.
  auto restore = [&] {
    if (mark && bookData->BookmarkValid(mark)) bookData->GotoBookmark(mark);
  };
  std::string hint;
  try {
    // The record of the host's keys when it holds the value, else the first one that does.
    bool found = false;
    // Being placed on the linked record is not enough: its field must also show the same text as
    // the cell. If it does not, the plain search by value below decides, and with no match there
    // the hint stays empty.
    if (book->LocateLinkedRecord(false))
      found = !located->IsNull() && Text::SameText(located->Text(), field.Text());
    if (found || bookData->Locate(paramName, field.Value(), loCaseInsensitive)) {
      Ref<TLayer> layer = layer_.Lock();
      hint = BookRecordHint(bookLayer, book, paramName, column.FieldName(),
                            layer ? Ref<ILayer>(layer.get()) : nullptr);
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return hint;
}

// The book's data set must already stand on the wanted record, which HandbookHint sees to. Texts
// are tried in rising order of preference: the field's own text, the answer of the book layer's
// hint handler, then the text of the record a nested reference points to.
std::string TLayerCustomizer::BookRecordHint(const Ref<ILayer>& bookLayer,
                                             const Ref<ILayerHandbookObject>& book,
                                             const std::string& bookField,
                                             const std::string& askedField,
                                             const Ref<ILayer>& asking) {
  TField* located = bookLayer->GetData()->FindField(bookField);
  std::string text = located ? located->DisplayText() : std::string();
  std::string own;
  if (Ref<ILayerCellHint> hints = Supports<ILayerCellHint>(bookLayer))
    hints->GetCellHint(askedField, text, own, 3, asking);
  if (!own.empty()) text = own;
  // A reference of the reference book: the record it names, in its own reference book.
  Ref<ILayerDescription> description = bookLayer->GetDescription();
  Ref<ILayerFieldsDescription> fields = description ? description->GetFieldsDescription() : nullptr;
  // The nested lookup is only for a filled field of type 13. Anything else ends with the text
  // found so far.
  if (!located || located->IsNull() || !fields || !fields->Find(bookField) ||
      fields->FieldType() != 13)
    return text;
  Ref<ILayerCustomizer> customizer = bookLayer->GetCustomizer();
  Ref<ILayerHandbookObject> nested =
      customizer ? Supports<ILayerHandbookObject>(customizer->GetLinkedFieldInfo(bookField))
                 : nullptr;
  // A nested book that is the very object already being asked is not followed, so the hint does
  // not come from the same link twice.
  if (!nested || nested.get() == book.get()) return text;
  std::vector<std::string> lines;
  std::string name;
  nested->GetLinkedRecordHint(lines, name);
  std::string nestedText = name;
  if (nestedText.empty())
    for (const std::string& line : lines) nestedText += (nestedText.empty() ? "" : "\r\n") + line;
  // The nested layer's hint handler is asked only when there is a nested text to pass it, and its
  // non-empty answer replaces that text.
  if (Ref<ILayer> nestedLayer = nestedText.empty() ? nullptr : nested->GetHandbookLayer()) {
    std::string nestedOwn;
    if (Ref<ILayerCellHint> hints = Supports<ILayerCellHint>(nestedLayer))
      hints->GetCellHint(bookField, nestedText, nestedOwn, 3, bookLayer);
    if (!nestedOwn.empty()) nestedText = nestedOwn;
  }
  return nestedText.empty() ? text : nestedText;
}

void TLayerCustomizer::StdGridHint(TGridColumn& column, std::string& hint) {
  TField* field = column.Field();
  if (!field) return;
  // The hint is built up in steps, and the order is the precedence: type-specific text replaces
  // the plain text, formula and lock reason are appended, a reference-book hint replaces all that,
  // and the layer's own hint has the last word. The plain text is also the fallback when a step
  // raises.
  hint = field->Text();
  try {
    Ref<ILayerDescription> description = GetDescription();
    if (!description) return;
    Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
    if (!fields->Find(field->FieldName())) return;
    const int type = fields->FieldType();
    const int role = fields->FieldRole();
    const std::string formula = fields->Formula();
    const std::string linkedName = fields->LinkedName();
    const std::string clsName = fields->ClsName();
    if (type == 5 && !field->IsNull())
      hint = WrapText(Vmdateutils::DateToLongStringEx(static_cast<int>(field->AsInteger())));
    if (type == 4 && !field->IsNull()) hint = WrapText(NumberWords::MoneyInWords(field->AsFloat()));
    // These two types store an identifier, so the classifier's "Name" is looked up for it. When
    // the host offers no collection the hint says so; a classifier that is not found leaves the
    // plain text.
    if ((type == 6 || type == 22) && !clsName.empty() && !field->IsNull()) {
      Ref<IHandBookCollection> books = Supports<IHandBookCollection>(GetHostObject());
      if (!books)
        hint = "TLayerCustomizer.StdGridHint: не могу получить интерфейс IHandBookCollection";
      else if (Ref<IHandbook> classifier = books->GetHandbook(clsName))
        hint = WrapText(VarToStr(classifier->ValueByID(field->AsLargeInt(), "Name")));
    }
    if (role == 3 && !formula.empty() && formula[0] != '@' &&
        !Text::SameText(linkedName, "СкрытьФормулу"))
      hint = WrapText(hint + "\r\nФОРМУЛА=" + FormulaHint(formula, field->FieldName()));
    if ((type == 7 || type == 8) && !field->IsNull()) hint = WrapText(column.DisplayText());
    Ref<TLayer> layer = layer_.Lock();
    if (layer && Uprojectutils::AreLockHintsEnabled()) {
      // This inner guard limits the damage: a failing lock check loses just the reason, while an
      // exception reaching the outer handler throws away the whole hint.
      try {
        if (Ref<IModifyLockReason> reasons =
                Supports<IModifyLockReason>(layer->GetCanModifyFieldDelegate())) {
          std::string reason;
          reasons->GetLockReason(Ref<ILayer>(layer.get()), field->FieldName(), reason);
          if (!reason.empty())
            hint = WrapText(hint + (hint.empty() ? "" : "\r\n") + "БЛОКИРОВКА: " + reason);
        }
      } catch (const std::exception&) {
      }
    }
    // A reference-book field's hint replaces the earlier ones; an empty one gives the edit text.
    if (std::optional<std::string> book = HandbookHint(column, *field))
      hint = WrapText(book->empty() ? field->Text() : *book);
    if (layer) {
      std::string own;
      // The hint built so far is passed in, so the layer's handler can extend it. An empty answer
      // leaves it unchanged.
      layer->GetCellHint(field->FieldName(), hint, own, 0, nullptr);
      if (!own.empty()) hint = WrapText(own);
    }
  } catch (const std::exception&) {
    hint = field->Text();
  }
}

void TLayerCustomizer::GetUserColumnHint(TGridColumn& column, std::string& hint) {
  TField* field = column.Field();
  if (!field) return;
  hint = field->Text();
  try {
    // The handler can only explain the two user fields; for another column, or once the manager
    // has ended, the hint remains the field's text.
    if (!Manager() || !(Text::SameText(field->FieldName(), "CreaterUser") ||
                        Text::SameText(field->FieldName(), "UpdaterUser")))
      return;
    if (!usersLayer_) {
      Ref<ILayer> users = Manager()->CreateLayer(Variant(kUsersAlias));
      if (users->GetData()->FieldCount() == 0) users->Customize(1);
      if (auto* run = dynamic_cast<TLayer*>(users.get()))
        run->Open(Ref<IInterface>(Ref<IVariables>(CoVariables::Create())), false);
      // The member is set only after the layer was made and opened without an exception. A failed
      // attempt thus leaves it nil, and the next hint tries again.
      usersLayer_ = users;
    }
    TStaticSet& users = *usersLayer_->GetData();
    // The field's text serves as the login to search for. An unknown login stays visible as the
    // hint.
    if (!users.Locate("ЛогинПользователя", Variant(hint), 0)) return;
    std::string name;
    for (const char* part : {"ИмяПользователя", "ФамилияПользователя", "ОтчествоПользователя"})
      if (TField* f = users.FindField(part); f && !Text::Trim(f->Text()).empty())
        name += (name.empty() ? "" : " ") + Text::Trim(f->Text());
    // The note is added only behind a name. A user with a note but no name parts keeps the login
    // as the hint.
    if (TField* note = users.FindField("Примечание"))
      if (std::string text = Text::Trim(note->Text()); !text.empty() && !name.empty())
        name += " \r\n " + text;
    if (!Text::Trim(name).empty()) hint = name;
  } catch (const std::exception&) {
    hint = field->Text();
  }
}

// ---- Classifier column links -------------------------------------------------------------------

TGenIDClsFieldLink::TGenIDClsFieldLink(const Ref<TLinkedFieldInfo>& info, TGridColumn& column,
                                       std::string mask)
    : info_(info), mask_(std::move(mask)) {
  if (Ref<IClassifierLinkedInfo> cls = Supports<IClassifierLinkedInfo>(info)) {
    // A classifier that cannot be obtained does not stop the grid from being set up. The link then
    // works with nil: GetText shows its error text, and SetText raises for a code that is not
    // empty.
    try {
      classifier_ = cls->GetClassifier();
    } catch (const std::exception&) {
      classifier_ = nullptr;
    }
  }
  // The column keeps the link weakly: the customizer owns the links.
  WeakRef<TGenIDClsFieldLink> self(this);
  // Both handlers replace those the column had. Once the link has gone they treat the field as an
  // ordinary one, reading and writing the stored value directly.
  column.OnGetText = [self](TGridColumn& c, std::string& text) {
    if (Ref<TGenIDClsFieldLink> link = self.Lock())
      link->GetText(c, text);
    else if (TField* f = c.Field())
      text = f->DisplayText();
  };
  column.OnSetText = [self](TGridColumn& c, const std::string& text) {
    if (Ref<TGenIDClsFieldLink> link = self.Lock())
      link->SetText(c, text);
    else if (TField* f = c.Field())
      f->SetText(text);
  };
}

TGenIDClsFieldLink::~TGenIDClsFieldLink() = default;

void TGenIDClsFieldLink::GetText(TGridColumn& column, std::string& text) {
  TField* field = column.Field();
  text.clear();
  if (!field || field->IsNull()) return;
  try {
    // The two throws are caught a few lines below, so a missing classifier, a missing code and a
    // failing lookup all end in the same error text, which names the identifier.
    if (!classifier_) throw EBaseException("нет классификатора");
    const Variant code = classifier_->ValueByID(field->AsLargeInt(), "Code");
    if (code.IsNull() || code.IsEmpty()) throw EBaseException("нет кода");
    text = code.IsString() ? Clsmasks::FormatClsStr(code.AsString(), mask_, false)
                           : Clsmasks::FormatCLS(code.AsInt64(), mask_);
  } catch (const std::exception&) {
    text = "Ошибка! Не найден ID=" + field->Text();
  }
}

void TGenIDClsFieldLink::SetText(TGridColumn& column, const std::string& text) {
  TField* field = column.Field();
  if (!field) return;
  // An input that is nothing but mask formatting or blanks comes out empty and clears the field.
  // This is settled before the classifier is needed, so a field can be cleared even without one.
  const std::string code = Text::Trim(Clsmasks::UnFormatClsStr(text, mask_));
  if (code.empty()) {
    field->Clear();
    return;
  }
  if (!classifier_)
    throw EBaseException("TGenIDClsFieldLink", "Классификатор не найден", "SetText");
  // The code is searched as text first and then as a number, since a classifier may hold either:
  // "007" is tried as "007" and then as 7. A code that is no number becomes -1 in the second
  // search. When both fail, the exception leaves before the field is changed.
  Variant id;
  if (!classifier_->Lookup({"Code"}, {Variant(code)}, "ID", id) &&
      !classifier_->Lookup({"Code"}, {Variant(Text::StrToIntDef(code, -1))}, "ID", id))
    throw EBaseException("TGenIDClsFieldLink", "В классификаторе нет кода " + text, "SetText");
  field->SetValue(id);
}
