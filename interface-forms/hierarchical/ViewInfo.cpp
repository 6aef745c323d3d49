/*
 * Turns an XML description into the state of one view and later binds that state to the grid. Load
 * clears the old state, parses the text and passes the root to LoadFromXml, which fills the data
 * set, the column templates and the lists of rules and links. ApplyColumns then gives the
 * templates to the grid, and CreateEnums attaches enumeration sources to them, so both need a
 * loaded description. Within a load, linked fields must be read before expanded columns, because
 * the latter look up link names gathered by the former.
 */
#include "interface-forms/hierarchical/ViewInfo.h"

#include "interface-forms/hierarchical/InterfaceErrors.h"
#include "platform/core/Text.h"
#include "platform/events/Logging.h"
#include "platform/host/HandbookCollection.h"
#include "platform/sql/QueryManager.h"

using namespace Interfaceformats;

namespace {

//! The attribute's text; raises when the element lacks it.
std::string Required(const TXmlElement& element, const std::string& name) {
  // Tests presence only: an attribute that is there but empty passes and comes back as an empty
  // text.
  if (!element.HasAttribute(name))
    throw EInterfaceError("TSingleViewInfo",
                          "Не задан атрибут \"" + name + "\" элемента " + element.NodeName() +
                              " (строка " + std::to_string(element.Line()) + ")",
                          "LoadFromXml");
  return element.GetAttribute(name);
}

//! The child elements of a name (letter case ignored).
std::vector<TXmlElement> Children(const TXmlElement& element, const std::string& name) {
  std::vector<TXmlElement> found;
  // A missing parent counts as one without children, so callers can pass the result of
  // FirstChildElement unchecked and their loops simply do not run.
  if (!element) return found;
  for (const TXmlElement& child : element.ChildElements())
    if (Text::SameText(child.NodeName(), name)) found.push_back(child);
  return found;
}

//! The option bits of a link: each option name found in the text (letter case counts).
uint8_t LinkOptions(const std::string& text) {
  // Each number is a bit position, not a mask: a text holding "loIsActive" and "loNotSetZero"
  // gives 1 + 4 = 5. No separator is required between the names, since each is searched for in the
  // whole text.
  static const std::pair<const char*, int> kOptions[] = {
      {"loIsActive", 0},       {"loChangeOnlyNull", 1}, {"loNotSetZero", 2},
      {"loShowDifference", 3}, {"loShowHandbook", 4},   {"loClearReadOnly", 6}};
  uint8_t bits = 0;
  for (const auto& [name, bit] : kOptions)
    if (text.find(name) != std::string::npos) bits |= static_cast<uint8_t>(1u << bit);
  return bits;
}

}  // namespace

// ---- TSingleViewInfo ---------------------------------------------------------------------------

TSingleViewInfo::TSingleViewInfo(Ref<IInterface> project, Ref<TStaticSet> dataSet,
                                 Ref<ICoolGrid> grid, std::string gridName)
    : project_(std::move(project)),
      dataSet_(std::move(dataSet)),
      grid_(std::move(grid)),
      gridName_(std::move(gridName)),
      columns_(new TGridColumns(dataSet_)),
      defaults_(new TStaticSet()) {
  // A control without rules and with its cache off, so that Locks() has an object to return before
  // the first load. ReadLocks replaces it.
  locks_ = std::make_unique<TLocksControl>(dataSet_, masters_, false);
  defaults_->CreateField("DefType", ftInteger);
  defaults_->CreateField("FieldName", ftString, 255);
  defaults_->CreateField("Value", ftString, 255);
  defaults_->CreateField("Source", ftString, 255);
  defaults_->SetIndexFieldNames("DefType;FieldName");
  defaults_->OpenEmpty();
}

// Members are destroyed in reverse order of declaration, so the enumeration sources go first and
// take back their handlers while the view still holds its columns and data set. Keep enumSources_
// declared after both.
TSingleViewInfo::~TSingleViewInfo() = default;

