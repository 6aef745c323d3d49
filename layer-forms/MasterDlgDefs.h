// Wizards declared in metadata: a row of "Платформа.Мастера.ОписаниеМастеров" names a wizard,
// its caption and window size; its steps (each naming the user interface it shows) and the
// buttons of each step are rows of two more layers that point back at their owner
// ("ИДЗаголовка"). "System.MasterDlg" builds a run-time wizard from the description of a name.
#pragma once

#include <string>

#include "layer-forms/ViewDefLists.h"
#include "workflow/DescriptionLayerFactory.h"

class IUserInterfaceDef;

namespace Umasterdlgdefs {
inline constexpr const char* kWizardsAlias = "Платформа.Мастера.ОписаниеМастеров";
inline constexpr const char* kStepsAlias = "Платформа.Мастера.ОписаниеШаговМастера";
inline constexpr const char* kButtonsAlias = "Платформа.Мастера.ОписаниеКнопок";
inline constexpr const char* kFactoryName = "System.MasterDlg";
//! The message of an empty or undescribed wizard name.
inline constexpr const char* kNoDescription = "Описание мастера отсутвует";
}  // namespace Umasterdlgdefs

//! A wizard description.
class IMasterDlgDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{4E8A2C17-5B93-4D06-A1F4-7C2E9B60D385}");
  virtual std::string Get_Name() = 0;
  virtual void Set_Name(const std::string& name) = 0;
  //! The step descriptions, kept until their list is cleared.
  virtual Ref<IList> Get_Steps() = 0;
  virtual std::string Get_Caption() = 0;
  virtual void Set_Caption(const std::string& caption) = 0;
  virtual int Get_Width() = 0;
  virtual void Set_Width(int width) = 0;
  virtual int Get_Height() = 0;
  virtual void Set_Height(int height) = 0;
  //! "ИзменятьРазмерОкна": 1 resizable, anything else fixed.
  virtual int Get_Resizable() = 0;
  virtual void Set_Resizable(int resizable) = 0;
  //! The wizard's handler connections, kept until their list is cleared.
  virtual Ref<IList> Get_ControllerConnections() = 0;
};

//! A step description.
class IMasterDlgStepDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{B1D64F2A-08C7-4E35-9A6B-3F5D7E21C904}");
  //! The button descriptions, kept until their list is cleared.
  virtual Ref<IList> Get_Buttons() = 0;
  //! The interface description of "ИДИнтерфейса": nil for a null link, EUnresolvRef when the
  //! link is required and dangles.
  virtual Ref<IUserInterfaceDef> Get_UserItfStep() = 0;
  //! Not supported: ENotImplemented.
  virtual void Set_UserItfStep(const Ref<IUserInterfaceDef>& def) = 0;
  virtual int Get_Number() = 0;
  virtual void Set_Number(int number) = 0;
  virtual std::string Get_Name() = 0;
  virtual void Set_Name(const std::string& name) = 0;
  virtual std::string Get_Help() = 0;
  virtual void Set_Help(const std::string& help) = 0;
};

//! A button description.
class IMasterDlgBtnDef : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{7C05E3B9-62A4-4F18-8D2E-A9B41C6F0357}");
  virtual std::string Get_Name() = 0;
  virtual void Set_Name(const std::string& name) = 0;
  virtual std::string Get_Caption() = 0;
  virtual void Set_Caption(const std::string& caption) = 0;
  virtual int Get_Width() = 0;
  virtual void Set_Width(int width) = 0;
  virtual int Get_Height() = 0;
  virtual void Set_Height(int height) = 0;
  virtual int Get_Left() = 0;
  virtual void Set_Left(int left) = 0;
  virtual int Get_Top() = 0;
  virtual void Set_Top(int top) = 0;
  //! The button's handler connections, kept until their list is cleared.
  virtual Ref<IList> Get_ControllerConnections() = 0;
};

//! A row of "Платформа.Мастера.ОписаниеМастеров".
class TMasterDlgDef : public TViewDefRecord, public virtual IMasterDlgDef {
 public:
  QUILLON_CLASS(TMasterDlgDef, TViewDefRecord)
  using TViewDefRecord::TViewDefRecord;
  std::string Get_Name() override { return Text("Наименование"); }
  void Set_Name(const std::string& name) override;
  Ref<IList> Get_Steps() override;
  std::string Get_Caption() override { return Text("Надпись"); }
  void Set_Caption(const std::string& caption) override;
  int Get_Width() override { return FieldAsInteger("ШиринаОкнаМастера"); }
  void Set_Width(int width) override;
  int Get_Height() override { return FieldAsInteger("ВысотаОкнаМастера"); }
  void Set_Height(int height) override;
  int Get_Resizable() override { return FieldAsInteger("ИзменятьРазмерОкна"); }
  void Set_Resizable(int resizable) override;
  Ref<IList> Get_ControllerConnections() override;

