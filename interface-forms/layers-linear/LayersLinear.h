// One layer in a plain grid under the workplace's parameter panel: the layer and its data
// version are chosen on the panel (or the layer is fixed by the host through action 105, its
// panel row then read-only), the primary action opens the layer with the panel's condition in
// the layer grid form, and its rows can be changed where the user's rights allow. The form
// reaches the main library only through the project it is handed: the layers manager
// (ILayersMan) and the panel object (IspLayer) late-bound, the parameter collection and the
// rights information; the layer is made by alias through the object factory.
#pragma once

#include <string>

#include "platform/com/Dispatch.h"
#include "platform/events/Controller.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/ui/Menus.h"
#include "platform/ui/axforms/AxTemplate.h"

class TLayerGridForm;
class IParamsCollection;

class TaxLayersLinear : public TaxTemplateDB {
  Q_OBJECT

 public:
  static constexpr TGUID ClassID = TGUID::Parse("{DC47848F-48F9-439E-BE91-1A1C0A612630}");
  //! The access of administrators (the host's name of it).
  static constexpr const char* kAdminAccess = "Права администратора";
  //! The access to the lock fields (two blanks before the quoted word, as the host names it).
  static constexpr const char* kLockAccess = "Права на редактирование поля  \"Блокировка\"";
  //! The host setting that lets the login "SYSDBA" change data without the right (off unless
  //! it is 1).
  static constexpr const char* kSysdbaSetting = "Хост\\Права\\SYSDBAБезПроверкиПрав";
  //! The right to change a layer's data and the object kind of layers.
  static constexpr int kDataChangeRight = 7;
  static constexpr int kLayerObjectKind = 14000000;

  explicit TaxLayersLinear(QWidget* parent = nullptr);
  ~TaxLayersLinear() override;
  static TAxInfo GetAxInfo();

  //! 105 is allowed without asking the base.
  bool CanAction(int code, const Variant& param) override;
  //! 105: the fixed alias := the value trimmed ("" for Empty and Null); the answer is the alias.
  Variant ExecAction(int code, const Variant& param) override;

  const std::string& FixedAlias() const { return fixedAlias_; }
  const Variant& FixedLayerID() const { return fixedLayerID_; }
  const Variant& ChosenLayerID() const { return chosenLayerID_; }
  //! The fixed layer's ID when there is one, else the chosen one.
  Variant LayerInUse() const { return fixedLayerID_.IsNull() ? chosenLayerID_ : fixedLayerID_; }
  const Ref<ILayer>& Layer() const { return layer_; }
  TLayerGridForm* View() const { return view_; }
  TMainMenu* mmLayers;
  TMenuItem* miRefreshAll;
  TMenuItem* miRefreshMeta;
  TMenuItem* miRefresh;

  //! The panel's version choice written into a condition: "$Version.ВыбратьБезОграничений" = 1
  //! when its check mark is set, else "$Version.ВерсияДанных" when its text is an integer other
  //! than -1; nothing without the version row.
  static void AddVersionCondition(IParamsCollection& params, IVariables& condition);
  //! Whether the current user may change the rows of the layer: the data-change right on it
  //! together with the administrator access, or the login "SYSDBA" while the host setting lets it.
  bool CanChangeData(int32_t layerID);
  //! The save key of the grid: false saves the layer and answers true; true answers false.
  bool KeyMission(bool cancel);
  //! The menu's cache resets: the settings (object factory and entity manager), the layers
  //! (the manager's RefreshCache; raises without a manager), both in that order.
  void RefreshSettings();
  void RefreshMeta();
  void RefreshAll();
  //! The rights information of the project (kept after the first question; raises without one).
  IRightInfo& GetRightInfo();

 protected:
  void FormInitializeItf() override;
  void FormActivateInterface() override;
  Variant FormDoPrimary(const Variant& param) override;
  void CloseConnections() override;

 private:
  //! The parameter collection, raising the form's message without one.
  Ref<IParamsCollection> Params();
  //! Binds a new layer of the alias of the layer in use to the grid and opens it.
  void OpenLayer(IParamsCollection& params);
  //! Takes the layer off the grid and drops its controller.
  void ReleaseLayer();

  TLayerGridForm* view_ = nullptr;
  Ref<ILayer> layer_;
  Ref<IController> newRecord_;
  Ref<IDispatch> panel_;
  Ref<IDispatch> manager_;
  Ref<IRightInfo> rights_;
  std::string fixedAlias_;
  Variant fixedLayerID_ = Variant::Null();
  Variant chosenLayerID_ = Variant::Null();
};
