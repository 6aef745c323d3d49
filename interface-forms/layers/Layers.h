// The layer-description editor: an administrator edits the descriptions of layers directly in
// the metadata tables — the layers (LAYERS) in the caption grid, filtered by the host's shared
// parameters and by the name and alias typed on the panel, and of the current layer its fields
// (LAYERFIELDS), control rules (LAYERCONTROLRULES) and required controls (LayerNeedControl) on
// the detail pages, with the two rights pages beside them. Every page is saved at once, in one
// unit of work. Only an administrator of the database may change anything.
//
// The form moves no stored data: changing the table of a layer, or a field's column, of a layer
// with stored rows is asked about first; a save that changes a layer's table or fields makes the
// database's guards of layer rows anew once it has committed.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/core/HookHandle.h"
#include "platform/host/HostInterfaces.h"
#include "platform/ui/Menus.h"
#include "platform/ui/axforms/AxMasterDetail.h"

class IParamsCollection;
class TGridColumn;

class TaxLayers : public TaxMaster5Detail {
  Q_OBJECT

 public:
  static constexpr TGUID ClassID = TGUID::Parse("{0B634D9F-3324-4899-955F-EC92369AE730}");
  //! The panel's two parameters of the form: the layer name and alias the list is filtered by.
  static constexpr const char* kNameParam = "СлоиИмя";
  static constexpr const char* kAliasParam = "СлоиАлиас";
  //! The shared parameters the form enables: document state, facial account, budget, layer type.
  static constexpr int kFacialAccParam = 241;
  static constexpr int kLayerTypeParam = 3601;
  //! The longest formula the two columns FORMULA1 and FORMULA2 hold, and each column's part.
  static constexpr int kFormulaPart = 512;
  static constexpr int kFormulaMax = 1024;

  static constexpr const char* kNoLayerChosen = "Слой необходимо выбрать из детализации типа слоля";
  static constexpr const char* kBadLayerType = "Неверное значение классификатора";
  static constexpr const char* kDuplicateKeys =
      "Невозможно сохранить описание слоя, т.к. присутствуют одинаковые натуральные ключи!";
  static constexpr const char* kFormulaTooLong =
      "Формула длиннее 1024 символов не помещается в описание поля";
  static constexpr const char* kCheckFormulaGone =
      "Данная операция больше не поддерживается! Используйте новый интерфейс редактора слоев.";
  static constexpr const char* kNoLayersMan =
      "модуль TaxLayerTasks немогу получить интерфейс ILayerMan";
  static constexpr const char* kStoredRowsQuestion =
      "У слоя есть сохранённые данные. Они не будут перенесены в новую таблицу или колонки; для "
      "переноса используйте дизайнер слоёв. Сохранить описание?";

  explicit TaxLayers(QWidget* parent = nullptr);
  ~TaxLayers() override;
  static TAxInfo GetAxInfo();
  std::string GetRemouteRegBasePath() const override;

  // ---- The tables of the form ------------------------------------------------------------------
  //! The field types (FIELDTYPE 0 to 22) and roles (FIELDROLE 0 to 5) as the lists show them.
  static const std::vector<std::string>& FieldTypeNames();
  static const std::vector<std::string>& FieldRoleNames();
  //! The classifiers offered for CLSNAME: name and classifier code, in the order offered.
  struct TClsEntry {
    const char* Name;
    int Code;
  };
  static const std::vector<TClsEntry>& ClsCatalogue();
  //! The columns of the fields grid whose editability depends on the field's role and type, and
  //! whether such a column may be edited for a role and a type (names compared ignoring case).
  static const std::vector<std::string>& RoleTypeColumns();
  static bool ColumnEditable(const std::string& column, int role, int type);
  //! The field type a database column of `name` and data type `dataType` (a TFieldType) gives a
  //! new field; -1 leaves the field's type as it is.
  static int TypeOfColumn(const std::string& name, int dataType);

  // ---- The data --------------------------------------------------------------------------------
  //! The filter of the layer list last built (the text the statement holds, values as macros).
  const std::string& CaptionFilter() const { return filter_; }
  //! The field names of the current layer in data-set order (the formula editor's list).
  const std::vector<std::string>& FieldNames() const { return fieldNames_; }
  //! The smallest positive natural-key number no field of the current layer holds.
  int NextNaturalKey() const;
  //! The data set of a database table's columns (the DBNAME list is filled from it).
  const Ref<TStaticSet>& ssDBFields() const { return dbFields_; }
  //! The item list a column of a grid offers (its pick-list texts).
  static std::vector<std::string> PickTexts(const TGridColumn& column);
  //! The column of a field in the grid of a data set (nil when none).
  TGridColumn* Column(int number, const std::string& field) const;

  // ---- What the user does ----------------------------------------------------------------------
  //! The ellipsis button of a column of a grid: the handbook pickers, the natural-key dialog and
  //! the formula editor.
  void StdGridHandBook(int number, TGridColumn& column);
  //! The fetch-from-layer editor over the fields ("Получить данные из слоя").
  void ToolButton3Click();
  //! "Проверить формулу": no longer supported.
  void btnCheckFormulaClick();
  //! The menu "Слои": the layer cache, the settings cache, both.
  void miRefreshAllClick();
  void nClearClick();
  void miClearDataCacheClick();
  TMainMenu* mmLayers = nullptr;