 protected:
  void DoFinalize() override;

 private:
  TKeptRelated steps_, handlers_;
};

//! A row of "Платформа.Мастера.ОписаниеШаговМастера".
class TMasterDlgStepDef : public TViewDefRecord, public virtual IMasterDlgStepDef {
 public:
  QUILLON_CLASS(TMasterDlgStepDef, TViewDefRecord)
  using TViewDefRecord::TViewDefRecord;
  Ref<IList> Get_Buttons() override;
  Ref<IUserInterfaceDef> Get_UserItfStep() override;
  [[noreturn]] void Set_UserItfStep(const Ref<IUserInterfaceDef>&) override {
    NotSupported("Set_UserItfStep");
  }
  int Get_Number() override { return FieldAsInteger("НомерШага"); }
  void Set_Number(int number) override;
  std::string Get_Name() override { return Text("ИмяШага"); }
  void Set_Name(const std::string& name) override;
  std::string Get_Help() override { return Text("ПомощьШага"); }
  void Set_Help(const std::string& help) override;

 protected:
  void DoFinalize() override;

 private:
  TKeptRelated buttons_;
  Ref<IEntity> interface_;
};

//! A row of "Платформа.Мастера.ОписаниеКнопок".
class TMasterDlgBtnDef : public TViewDefRecord, public virtual IMasterDlgBtnDef {
 public:
  QUILLON_CLASS(TMasterDlgBtnDef, TViewDefRecord)
  using TViewDefRecord::TViewDefRecord;
  std::string Get_Name() override { return Text("ИмяКнопки"); }
  void Set_Name(const std::string& name) override;
  std::string Get_Caption() override { return Text("НадписьКнопки"); }
  void Set_Caption(const std::string& caption) override;
  int Get_Width() override { return FieldAsInteger("ШиринаКнопки"); }
  void Set_Width(int width) override;
  int Get_Height() override { return FieldAsInteger("ВысотаКнопки"); }
  void Set_Height(int height) override;
  int Get_Left() override { return FieldAsInteger("ОтступКнопкиСлева"); }
  void Set_Left(int left) override;
  int Get_Top() override { return FieldAsInteger("ОтступКнопкиСверху"); }
  void Set_Top(int top) override;
  Ref<IList> Get_ControllerConnections() override;

 protected:
  void DoFinalize() override;

 private:
  TKeptRelated handlers_;
};

class TMasterDlgDefList : public TIDIndexedLayerEntityList {
 public:
  QUILLON_CLASS(TMasterDlgDefList, TIDIndexedLayerEntityList)
  ClassRef GetRecordClass() const override { return TMasterDlgDef::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TMasterDlgDef>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};

class TMasterDlgStepDefList : public TIDIndexedLayerEntityList {
 public:
  QUILLON_CLASS(TMasterDlgStepDefList, TIDIndexedLayerEntityList)
  ClassRef GetRecordClass() const override { return TMasterDlgStepDef::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TMasterDlgStepDef>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};

class TMasterDlgBtnDefList : public TIDIndexedLayerEntityList {
 public:
  QUILLON_CLASS(TMasterDlgBtnDefList, TIDIndexedLayerEntityList)
  ClassRef GetRecordClass() const override { return TMasterDlgBtnDef::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TMasterDlgBtnDef>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};

//! "System.MasterDlg": a new wizard built from the description of a name.
class TMasterDlgFactory : public TDescriptionLayerFactory {
 public:
  QUILLON_CLASS(TMasterDlgFactory, TDescriptionLayerFactory)
  TMasterDlgFactory()
      : TDescriptionLayerFactory("Мастера", Umasterdlgdefs::kWizardsAlias, "Наименование") {}
  //! A registered child, else this factory.
  Ref<IObjectFactory> GetChild(const std::string& name) override;
  //! The wizard of the name; "Описание мастера отсутвует" for an empty or undescribed name.
  Ref<IInterface> CreateObject(const std::string& name,
                               const Ref<IParamValues>& params = nullptr) override;
  //! CreateObject, then the wizard as `iid`.
  bool CreateObjectGetItf(const std::string& name, const TInterfaceQuery& iid,
                          Ref<IInterface>& object,
                          const Ref<IParamValues>& params = nullptr) override;
  using IObjectFactory::CreateObjectGetItf;

 protected:
  Ref<IInterface> MakeObject(const Ref<IEntity>& record) override {
    return MakeObject(record, nullptr);
  }
  Ref<IInterface> MakeObject(const Ref<IEntity>& record, const Ref<IParamValues>& params) override;
  [[noreturn]] void NoRecord(const std::string& name) override;
};
