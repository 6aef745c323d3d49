// How a reference book shown with the pending changes of a request looks: the colours of its
// deleted, modified and inserted rows, the tint and old-value hint of a changed cell, the shade
// of a cell that may not be edited, the filter of the rows by their change, and the view and
// bind through which a request layer is shown.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/controls/CoolGridFace.h"
#include "platform/controls/GridColumns.h"
#include "platform/core/BaseObject.h"
#include "platform/core/ParamValues.h"
#include "platform/events/Controller.h"
#include "platform/events/LayerInterfaces.h"

class TStaticSet;

namespace Urequestdisplay {

//! Row colours (0x00BBGGRR): modified, or unchanged with changed detail records (pale yellow);
//! deleted (salmon); inserted (light green); a change without its source record (red).
inline constexpr TColor kModifiedColor = 10415855;
inline constexpr TColor kDeletedColor = 8956660;
inline constexpr TColor kInsertedColor = 9038719;
inline constexpr TColor kNoSourceColor = 4210943;
//! A changed cell (light cyan).
inline constexpr TColor kChangedCellColor = 15265694;
//! A cell of a field changed in the book since the request was made (light red).
inline constexpr TColor kChangedSinceRequestColor = 8421631;
//! How much a read-only cell of a changed record is darkened.
inline constexpr int kReadOnlyShade = 60;
//! What the hint of a changed cell begins with; the old value follows on its own lines.
inline constexpr const char* kOldValueHint = "Старое значение: \r\n";

//! The legend of the request colours under a grid that shows them: the rows' colours and the
//! changed cell's; `sinceRequest` adds the cell changed in the book since the request was made
//! (the administrator's view).
std::vector<TGridLegendItem> Legend(bool sinceRequest);

//! The colour of a record by its stored change ("UpdateStatus") and the count of its changed
//! detail records; clNone for an unchanged record without changed details.
TColor StatusColor(int updateStatus, int changedDetails);
//! The colour of the current record of a book shown with changes, by the record's update status
//! in memory and its "UpdateStatus"; clNone for an unchanged record (and for a set without
//! "UpdateStatus").
TColor RecordColor(TStaticSet& data);
//! A colour with each of red, green and blue made darker by `amount`·x/255 (rounded, kept in
//! 0..255); a negative amount makes it lighter. System colours are given back as they are.
TColor Darken(TColor color, int amount);
//! The hint of a changed cell: kOldValueHint and the old value wrapped at `width` characters.
std::string OldValueHint(const std::string& oldValue, size_t width = 100);
//! The record filter of the options ("ПоказыватьУдаленные" and its siblings): e.g.
//! "(1=UpdateStatus)or(4=UpdateStatus)or(6=UpdateStatus)".
std::string RecordFilterText(const Ref<IParamValues>& options);

//! "НСИ.Заявки.ОпределитьЦветаЗаписей" (a new object per grid): Грид (required), Слой,
//! БоковыеКартинки, Кэш. Hangs the row and cell colours and the old-value hints on the grid's
//! shown columns of a book whose context holds the request's changes.
class TUpdateStyleForRecordStatusController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TUpdateStyleForRecordStatusController, TBaseObject)
  static constexpr const char* RegisteredName = "НСИ.Заявки.ОпределитьЦветаЗаписей";
  //! The name under which a missing parameter is reported (so spelled).
  static constexpr const char* ControllerName = "Применение стиля в соответсвии с изменениями";
  void Perform(const Ref<IParamValues>& params) override;
  //! Takes from `layer` what its cells' colours and hints depend on (the request's changes, the
  //! key of the record owning a detail's records, the request header's state); false, with
  //! nothing taken, for a layer that shows no request's changes.
  bool Attach(const Ref<ILayer>& layer);

  //! The colour of a cell of the current record (the row's colour on entry).
  void PaintCell(TGridColumn& column, TGridCellParams& cell);
  //! The hint of a cell of the current record (what the saved handler gave on entry).
  void CellHint(TGridColumn& column, std::string& hint);
  //! "СостояниеЗаголовка" as the set-up found it: 1 while the request may be edited.
  int HeaderState() const { return headerState_; }

 private:
  //! What the cells of a row show of its change: looked up once per row, since a row's cells
  //! would otherwise each find the change and open its field changes again (a grid paints and
  //! hints every cell of every row it shows).
  struct TRowChange {
    bool Found = false;
    int Status = 0;  //!< "СтатусИД" of the change
    //! "ИмяПоля" and "СтароеЗначение" of the field changes of a modification (also of a change
    //! without its source record), in their order.
    std::vector<std::pair<std::string, std::string>> OldValues;
    //! The old value of `field`; false when the change holds none.
    bool OldValueOf(const std::string& field, std::string& oldValue) const;
  };
  //! The change of the current record of `data`, from the rows kept while no data set changed
  //! (Udataset::DataGeneration), else looked up and kept.
  const TRowChange& RowChange(const Ref<ILayer>& history, TStaticSet& data);
  //! Positions the changes on the change of the current record; false when there is none.
  bool FindChange(TStaticSet& data, TStaticSet& changes);
  //! The text of the key FindChange searches by, which the kept rows are found under.
  std::string ChangeKeyText(TStaticSet& data, TStaticSet& changes);

  WeakRef<ILayer> layer_;
  WeakRef<ILayer> history_;
  std::string alias_;
  std::string captionKey_;
  int headerState_ = 0;
  //! The hint handler each column had before the set-up, by column name: kept once.
  std::unordered_map<std::string, std::function<void(TGridColumn&, std::string&)>> savedHints_;
  //! The rows' changes by ChangeKeyText, and the data generation they were looked up in.
  std::unordered_map<std::string, TRowChange> rows_;
  uint64_t rowsGeneration_ = 0;
  //! The same by record, while the records stay (the generation): a row's cells, painted and
  //! hinted, find it without making its key text again.
  std::unordered_map<TRecordBuffer, const TRowChange*> byRecord_;
};

