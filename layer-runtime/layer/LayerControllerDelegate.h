// Layer event delegates: the delegates a layer creates for the events that start in callbacks of
// its data set or customizer (cursor moves, new records, pumped records) and for the question
// whether a field may be edited. They bring those callbacks to the controllers connected to the
// layer's events.
#pragma once

#include <string>

#include "platform/events/ControllerDelegate.h"
#include "platform/events/LayerInterfaces.h"

//! The delegate of one layer event: its controllers always get "Слой" and "$EventName".
class TLayerControllerDelegate : public TControllerDelegate {
 public:
  QUILLON_CLASS(TLayerControllerDelegate, TControllerDelegate)
  //! A delegate of `eventName` for `layer` (not kept alive) logging from `logLevel` on.
  TLayerControllerDelegate(std::string eventName = {}, int logLevel = 1, ILayer* layer = nullptr);

  //! Creates a delegate of class T for a layer event and answers it with its delegate
  //! interface.
  template <class T>
  static Ref<IControllerDelegate> CreateForLayer(const std::string& eventName, ILayer* layer,
                                                 int logLevel) {
    return Ref<IControllerDelegate>(MakeRef<T>(eventName, logLevel, layer));
  }

  //! Sets "Слой" and "$EventName", logs or passes "$Платформа.DisableLog", then performs the
  //! connected controllers with the same set.
  void Perform(const Ref<IParamValues>& params) override;
  //! Performs with a fresh set {"Слой"} (the data set's cursor-move and the customizer's
  //! new-record hook).
  void FireForLayer();
  //! Performs with a fresh set {"Слой", "Данные", "ИндексЗаписи", "КоличествоЗаписей"} (the
  //! data set's per-record pump hook; the record reference is passed on whole).
  void FireForPumpedRecord(int64_t data, int recordIndex, int recordCount);

  //! The log level from which the delegate logs.
  int GetLogLevel() const { return logLevel_; }
  //! The layer, or nil once it is gone.
  Ref<ILayer> GetLayer() const { return layer_.Lock(); }
  //! Whether a firing reaches anyone: a listener or the log (never while switched off). The
  //! hooks of the data set build no parameter set for nobody.
  bool Heard();

 private:
  int logLevel_;
  WeakRef<ILayer> layer_;
};

//! The delegate of "МожноРедактироватьПоле": asks its parties whether a field may be edited and
//! why it may not.
class TCanModifyFieldDelegate : public TLayerControllerDelegate,
                                public virtual ICanModifyField,
                                public virtual IModifyLockReason {
 public:
  QUILLON_CLASS(TCanModifyFieldDelegate, TLayerControllerDelegate)
  using TLayerControllerDelegate::TLayerControllerDelegate;

  //! Reads "ЭтоТекущаяЗапись" and "ИмяПоля" and writes the answer of CanModify for the
  //! delegate's layer into "Результат".
  void Perform(const Ref<IParamValues>& params) override;
  //! True when switched off; else the parties in connection order: a party that answers the
  //! question itself is asked until one says no; any other controller is performed with
  //! {"Слой", "ИмяПоля", "ЭтоТекущаяЗапись"} and its "Результат" counts while the answer is
  //! still yes.
  bool CanModify(const Ref<ILayer>& layer, const std::string& fieldName,
                 bool isCurrentRecord) override;
  //! The trimmed non-empty reasons of the parties that give one, joined by CR LF.
  void GetLockReason(const Ref<ILayer>& layer, const std::string& fieldName,
                     std::string& text) override;
};
