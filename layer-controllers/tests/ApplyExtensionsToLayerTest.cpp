// Block extensions merged into system layers: handler connections that component extensions
// add to the components they name, through the customised entity manager and run directly, with
// the renumbering of duplicate priorities and the natural keys computed again.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "layer-controllers/ApplyExtensionsToLayer.h"
#include "layer-controllers/tests/ControllersTestProject.h"
#include "layer-model/LayerDescription.h"
#include "layer-model/LayerEntityList.h"
#include "layer-model/LayerExtensions.h"
#include "layer-model/LayerFieldsDescription.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-runtime/layer/Layer.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/ObjectFactory.h"
#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"
#include "platform/host/Variables.h"
#include "platform/sql/testing/MetadataBuilder.h"

namespace {

// These connections are read in three ways below: opened alone, as the detail "Подключения" of a
// controller definition, and as the detail "ПодключениеОбработчиков" of an extension. The value of
// "ИДЗаголовка" alone tells which owner a row belongs to.
constexpr const char* kConnections = "Платформа.Компоненты.ОписаниеПодключенийОбработчиков";
constexpr const char* kExtensions = "Платформа.ДескрипторыБлоков.РасширенияКомпонентов";
constexpr const char* kControllers = "Платформа.Контроллеры.ОписаниеКонтроллеров";

//! The row IDs of the declared metadata.
struct TDeclared {
  // The column "ИД" is mapped onto the row's ID, so the value AddRow answers is also what
  // connections hold in "ИДЗаголовка". Rows tells the owners apart by these four numbers, so they
  // must differ from one another.
  int Component = 0, Other = 0;  // controller definitions (their "ИД")
  int Extension = 0, OtherExtension = 0;
  std::vector<int> Connections;  // in the order they were added
};

Variant S(const char* text) {
  return Variant(std::string(text));
}

//! Records the warnings shown.
class TWarnings : public TInterfacedObject, public virtual IController {
 public:
  void Perform(const Ref<IParamValues>& params) override {
    Texts.push_back(params->Get_AsString("Текст"));
  }
  // Filled by Perform through the registered instance and compared with an empty list in TearDown.
  std::vector<std::string> Texts;
};

// The metadata and rows live in a test database shared by the tests of this fixture and are
// declared once per process, by whichever test needs them first. Tests therefore change layers in
// memory only and do not save them; a stored change would alter the rows the others expect.
class ApplyExtensionsToLayerTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the bodies can rely on the manager
  // and on the aliases of the three layers being known.
  void SetUp() override {
    ASSERT_TRUE(Ucontrollerstesting::Manager());
    Declare();
    // The layers were declared after the manager read its aliases.
    for (const char* alias : {kConnections, kExtensions, kControllers})
      ASSERT_NE(Ucontrollerstesting::Manager()->GetLayerIDByAlias(alias, true), -1);
    // Comes after the aliases are resolved, because an earlier test may have left the controller
    // and the customised manager with layers read before this point.
    Refresh();
    // Puts the recorder into the controllers factory under the name of the warning controller, so
    // a warning raised by name during a test ends up in Texts instead of being shown.
    Registrator()->RegisterInstance(kWarning, Ref<IInterface>(Ref<IController>(warnings_)));
  }
  void TearDown() override {
    // The factory is process-wide and outlives the fixture, so the registration has to be taken
    // out before the next test registers its own recorder.
    Registrator()->UnregisterClass(kWarning);
    // Gives each test of the fixture a second condition: merging, renumbering and marking must
    // pass without a warning.
    EXPECT_EQ(warnings_->Texts, std::vector<std::string>{});
  }
  // Goes from the global object factory to its child factory for controllers, and from there to
  // the registrator that accepts instances by name.
  static Ref<IClassRegistrator> Registrator() {
    return Supports<IDynamicObjectFactory>(
               Uglobalvars::ObjectFactory()->GetChild(Ucontrollersitf::ControllersFactoryName))
        ->Registrator();
  }
  static constexpr const char* kWarning = "Платформа.Подсказки.ПоказатьПредупреждение";
  // GoogleTest builds a new fixture object per test, so the recorder starts empty each time.
  Ref<TWarnings> warnings_ = MakeRef<TWarnings>();

