// The control of layer data: the control rules stored per layer in LayerControlRules, their
// evaluation on every record of a layer, and the checker that calculates a control layer from
// the checked data, runs the control layer's rules and folds the results back into the checked
// layer's fields "ControlResult" and "ControlMessage".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "layer-runtime/manager/LayersManagerPart.h"
#include "platform/dataset/Parsers.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/LayerInterfaces.h"

class TLayersManager;
class TQueryManager;

//! The control rules of one layer: ID, ControlRule, ControlMessage, SoftControl, in ID order.
class TLayerControlRules : public TStaticSet {
 public:
  //! A closed set with the four fields, cached updates on.
  TLayerControlRules();
  //! Reads the rules of `LayerID` (bound as a parameter) through the query manager and indexes
  //! them on "ID"; raises "TLayerControlRules.Open: объект не соединенен с базой данных"
  //! without a query manager.
  void Open(int LayerID);
  //! The layer identifier the rules were read for (0 before Open).
  int LayerID() const { return layerID_; }

 private:
  int layerID_ = 0;
};

//! Evaluates the rules of a rules set on every record of a layer: ControlResult is the largest
//! code of the record's rules (1 passed, 2 soft violation, 3 hard violation) and ControlMessage
//! joins the messages of the rules that failed with "; ". The results are written into the
//! records without marking them changed.
class TLayerControlRulesExecuter {
 public:
  TLayerControlRulesExecuter() = default;
  virtual ~TLayerControlRulesExecuter();
  TLayerControlRulesExecuter(const TLayerControlRulesExecuter&) = delete;
  TLayerControlRulesExecuter& operator=(const TLayerControlRulesExecuter&) = delete;

  //! Compiles the rules for the layer, writes every record's results and answers false when a
  //! record taking part in the control (marked for control, or every record with
  //! "$Control.ВычислятьРезультатПоВсемЗаписям" in the layer's context) failed with code 3.
  bool Execute(const Ref<ILayer>& Layer, const Ref<TLayerControlRules>& Rules);
  //! The checked layer's data; raises "TLayerControlRulesExecuter.GetLayerData: fLayer = nil"
  //! before Execute.
  Ref<TStaticSet> GetLayerData();

 protected:
  //! Keeps the layer and the rules and compiles each rule over the layer's fields ("TRUE" and
  //! "FALSE" are 1 and 0); a name that is no field raises "Неверно указано контрольное
  //! соотношение для слоя: поле с именем X не найдено".
  virtual void Prepare(const Ref<ILayer>& Layer, const Ref<TLayerControlRules>& Rules);

 private:
  //! One compiled rule.
  struct TCompiledRule {
    std::string ID;  //!< the text of the rule's ID
    std::unique_ptr<Parsers::TExpressionList> Expression;
    bool Soft = false;
    std::string Message;
  };
  //! Evaluates every rule on the current record and writes its results.
  void ControlRecord(TStaticSet& data, TRecordBuffer record);
  //! Whether the compiled rule yields exactly 1 on the record.
  bool Passes(TCompiledRule& rule, TRecordBuffer record);

  Ref<ILayer> layer_;
  Ref<TLayerControlRules> rules_;
  std::vector<TCompiledRule> compiled_;
};

//! The checker of the layers manager: caches the rules per layer and runs controls.
class TLayerChecker : public ILayersManagerPart {
 public:
  //! A checker of a manager (the manager owns it and outlives it).
  explicit TLayerChecker(TLayersManager& manager);
  ~TLayerChecker() override;
  TLayerChecker(const TLayerChecker&) = delete;
  TLayerChecker& operator=(const TLayerChecker&) = delete;

  //! The query manager the rules are read through.
  void SetQueryManager(const Ref<TQueryManager>& QueryManager) override;
  //! The rules of a layer: cached, else read and cached.
  Ref<TLayerControlRules> GetControlRules(int LayerID);
  //! Evaluates the rules of `LayerID` on `Layer` with a new executer.
  bool ControlByRules(const Ref<ILayer>& Layer, int LayerID);
  //! Calculates `ControlLayer` from a working copy of `Layer` (and `Sources`), runs its control
  //! and merges the results back into `Layer` (largest result, joined messages); true when
  //! either layer is nil. `WithForm`: the calculation is a control run whose results name the
  //! records of `Layer`.
  bool DoControl(bool WithForm, const Ref<ILayer>& Layer, const Ref<IInterfaceMap>& Sources,
                 const Ref<ILayer>& ControlLayer);
  //! Controls `Layer` by the control layer `ControlLayerID`. With a form and when the control
  //! failed (or `ShowAlways`), shows the results modally: the control layer read-only, `Layer`
  //! editable as `Editable` says (0 no, otherwise yes) when it was editable, and the form's
  //! recalculation rerunning the control; afterwards `Layer`'s editability and the form's
  //! handler are restored, also on failure. `ControlLayer` (may be nil) receives the control
  //! layer; otherwise its solve context is cleared. Answers the control's result.
  bool ControlLayerData(const Ref<ILayer>& Layer, int ControlLayerID, Ref<ILayer>* ControlLayer,
                        uint8_t Editable, const Ref<IInterfaceMap>& Sources, bool ShowAlways,
                        const Ref<IControlForm>& Form);
  //! Frees every cached rules set.
  void Clear() override;

 private:
  //! Opens the working copy of `Layer` filled with the rows it had and `Layer`'s rows flagged
  //! for control.
  Ref<ILayer> MakeWorkingCopy(const Ref<ILayer>& Layer, const Ref<IInterfaceMap>& Sources);

  TLayersManager& manager_;
  Ref<TQueryManager> queryManager_;
  std::map<int, Ref<TLayerControlRules>> rules_;
  Ref<IInterfaceMap> sources_;
};