  //! Whether the user may change anything: the database's own administrator check, asked once
  //! when the form is handed its project.
  // ---- The rights pages (LayerRights.cpp) -------------------------------------------------------
  //! A user's check box of a right set to `state` (1 held): a direct rejection without a group's
  //! right is turned into a grant of the same row.
  void cgDetail4CheckExecTaskSetCheckState(int state);
  void cgDetail4CheckModifyDataSetCheckState(int state);
  //! A user's rejection of a right he holds through a group, a group's right.
  void SetRejectState(bool execTask, int state);
  void SetGroupCheckState(bool execTask, int state);
  //! The text a title column of the users' page ("CollapsAll", "CollapsExec", "CollapsModify")
  //! shows for the current user.
  std::string CollapsedText(const std::string& field) const;

  bool cgModifyQuery(int number) override;
  bool CanInsertRow(int number) override;
  bool CanDeleteRow(int number) override;
  bool CanModifyColumn(int number, const std::string& field) override;

  void OpenCaption() override;
  void OpenDetail(int index) override;

 protected:
  void PrepareDataSet(TStaticSet& dataSet, int number) override;
  void PrepareGrid(TCoolGrid& grid, int number) override;
  void FormInitializeItf() override;
  void FormActivateInterface() override;
  void FormDeactivate() override;
  void CloseConnections() override;
  void InitPKDetail(int index) override;
  void BeforeOperation(int number, int code) override;
  void AfterOperation(int number, int code) override;
  void DataScrolled(int number) override;
  void BeforeApply(bool& error) override;
  void AfterApply(bool error) override;

 private:
  //! The rights pages: their data sets, grids, parameters, the statements a changed row runs,
  //! the check states as loaded, and which check boxes the current user's row lets change.
  void PrepareRightsDataSet(TStaticSet& dataSet, int number);
  void PrepareRightsGrid(TCoolGrid& grid, int number);
  static void ssDetail5GetSQLParameter(void* data, TStaticSet& dataSet, const std::string& name,
                                       std::string& text, int kind, bool& resolved);
  static void RightsProcessSection(void* data, TStaticSet& dataSet, const std::string& section,
                                   int index, bool& run);
  static void IsRejectFieldsChange(void* data, TField& field);
  void SetRightsStates(int number);
  bool CanModifyRightsColumn(const std::string& field);
  void UpdateRightsColumns();
  void SetRightCheckState(bool execTask, int state);
  static int IntOf0(TField* field);
  //! The layer the rights pages were read for (the current layer before they were).
  Variant RightsLayer() const;
  //! Field hooks of the data sets.
  static void OnLayerTypeChange(void* data, TField& field);
  static void OnFormulaValidate(void* data, TField& field);
  static void OnFormulaChange(void* data, TField& field);
  static void OnDbNameChange(void* data, TField& field);
  static void OnRoleOrTypeChange(void* data, TField& field);
  static bool OnDetailPump(void* data, TStaticSet& dataSet, TRecordHandle record, int index,
                           int count);
  //! The grid columns' read-only flags for the current field.
  void UpdateFieldColumns();
  //! Clears every value of the current field its role and type no longer allow.
  void StdFieldChange();
  void FillDBNames(const std::string& table);
  void FillLinkedFieldNames();
  void FillFieldNames();
  void DropDownLinkedName(TGridColumn& column);
  //! Opens a form of the library modally and copies "dest=source" pairs from its data set
  //! `component` into the edited record of `target`.
  void PickInto(TStaticSet& target, const TGUID& form, const std::string& caption,
                const std::string& pairs, const std::string& component);
  void NaturalKeyButton();
  void FormulaButton();
  void SetNaturalKey(bool checked);
  //! The duplicate natural keys of the current layer's fields raise.
  void CheckNaturalKeys();
  //! Whether the saved rows of a table (of a layer of that ID) exist.
  bool TableHasRows(const std::string& table, const Variant& layerID);
  //! What the save changes that the guards follow, and whether stored rows are left behind.
  bool ChangesTablesOrFields() const;
  bool LeavesStoredRows();
  void RefreshLayersCache();
  void RefreshSettingsCache();
  Ref<IParamsCollection> Params() const;
  void AddPanelParam(IParamsCollection& params, int position, const std::string& caption,
                     const std::string& name);

  bool admin_ = false;
  std::string filter_;
  std::vector<std::string> fieldNames_;
  Ref<TStaticSet> dbFields_;
  Ref<IVariables> variables_;
  Ref<IParamsCollection> params_;
  Ref<IInterface> param_;
  //! The tables and columns as read (layer ID → TABLENAME, field ID → DBNAME).
  std::map<int64_t, std::string> readTables_;
  std::map<int64_t, std::string> readColumns_;
  //! The layers whose guards are to be made anew after the save commits.
  std::vector<std::string> changedLayers_;
  std::vector<THookHandle> hooks_;
  bool clearing_ = false;
};
