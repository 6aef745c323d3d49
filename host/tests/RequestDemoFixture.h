// What the tests over the demo requests share: the system started as quillon starts it, a
// metadata builder over its database, and request headers and their books opened as the request
// editor opens them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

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

  int LayerOf(const std::string& alias) { return Builder->LayerIdOf(alias); }

  //! A book of three levels (each with "Код", its natural key, and "Имя"), the middle one the
  //! detail "Отделы" of the top one and the bottom one the detail "Сотрудники" of the middle one
  //! (kind 2, through "Владелец"), with one record on the top and middle levels ("В1", "О1").
  //! Gives the middle record's ID, under which the caller adds the bottom level's records.
  int AddThreeLevelBook(const char* top, const char* middle, const char* bottom) {
    int owner = 0;
    for (const char* alias : {top, middle, bottom}) {
      const int layer = Builder->AddLayer(alias, alias);
      if (owner) Builder->AddField(layer, FieldSpec("Владелец", "INTFIELD00", 1, 1));
      TFieldSpec code = FieldSpec("Код", "STRFIELD00", 3, 1);
      code.NaturalKey = 1;
      Builder->AddField(layer, code);
      Builder->AddField(layer, FieldSpec("Имя", "STRFIELD01", 3, 2));
      if (std::string_view(alias) == top)
        Builder->AddDetailField(layer, "Отделы", middle, "Владелец=ID", 2);
      if (std::string_view(alias) == middle)
        Builder->AddDetailField(layer, "Сотрудники", bottom, "Владелец=ID", 2);
      owner = layer;
    }
    const int topRecord = Builder->AddRow(LayerOf(top), {{"STRFIELD00", Variant("В1")},
                                                         {"STRFIELD01", Variant("Ведомство")},
                                                         {"NaturalKey", Variant("В1")}});
    return Builder->AddRow(LayerOf(middle), {{"INTFIELD00", Variant(topRecord)},
                                             {"STRFIELD00", Variant("О1")},
                                             {"STRFIELD01", Variant("Отдел")},
                                             {"NaturalKey", Variant("О1")}});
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
