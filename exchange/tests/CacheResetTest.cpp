// "Платформа.Слои.СброситьКэш" of the exchange: it takes the name over from the layer
// controllers' class only, refreshes the entity manager, and logs instead of raising when there
// is none.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "controllers/ControllerFactory.h"
#include "exchange/registry/CacheReset.h"
#include "layer-controllers/LayerCalcSources.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ParamValues.h"
#include "platform/events/Logging.h"

using ::testing::HasSubstr;

namespace {

class TCountingRefresh : public TInterfacedObject, public virtual IRefreshable {
 public:
  void Refresh() override { ++Count; }
  int Count = 0;
};

std::vector<std::string>& RegistryNotes() {
  static std::vector<std::string> notes;
  return notes;
}
void CollectNote(const std::string& line) {
  RegistryNotes().push_back(line);
}

std::string ServingClass(const char* name) {
  Ref<IController> controller = Ucontrollersitf::CreateController(name);
  auto* object = dynamic_cast<TBaseObject*>(controller.get());
  return object ? object->ClassName() : "";
}

TEST(CacheResetTest, TakesTheNameOverFromTheLayerControllersClassOnly) {
  using C = TLayerEntityManagerCacheThrowDownController;
  Ucontrollerfactory::RegisterRows(
      {Ucontrollerfactory::Row<TLayerManagerCacheThrowDownController>()});
  EXPECT_EQ(ServingClass(C::RegisteredName), C::ReplacedClass);
  // Declared: no note of a name registered again.
  ObjectFactoryLog::SetSink(&CollectNote);
  Ucachereset::RegisterLayerCacheResetController();
  ObjectFactoryLog::SetSink([](const std::string& line) { Ulogging::Log(line); });
  EXPECT_EQ(RegistryNotes(), std::vector<std::string>{});
  EXPECT_EQ(ServingClass(C::RegisteredName), "TLayerEntityManagerCacheThrowDownController");
  Ucachereset::RegisterLayerCacheResetController();  // again: its own registration

  // Any other class under the name is not replaced unawares.
  Ucontrollerfactory::RegisterRows(
      {{C::RegisteredName, [] {
          return Ref<IInterface>(Ref<IController>(MakeRef<TFunctionController>([](auto&) {})));
        }}});
  EXPECT_THAT([] { Ucachereset::RegisterLayerCacheResetController(); },
              ::testing::ThrowsMessage<EBaseException>(HasSubstr(C::ReplacedClass)));
  Ucontrollerfactory::RegisterRows(
      {Ucontrollerfactory::Row<TLayerEntityManagerCacheThrowDownController>()});
}

TEST(CacheResetTest, RefreshesTheEntityManagerAndLogsWhenThereIsNone) {
  Ucontrollerfactory::RegisterRows(
      {Ucontrollerfactory::Row<TLayerEntityManagerCacheThrowDownController>()});
  std::vector<std::string> lines;
  Ulogitf::TLogSink previous =
      Ulogitf::SetLogSink([&](const std::string& line) { lines.push_back(line); });
  auto run = [] {
    Ucontrollersitf::CreateController(TLayerEntityManagerCacheThrowDownController::RegisteredName)
        ->Perform(TParamValues::Create({}));
  };
  Ref<IDynamicObjectFactoryEx> root = Uglobalvars::ObjectFactory();
  ASSERT_FALSE(root->FindChild("LayersEntityManager"));
  EXPECT_NO_THROW(run());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("LayersEntityManager"));

  auto manager = MakeRef<TCountingRefresh>();
  root->Registrator()->RegisterObject("LayersEntityManager",
                                      Ref<IInterface>(Ref<IRefreshable>(manager)));
  lines.clear();
  run();
  // The registry's refresh reaches every object registered in it, and the controller refreshes
  // the entity manager by name as well.
  EXPECT_EQ(manager->Count, 2);
  EXPECT_EQ(lines, std::vector<std::string>{});
  root->Registrator()->UnregisterClass("LayersEntityManager");
  Ulogitf::SetLogSink(previous);
}

}  // namespace
