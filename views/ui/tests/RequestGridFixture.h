// What the grids over the demo requests share, offscreen on the real grid: the database's
// generators offered as the running host offers them, the request headers opened by number, and
// a form with a grid whose columns show chosen fields of a book.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

#include "handbooks/requests/RequestModel.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "layer-runtime/testing/TestProject.h"
#include "platform/controls/GridColumns.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/HostInterfaces.h"
#include "platform/host/Variables.h"
#include "platform/sql/QueryManager.h"
#include "platform/ui/ControlClasses.h"
#include "platform/ui/CoolGrid.h"

namespace request_grid_tests {

class RequestGridFixture : public TLayersManagerFixture {
 protected:
  void SetUp() override {
    TLayersManagerFixture::SetUp();
    // The identifiers the merge takes for its rows come from the database's generators, as the
    // running host hands them out.
    Project = dynamic_cast<TTestProject*>(Manager->GetProject().get());
    ASSERT_TRUE(Project);
    Project->Offer(
        IGEN::IID,
        Ref<IInterface>(static_cast<IGEN*>(MakeRef<TDatabaseGenerators>(Database).get())));
  }
  void TearDown() override {
    if (Project) Project->Withdraw(IGEN::IID);
  }

  //! The request headers whose numbers are `numbers` (one number, or a list taken with "in").
  Ref<ILayer> OpenHeaders(const Variant& numbers) {
    Ref<ILayer> headers = Manager->CreateLayer(Variant(std::string(Urequestmodel::kHeaderAlias)));
    Ref<IVariables> context = CoVariables::Create();
    context->SetValue("$Layer.НомерЗаявки", numbers);
    if (numbers.IsArray()) context->SetValue("$Layer.НомерЗаявки.Ограничение", Variant("in"));
    dynamic_cast<TLayer&>(*headers).Open(Ref<IInterface>(context), false);
    return headers;
  }

  //! Shows `rows` on a form `formWidth` wide, one column of `width` per field.
  void ShowFields(const Ref<TStaticSet>& rows, std::initializer_list<const char*> fields, int width,
                  int formWidth, uint32_t options = 0) {
    for (const char* name : fields) {
      TGridColumn& column = Columns->Add();
      column.SetFieldName(name);
      column.SetTitleCaption(name);
      column.SetWidth(width);
      column.SetOptions(column.Options() | options);
    }
    Columns->SetDataSet(rows);
    Grid->SetDataSet(rows);
    Grid->SetColumns(Columns);
    Form->resize(formWidth, 300);
    Form->show();
  }

  TGridColumn& Column(const char* field) {
    TGridColumn* column = Columns->FindByFieldName(field);
    EXPECT_TRUE(column) << field;
    return *column;
  }

  TTestProject* Project = nullptr;
  std::unique_ptr<QWidget> Form{Ucontrolclasses::CreateControl("TForm", nullptr, nullptr)};
  TCoolGrid* Grid =
      static_cast<TCoolGrid*>(Ucontrolclasses::CreateControl("TCoolGrid", nullptr, Form.get()));
  Ref<TGridColumns> Columns = MakeRef<TGridColumns>();
};

}  // namespace request_grid_tests