  //! Three system layers: controller definitions with their connections as a detail, component
  //! extensions with the connections they add as a detail, and the connections ("ИДКонтроллера"
  //! and "ПриоритетПодключения" make the natural key).
  static const TDeclared& Declare() {
    // The initialiser of a function-local static runs once; later calls, such as the one in Rows,
    // only answer the IDs. Adding rows here changes the expected lists of several tests.
    static TDeclared ids = [] {
      TMetadataBuilder b(*Ucontrollerstesting::Db());
      // "ИД" and "ID" both read the ID column. The second name is what the detail links
      // "ИДЗаголовка=ИД" below refer to.
      auto layer = [&](const char* alias) {
        const int id = b.AddSystemLayer(alias, alias);
        b.AddField(id, FieldSpec("ID", "ID", 1, 0));
        b.AddField(id, FieldSpec("LayerRef", "LayerRef", 1, 0));
        b.AddField(id, FieldSpec("ИД", "ID", 1, 2));
        return id;
      };
      // What the component-customization hook reads of every extension besides.
      const int settings = layer("Платформа.Компоненты.ОписаниеНастроекСвойств");
      b.AddField(settings, FieldSpec("ИДЗаголовка", "INTFIELD00", 1, 2));
      b.AddField(settings, FieldSpec("ИмяСвойства", "STRFIELD00", 3, 2));
      b.AddField(settings, FieldSpec("Значение", "STRFIELD01", 3, 2));
      // This layer, the property settings above and the parameter passing below get fields but no
      // rows, so an extension contributes connections and nothing else in these tests.
      const int aspects = layer("Платформа.Компоненты.ОписаниеПодключенийАспектов");
      b.AddField(aspects, FieldSpec("ИДЗаголовка", "INTFIELD00", 1, 2));
      b.AddField(aspects, FieldSpec("Отключено", "INTFIELD01", 1, 2));
      const int passing = layer("Платформа.Компоненты.ОписаниеПередачиПараметров");
      b.AddField(passing, FieldSpec("ИДПодключения", "INTFIELD00", 1, 2));
      b.AddField(passing, FieldSpec("ИДПараметра", "INTFIELD01", 1, 2));
      b.AddField(passing, FieldSpec("ИмяИсточника", "STRFIELD00", 3, 2));
      b.AddField(passing, FieldSpec("СтрокаИсточника", "STRFIELD01", 3, 2));
      b.AddField(passing, FieldSpec("Направление", "INTFIELD02", 1, 2));
      b.AddField(passing, FieldSpec("ИмяКонвертера", "STRFIELD02", 3, 2));

      const int connections = layer(kConnections);
      b.AddField(connections, FieldSpec("NaturalKey", "NaturalKey", 3, 0));
      b.AddField(connections, FieldSpec("ПутьКОбъекту", "STRFIELD00", 3, 2));
      b.AddField(connections, FieldSpec("ИмяТочкиПодключения", "STRFIELD01", 3, 2));
      b.AddField(connections, FieldSpec("ИДЗаголовка", "INTFIELD00", 1, 2));
      TFieldSpec controller = FieldSpec("ИДКонтроллера", "INTFIELD01", 1, 2);
      // The numbers give the order inside the natural key: controller first, then priority, as in
      // "7,10". The header is not part of it, so connections of two different components may both
      // have the key "7,10".
      controller.NaturalKey = 1;
      b.AddField(connections, controller);
      b.AddField(connections, FieldSpec("Тип", "INTFIELD02", 1, 2));
      TFieldSpec priority = FieldSpec("ПриоритетПодключения", "INTFIELD03", 1, 2);
      priority.NaturalKey = 2;
      b.AddField(connections, priority);
      const int controllers = layer(kControllers);
      b.AddField(controllers, FieldSpec("Наименование", "STRFIELD00", 3, 2));
      b.AddField(controllers, FieldSpec("Вид", "INTFIELD00", 1, 2));
      b.AddField(controllers, FieldSpec("Отладка", "INTFIELD01", 1, 2));
      // Links a connection to its definition: the detail holds the connections whose "ИДЗаголовка"
      // equals the definition's "ИД".
      b.AddDetailField(controllers, "Подключения", kConnections, "ИДЗаголовка=ИД");
      const int extensions = layer(kExtensions);
      b.AddField(extensions, FieldSpec("ИДЗаголовка", "INTFIELD00", 1, 2));
      b.AddField(extensions, FieldSpec("ИмяКомпонента", "STRFIELD00", 3, 2));
      b.AddField(extensions, FieldSpec("ТипСистемы", "INTFIELD01", 1, 2));
      b.AddField(extensions, FieldSpec("Отключить", "STRFIELD01", 3, 2));
      // Same link as for the definitions, but to the extension's own ID. Until the merge, an added
      // connection therefore has the extension as its header, not the component it is meant for.
      b.AddDetailField(extensions, "ПодключениеОбработчиков", kConnections, "ИДЗаголовка=ИД");

      TDeclared d;
      auto definition = [&](const char* name) {
        return b.AddRow(
            controllers,
            {{"STRFIELD00", S(name)}, {"INTFIELD00", Variant(0)}, {"INTFIELD01", Variant(0)}});
      };
      d.Component = definition("Тест.Компонент");
      d.Other = definition("Тест.Другой");
      // Written in lower case while the definition is "Тест.Компонент": the tests find these
      // connections under the component only if the names are matched without regard to case.
      // "ТипСистемы" and "Отключить" are left unset in both extension rows.
      d.Extension = b.AddRow(extensions, {{"STRFIELD00", S("тест.компонент")}});
      d.OtherExtension = b.AddRow(extensions, {{"STRFIELD00", S("Тест.Другой")}});
      // Stores a connection of type 0 with the natural key already composed, for example 7 and 10
      // as "7,10". Since Rows sorts by ID, the expected lists follow the order of these calls; a
      // call put in between shifts them.
      auto connection = [&](int header, int controllerId, int priorityValue) {
        d.Connections.push_back(
            b.AddRow(connections, {{"INTFIELD00", Variant(header)},
                                   {"INTFIELD01", Variant(controllerId)},
                                   {"INTFIELD02", Variant(0)},
                                   {"INTFIELD03", Variant(priorityValue)},
                                   {"NaturalKey", Variant(std::to_string(controllerId) + "," +
                                                          std::to_string(priorityValue))}}));
      };
      connection(d.Component, 7, 10);      // stored
      connection(d.Other, 7, 10);          // stored, another header
      // After the merge this row shares header, controller and priority with the first one. The
      // largest priority in that group is 10, and the first group renumbered adds 1, so it comes
      // out as 7:11 with the key "7,11".
      connection(d.Extension, 7, 10);      // added to "Тест.Компонент": same priority
      // The component has no other connection of controller 8, so there is nothing to collide
      // with: the priority stays 5 and only header and type change.
      connection(d.Extension, 8, 5);       // added to "Тест.Компонент"
      connection(d.Other, 9, 3);           // stored
      // Collides with the stored 9:3 once moved to "Тест.Другой". Its group is the second one
      // renumbered, so the priority becomes 3 + 2 = 5, not 4.
      connection(d.OtherExtension, 9, 3);  // added to "Тест.Другой": same priority
      return d;
    }();
    return ids;
  }