//! "НСИ.Заявки.ФильтрацияЗаписей": Слой (required). Filters a book's rows by the kinds of change
//! its context's "ОпцииФильтрации" asks for; without options the filter is switched off.
class TUpdateFilterRecords : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TUpdateFilterRecords, TBaseObject)
  static constexpr const char* RegisteredName = "НСИ.Заявки.ФильтрацияЗаписей";
  static constexpr const char* ControllerName = "Установка фильтра";
  void Perform(const Ref<IParamValues>& params) override;
};

//! "НСИ.Заявки.ВыбратьСвязьДляДетализации": Модель (required, the layer) → ИмяПредставления and
//! ИмяСвязи: the table editor for a book without details, the document editor's level view
//! with one.
class TSelectLayerView : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TSelectLayerView, TBaseObject)
  static constexpr const char* RegisteredName = "НСИ.Заявки.ВыбратьСвязьДляДетализации";
  void Perform(const Ref<IParamValues>& params) override;

 protected:
  virtual const char* TableBind() const {
    return "НСИ.Заявки.Представления.РедакторТаблицы.СвязьСоСлоем";
  }
  virtual const char* LevelBind() const {
    return "НСИ.Заявки.РедакторДокументов.СвязьУровняСоСлоем";
  }
};

//! "НСИ.Заявки.Администратор.ВыбратьСвязьДляДетализации": the same with the administrator's
//! binds.
class TAdministrationSelectLayerView : public TSelectLayerView {
 public:
  QUILLON_CLASS(TAdministrationSelectLayerView, TSelectLayerView)
  static constexpr const char* RegisteredName =
      "НСИ.Заявки.Администратор.ВыбратьСвязьДляДетализации";

 protected:
  const char* TableBind() const override {
    return "НСИ.Заявки.Администратор.Представления.РедакторТаблицы.СвязьСоСлоем";
  }
  const char* LevelBind() const override {
    return "НСИ.Заявки.Администратор.РедакторДокументов.СвязьУровняСоСлоем";
  }
};

}  // namespace Urequestdisplay
