// The event sinks of the panel object's parameters: each turns raw input into what the
// conditions need (numbers, codes, identifiers), keeps the panel object's record of values and
// rebuilds the panel when the user chooses another layer. A sink refers to its panel object
// weakly: once the object is gone, the host may still call the sink and nothing happens.
#pragma once

#include <string>

#include "com-face/SpLayer.h"
#include "platform/com/ConnectionPoints.h"

//! The sink of one parameter: the events by dispatch id call the operations below.
class TParamEvents : public TDispatchSink {
 public:
  TParamEvents(const Ref<TspLayer>& owner, std::string fieldName);
  const std::string& FieldName() const { return fieldName_; }

 protected:
  //! "Очистить" empties the value and clears the panel; the value is recorded.
  virtual void OnSetValue(TspLayer& owner, const Ref<IParam>& param, Variant& value);
  virtual void OnGetValue(TspLayer& owner, const Ref<IParam>& param, Variant& value);
  virtual void OnEditButtonClick(TspLayer& owner, const Ref<IParam>& param);
  //! The value text.
  virtual void OnGetResult(TspLayer& owner, const Ref<IParam>& param, Variant& result);
  //! Records the state under "name.Check".
  virtual void OnSetCheckState(TspLayer& owner, const Ref<IParam>& param, int state);
  //! The state recorded under "name.Check" (0 when none).
  virtual void OnGetCheckState(TspLayer& owner, const Ref<IParam>& param, int& state);
  //! The value recorded under the parameter's name.
  static void Record(TspLayer& owner, const Ref<IParam>& param, const Variant& value);

 private:
  WeakRef<TspLayer> owner_;
  std::string fieldName_;
};

class TIntParamEvents : public TParamEvents {
 public:
  using TParamEvents::TParamEvents;

 protected:
  void OnSetValue(TspLayer& owner, const Ref<IParam>& param, Variant& value) override;
};

class TFloatParamEvents : public TParamEvents {
 public:
  using TParamEvents::TParamEvents;

 protected:
  void OnSetValue(TspLayer& owner, const Ref<IParam>& param, Variant& value) override;
};

class TFlagParamEvents : public TParamEvents {
 public:
  using TParamEvents::TParamEvents;

 protected:
  void OnSetValue(TspLayer& owner, const Ref<IParam>& param, Variant& value) override;
  void OnGetResult(TspLayer& owner, const Ref<IParam>& param, Variant& result) override;
};

class TEnumParamEvents : public TParamEvents {
 public:
  using TParamEvents::TParamEvents;

 protected:
  void OnGetResult(TspLayer& owner, const Ref<IParam>& param, Variant& result) override;
};

class TEnumPickListParamEvents : public TParamEvents {
 public:
  using TParamEvents::TParamEvents;

 protected:
  void OnGetResult(TspLayer& owner, const Ref<IParam>& param, Variant& result) override;
};

class TClsParamEvents : public TParamEvents {
 public:
  using TParamEvents::TParamEvents;

 protected:
  void OnSetValue(TspLayer& owner, const Ref<IParam>& param, Variant& value) override;
  void OnSetCheckState(TspLayer& owner, const Ref<IParam>& param, int state) override;
};

class TLayerParamEvents : public TParamEvents {
 public:
  using TParamEvents::TParamEvents;

 protected:
  void OnSetValue(TspLayer& owner, const Ref<IParam>& param, Variant& value) override;
  void OnEditButtonClick(TspLayer& owner, const Ref<IParam>& param) override;
  void OnGetResult(TspLayer& owner, const Ref<IParam>& param, Variant& result) override;
};

class TLayerTypeParamEvents : public TParamEvents {
 public:
  using TParamEvents::TParamEvents;

 protected:
  void OnSetValue(TspLayer& owner, const Ref<IParam>& param, Variant& value) override;
  void OnEditButtonClick(TspLayer& owner, const Ref<IParam>& param) override;
};