  //! The extensions of layer descriptions (declared once); a row naming a layer marks it
  //! extended.
  static int LayersExtension() {
    // Not part of Declare, so SetUp does not resolve its alias. A test that uses it must look the
    // alias up and call Refresh after adding its rows. Two tests each add a row of their own, and
    // both rows stay for the rest of the run.
    static const int id = [] {
      TMetadataBuilder b(*Ucontrollerstesting::Db());
      const int extensions =
          b.AddSystemLayer(Ulayerextensions::kLayersExtensionAlias, "Расширения слоев");
      b.AddField(extensions, FieldSpec("Extensions_Отключено", "INTFIELD00", 1, 2));
      b.AddField(extensions, FieldSpec("Extensions_Приоритет", "INTFIELD01", 1, 2));
      // "Alias" and "LAYERALIAS" read the same column, so a row that fills STRFIELD00 sets both.
      b.AddField(extensions, FieldSpec("Alias", "STRFIELD00", 3, 1));
      b.AddField(extensions, FieldSpec("LAYERALIAS", "STRFIELD00", 3, 2));
      b.AddField(extensions, FieldSpec("Name", "STRFIELD01", 3, 2));
      return extensions;
    }();
    return id;
  }
  //! The descriptions of every layer, as a system layer over their table (declared once).
  static const char* LayerDescriptionsLayer() {
    static const char* alias = [] {
      const char* a = "Платформа.Слои.ОписанияСлоев";
      TMetadataBuilder b(*Ucontrollerstesting::Db());
      const int descriptions = b.AddSystemLayer(a, "Описания слоев", "Layers");
      b.AddField(descriptions, FieldSpec("ID", "ID", 1, 0));
      // This field and "NaturalKey" have no column in the table. They come out empty when the
      // layer is opened, which lets a test see that a natural key was put there by the controller.
      b.AddField(descriptions, FieldSpec("LayerRef", "", 1, -1));
      b.AddField(descriptions, FieldSpec("NaturalKey", "", 3, -1));
      b.AddField(descriptions, FieldSpec("АлиасСлоя", "Alias", 3, 1));
      b.AddField(descriptions, FieldSpec("Наименование", "Name", 3, 2));
      return a;
    }();
    return alias;
  }

