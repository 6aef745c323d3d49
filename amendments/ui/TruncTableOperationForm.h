// The operations-list form of the balancing table: beside the basis grid, the current request's
// operations on the current basis in a grid with a tool bar (up, down, delete, show, hide,
// recalculate), and the properties of the chosen operation in a second grid below. Its view
// "РеестрПоправок.ТаблицаБалансировкиПоправок.ПредставлениеРедакторСпискаОпераций" hands the
// list in through "СписокОпераций" and fires the events the stored connections of the balancing
// interface hear.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "amendments/tables/TruncBalanceModel.h"
#include "platform/events/AbstractObjectsBind.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/ui/CoolGrid.h"
#include "platform/ui/ExtControls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdControls.h"
#include "views/PictureResources.h"
#include "views/ui/ControlView.h"
#include "views/ui/GridView.h"

class TStaticSet;

class TTruncTableOperationForm : public TForm {
  Q_OBJECT

 public:
  //! The field mapping of the operations into ssOperations (target=source).
  static constexpr const char* kFieldMapping =
      "ID=Ид,Name=Комментарий,Show=Показать_Скрыть,Type=ТипОперации,OrderNumber=Номер";
  //! The picture collection whose pictures follow the two pictures of hidden and shown
  //! ("КоллекцииКартинок." and this path in the object factory).
  static constexpr const char* kPicturesPath = Utruncbalancetable::kSubtypePicturesPath;
  //! The stored connection of a grid with its layer.
  static constexpr const char* kGridBindName = "Платформа.Представления.Грид.СвязьСоСлоем";

  //! Builds the form and its binds over the stored connection (made later, when the first list
  //! is set, where it could not be read yet).
  explicit TTruncTableOperationForm(QWidget* parent = nullptr);
  ~TTruncTableOperationForm() override;

  //! Shows a list of operations (raises "Не удалось найти связь
  //! Платформа.Представления.Грид.СвязьСоСлоем", "FormCreate", when the connection is not
  //! described): its data set is ordered by "НомерОперации"; the first list
  //! binds the grid (and arranges the columns by the visible fields); ssOperations is filled
  //! again.
  void SetOperations(const Ref<ILayer>& operations);
  const Ref<ILayer>& Operations() const { return operations_; }
  //! The comma list of the columns kept visible when the first list is bound (empty: all).
  void SetVisibleFields(const std::string& names) { visibleFields_ = names; }
  const std::string& VisibleFields() const { return visibleFields_; }

  //! The tool bar's commands and the double click, as their buttons run them.
  void MoveUp();
  void MoveDown();
  void ShowOperations();
  void HideOperations();
  void ToggleCurrent();
  void DeleteCurrent();
  void Recalculate();

  //! The record images of the operations' current record: the subtype's picture (−1 when the
  //! subtype or its picture is not found) and the image of "Показать_Скрыть".
  std::vector<int> RecordImages();
  //! The hint of the operation name's cell of the current record.
  std::string OperationHint();
  //! The hint from the texts of a row's cells: `cell` answers a column's text, false when the
  //! grid has no column of that field.
  static std::string OperationHintText(
      const std::function<bool(const std::string& field, std::string& text)>& cell);

  //! Told of every event the view fires ("ПоказатьОперации", "ДвойнойКлик",
  //! "ПересчитатьОперацию"), after the value that caused it is written.
  std::function<void(const std::string& event)> OnEvent;

  Ref<IObjectsBind> OperationsBind() const { return operationsBind_; }
  Ref<IObjectsBind> PropertiesBind() const { return propertiesBind_; }
  const Ref<TCoolGridView>& OperationsGridView() const { return operationsView_; }
  const Ref<TCoolGridView>& PropertiesGridView() const { return propertiesView_; }
  //! The index of the first picture of the collection in ilRecImages.
  int PicturesOffset() const { return picturesOffset_; }

  TPanel* panelOperations;
  TToolBar* tbOperList;
  TToolButton* btnUpOper;
  TToolButton* btnDownOper;
  TToolButton* btnDelOper;
  TToolButton* btnShowOpers;
  TToolButton* btnHideOpers;
  TToolButton* btnRecalcOper;
  TCoolGrid* cgOperations;
  TSplitter* Splitter1;
  TCoolGrid* cgOpersProperties;
  TImageList* ilOperList;
  TImageList* ilRecImages;
  Ref<TStaticSet> ssOperations;

 private:
  void FormCreate();
  //! The two binds over the stored connection, when it is described.
  void MakeBinds();
  //! Hides the columns whose fields the visible list does not name; hooks the record images and
  //! the operation hint.
  void ArrangeColumns();
  //! Fills ssOperations from the operations through the field mapping.
  void RefillCopy();
  //! Swaps the numbers of the current operation and its neighbour (up: the previous one).
  void Move(bool up);
  //! Writes "Показать_Скрыть" of the current operation; fires `event` when the value changed.
  void WriteShown(int value, const char* event);
  //! Shows (1) or hides (0) the operations: see ShowOperations.
  void SetShown(int selectedValue);
  void Fire(const std::string& event);

  Ref<ILayer> operations_;
  Ref<ILayer> subtypes_;  // the reference book of "ПодТипОперацииПоправки", opened on first use
  bool subtypesRead_ = false;
  Ref<IPictureCollection> pictures_;
  int picturesOffset_ = 2;
  std::string visibleFields_;
  Ref<IObjectsBind> operationsBind_, propertiesBind_;
  Ref<TCoolGridView> operationsView_, propertiesView_;
};

//! The view of the form: "СписокОпераций" ("OpersList") read and written, "СписокВидимыхПолей"
//! ("FldVisibleList") written; the events "ПоказатьОперации", "СкрытьОперации", "ДвойнойКлик",
//! "УдалитьОперации", "ПересчитатьОперацию", each fired with "СписокОпераций".
class TTruncTableOperationFormView : public TControlView {
 public:
  QUILLON_CLASS(TTruncTableOperationFormView, TControlView)
  TTruncTableOperationFormView(QWidget* control, bool owns);
  //! Hears the form's events (done once the view is held by a reference).
  void Attach();
  //! The form, nil once it has gone.
  TTruncTableOperationForm* Form() const;

  std::string MapPropName(const std::string& name) override;
  Variant Get_PropValue(const std::string& name) override;
  void Set_PropValue(const std::string& name, const Variant& value) override;
  Ref<IList> EnumProps() override;
  Ref<IControllerDelegate> CreateDelegateForEvent(const std::string& eventName) override;
  Ref<IList> EnumConnectionPoints() override;

  //! The five events, in their order.
  static const std::vector<std::string>& EventNames();
};

namespace Utrunctableoperationform {
//! Registers the form class "TTruncTableOperationForm" and the view kind of the operations list
//! (under the view name, the form name with "_" in front and the class name); run when the
//! program loads the library.
void Register();
//! The control classes the row serves by name.
std::vector<std::string> RegisteredClasses();
}  // namespace Utrunctableoperationform
