// The view infos of a configured interface: one loaded XML description of a view (the caption or
// a detail) and what it configures: the data set's fields, index and SQL, the grid's parameters
// and column templates, linked fields, expanded columns, lock rules, default values, enumeration
// columns and the link fields to the caption. docs/interface-descriptions.md describes the
// elements. Linked fields are made through a maker (ILinkedFieldMaker), so the views need no copy
// of the layer model.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "interface-forms/hierarchical/ExpandedColumns.h"
#include "interface-forms/hierarchical/InterfaceFormats.h"
#include "interface-forms/hierarchical/LockObjects.h"
#include "interface-forms/hierarchical/PickListEnums.h"
#include "layer-model/LinkedFieldInfo.h"
#include "layer-model/LinkedFieldInfoFactory.h"
#include "platform/controls/CoolGridFace.h"
#include "platform/dataset/StaticSet.h"
#include "platform/sql/QueryManager.h"
#include "platform/xml/XmlDocument.h"

//! Kinds of default values.
enum TDefaultKind : int { dkInit = 0, dkPost = 1 };

//! One view's description.
class TSingleViewInfo {
 public:
  //! Over the view's data set and grid (nil: a view without widgets, its templates alone);
  //! `gridName` prefixes the columns' component names.
  TSingleViewInfo(Ref<IInterface> project, Ref<TStaticSet> dataSet, Ref<ICoolGrid> grid,
                  std::string gridName);
  virtual ~TSingleViewInfo();
  TSingleViewInfo(const TSingleViewInfo&) = delete;
  TSingleViewInfo& operator=(const TSingleViewInfo&) = delete;

  //! Clears the view and loads a description. A text that is not well-formed XML raises
  //! EXmlParseError with its line; any other failure raises EInterfaceError "Произошла ошибка
  //! загрузки интерфейса <name> на уровне <level>: <message>".
  void Load(int id, int stateDetNumber, const std::string& interfaceName, const std::string& xml,
            int level, ILinkedFieldMaker& maker, Ref<TQueryManager> queryManager);
  //! Reads the description's elements.
  virtual void LoadFromXml(const TXmlElement& root, ILinkedFieldMaker& maker,
                           const Ref<TQueryManager>& queryManager);
  //! Closes the data set and empties its fields, SQL and parameters; resets the grid; empties the
  //! columns, totals, linked fields, enumeration columns, lock rules, expanded columns, default
  //! values, link fields and the fields not to paste.
  void Clear();
  //! Swaps two columns; raises EInterfaceError "TSingleViewInfo.ExchangeColums : превышен индекс
  //! колонки" for an index beyond the columns.
  void ExchangeColums(int a, int b);
  //! Whether the view is the interface's caption (record ID 0).
  bool IsRoot() const { return id_ == 0; }
  //! Sets the link fields (two comma lists); different counts raise EInterfaceError "Ошибка в
  //! настройках интерфейса: не совпадает количество полей связи в заголовке и детализации.".
  void SetLinkFields(const std::string& masterFields, const std::string& detailFields);
  //! Indexes the data set on the description's index fields, binds the column templates to the
  //! data set, gives them to the grid and sets the expanded columns' levels; logs each lock rule
  //! that can never apply. The form calls it once the view's system fields are added.
  void ApplyColumns();
  //! Passes the handbook linked fields' values on: for the current record (`current`) or for
  //! every record.
  void RefreshHandbookFields(bool current);
  //! Runs BeforePost of every linked field on the current record.
  void LinkedFieldsBeforePost();
  //! Makes the sources of the enumeration columns: for each recorded column that has a column
  //! among the templates (by field name, else by component name), an enumeration name and no
  //! source yet, the style "CheckPickList" a TCheckPickListEnums, "Period" a TPeriodEnums (the
  //! enumeration name naming the year field; its kinds the handbook collection's property 17,
  //! else 7; "Не возможно получить IHandbookCollection" when the project offers none), any other
  //! a TPickListEnums. `sourcesGrid` (may be nil): a second grid's columns whose column of the
  //! same field takes the settings.
  void CreateEnums(TGridColumns* sourcesGrid);
  //! The enumeration sources, by column.
  const Upicklistenums::TSources& EnumSources() const { return enumSources_; }
  //! The style of a recorded enumeration column ("" without one).
  std::string EnumStyleOf(const std::string& column) const;

  //! Adds a master data set (the caption's at index 0).
  void AddMaster(Ref<TStaticSet> master) { masters_.push_back(std::move(master)); }
  const std::vector<Ref<TStaticSet>>& Masters() const { return masters_; }

