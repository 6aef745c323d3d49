// The has-files flag of documents over the system started as quillon starts it: the demo
// metadata hangs the whole-layer controller on the opening of the budget lines, which asks for
// the links of the layer's own IDs only (bound); the record controller follows an attach and a
// detach and leaves a null flag null. The side pictures the lines' grid set-up attaches (the
// schema "Демо.Документы") leave a command without windows as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "host/tests/StartedDemoHost.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/manager/LayersManager.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/dataset/Field.h"
#include "platform/dataset/StaticSet.h"
#include "platform/events/Controller.h"
#include "platform/sql/QueryManager.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "views/SidePictures.h"
#include "workflow/AttachedFiles.h"

namespace {

constexpr const char* kLines = "Демо.Бюджет.Расходы";

Uattachedfiles::TFileRights All() {
  return {true, true, true};
}

TEST(AttachedFilesFlagTest, TheLayerFlagAsksForTheLayersOwnIdsAndTheRecordFlagFollowsTheFiles) {
  Uhostsession::THost& host = StartedDemoHost();
  TQueryManager& db = *host.Database;
  TMetadataBuilder builder(db);
  const int layerId = host.Manager->GetLayerIDByAlias(kLines, true);
  std::vector<int> ids;
  for (const char* name : {"Строка с файлом", "Строка с двумя файлами", "Строка без файлов"})
    ids.push_back(builder.AddRow(layerId, {{"STRFIELD00", Variant(std::string(name))}}));
  Uattachedfiles::Attach(db, ids[0], "a.txt", "a", All);
  Uattachedfiles::Attach(db, ids[1], "b.txt", "b", All);
  Uattachedfiles::Attach(db, ids[1], "c.txt", "c", All);
  Uattachedfiles::Attach(db, builder.NewID(), "d.txt", "d", All);  // a document of no line

  std::vector<std::string> statements;
  db.SetStatementLog([&](const std::string& sql) { statements.push_back(sql); });
  Ref<ILayer> layer = host.Manager->CreateLayer(Variant(std::string(kLines)));
  dynamic_cast<TLayer&>(*layer).Open(nullptr, false);
  db.SetStatementLog(nullptr);
  TStaticSet& data = *layer->GetData();
  for (const auto& [id, flag] : {std::pair{ids[0], 1}, {ids[1], 1}, {ids[2], 0}}) {
    ASSERT_TRUE(data.Locate("ID", Variant(id)));
    EXPECT_EQ(data.FieldByName("AttachedFiles")->AsInteger(), flag) << id;
  }
  // The links asked for are those of the layer's own IDs, each a bound parameter.
  int selects = 0;
  long bound = 0;
  for (const std::string& sql : statements) {
    if (sql.find("from LinkRecords") == std::string::npos) continue;
    ++selects;
    EXPECT_NE(sql.find("ParentID in ("), std::string::npos) << sql;
    bound += std::count(sql.begin(), sql.end(), '?');
    for (int id : ids) EXPECT_EQ(sql.find(std::to_string(id)), std::string::npos) << sql;
  }
  EXPECT_GE(selects, 1);
  EXPECT_EQ(bound, data.RecordCount());

  // The record flag follows an attach and a detach; a flag that is null stays null.
  auto recordFlag = [&] {
    Ucontrollersitf::CreateController(TSetAttachedFilesValueForRecord::RegisteredName)
        ->Perform(TParamValues::Create({{"Слой", Ref<IInterface>(layer)}}));
    TField* flag = data.FieldByName("AttachedFiles");
    return flag->IsNull() ? -1 : flag->AsInteger();
  };
  ASSERT_TRUE(data.Locate("ID", Variant(ids[2])));
  const int64_t link = Uattachedfiles::Attach(db, ids[2], "e.txt", "e", All);
  EXPECT_EQ(recordFlag(), 1);
  Uattachedfiles::Detach(db, ids[2], link, All);
  EXPECT_EQ(recordFlag(), 0);
  data.Append();
  EXPECT_EQ(recordFlag(), -1);
  data.Cancel();
}

// The demo connects the controller that attaches side pictures to the lines' grid set-up: a
// process without windows makes and opens the layer (the controller is the start-up's), and the
// controller, asked there, checks its parameters and does nothing, as does the one detaching.
TEST(AttachedFilesFlagTest, WithoutWindowsTheSidePicturesOfTheLinesAreConnectedAndDoNothing) {
  Uhostsession::THost& host = StartedDemoHost();
  Ref<ILayer> layer = host.Manager->CreateLayer(Variant(std::string(kLines)));
  ASSERT_TRUE(layer);
  dynamic_cast<TLayer&>(*layer).Open(nullptr, false);
  EXPECT_FALSE(layer->GetData()->IsEmpty());
  EXPECT_FALSE(Usidepictureviews::SidePictureGrids()) << "no grids' side without windows";
  Ref<ISidePicturesSchema> schema;
  ASSERT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<ISidePicturesSchema>(
      "БоковыеКартинки.Демо.Документы", schema));
  for (const char* name : {"Платформа.Интерфейсы.РедакторДокументов.ПодключитьБоковыеКартинки",
                           "Платформа.Интерфейсы.РедакторДокументов.ОтключитьБоковыеКартинки"}) {
    SCOPED_TRACE(name);
    EXPECT_NO_THROW(Ucontrollersitf::CreateController(name)->Perform(
        TParamValues::Create({{"БоковыеКартинки", Variant(Ref<IInterface>(schema))},
                              {"Грид", Variant(Ref<IInterface>(layer))}})));
  }
  // What is no schema is refused, windows or not; a missing grid too.
  Ref<IController> attach = Ucontrollersitf::CreateController(
      "Платформа.Интерфейсы.РедакторДокументов.ПодключитьБоковыеКартинки");
  EXPECT_THAT(
      [&] {
        attach->Perform(TParamValues::Create({{"БоковыеКартинки", Variant(std::string("Демо"))},
                                              {"Грид", Variant(Ref<IInterface>(layer))}}));
      },
      testing::ThrowsMessage<std::exception>(
          testing::HasSubstr("Параметр БоковыеКартинки не является схемой боковых картинок")));
  EXPECT_THROW(attach->Perform(
                   TParamValues::Create({{"БоковыеКартинки", Variant(Ref<IInterface>(schema))}})),
               std::exception);
}

}  // namespace
