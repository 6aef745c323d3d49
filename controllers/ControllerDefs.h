// Controller definitions as the controller registry hands them out: a registered name, its
// parameters and debug flag; a pipeline definition adds its steps. Records made in code serve
// until the record adapters over the system layers provide them.
#pragma once

#include <string>

#include "platform/core/BaseObject.h"
#include "platform/core/Collections.h"
#include "platform/events/ControllerConnection.h"

//! One parameter of a controller definition.
class IControllerParamDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{5B0F7C4E-2D8A-4F61-9C3B-8E1A7D2F6C05}");
  //! The parameter name.
  virtual std::string Get_Name() = 0;
  //! Sets the name.
  virtual void Set_Name(const std::string& name) = 0;
  //! The direction code: 0 in, 1 out, 2 in and out.
  virtual int Get_Direction() = 0;
  //! Sets the direction code.
  virtual void Set_Direction(int direction) = 0;
  //! Whether the parameter is required.
  virtual bool Get_Required() = 0;
  //! Sets whether the parameter is required.
  virtual void Set_Required(bool required) = 0;
};

//! A controller definition.
class IControllerDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{9E3D1A7B-6C42-4B8F-A15E-0D7C3F92B4A8}");
  //! The registered name.
  virtual std::string Get_Name() = 0;
  //! Sets the name.
  virtual void Set_Name(const std::string& name) = 0;
  //! The parameters (IControllerParamDef elements) in order.
  virtual Ref<IList> Get_Params() = 0;
  //! The debug flag ("Отладка"; non-zero asks for debug runs).
  virtual int Get_Debug() = 0;
};

//! A pipeline definition: a controller definition with its steps.
class IPipelineDef : public virtual IControllerDef {
 public:
  QUILLON_INTERFACE_ID("{2C8B6E1D-7A34-4F9B-B0D2-5E81C4A7F369}");
  //! The steps (IPipelineControllerDef elements) in the order of definition.
  virtual Ref<IList> Get_Structure() = 0;
};

//! A controller parameter made in code.
class TControllerParamDefImpl : public TBaseObject, public virtual IControllerParamDef {
 public:
  QUILLON_CLASS(TControllerParamDefImpl, TBaseObject)
  TControllerParamDefImpl() = default;
  //! A parameter `name` of `direction`.
  TControllerParamDefImpl(std::string name, int direction)
      : name_(std::move(name)), direction_(direction) {}
  std::string Get_Name() override { return name_; }
  void Set_Name(const std::string& name) override { name_ = name; }
  int Get_Direction() override { return direction_; }
  void Set_Direction(int direction) override { direction_ = direction; }
  bool Get_Required() override { return required_; }
  void Set_Required(bool required) override { required_ = required; }

 private:
  std::string name_;
  int direction_ = 0;
  bool required_ = false;
};

//! A controller or pipeline definition made in code.
class TPipelineDefImpl : public TBaseObject, public virtual IPipelineDef {
 public:
  QUILLON_CLASS(TPipelineDefImpl, TBaseObject)
  TPipelineDefImpl() = default;
  //! A definition named `name` with debug flag `debug`.
  explicit TPipelineDefImpl(std::string name, int debug = 0)
      : name_(std::move(name)), debug_(debug) {}
  std::string Get_Name() override { return name_; }
  void Set_Name(const std::string& name) override { name_ = name; }
  Ref<IList> Get_Params() override { return params_; }
  int Get_Debug() override { return debug_; }
  Ref<IList> Get_Structure() override { return structure_; }

 private:
  std::string name_;
  int debug_ = 0;
  Ref<IList> params_ = MakeRef<TArrayList>();
  Ref<IList> structure_ = MakeRef<TArrayList>();
};