  //! The registered controller.
  static Ref<IController> Controller() {
    // Goes through the factory by the registered name, so the tests also cover the registration of
    // the controller.
    return Ucontrollersitf::CreateController(TApplyExtensionsToLayerController::RegisteredName);
  }
  //! Both the controller and the customised entity manager read the layers anew.
  static void Refresh() {
    Supports<IRefreshable>(Controller())->Refresh();
    // Refreshing the manager depends on its offering IRefreshable; the controller above is
    // required to offer it.
    if (Ref<IRefreshable> manager = Supports<IRefreshable>(Customized())) manager->Refresh();
  }
  static Ref<ILayersEntityManager> Customized() {
    Ref<ILayersEntityManager> manager;
    Uglobalvars::ObjectFactory()->GetNamedObject<ILayersEntityManager>(
        "LayersEntityManagerCustomized", manager);
    return manager;
  }
  // Opens the layer through the ordinary layers manager, which leaves the connections and the
  // system data without extension rows. That gives the tests the state before the merge, on which
  // they then run the controller themselves. The cast to a reference throws if the manager answers
  // another implementation than TLayer.
  static Ref<ILayer> Plain(const std::string& alias) {
    Ref<ILayer> layer = Ucontrollerstesting::Manager()->CreateLayer(Variant(alias), 1);
    dynamic_cast<TLayer&>(*layer).Open(Ref<IInterface>(CoVariables::Create()), false);
    return layer;
  }

  //! "controller:priority:header:type:natural key[:mark]" per row, by ID; the header as "К"
  //! (the component), "Д" (the other one), "Р" or "Р2" (the extensions).
  static std::vector<std::string> Rows(TStaticSet& data) {
    const TDeclared& d = Declare();
    std::vector<std::pair<int, std::string>> rows;
    for (int i = 0; i < data.RecordCount(); ++i) {
      TRecordBuffer r = data.VisibleRecord(i);
      // Reads from the buffer of the record in hand, so the values do not depend on which row of
      // the set is current.
      auto value = [&](const char* field) {
        return VarToStr(data.FieldByName(field)->Sector()->GetBufVariant(r));
      };
      const int header = data.FieldByName("ИДЗаголовка")->Sector()->GetBufVariant(r).AsInteger();
      std::string line = value("ИДКонтроллера") + ":" + value("ПриоритетПодключения") + ":" +
                         (header == d.Component        ? "К"
                          : header == d.Other          ? "Д"
                          : header == d.Extension      ? "Р"
                          : header == d.OtherExtension ? "Р2"
                                                       : std::to_string(header)) +
                         ":" + value("Тип") + ":" + value("NaturalKey");
      // Separates two cases that look alike: without the mark field the line ends after the
      // natural key ("7:10:К:0:7,10"), while a field that is present but empty adds a bare colon
      // ("7:10:К:0:7,10:").
      if (TField* mark = data.FindField(TApplyExtensionsToLayerController::kMarkField))
        line += ":" + VarToStr(mark->Sector()->GetBufVariant(r));
      // The ID is used for sorting but kept out of the text, because the database assigns it and
      // an expected list could not name it.
      rows.emplace_back(data.FieldByName("ID")->Sector()->GetBufVariant(r).AsInteger(), line);
    }
    std::sort(rows.begin(), rows.end());
    std::vector<std::string> lines;
    for (auto& row : rows) lines.push_back(row.second);
    return lines;
  }
};