  const Ref<TStaticSet>& DataSet() const { return dataSet_; }
  const Ref<ICoolGrid>& Grid() const { return grid_; }
  const std::string& GridName() const { return gridName_; }
  //! The column templates.
  TGridColumns& Columns() const { return *columns_; }
  const Ref<TGridColumns>& ColumnsRef() const { return columns_; }
  TExpandedColumnsList& ExpandedColumns() { return expanded_; }
  TLocksControl& Locks() { return *locks_; }
  //! The default values: "DefType", "FieldName", "Value", "Source", indexed on
  //! "DefType;FieldName".
  const Ref<TStaticSet>& DefaultValues() const { return defaults_; }
  //! The linked fields by computed-field name, in order.
  const std::vector<std::pair<std::string, Ref<TLinkedFieldInfo>>>& LinkedFields() const {
    return linkedFields_;
  }
  //! The link names text of a computed field ("" when none).
  std::string LinkNamesOf(const std::string& field) const;
  const std::vector<std::string>& TotalFieldNames() const { return totals_; }
  const std::vector<std::string>& NotPasteFields() const { return notPaste_; }
  const std::vector<std::string>& MasterLinkFields() const { return masterLinks_; }
  const std::vector<std::string>& DetailLinkFields() const { return detailLinks_; }
  //! Enumeration columns: column name and enumeration name; column name and style.
  const std::vector<std::pair<std::string, std::string>>& EnumColumns() const { return enums_; }
  const std::vector<std::pair<std::string, std::string>>& EnumStyles() const { return styles_; }
  const std::string& InterfaceName() const { return interfaceName_; }
  int Id() const { return id_; }
  int Level() const { return level_; }
  int StateDetNumber() const { return stateDetNumber_; }
  //! The description's "IndexFieldNames" ("ID" when it has none), set by ApplyColumns.
  const std::string& IndexFieldNames() const { return indexFieldNames_; }
  const std::string& MainTableAlias() const { return mainTableAlias_; }
  const std::string& PluginsText() const { return plugins_; }
  //! -1 for the caption, 0 to 7 for a detail.
  int DetailNumber() const { return detailNumber_; }
  //! The grid parameters the description gave.
  const Interfaceformats::TGridXmlParams& GridParams() const { return gridParams_; }

 protected:
  int detailNumber_ = -1;
  Ref<IInterface> project_;

 private:
  void ReadLinkedFields(const TXmlElement& element, ILinkedFieldMaker& maker,
                        const Ref<TQueryManager>& queryManager);
  void ReadExpandedColumns(const TXmlElement& element);
  void ReadLocks(const TXmlElement& element);
  void ReadDefaultValues(const TXmlElement& element);

  Ref<TStaticSet> dataSet_;
  Ref<ICoolGrid> grid_;
  std::string gridName_;
  Ref<TGridColumns> columns_;
  Interfaceformats::TGridXmlParams gridParams_;
  TExpandedColumnsList expanded_;
  std::unique_ptr<TLocksControl> locks_;
  std::vector<Ref<TStaticSet>> masters_;
  Ref<TStaticSet> defaults_;
  std::vector<std::pair<std::string, Ref<TLinkedFieldInfo>>> linkedFields_;
  std::vector<std::pair<std::string, std::string>> linkNames_;
  std::vector<std::pair<std::string, std::string>> enums_;
  std::vector<std::pair<std::string, std::string>> styles_;
  std::vector<std::string> totals_;
  std::vector<std::string> notPaste_;
  std::vector<std::string> masterLinks_;
  std::vector<std::string> detailLinks_;
  std::string interfaceName_;
  std::string mainTableAlias_;
  std::string plugins_;
  std::string indexFieldNames_;
  Ref<TQueryManager> queryManager_;
  Upicklistenums::TSources enumSources_;
  int id_ = 0;
  int level_ = 0;
  int stateDetNumber_ = 0;
};

//! The caption's view: three field names more.
class TCaptionViewInfo : public TSingleViewInfo {
 public:
  using TSingleViewInfo::TSingleViewInfo;
  void LoadFromXml(const TXmlElement& root, ILinkedFieldMaker& maker,
                   const Ref<TQueryManager>& queryManager) override;
  const std::string& NumberField() const { return numberField_; }
  const std::string& FacialAccField() const { return facialAccField_; }
  const std::string& LockDateField() const { return lockDateField_; }

 private:
  std::string numberField_;
  std::string facialAccField_;
  std::string lockDateField_;
};

//! A detail's view (detail number 0 to 7).
class TDetailViewInfo : public TSingleViewInfo {
 public:
  TDetailViewInfo(int detailNumber, Ref<IInterface> project, Ref<TStaticSet> dataSet,
                  Ref<ICoolGrid> grid, std::string gridName);
};