// Not everything is reset: the masters stay, and so do the id, level, interface name and query
// manager, which Load overwrites right after.
void TSingleViewInfo::Clear() {
  if (dataSet_->Active()) dataSet_->Close();
  dataSet_->ClearFields();
  dataSet_->SetSQL({});
  dataSet_->ClearParams();
  if (grid_) {
    grid_->SetPlaneView(false);
    grid_->SetColumns(Ref<TGridColumns>(new TGridColumns(dataSet_)));
  }
  // A new object, not an emptied one: whoever kept an earlier ColumnsRef() still holds the old
  // columns.
  columns_ = new TGridColumns(dataSet_);
  gridParams_ = {};
  totals_.clear();
  linkedFields_.clear();
  linkNames_.clear();
  enumSources_.clear();
  enums_.clear();
  styles_.clear();
  locks_ = std::make_unique<TLocksControl>(dataSet_, masters_, false);
  expanded_.Clear();
  // Reopening drops the rows only; the four fields made in the constructor are not created again,
  // and ReadDefaultValues relies on them.
  defaults_->Close();
  defaults_->OpenEmpty();
  masterLinks_.clear();
  detailLinks_.clear();
  notPaste_.clear();
  mainTableAlias_.clear();
  plugins_.clear();
  indexFieldNames_.clear();
  dataSet_->SetIndexFieldNames({});
}

void TSingleViewInfo::Load(int id, int stateDetNumber, const std::string& interfaceName,
                           const std::string& xml, int level, ILinkedFieldMaker& maker,
                           Ref<TQueryManager> queryManager) {
  Clear();
  queryManager_ = queryManager;
  // Must be set before the elements are read: IsRoot() tests it to choose between the two select
  // texts. The level is likewise needed early, as each lock rule receives it.
  id_ = id;
  interfaceName_ = interfaceName;
  level_ = level;
  stateDetNumber_ = stateDetNumber;
  Ref<TXmlDocument> document = TXmlDocument::Create();
  // Stands outside the try block, so a parse error reaches the caller with its own type. The view
  // has already been cleared by then, so a failed load does not bring the previous description
  // back.
  document->LoadXml(xml);
  try {
    // A virtual call: for a caption the override runs, and errors from its extra elements are
    // wrapped in the same way. The inner message is kept at the end of the new one.
    LoadFromXml(document->DocumentElement(), maker, queryManager);
  } catch (const std::exception& e) {
    throw EInterfaceError("TSingleViewInfo",
                          "Произошла ошибка загрузки интерфейса " + interfaceName + " на уровне " +
                              std::to_string(level) + ": " + e.what(),
                          "Load");
  }
}

void TSingleViewInfo::LoadFromXml(const TXmlElement& root, ILinkedFieldMaker& maker,
                                  const Ref<TQueryManager>& queryManager) {
  if (TXmlElement element = root.FirstChildElement("DataSet")) ReadDataSetXml(element, *dataSet_);
  if (TXmlElement element = root.FirstChildElement("Grid")) {
    columns_->Clear();
    ReadGridXml(element, *columns_, gridName_, gridParams_);
    if (grid_) {
      // The grid takes its options, key fields and plane view now but only an empty column set;
      // the templates just read reach it in ApplyColumns.
      grid_->SetColumns(Ref<TGridColumns>(new TGridColumns(dataSet_)));
      // A description without options leaves the grid's present ones in force.
      if (gridParams_.HasOptions) grid_->SetOptions(gridParams_.Options);
      grid_->SetKeyFields(gridParams_.KeyFields);
      grid_->SetPlaneView(gridParams_.PlaneView);
    }
  }
  totals_ = SplitList(ChildText(root, "CalcTotalFieldNames"));
  TXmlElement index = root.FirstChildElement("IndexFieldNames");
  // Only a missing element gives "ID"; one that is present is taken as it stands, even when empty.
  indexFieldNames_ = index ? index.Text() : "ID";
  if (TXmlElement script = root.FirstChildElement("SQLScript")) {
    // The "Modify" text comes first and the select for this kind of view follows. The line break
    // added between them keeps the last word of one from running into the first word of the other.
    // Without a matching select the statement is the "Modify" text alone and the main table alias
    // stays empty.
    std::string sql = ChildText(script, "Modify");
    if (TXmlElement select = script.FirstChildElement(IsRoot() ? "SelectRoot" : "SelectDetail")) {
      if (!sql.empty() && sql.back() != '\n') sql += '\n';
      sql += select.Text();
      mainTableAlias_ = AttrText(select, "MainTableAlias");
    }
    dataSet_->SetSQL(sql);
  }
  if (TXmlElement plugins = root.FirstChildElement("plugins")) plugins_ = plugins.Xml();
  ReadLinkedFields(root.FirstChildElement("LinkedFields"), maker, queryManager);
  ReadExpandedColumns(root.FirstChildElement("ExpandedColumns"));
  ReadLocks(root.FirstChildElement("Locks"));
  ReadDefaultValues(root.FirstChildElement("DefaultValues"));
  for (const TXmlElement& item : Children(root.FirstChildElement("EnumColumns"), "EnumColumn")) {
    const std::string column = AttrText(item, "ColName");
    enums_.emplace_back(column, AttrText(item, "EnumName"));
    // Only a non-empty style is recorded; for the rest EnumStyleOf returns "" and CreateEnums
    // falls through to the plain pick list.
    if (std::string style = AttrText(item, "Style"); !style.empty())
      styles_.emplace_back(column, std::move(style));
  }
  notPaste_ = SplitList(ChildText(root, "NotPasteFields"));
}