TEST_F(ApplyExtensionsToLayerTest, TheCustomisedEntityManagerMergesIntoConnectionsOpenedAlone) {
  Ref<ILayersEntityManager> manager = Customized();
  ASSERT_TRUE(manager);
  // Asking the customised manager for the layer is enough to get the merged rows; the controller
  // is not called here.
  Ref<IEntityLayer> entityLayer = manager->GetEntityList(kConnections)->GetLayer();
  Ref<ILayer> layer = Supports<ILayer>(entityLayer);
  ASSERT_TRUE(layer);
  // Rows an extension adds move to the component it names, of type 1; the second row of one
  // priority, natural key and header gets the largest priority of its natural key and header
  // plus 1, the next group's plus 2; their natural keys follow. Nothing is marked.
  EXPECT_EQ(Rows(*layer->GetData()), (std::vector<std::string>{
                                         "7:10:К:0:7,10:",
                                         "7:10:Д:0:7,10:",
                                         "7:11:К:1:7,11:",
                                         "8:5:К:1:8,5:",
                                         "9:3:Д:0:9,3:",
                                         "9:5:Д:1:9,5:",
                                     }));
  // No row is a pending change: extensions are not written back.
  EXPECT_FALSE(layer->UpdatesPending());
  // Other system layers are left as they are.
  Ref<ILayer> controllers = Supports<ILayer>(manager->GetEntityList(kControllers)->GetLayer());
  ASSERT_TRUE(controllers);
  EXPECT_FALSE(controllers->GetData()->FindField(TApplyExtensionsToLayerController::kMarkField));
  // The two definitions from Declare: the extensions naming them add connections, not definitions.
  EXPECT_EQ(controllers->GetData()->RecordCount(), 2);
}

TEST_F(ApplyExtensionsToLayerTest, MarkedWhenAskedAndUntouchedLayersStayUnmarked) {
  Ref<ILayer> layer = Plain(kConnections);
  // Changes the given layer in place. The rows match those of the customised manager; the request
  // for marks adds a 1 to the three rows that came from extensions. The row 8:5 is marked too
  // although its priority did not change, so the mark stands for the origin of a row and not for
  // renumbering.
  Controller()->Perform(TParamValues::Create(
      {{"Слой", Variant(Ref<IInterface>(layer))}, {"ОтметитьИзменения", true}}));
  EXPECT_EQ(Rows(*layer->GetData()), (std::vector<std::string>{
                                         "7:10:К:0:7,10:",
                                         "7:10:Д:0:7,10:",
                                         "7:11:К:1:7,11:1",
                                         "8:5:К:1:8,5:1",
                                         "9:3:Д:0:9,3:",
                                         "9:5:Д:1:9,5:1",
                                     }));
  // A layer that is not one of the extended ones gets nothing, even with marks asked for.
  Ref<ILayer> controllers = Plain(kControllers);
  Controller()->Perform(TParamValues::Create(
      {{"Слой", Variant(Ref<IInterface>(controllers))}, {"ОтметитьИзменения", true}}));
  EXPECT_FALSE(controllers->GetData()->FindField(TApplyExtensionsToLayerController::kMarkField));
  // "Слой" is required.
  EXPECT_THROW(Controller()->Perform(TParamValues::Create()), EBaseException);
}

TEST_F(ApplyExtensionsToLayerTest, ConnectionsOpenedAsTheDetailOfTheirComponent) {
  Ref<ILayer> controllers = Plain(kControllers);
  // Makes the component the current row, since the detail is opened for the current row of its
  // master. The connections of "Тест.Другой" thus stay out, before and after the merge.
  ASSERT_TRUE(
      controllers->GetData()->Locate("Наименование", Variant(std::string("Тест.Компонент"))));
  Ref<ILayer> detail = controllers->GetDetail("Подключения", 0, false);
  ASSERT_TRUE(detail);
  // The missing last colon shows that the mark field does not exist yet. The controller adds it
  // even when marks are not asked for, and then leaves it empty.
  ASSERT_EQ(Rows(*detail->GetData()), (std::vector<std::string>{"7:10:К:0:7,10"}));
  Controller()->Perform(TParamValues::Create({{"Слой", Variant(Ref<IInterface>(detail))}}));
  // The rows of the extension naming the component (letter case aside) join, under it.
  EXPECT_EQ(Rows(*detail->GetData()),
            (std::vector<std::string>{"7:10:К:0:7,10:", "7:11:К:1:7,11:", "8:5:К:1:8,5:"}));
}

