// What the tests over the demo requests share: the system started as quillon starts it, a
// metadata builder over its database, and request headers and their books opened as the request
// editor opens them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "handbooks/requests/RequestLoading.h"
#include "handbooks/requests/RequestModel.h"
#include "host/HostSession.h"
#include "host/tests/StartedDemoHost.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/Field.h"
#include "platform/events/Controller.h"
#include "platform/host/Variables.h"
#include "platform/sql/Database.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"

namespace request_demo_tests {

class RequestDemoFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    Host = &StartedDemoHost();
    Builder = std::make_unique<TMetadataBuilder>(*Host->Database);
  }

  int LayerOf(const std::string& alias) {
    TSqlParams params;
    params.SetParam("A", Variant(alias));
    return Host->Database->OpenQuery("select ID from Layers where Alias = @A", params)
        ->FieldByName("ID")
        ->AsInteger();
  }

  //! The request headers numbered `numbers` (one number, or a list taken with "in"), open.
  Ref<ILayer> OpenHeaders(const Variant& numbers) {
    Ref<ILayer> headers =
        Host->Manager->CreateLayer(Variant(std::string(Urequestmodel::kHeaderAlias)));
    Ref<IVariables> context = CoVariables::Create();
    context->SetValue("$Layer.НомерЗаявки", numbers);
    if (numbers.IsArray()) context->SetValue("$Layer.НомерЗаявки.Ограничение", Variant("in"));
    dynamic_cast<TLayer&>(*headers).Open(Ref<IInterface>(context), false);
    return headers;
  }
  //! The header of request `number`, open.
  Ref<ILayer> OpenHeader(int number) {
    Ref<ILayer> header = OpenHeaders(Variant(number));
    EXPECT_FALSE(header->GetData()->IsEmpty());
    return header;
  }
  //! The request's book as the header's detail "Редактор", without the request's changes.
  static Ref<ILayer> EditorBook(const Ref<ILayer>& header) {
    return header->GetDetail(Urequestmodel::kEditorDetail, 0, false);
  }
  //! Merges the request's changes into its book.
  static void Load(const Ref<ILayer>& book) {
    Ucontrollersitf::CreateController(Urequestloading::TLoadModifedHandBook::RegisteredName)
        ->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(book)}}));
  }
  //! The request's book as the header's detail "Редактор", with the request's changes.
  static Ref<ILayer> OpenBook(const Ref<ILayer>& header) {
    Ref<ILayer> book = EditorBook(header);
    Load(book);
    return book;
  }

  Uhostsession::THost* Host = nullptr;
  std::unique_ptr<TMetadataBuilder> Builder;
};

}  // namespace request_demo_tests