void TSingleViewInfo::ReadLinkedFields(const TXmlElement& element, ILinkedFieldMaker& maker,
                                       const Ref<TQueryManager>& queryManager) {
  for (const TXmlElement& item : Children(element, "LinkedField")) {
    const std::string kind = Required(item, "Type");
    const std::string parent = Required(item, "ParentName");
    Ref<TLinkedFieldInfo> info = maker.CreateLinkedField(kind, project_, queryManager);
    if (!info)
      throw EInterfaceError(
          "TSingleViewInfo",
          "uHierarhyClasses:TSingleViewInfo.LoadFromXml: не могу создать Linked поле с типом " +
              kind,
          "LoadFromXml");
    info->FieldName = parent;
    for (const TXmlElement& link : Children(item, "Link"))
      maker.AddLink(*info, Required(link, "Kind"), Required(link, "Name"),
                    LinkOptions(AttrText(link, "Options")));
    // All attributes of the element go in as parameters, "Type" and "ParentName" included.
    // LoadParams follows once the field name, links and parameters are in place.
    for (const auto& [name, value] : item.Attributes()) info->SetParam(name, Variant(value));
    info->LoadParams();
    // Must precede the next line, which moves `info` away. ReadExpandedColumns finds this text
    // again through LinkNamesOf.
    linkNames_.emplace_back(parent, info->GetLinksText());
    linkedFields_.emplace_back(parent, std::move(info));
  }
}

std::string TSingleViewInfo::LinkNamesOf(const std::string& field) const {
  // The first entry wins when several linked fields share a parent name.
  for (const auto& [name, text] : linkNames_)
    if (Text::SameText(name, field)) return text;
  return {};
}

void TSingleViewInfo::ReadExpandedColumns(const TXmlElement& element) {
  for (const TXmlElement& item : Children(element, "ExpandedColumn")) {
    TExpandedColumnInfo::TSettings settings;
    settings.Name = AttrText(item, "Name");
    settings.DisplayLabel = AttrText(item, "DisplayLabel");
    settings.ValueFormat = AttrText(item, "ValueFormat");
    settings.HintFormat = AttrText(item, "HintFormat");
    settings.InheritColumn = AttrText(item, "InheritColumn");
    settings.Width = AttrInt(item, "Width", 100);
    settings.EditInheritColumn = AttrBool(item, "EditInheritColumn", false);
    settings.SortedFields = AttrText(item, "SortedFields");
    settings.ExtCopyFields = AttrText(item, "ExtCopyFields");
    settings.ClsColumn = AttrBool(item, "ClsField", false);
    settings.HandBookColumn = AttrBool(item, "HandBookField", false);
    settings.ExpandedDefault = AttrBool(item, "ExpandedDefault", false);
    settings.NeedHideAndSortColumns = AttrBool(item, "NeedHideAndSortColumns", false);
    settings.FieldSize = AttrInt(item, "FieldSize", -1);
    settings.LinkNames = LinkNamesOf(settings.InheritColumn);
    const std::string linkText = Text::UpperCase(settings.LinkNames);
    // An inherited column without link names switches the filter off, so its columns are all kept
    // instead of all dropped. With the filter on, a column stays when its name occurs in the link
    // text, letter case ignored: link names holding "Code" and "Name" reduce Code, Sort, Name to
    // "Code,Name".
    const bool filter = settings.NeedHideAndSortColumns && !settings.LinkNames.empty();
    std::vector<std::string> columns;
    for (const TXmlElement& column : Children(item, "Column")) {
      const std::string name = Text::Trim(column.Text());
      if (!filter || linkText.find(Text::UpperCase(name)) != std::string::npos)
        columns.push_back(name);
    }
    std::string list;
    for (const std::string& name : columns) list += (list.empty() ? "" : ",") + name;
    settings.Columns = list;
    expanded_.Add(std::make_unique<TExpandedColumnInfo>(project_, std::move(settings)));
  }
}

