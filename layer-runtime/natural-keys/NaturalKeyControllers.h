// The controllers that recompute and store the natural keys of every record of a layer:
// "Платформа.Слои.ОбновитьНатуральныеКлючиДляСлоя" opens the layer of an alias (per data version)
// after the layers its reference fields point at,
// "Платформа.Слои.ОбновитьНатуральныеКлючиОткрытогоСлоя" works on a layer already open. Only
// records whose key text changes are written.
#pragma once

#include <string>
#include <vector>

#include "layer-runtime/versions/VersionsHelper.h"
#include "platform/core/ObjectFactory.h"
#include "platform/events/Controller.h"

class TLayer;

//! An outside output window: receives each error text.
class IABLOutPut : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{0D3C7A5E-8B21-4F96-A4E3-6C1B9F2D7E58}");
  //! Shows one text.
  virtual void OutPut(const std::string& text) = 0;
};

namespace Unaturalkeys {

//! What a recalculation run reads and writes.
struct TRecalcRun {
  bool StopOnError = true;    //!< re-raise the first record error
  Ref<IABLOutPut> LogWindow;  //!< receives each error text (nil: none)
  std::string ErrorLog;       //!< every error text, separated by line breaks
  //! Appends an error text to the log and shows it in the window.
  void Report(const std::string& text);
};

//! Recomputes the keys of the visible records of an open layer; marks only changed ones.
void RecalculateRecordKeys(TLayer& layer, TRecalcRun& run);
//! Recomputes and saves the keys of an open layer, one update group after another.
void RecalculateOpenLayer(TLayer& layer, TRecalcRun& run);

}  // namespace Unaturalkeys

//! "Платформа.Слои.ОбновитьНатуральныеКлючиДляСлоя".
class TReCalculateNaturalKeyController : public TBaseObject, public virtual IController {
 public:
  QUILLON_CLASS(TReCalculateNaturalKeyController, TBaseObject)
  //! The registered name.
  static constexpr const char* RegisteredName = "Платформа.Слои.ОбновитьНатуральныеКлючиДляСлоя";
  TReCalculateNaturalKeyController();
  //! Requires "Алиас"; reads "ПоТекущейВерсии", "ОстановитьсяНаОшибке", "ОкноЛога"; sets
  //! "ЛогОшибок".
  void Perform(const Ref<IParamValues>& params) override;

 private:
  //! One layer; `chain` holds the aliases being recomputed above it (a cycle stops there).
  void Recalculate(const std::string& alias, bool currentVersionOnly, Unaturalkeys::TRecalcRun& run,
                   std::vector<std::string>& chain);
  Ref<IVersionsHelper> versions_;
};

//! "Платформа.Слои.ОбновитьНатуральныеКлючиОткрытогоСлоя".
class TReCalculateNaturalKeyInOpenedLayerController : public TBaseObject,
                                                      public virtual IController {
 public:
  QUILLON_CLASS(TReCalculateNaturalKeyInOpenedLayerController, TBaseObject)
  //! The registered name.
  static constexpr const char* RegisteredName =
      "Платформа.Слои.ОбновитьНатуральныеКлючиОткрытогоСлоя";
  //! Requires "Слой"; reads "ОстановитьсяНаОшибке" and "ОкноЛога"; sets "ЛогОшибок".
  void Perform(const Ref<IParamValues>& params) override;
};

namespace Unaturalkeys {
//! Installs, unless one is installed, the reference-book layer of reference key parts: the
//! layer of the reference field's ClsName, opened through the layers manager (a new one when
//! reset).
void InstallHandbookLayerResolver();
//! Registers the two recalculation controllers in "System.Controllers".
void RegisterNaturalKeyControllers();
//! What RegisterNaturalKeyControllers registers.
TRegisteredNames NaturalKeyControllerNames();
}  // namespace Unaturalkeys
