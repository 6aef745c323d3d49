// The dialog "Получить данные из слоя" without its window: the fetch formulas of one or several
// fields of a layer built from two tables, the fields that take values ("ssDestFields") and the
// key matching ("ssKeys"), loaded from the caller's fields description and written back into it.
// The source layer's fields description is reached through the host's layers manager only, late
// bound, so that every library that edits layer descriptions can link this one.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "designer/formulas/FetchFormula.h"
#include "platform/core/Interface.h"
#include "platform/core/Variant.h"
#include "platform/dataset/Hooks.h"
#include "platform/host/ModalFormX.h"

class TStaticSet;

namespace Ufetchdialog {

inline constexpr const char* kCaption = "Получить данные из слоя";
inline constexpr const char* kNoModalForms =
    "TfFormulaGetIn.GetModalFormEx: Не могу получить IModalFormX";
inline constexpr const char* kNoLayersManager = "Не могу получить манеджер слоев.";
inline constexpr const char* kChooseFromDetail =
    "Слой необходимо выбрать из детализации типа слоля";
//! The form of the source layer's choice and its caption.
inline constexpr const char* kLayerChooserClass = Umodalformx::kLayerChooser;
inline constexpr const char* kChooserCaption = "Выбор слоя";
//! Said when OK meets a filter that would not read back whole.
inline constexpr const char* kFilterRefused =
    "Фильтр не может содержать кавычку перед запятой или скобкой (\", или \")): формула "
    "прочиталась бы иначе";
//! Said when OK meets a single-line priority that is no integer.
inline constexpr const char* kPriorityRefused = "Приоритет должен быть целым числом";

//! Where the caller's fields description keeps what the dialog reads and writes: the three
//! columns the caller names (the field's name, formula and role) and the columns of the other
//! roles ("АгрегирующаяФункция", "РольПоля", "ТипПоля" read; "FieldName", "DisplayLabel",
//! "DBName", "FieldType", "FieldRole", "DefaultValue", "FieldSize", "Mask", "FieldPosition",
//! "Width" written into an added field). A role the caller's set lacks a column for is skipped.
struct TFieldColumns {
  std::string Name, Formula, Role;
  std::map<std::string, std::string> Roles;
  //! The caller's column of a role; "" when it has none.
  std::string Of(const std::string& role) const;
};
//! The designer's field layer ("Платформа.Слои.ОписанияПолей": ИмяПоля, Формула, РольПоля, …).
const TFieldColumns& DesignerColumns();
//! The layer-description editor of the workplace's forms (FieldName, Formula, FieldRole, …).
const TFieldColumns& LayerEditorColumns();
//! The roles written into an added field, in order.
const std::vector<std::string>& AddedFieldRoles();

//! The fields description of the source layer as the dialog reads it.
class ISourceFields {
 public:
  virtual ~ISourceFields() = default;
  //! "FieldName" of every field whose "FieldRole" is neither -1 nor 0, in description order.
  virtual std::vector<std::string> Names() = 0;
  //! The parameters of the field of that name (the added-field roles); nothing when the layer has
  //! no such field.
  virtual std::optional<std::map<std::string, Variant>> Find(const std::string& name) = 0;
};
//! The source layer's fields through the host's ILayersMan (GetLayerIDByAlias, LayerPrototype,
//! Description, Fields). Raises kNoLayersManager without one, and "Слоя ", "Описание слоя " or
//! "Описание полей слоя" + `name` + "не существует." when the layer, its description or its
//! fields description is missing.
std::unique_ptr<ISourceFields> HostSourceFields(const Ref<IInterface>& host,
                                                const std::string& alias, const std::string& name);

//! The dialog's state and its work on the caller's fields description.
class TFetchDialogModel {
 public:
  TFetchDialogModel();
  ~TFetchDialogModel();
  TFetchDialogModel(const TFetchDialogModel&) = delete;
  TFetchDialogModel& operator=(const TFetchDialogModel&) = delete;

  //! "Number", "CurrentLayerFieldName", "SourceLayerFieldName", "CurrentCanInsert", "Aggregate"; a
  //! new row gets the row count as its number and "SUM".
  const Ref<TStaticSet>& DestFields() const { return dest_; }
  //! "Number", "CurrentLayerField", "SourceLayerField".
  const Ref<TStaticSet>& Keys() const { return keys_; }

  //! The source layer's alias (`ebSourceLayer`) and its name (for messages).
  std::string SourceLayer, SourceName;
  //! `cbSingleLine`, `edtPriority`, `edtFilter`.
  bool SingleLine = false;
  std::string Priority = "-1";
  std::string Filter;
  //! Whether the formula the dialog opened on is a single-line one.
  bool OpenedSingleLine() const { return opened_ && opened_->SingleLine(); }

  //! Fills the state from the current row of `fields`: its fetch formula's keys and source; for
  //! a formula that is not single-line every row whose formula has the same source layer, keys
  //! and filter (letter case ignored), with its aggregate (else "SUM" for roles 2 and 3 of types
  //! 1, 2, 4 and 23); for a single-line one the items of its mapping. Another formula leaves it
  //! empty; a formula whose reading raises counts as another formula.
  void Load(TStaticSet& fields, const TFieldColumns& columns);
  //! A source layer chosen: both tables are emptied.
  void ChooseSource(const std::string& alias, const std::string& name);
  //! Checks what OK is about to write: the filter must read back, a single-line priority must be
  //! an integer; raises kFilterRefused or kPriorityRefused before anything is written.
  void CheckBeforeSave() const;
  //! Writes the formulas into `fields` (the row the dialog opened on is the current row): the
  //! missing fields added from the source description first (`source` is asked once, when one
  //! is needed), then the rows' formulas and aggregates. Raises the denormalisation message when
  //! a single-line formula turned back meets another row's formula (rows written before stay).
  void Save(TStaticSet& fields, const TFieldColumns& columns,
            const std::function<ISourceFields&()>& source);
  //! The formula and aggregate function of a field name as the state builds them.
  std::string FormulaFor(const std::string& name, std::string& aggregate) const;
  //! The current layer's field names offered in the tables: the rows whose role is neither -1
  //! nor 0, in order.
  static std::vector<std::string> CurrentChoices(TStaticSet& fields, const TFieldColumns& columns);

 private:
  Ref<TStaticSet> dest_, keys_;
  std::vector<THookHandle> hooks_;
  std::optional<Ufetchformula::TFetchFormula> opened_;
  std::string openedName_;
  static void OnNewRecord(void* self, TStaticSet& set);
  void Clear();
  void AddMissing(TStaticSet& fields, const TFieldColumns& columns,
                  const std::function<ISourceFields&()>& source, TStaticSet& rows,
                  const char* current, const char* sourceColumn);
};

}  // namespace Ufetchdialog