void TSingleViewInfo::ReadLocks(const TXmlElement& element) {
  // The cache switch is a constructor argument, so the control is built anew instead of adjusted.
  // Without a "Locks" element the cache is off; with the element but no "UseCache" it is on.
  locks_ = std::make_unique<TLocksControl>(dataSet_, masters_,
                                           element ? AttrBool(element, "UseCache", true) : false);
  for (const TXmlElement& item : Children(element, "Lock")) {
    // The presence of "CauseValue" is passed beside its text, so that a rule with an empty value
    // can be told from a rule without one. Of the flags, only "LockAllFields" is on when its
    // attribute is missing.
    auto rule = std::make_unique<TLockInfo>(
        level_, Required(item, "CauseField"), AttrText(item, "CauseValue"),
        item.HasAttribute("CauseValue"), AttrBool(item, "LockAllFields", true),
        AttrBool(item, "LockDelete", false), AttrBool(item, "LockInsert", false),
        AttrBool(item, "LockDetails", false), AttrBool(item, "LockDetailsInsert", false),
        AttrBool(item, "LockDetailsDelete", false));
    for (const TXmlElement& field : Children(item, "ExceptField"))
      rule->FieldList().push_back(Text::Trim(field.Text()));
    locks_->Add(std::move(rule));
  }
}

void TSingleViewInfo::ReadDefaultValues(const TXmlElement& element) {
  for (const TXmlElement& item : Children(element, "DefaulValue")) {
    // A missing type means "Post". A type that is neither "Init" nor "Post" leaves `kind` at -1,
    // and the item is skipped without an error.
    const std::string type = AttrText(item, "Type", "Post");
    int kind = -1;
    if (Text::SameText(type, "Init")) kind = dkInit;
    if (Text::SameText(type, "Post")) kind = dkPost;
    if (kind < 0) continue;
    defaults_->Append();
    defaults_->FieldByName("DefType")->SetAsInteger(kind);
    defaults_->FieldByName("FieldName")->SetAsString(AttrText(item, "FieldName"));
    defaults_->FieldByName("Value")->SetAsString(AttrText(item, "Value"));
    defaults_->FieldByName("Source")->SetAsString(AttrText(item, "Source"));
    defaults_->Post();
  }
  // With dkInit = 0 and dkPost = 1, the index puts the "Init" rows before the "Post" rows, each
  // group ordered by field name. First() then leaves the cursor on the first row, not on the one
  // added last.
  defaults_->SetIndexFieldNames("DefType;FieldName");
  defaults_->First();
}

void TSingleViewInfo::ExchangeColums(int a, int b) {
  TGridColumns& columns = *columns_;
  if (a < 0 || b < 0 || a >= columns.Count() || b >= columns.Count())
    throw EInterfaceError("TSingleViewInfo",
                          "TSingleViewInfo.ExchangeColums : превышен индекс колонки",
                          "ExchangeColums");
  if (a == b) return;
  const int low = std::min(a, b);
  const int high = std::max(a, b);
  // Two moves make the swap. With A B C D, low 1 and high 3, the first gives A D B C; B now stands
  // at low + 1, and moving it to 3 gives A D C B. For neighbours the first move is enough and the
  // second goes from an index to itself.
  columns.Move(high, low);
  columns.Move(low + 1, high);
  if (grid_) grid_->ColumnsChanged();
}

void TSingleViewInfo::SetLinkFields(const std::string& masterFields,
                                    const std::string& detailFields) {
  // Both lists are split into locals first, so a mismatch throws with the old link fields
  // untouched. Entries pair up by position, and the same position is the N of a "_MasterField"
  // parameter.
  std::vector<std::string> master = SplitList(masterFields);
  std::vector<std::string> detail = SplitList(detailFields);
  if (master.size() != detail.size())
    throw EInterfaceError("TSingleViewInfo",
                          "Ошибка в настройках интерфейса: не совпадает количество полей связи в "
                          "заголовке и детализации.",
                          "SetLinkFields");
  masterLinks_ = std::move(master);
  detailLinks_ = std::move(detail);
}