TEST_F(ApplyExtensionsToLayerTest, SystemDataListedInTheRegistryGetsItsExtensionRows) {
  const std::string alias = "Тест.СистемныеДанные";
  // Declares once even if the test is repeated in one process, as a second registry row or a
  // second layer of the same alias would change the result.
  static const bool declared = [&] {
    TMetadataBuilder b(*Ucontrollerstesting::Db());
    const int registry = b.AddSystemLayer(Ulayerextensions::kSystemDataRegistryAlias, "Реестр");
    b.AddField(registry, FieldSpec("ID", "ID", 1, 0));
    b.AddField(registry, FieldSpec("LayerRef", "LayerRef", 1, 0));
    b.AddField(registry, FieldSpec("АлиасСлоя", "STRFIELD00", 3, 2));
    const int data = b.AddSystemLayer(alias, alias);
    b.AddField(data, FieldSpec("ID", "ID", 1, 0));
    b.AddField(data, FieldSpec("LayerRef", "LayerRef", 1, 0));
    b.AddField(data, FieldSpec("Код", "STRFIELD00", 3, 1));
    b.AddField(data, FieldSpec("Название", "STRFIELD01", 3, 2));
    b.AddRow(data, {{"STRFIELD00", S("A")}, {"STRFIELD01", S("Альфа")}});
    const int extension = b.AddSystemLayer(alias + ".Расширения", "Расширения");
    b.AddField(extension, FieldSpec("Extensions_Отключено", "INTFIELD00", 1, 2));
    b.AddField(extension, FieldSpec("Extensions_Приоритет", "INTFIELD01", 1, 2));
    b.AddField(extension, FieldSpec("Extensions_УдалениеЗаписи", "INTFIELD02", 1, 2));
    b.AddField(extension, FieldSpec("Код", "STRFIELD00", 3, 1));
    b.AddField(extension, FieldSpec("Название", "STRFIELD01", 3, 2));
    // No stored row has the code "B", so this row is an addition to the data and not a change of
    // "A".
    b.AddRow(extension, {{"INTFIELD00", Variant(0)},
                         {"INTFIELD01", Variant(1)},
                         {"INTFIELD02", Variant(0)},
                         {"STRFIELD00", S("B")},
                         {"STRFIELD01", S("Бета")}});
    // Ties the two layers together: STRFIELD00 holds the alias of the data and STRFIELD01 the
    // alias of the layer with its extension rows. Without this row the data layer would be opened
    // with "A" alone.
    b.AddRow(registry, {{"INTFIELD00", Variant(0)},
                        {"STRFIELD00", Variant(alias)},
                        {"STRFIELD01", Variant(alias + ".Расширения")},
                        {"INTFIELD01", Variant(1)},
                        {"INTFIELD02", Variant(1)}});
    return true;
  }();
  ASSERT_TRUE(declared);
  for (const char* name : {Ulayerextensions::kSystemDataRegistryAlias, alias.c_str()})
    ASSERT_NE(Ucontrollerstesting::Manager()->GetLayerIDByAlias(name, true), -1);
  Refresh();
  // Needed after the declaration: SetUp and earlier tests ran before the registry row existed, so
  // extensions remembered from then would lack it.
  Ulayerextensions::DropSystemDataExtensions();
  auto rows = [](TStaticSet& data) {
    std::vector<std::string> out;
    // Looked up once for the whole set; a null field leaves the suffix off, which is how the
    // expected "B=Бета" and "B=Бета:1" differ.
    TField* mark = data.FindField(TApplyExtensionsToLayerController::kMarkField);
    for (int i = 0; i < data.RecordCount(); ++i) {
      TRecordBuffer r = data.VisibleRecord(i);
      out.push_back(VarToStr(data.FieldByName("Код")->Sector()->GetBufVariant(r)) + "=" +
                    VarToStr(data.FieldByName("Название")->Sector()->GetBufVariant(r)) +
                    (mark ? ":" + VarToStr(mark->Sector()->GetBufVariant(r)) : ""));
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  // Through the customised entity manager: the rows arrive, unmarked, without the mark field.
  Ref<ILayer> opened = Supports<ILayer>(Customized()->GetEntityList(alias)->GetLayer());
  ASSERT_TRUE(opened);
  EXPECT_EQ(rows(*opened->GetData()), (std::vector<std::string>{"A=Альфа", "B=Бета"}));
  // Marks asked for: only the extension row has 1.
  Ref<ILayer> plain = Plain(alias);
  // Shows that the ordinary manager does not bring the extension row, so "B" below can come only
  // from the controller.
  ASSERT_EQ(rows(*plain->GetData()), (std::vector<std::string>{"A=Альфа"}));
  Controller()->Perform(TParamValues::Create(
      {{"Слой", Variant(Ref<IInterface>(plain))}, {"ОтметитьИзменения", true}}));
  EXPECT_EQ(rows(*plain->GetData()), (std::vector<std::string>{"A=Альфа:", "B=Бета:1"}));
}

TEST_F(ApplyExtensionsToLayerTest, LayerDescriptionsTakeTheExtendedDescriptions) {
  const char* descriptionsAlias = LayerDescriptionsLayer();
  static const bool declared = [&] {
    TMetadataBuilder b(*Ucontrollerstesting::Db());
    // Gives the layer stored as "Исходный" another name by extension. "Тест.Простой" has no such
    // row and serves as the control that must stay as stored.
    b.AddRow(LayersExtension(), {{"INTFIELD00", Variant(0)},
                                 {"INTFIELD01", Variant(1)},
                                 {"STRFIELD00", S("Тест.Расширяемый")},
                                 {"STRFIELD01", S("Переименованный")}});
    for (auto [alias, name] :
         {std::pair{"Тест.Расширяемый", "Исходный"}, {"Тест.Простой", "Простой"}})
      b.AddField(b.AddLayer(alias, name), FieldSpec("Код", "STRFIELD00", 3, 1));
    return true;
  }();
  ASSERT_TRUE(declared);
  for (const char* name : {Ulayerextensions::kLayersExtensionAlias, descriptionsAlias,
                           "Тест.Расширяемый", "Тест.Простой"})
    ASSERT_NE(Ucontrollerstesting::Manager()->GetLayerIDByAlias(name, true), -1);
  Refresh();
  // The layers manager builds the description with its extension.
  ASSERT_EQ(Ucontrollerstesting::Manager()
                ->CreateLayer(Variant(std::string("Тест.Расширяемый")), 1)
                ->GetDescription()
                ->Name(),
            "Переименованный");
  // Positions the set on the layer's row and answers "name:natural key", with ":mark" when the
  // mark field exists, or "нет" when no row has the alias.
  auto row = [](TStaticSet& data, const char* alias) {
    if (!data.Locate("АлиасСлоя", Variant(std::string(alias)))) return std::string("нет");
    TField* mark = data.FindField(TApplyExtensionsToLayerController::kMarkField);
    return data.FieldByName("Наименование")->AsString() + ":" +
           data.FieldByName("NaturalKey")->AsString() + (mark ? ":" + mark->AsString() : "");
  };
  Ref<ILayer> layer = Plain(descriptionsAlias);
  // The reference is used again after Perform, so the test counts on the controller changing this
  // set and not giving the layer another one.
  TStaticSet& data = *layer->GetData();
  ASSERT_EQ(row(data, "Тест.Расширяемый"), "Исходный:");
  Controller()->Perform(TParamValues::Create(
      {{"Слой", Variant(Ref<IInterface>(layer))}, {"ОтметитьИзменения", true}}));
  // All three parts change: the name comes from the extended description, the empty natural key
  // becomes the alias, and the mark is 1.
  EXPECT_EQ(row(data, "Тест.Расширяемый"), "Переименованный:Тест.Расширяемый:1");
  // Two colons in a row mean an empty natural key and an empty mark: the field was added to the
  // set, but this row was left alone.
  EXPECT_EQ(row(data, "Тест.Простой"), "Простой::");
}

TEST_F(ApplyExtensionsToLayerTest, FieldDescriptionsTakeTheFieldsExtensionsChanged) {
  const char* fieldsAlias = "Платформа.Слои.ОписанияПолей";
  static const bool declared = [&] {
    TMetadataBuilder b(*Ucontrollerstesting::Db());
    // The name given here equals the stored one, so this row marks the layer as extended without
    // changing how it is described.
    b.AddRow(LayersExtension(), {{"INTFIELD00", Variant(0)},
                                 {"INTFIELD01", Variant(1)},
                                 {"STRFIELD00", S("Тест.Поля")},
                                 {"STRFIELD01", S("Поля")}});
    const int layer = b.AddLayer("Тест.Поля", "Поля");
    b.AddField(layer, FieldSpec("Код", "STRFIELD00", 3, 1));
    b.AddField(layer, FieldSpec("Сумма", "FLOATFIELD00", 2, 2));
    const int fields = b.AddSystemLayer(fieldsAlias, "Описания полей", "LayerFields");
    b.AddField(fields, FieldSpec("ID", "ID", 1, 0));
    b.AddField(fields, FieldSpec("LayerRef", "", 1, -1));
    b.AddField(fields, FieldSpec("NaturalKey", "", 3, -1));
    b.AddField(fields, FieldSpec("Формула", "", 3, -1));
    // Holds the ID of the layer the field belongs to; together with "ИмяПоля" it identifies a row,
    // because the table lists the fields of all layers.
    b.AddField(fields, FieldSpec("СлойИД", "RecordIndex", 1, 1));
    b.AddField(fields, FieldSpec("ИмяПоля", "FieldName", 3, 1));
    b.AddField(fields, FieldSpec("ТипПоля", "FieldType", 1, 2));
    return true;
  }();
  ASSERT_TRUE(declared);
  for (const char* name : {Ulayerextensions::kLayersExtensionAlias, LayerDescriptionsLayer(),
                           fieldsAlias, "Тест.Поля"})
    ASSERT_NE(Ucontrollerstesting::Manager()->GetLayerIDByAlias(name, true), -1);
  Refresh();
  // "Сумма" as an extension changed it, its check message from its applied type.
  Ref<ILayer> extended =
      Ucontrollerstesting::Manager()->CreateLayer(Variant(std::string("Тест.Поля")), 1);
  Ref<ILayerFieldsDescription> described = extended->GetDescription()->GetFieldsDescription();
  ASSERT_TRUE(described->Find("Сумма"));
  // Sets the flags in memory only, on the field Find has just made current. Perform is not given
  // this layer, so it can see the flags only through the description that the layers manager
  // shares.
  described->Edit();
  described->SetFieldFlags(lffChangedByExtension | lffCheckMessageFromType);
  described->Post();
  const int layerId = extended->LayerID();

  Ref<ILayer> layer = Plain(fieldsAlias);
  TStaticSet& data = *layer->GetData();
  auto row = [&](const char* field) {
    for (int i = 0; i < data.RecordCount(); ++i) {
      TRecordBuffer r = data.VisibleRecord(i);
      auto value = [&](const char* name) {
        TField* f = data.FindField(name);
        // A missing field reads as "-", so it is not mistaken for a field that is present but
        // empty.
        return f ? VarToStr(f->Sector()->GetBufVariant(r)) : std::string("-");
      };
      // The name alone is not enough: other layers in this database have a "Код" as well.
      if (value("ИмяПоля") == field && value("СлойИД") == std::to_string(layerId))
        return value("ТипПоля") + ":" + value("NaturalKey") + ":" +
               value(TApplyExtensionsToLayerController::kMarkField);
    }
    return std::string("нет");
  };
  Controller()->Perform(TParamValues::Create(
      {{"Слой", Variant(Ref<IInterface>(layer))}, {"ОтметитьИзменения", true}}));
  // The field was declared with type 2, yet its row now shows 21, its own name as the natural key
  // and the mark. "Код" has neither flag and keeps type 3, with key and mark empty.
  EXPECT_EQ(row("Сумма"), "21:Сумма:1");
  EXPECT_EQ(row("Код"), "3::");
  // The description the layers manager keeps is left as it was.
  ASSERT_TRUE(described->Find("Сумма"));
  // Type 21 may appear in the opened rows only; if it got into the shared description, later users
  // of the layer would see the field with a changed type.
  EXPECT_EQ(described->FieldType(), 2);
}

}  // namespace