void TSingleViewInfo::ApplyColumns() {
  // Loading only records the index text; the data set's index was emptied by Clear and is set
  // here.
  dataSet_->SetIndexFieldNames(indexFieldNames_);
  columns_->SetDataSet(dataSet_);
  expanded_.ApplyLevels(*columns_);
  if (grid_) grid_->SetColumns(columns_);
  // A broken rule is only reported; the view stays usable and the other rules remain.
  for (const std::string& line : locks_->BrokenRules())
    Ulogging::Log("Интерфейс " + interfaceName_ + ", уровень " + std::to_string(level_) + ": " +
                  line);
}

void TSingleViewInfo::RefreshHandbookFields(bool current) {
  for (const auto& [name, info] : linkedFields_) {
    const std::string& cls = info->ClassName();
    // The class is recognised by its name, so a handbook linked field of a new class must be added
    // here or it will be skipped.
    if (!Text::SameText(cls, "TLayerHBLinkedInfo") && !Text::SameText(cls, "THBLinkedFieldInfo"))
      continue;
    if (current)
      info->RefreshLinkedValues(*dataSet_);
    else
      info->RefreshDataSet(*dataSet_);
  }
}

void TSingleViewInfo::LinkedFieldsBeforePost() {
  // Runs in the order of the description; an exception from one field stops those after it.
  for (const auto& [name, info] : linkedFields_) info->BeforePost(*dataSet_);
}

std::string TSingleViewInfo::EnumStyleOf(const std::string& column) const {
  for (const auto& [name, style] : styles_)
    if (Text::SameText(name, column)) return style;
  return {};
}

void TSingleViewInfo::CreateEnums(TGridColumns* sourcesGrid) {
  // The handbook collection's property of the period kinds, and the kinds without it.
  constexpr int kPeriodKindsProperty = 17;
  constexpr int kAllPeriods =
      TPeriodEnums::pfYear | TPeriodEnums::pfQuarters | TPeriodEnums::pfMonths;
  for (const auto& [name, enumName] : enums_) {
    TGridColumn* column = columns_->FindByFieldName(name);
    if (!column) column = columns_->FindByName(name);
    if (!column || enumName.empty()) continue;
    bool made = false;
    // Compares column addresses, which makes repeated calls harmless: a column already served is
    // passed over. When two entries lead to the same column, the first one decides its source.
    for (const auto& source : enumSources_) made = made || &source->Column() == column;
    if (made) continue;
    const std::string style = EnumStyleOf(name);
    if (Text::SameText(style, "CheckPickList")) {
      enumSources_.push_back(
          std::make_unique<TCheckPickListEnums>(queryManager_, sourcesGrid, enumName, *column));
    } else if (Text::SameText(style, "Period")) {
      Ref<IHandBookCollection> collection = Supports<IHandBookCollection>(project_);
      // An exception here or from a source's constructor ends the loop, but sources made earlier
      // stay, and a later call continues past them.
      if (!collection)
        throw EInterfaceError("TSingleViewInfo", "Не возможно получить IHandbookCollection",
                              "CreateEnums");
      int kinds = kAllPeriods;
      // Sets the kinds again on failure, so the result does not depend on what the call left in
      // `kinds`.
      if (!collection->GetIntProperty(kPeriodKindsProperty, kinds)) kinds = kAllPeriods;
      enumSources_.push_back(std::make_unique<TPeriodEnums>(*column, sourcesGrid, kinds, enumName));
    } else {
      enumSources_.push_back(
          std::make_unique<TPickListEnums>(queryManager_, sourcesGrid, enumName, *column));
    }
  }
}

// ---- TCaptionViewInfo, TDetailViewInfo ---------------------------------------------------------

void TCaptionViewInfo::LoadFromXml(const TXmlElement& root, ILinkedFieldMaker& maker,
                                   const Ref<TQueryManager>& queryManager) {
  // The base reads the shared elements first. The three names below are assigned on each load
  // because Clear does not touch them.
  TSingleViewInfo::LoadFromXml(root, maker, queryManager);
  numberField_ = ChildText(root, "NumberField");
  facialAccField_ = ChildText(root, "FacialAccField");
  lockDateField_ = ChildText(root, "LockDateField");
}

TDetailViewInfo::TDetailViewInfo(int detailNumber, Ref<IInterface> project, Ref<TStaticSet> dataSet,
                                 Ref<ICoolGrid> grid, std::string gridName)
    : TSingleViewInfo(std::move(project), std::move(dataSet), std::move(grid),
                      std::move(gridName)) {
  // Assigned in the body because a base class member cannot stand in this initializer list; until
  // then it is -1, the caption's number. The range is not checked here.
  detailNumber_ = detailNumber;
}
