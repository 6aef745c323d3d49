// The catalogue of start-up. The system is started the way quillon starts it, then every name
// that a row of the start-up list registers is asked of the running registries. The names come
// from the registration code: each row lists what its procedure registers, next to the
// procedure. So a row that loses its procedure, or a procedure that stops registering one of its
// names, fails here with the name; a unit that fills in its row is checked here with no change to
// this test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>

#include "amendments/ApplyModifications.h"
#include "amendments/ModificationModel.h"
#include "amendments/SplitTableControllers.h"
#include "amendments/tables/TruncBalanceModel.h"
#include "amendments/tables/TruncBalanceRegistration.h"
#include "amendments/tables/TruncTable.h"
#include "designer/checks/DeveloperInterfaceRegistration.h"
#include "designer/fields/LayersInterfaceRegistration.h"
#include "exchange/sync/SynchronizationItf.h"
#include "host/HostSession.h"
#include "host/tests/StartedHost.h"
#include "law-text/RegisterControllers.h"
#include "law-text/TextReaderItf.h"
#include "layer-model/LayersEntityManager.h"
#include "layer-model/ProjectUtils.h"
#include "layer-runtime/manager/PrototypeConnector.h"
#include "layer-runtime/manager/RegistrationList.h"
#include "layer-runtime/references/LayerLinks.h"
#include "params/ConstraintParamsRegistration.h"
#include "platform/core/GlobalVars.h"
#include "platform/core/InitializationLibraries.h"
#include "platform/events/Controller.h"
#include "workflow/FacialAccRights.h"
#include "workflow/RightSystemInfoManager.h"
#include "workflow/TransitionRights.h"

namespace {

//! Why a registered name is not served by the running system ("" when it is). A name of the
//! root must be an entry of the root itself (no routing to a child that happens to serve it); a
//! controller must be made as a controller; a name of another child registry must be one of its
//! entries.
std::string Unresolved(const TRegisteredName& name) {
  Ref<IDynamicObjectFactoryEx> root = Uglobalvars::ObjectFactory();
  try {
    if (name.Registry.empty()) {
      Ref<IObjectFactory> entry = root->FindChild(name.Name);
      if (!entry) return "нет в корневом реестре";
      if (root->GetChild(name.Name)) return "";  // a child registry
      Ref<IInterface> object;
      try {
        object = entry->CreateObject(name.Name);
      } catch (const ECreateObjectNotSupported&) {
        // A factory that makes its objects only as an asked interface.
        try {
          entry->CreateObjectGetItf(name.Name, TInterfaceQuery::Of<IInterface>(), object);
        } catch (const EBaseException&) {
          // One that needs its creation parameters and the data they name to make an object
          // (the basis cursor reads its chain from the database) still serves the name; its
          // objects are made by the tests of its unit.
          return entry->ClassSupported(name.Name) ? "" : "фабрика не обслуживает имя";
        }
      }
      return object ? "" : "реестр не дал объекта";
    }
    Ref<IDynamicObjectFactory> registry =
        Supports<IDynamicObjectFactory>(root->GetChild(name.Registry));
    if (!registry) return "нет реестра " + name.Registry;
    if (name.Registry == Ucontrollersitf::ControllersFactoryName) {
      // A controller, or a value parser that named formulas ask for values.
      Ref<IController> controller;
      Ref<IValueParser> parser;
      return registry->CreateObjectGetItf<IController>(name.Name, controller) ||
                     registry->CreateObjectGetItf<IValueParser>(name.Name, parser)
                 ? ""
                 : "реестр не дал контроллера";
    }
    return registry->FindChild(name.Name) ? "" : "не зарегистрировано";
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST(CatalogueTest, EveryNameTheStartUpRegistersIsServedByTheRunningSystem) {
  StartedHost();
  const uint8_t systemType = Uprojectutils::GetSystemType();
  std::vector<std::string> failures;
  std::vector<std::pair<std::string, TRegisteredNames>> rows = {
      {"(фабрика слоёв)", Ulayersmanager::LayersFactoryNames()}};
  for (const TRegistrationEntry& entry : Ulayersmanager::RegistrationProcedures()) {
    if (!Ulayersmanager::RuleApplies(entry.Rule, systemType)) continue;
    if (!entry.Procedure && !entry.Names) continue;  // a unit not built yet
    if (!entry.Names) {
      failures.push_back(entry.Name + ": не перечисляет имён, которые регистрирует");
      continue;
    }
    rows.emplace_back(entry.Name, entry.Names());
    if (rows.back().second.empty()) failures.push_back(entry.Name + ": перечень имён пуст");
  }
  for (const auto& [row, names] : rows)
    for (const TRegisteredName& name : names)
      if (std::string reason = Unresolved(name); !reason.empty())
        failures.push_back(row + ": \"" + name.Name + "\"" +
                           (name.Registry.empty() ? "" : " в " + name.Registry) + ": " + reason);
  std::string report;
  for (const std::string& failure : failures) report += "\n  " + failure;
  EXPECT_TRUE(failures.empty()) << "не обслуживаются:" << report;
}

TEST(CatalogueTest, TheStateControllersGiveTheRightsServiceItsJumpProviders) {
  StartedHost();
  auto* rights = dynamic_cast<TRightSystemInfoManager*>(
      Uglobalvars::ObjectFactory()
          ->GetSingletonAs<IRightSystemInfoManager>(Urightsystem::kRightSystemInfoManagerName)
          .get());
  ASSERT_TRUE(rights);
  EXPECT_TRUE(dynamic_cast<TJumpRightSystemInfoProvider*>(
      rights->FindProvider(Utransitionrights::kJumpType).get()));
  EXPECT_TRUE(dynamic_cast<TJumpInLayerRightSystemInfoProvider*>(
      rights->FindProvider(Utransitionrights::kJumpInLayerType).get()));
}

TEST(CatalogueTest, EachRequestOfTheSynchronizationManagerGetsAManagerOfItsOwn) {
  // Handlers one caller connects must not reach the next one.
  StartedHost();
  Ref<ISynchronizationManager> first, second;
  ASSERT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<ISynchronizationManager>(
      Usynchronization::kSynchronizationManagerName, first));
  first->ConnectController("ПолучениеПараметра",
                           Ref<IController>(MakeRef<TFunctionController>(nullptr)));
  ASSERT_TRUE(Uglobalvars::ObjectFactory()->CreateObjectGetItf<ISynchronizationManager>(
      Usynchronization::kSynchronizationManagerName, second));
  EXPECT_NE(first.get(), second.get());
  EXPECT_FALSE(second->HasHandlers("ПолучениеПараметра"));
}

TEST(CatalogueTest, TheCacheResetIsTheExchangesOutsideTheWorkplaceServer) {
  // The exchange's row takes the name over from the layer controllers' row, which answers in
  // the workplace server, where the exchange's row does not run.
  StartedHost();
  Ref<IController> controller = Ucontrollersitf::CreateController("Платформа.Слои.СброситьКэш");
  auto* object = dynamic_cast<TBaseObject*>(controller.get());
  ASSERT_TRUE(object);
  EXPECT_EQ(object->ClassName(), Uprojectutils::GetSystemType() == Uprojectutils::stWorkplaceServer
                                     ? "TLayerManagerCacheThrowDownController"
                                     : "TLayerEntityManagerCacheThrowDownController");
}

TEST(CatalogueTest, ARowWithoutItsProcedureFailsTheCatalogue) {
  // The check above must see a registration that did not happen: a name listed by a row whose
  // procedure never ran is not served.
  StartedHost();
  EXPECT_NE(Unresolved({Ucontrollersitf::ControllersFactoryName, "Каталог.НеЗарегистрирован"}), "");
  EXPECT_NE(Unresolved({"", "Каталог.НеЗарегистрирован"}), "");
  EXPECT_EQ(Unresolved({"", "System.AssignParamsEvent"}), "");
}

TEST(CatalogueTest, TheDataAccessRowServesTheLayerLinkControllers) {
  StartedHost();
  std::vector<std::string> listed;
  for (const TRegistrationEntry& entry : Ulayersmanager::RegistrationProcedures())
    if (entry.Name == "RegisterLayerDataAccessControllers" && entry.Names)
      for (const TRegisteredName& name : entry.Names()) listed.push_back(name.Name);
  for (const std::string name :
       {TEnumLayerLinksController::RegisteredName, TFetchLinkedRecords::RegisteredName}) {
    SCOPED_TRACE(name);
    EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end());
    EXPECT_EQ(Unresolved({Ucontrollersitf::ControllersFactoryName, name}), "");
  }
  Ref<IController> links =
      Ucontrollersitf::CreateController("Платформа.Слои.ПеречислитьСсылкиНаСлой");
  Ref<IController> records =
      Ucontrollersitf::CreateController("Платформа.Слои.ПолучитьСсылающиесяЗаписи");
  EXPECT_TRUE(dynamic_cast<TEnumLayerLinksController*>(links.get()));
  EXPECT_TRUE(dynamic_cast<TFetchLinkedRecords*>(records.get()));
}

// ---- The catalogue of layer controllers ----------------------------------------------------

struct TCatalogueRow {
  int Row;
  std::string Name;
};

//! Every name of the layer-controller catalogue, in registration order.
const std::vector<TCatalogueRow>& LayerControllerCatalogue() {
  static const std::vector<TCatalogueRow> rows = {
      {1, "Платформа.Слои.СброситьКэш"},
      {2, "Платформа.Слои.ФормированиеДанных.ВычислитьФормулы"},
      {3, "Платформа.Слои.ФормированиеДанных.ВыполнитьРазыменовки"},
      {4, "Платформа.Слои.ФормированиеДанных.ВыполнитьРазыменовкиСОбновлениемКэша"},
      {5, "Платформа.Слои.ФормированиеДанных.ВызватьАБЛОбработчик"},
      {6, "Платформа.Слои.ФормированиеДанных.ПрименитьФильтрПоОграничениям"},
      {7, "Платформа.Слои.ФормированиеДанных.ВычислитьОбобщенныеКодыКлассификаторов"},
      {8, "Платформа.Слои.ФормированиеДанных.ЗакачатьПоляХранимогоСправочника"},
      {9, "Платформа.Слои.ВычислитьФормулу"},
      {10, "Платформа.Слои.ВычислитьФормулуВиртуальногоПоля"},
      {11, "Платформа.Слои.СгруппироватьПоКлючам"},
      {12, "Платформа.Слои.СтандартнаяИнициализацияЗаписи"},
      {13, "Платформа.Слои.ДобавитьПараметрыВКонтекстСлоя"},
      {14, "Платформа.Слои.СоздатьСлой"},
      {15, "Платформа.Слои.ПроверитьТекущуюЗаписьПоФильтру"},
      {16, "Платформа.Слои.РасчетИтогов.ВычислитьСтрокиИтогов"},
      {17, "Платформа.Слои.РасчетИтогов.ОбновитьСтрокиИтоговНаИзменениеЗаписи"},
      {18, "Платформа.Слои.РасчетИтогов.ПодготовитьСлойИтогов"},
      {19, "Платформа.Слои.ПолучитьАлиасыСлоевИсточников"},
      {20, "Платформа.Слои.ПолучитьДанныеИсточников"},
      {21, "Платформа.Слои.ПолучитьАлгоритмВычисленияСлоя"},
      {22, "Платформа.Слои.ПреобразоватьПараметрыОграниченийВФильтр"},
      {23, "Платформа.Слои.Детализации.ЗаполнитьПустыеЗначенияИзЗаголовка"},
      {24, "Платформа.Слои.Права.РазрешитьРедактирование"},
      {25, "Платформа.Слои.Права.ПодключитьРазрешениеРедактирования"},
      {26, "Платформа.Слои.Права.ДобавитьПараметрыДляСлоя"},
      {27, "Платформа.Слои.Права.ПроверитьПраваГруппНаОперации"},
      {28, "Платформа.Слои.УстановитьФильтрИсточникаДляСправочника"},
      {29, "Платформа.Слои.ПроставитьПоследнийНомерВЗаписиСлоя"},
      {30, "Платформа.Слои.ПересчитатьВычислимыеПоля"},
      {31, "Платформа.Слои.ПодключитьАспектКДетализацииПоИмени"},
      {32, "Платформа.Слои.УдалитьДетализацииИзОписанияСлоя"},
      {33, "Платформа.Слои.ЗадатьОписаниеПоля"},
      {34, "Платформа.Слои.ЗадатьОписаниеСлоя"},
      {35, "Платформа.Слои.ЗаменитьСлойДетализацииВОписанииСлоя"},
      {36, "Платформа.Слои.ЛинкиКДокументу.НайтиЛинки"},
      {37, "Платформа.Слои.ЛинкиКДокументу.ЗаписатьЛинкиВСлой"},
      {38, "Платформа.Слои.ЛинкиКДокументу.ПоказМодальногоОкна"},
      {39, "Платформа.Слои.ЛинкиКДокументу.НайтиЗаголовкиДокументов"},
      {40, "Платформа.Слои.ПолучитьСписокПолейОграниченияДетализации"},
      {41, "Платформа.ПоказатьСправочникМодально"},
      {42, "Платформа.Слои.Права.ПолучитьОграниченияПоПравам"},
      {43, "Платформа.Слои.ОбновитьДанныеСправочника"},
      {44, "Платформа.Слои.ПолучитьСлойСправочника"},
      {45, "Платформа.Слои.ВыполнитьКонтрольСсылочнойЦелостности"},
      {46, "Платформа.Слои.ПроставитьДатуСозданияВНовойЗаписи"},
      {47, "Платформа.УстановитьФильтрСлояПоОграничению"},
      {48, "Платформа.Слои.МногострочныеСлои.ЗапретитьВычисления"},
      {49, "Платформа.Слои.ПроверитьАктуальностьЗначения"},
      {50, "Платформа.Слои.ПодключитьКонтроллерПроверкиАктуальностиЗначения"},
      {51, "Платформа.Слои.ПроверитьДатуОткрытияИлиЗакрытия"},
      {52, "Платформа.Слои.ПроверитьДатуНаВхождениеВДиапазон"},
      {53, "Платформа.Слои.ПроверкаУникальностиЗаписиПоАтрибутам"},
      {54, "Платформа.Слои.ВыполнитьКонтрольныеСоотношения"},
      {55, "Платформа.Слои.ПостроитьЗапросОписанияСлоев"},
      {56, "Платформа.Слои.СортировкаСлоевПоЗависимостям"},
      {57, "Платформа.ДескрипторыБлоков.ПрименитьРасширенияКСлою"},
      {58, "Платформа.Слои.ДобавитьСлойВОбъединенные"},
      {59, "Платформа.Слои.УдалитьСлойИзОбъединенных"},
      {60, "Платформа.Слои.СохранениеОбъединенныхСлоев"},
      {61, "Платформа.Отчеты.ПолучитьКонтекстИзПанелиОтчета"},
      {62, "Платформа.Системные.СкомпилироватьУсловиеВызова"},
      {63, "Платформа.ПолучитьЗначениеИзРеестра"},
      {64, "Платформа.ВызватьОшибку"},
      {65, "Платформа.Слои.КаскадноеОбновление_Включить"},
      {66, "Платформа.Слои.Регистры.ИмпортДанных"},
      {67, "Платформа.Слои.Регистры.ПересчитатьИндексы"},
      {68, "Платформа.Слои.Регистры.СвернутьРегистр"},
      {69, "Платформа.ЗадатьПарольПользователю"},
      {70, "Платформа.ГенерироватьПозиционныйКод"},
      {71, "РеестрПоправок.ПоправкиКЗакону.ПередачаПараметровФормам"},
      {72, "РеестрПоправок.ПоправкиКЗакону.ЗаполнитьСистемныеПоляНовойОперации"},

  };
  return rows;
}
//! The filter-by-detail controllers, registered outside the workplace server.
const std::vector<std::string> kFilterByDetailNames = {
    "Платформа.Слои.ФильтрПоПолямДетали", "Платформа.Слои.ДобавитьПолеПризнакФильтрации"};
//! The row registered as a named value parser rather than a controller.
constexpr int kFormulaObjectRow = 9;

//! Names whose controllers are not built yet. A listed name that the running system serves fails
//! the test as well, so the list shrinks as the controllers land.
const std::set<std::string>& PendingNames() {
  static const std::set<std::string> names = {};
  return names;
}

//! Why the catalogue's named object of row 9 is not served ("" when it is): it must be an entry
//! of "System.Controllers" that is not a controller.
std::string UnresolvedFormulaObject(const std::string& name) {
  Ref<IDynamicObjectFactory> registry = Supports<IDynamicObjectFactory>(
      Uglobalvars::ObjectFactory()->GetChild(Ucontrollersitf::ControllersFactoryName));
  if (!registry || !registry->FindChild(name)) return "не зарегистрировано";
  Ref<IController> controller;
  try {
    if (registry->CreateObjectGetItf<IController>(name, controller) && controller)
      return "зарегистрирован как контроллер";
  } catch (const std::exception&) {
  }
  return "";
}

TEST(CatalogueTest, EveryLayerControllerOfTheCatalogueIsServedUnlessPending) {
  StartedHost();
  const bool workplaceServer = Uprojectutils::GetSystemType() == Uprojectutils::stWorkplaceServer;
  std::vector<std::string> failures;
  auto check = [&](const std::string& label, const std::string& name, bool expected) {
    const bool pending = PendingNames().count(name) > 0;
    std::string reason = label == std::to_string(kFormulaObjectRow)
                             ? UnresolvedFormulaObject(name)
                             : Unresolved({Ucontrollersitf::ControllersFactoryName, name});
    if (pending || !expected) {
      if (reason.empty())
        failures.push_back(label + " \"" + name + "\": обслуживается, хотя " +
                           (pending ? "числится не построенным" : "не должен в этом типе системы"));
    } else if (!reason.empty()) {
      failures.push_back(label + " \"" + name + "\": " + reason);
    }
  };
  for (const TCatalogueRow& row : LayerControllerCatalogue())
    check(std::to_string(row.Row), row.Name, row.Row != 71 || workplaceServer);
  for (const std::string& name : kFilterByDetailNames) check("фильтр", name, !workplaceServer);
  std::string report;
  for (const std::string& failure : failures) report += "\n  " + failure;
  EXPECT_TRUE(failures.empty()) << report;
}

TEST(CatalogueTest, TheTwoDereferenceRowsAreDistinctInstances) {
  StartedHost();
  Ref<IDynamicObjectFactory> registry = Supports<IDynamicObjectFactory>(
      Uglobalvars::ObjectFactory()->GetChild(Ucontrollersitf::ControllersFactoryName));
  ASSERT_TRUE(registry);
  Ref<IController> plain, updating, plainAgain;
  ASSERT_TRUE(registry->CreateObjectGetItf<IController>(LayerControllerCatalogue()[2].Name, plain));
  ASSERT_TRUE(
      registry->CreateObjectGetItf<IController>(LayerControllerCatalogue()[3].Name, updating));
  ASSERT_TRUE(
      registry->CreateObjectGetItf<IController>(LayerControllerCatalogue()[2].Name, plainAgain));
  EXPECT_NE(plain.get(), updating.get());
  EXPECT_EQ(plain.get(), plainAgain.get()) << "одна общая копия на имя";
}

// ---- The filter-parameter rows ---------------------------------------------------------------

//! The collections and kinds of filter parameters are served outside the workplace server only:
//! their factories and their two entity lists.
TEST(CatalogueTest, TheFilterParameterFactoriesAndListsServeOutsideTheWorkplaceServer) {
  StartedHost();
  const bool served = !Uprojectutils::IsWorkplaceServer();
  Ref<IDynamicObjectFactoryEx> root = Uglobalvars::ObjectFactory();
  for (const char* factory : {"System.ConstraintParams", "System.ParamBase"}) {
    SCOPED_TRACE(factory);
    EXPECT_EQ(static_cast<bool>(root->GetChild(factory)), served);
  }
  Ref<IDynamicObjectFactory> lists =
      Supports<IDynamicObjectFactory>(root->GetChild(Uentitymanager::kEntityListFactoryName));
  ASSERT_TRUE(lists);
  for (const char* alias : {"Платформа.ПараметрыОграничений.ОписаниеПараметров",
                            "Платформа.ПараметрыОграничений.Параметр.Описание"}) {
    SCOPED_TRACE(alias);
    EXPECT_EQ(static_cast<bool>(lists->FindChild(alias)), served);
  }
}

// ---- Facial-account rights ------------------------------------------------------------------

//! The facial-account service and its save check are served outside the workplace server only,
//! and the check is the one class made for every layer.
TEST(CatalogueTest, TheFacialAccountRightsServeOutsideTheWorkplaceServer) {
  StartedHost();
  const bool served = !Uprojectutils::IsWorkplaceServer();
  EXPECT_EQ(Unresolved({"", Ufacialaccrights::kProviderName}).empty(), served);
  EXPECT_EQ(static_cast<bool>(Ufacialaccrights::Registered()), served);
  EXPECT_EQ(Unresolved({Ucontrollersitf::ControllersFactoryName,
                        TFacialAccRightsCheckController::RegisteredName})
                .empty(),
            served);
  if (!served) return;
  EXPECT_TRUE(dynamic_cast<TFacialAccRightsCheckController*>(
      Ucontrollersitf::CreateController(TFacialAccRightsCheckController::RegisteredName).get()));
}

//! The table of filter-parameter controllers: its built rows are served through the start-up,
//! each class row with a new object per resolution; the rows not built yet are listed and not
//! served.
TEST(CatalogueTest, TheFilterParameterControllersServeTheirBuiltRowsOnly) {
  StartedHost();
  const bool served = !Uprojectutils::IsWorkplaceServer();
  std::vector<std::string> failures, pending;
  for (const auto& row : Uconstraintparams::ConstraintParamsControllerTable()) {
    const std::string reason = Unresolved({Ucontrollersitf::ControllersFactoryName, row.Name});
    if (row.Built() && served != reason.empty())
      failures.push_back(std::to_string(row.Number) + " \"" + row.Name +
                         "\": " + (served ? reason : "обслуживается на сервере"));
    if (!row.Built()) {
      pending.push_back(std::to_string(row.Number));
      if (reason.empty())
        failures.push_back(std::to_string(row.Number) + " \"" + row.Name +
                           "\": обслуживается, хотя числится не построенным");
    }
  }
  std::string report;
  for (const std::string& failure : failures) report += "\n  " + failure;
  EXPECT_TRUE(failures.empty()) << report;
  std::string listed;
  for (const std::string& number : pending) listed += " " + number;
  std::cout << "не построены строки:" << listed << "\n";
  if (!served) return;
  Ref<IDynamicObjectFactory> registry = Supports<IDynamicObjectFactory>(
      Uglobalvars::ObjectFactory()->GetChild(Ucontrollersitf::ControllersFactoryName));
  for (int number : {24, 25}) {
    const std::string& name = Uconstraintparams::ConstraintParamsControllerTable()[number - 1].Name;
    SCOPED_TRACE(name);
    Ref<IController> first, second;
    ASSERT_TRUE(registry->CreateObjectGetItf<IController>(name, first));
    ASSERT_TRUE(registry->CreateObjectGetItf<IController>(name, second));
    EXPECT_NE(first.get(), second.get());
  }
}

// ---- The layer designer's table ------------------------------------------------------------

//! The designer's 32 rows: the built ones are served outside the workplace server (row 12 with a
//! new controller per lookup, the others with one shared instance), the rest are listed and not
//! served; in the workplace server none is served.
TEST(CatalogueTest, TheLayerDesignerTableServesItsBuiltRowsOnly) {
  StartedHost();
  const bool served = !Uprojectutils::IsWorkplaceServer();
  const auto& table = Ulayersinterface::LayersInterfaceControllerTable();
  ASSERT_EQ(table.size(), 32u);
  std::vector<std::string> failures;
  std::string built, pending;
  for (size_t i = 0; i < table.size(); ++i) {
    const auto& row = table[i];
    EXPECT_EQ(row.Number, static_cast<int>(i) + 1);
    EXPECT_EQ(row.Name.rfind(Ulayersinterface::kPrefix, 0), 0u) << row.Name;
    const std::string reason = Unresolved({Ucontrollersitf::ControllersFactoryName, row.Name});
    (row.Built() ? built : pending) += " " + std::to_string(row.Number);
    if (row.Built() && served != reason.empty())
      failures.push_back(std::to_string(row.Number) + " \"" + row.Name +
                         "\": " + (served ? reason : "обслуживается на сервере"));
    if (!row.Built() && reason.empty())
      failures.push_back(std::to_string(row.Number) + " \"" + row.Name +
                         "\": обслуживается, хотя числится не построенным");
  }
  std::string report;
  for (const std::string& failure : failures) report += "\n  " + failure;
  EXPECT_TRUE(failures.empty()) << report;
  EXPECT_EQ(built,
            " 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 30 31 32");
  std::cout << "не построены строки дизайнера:" << pending << "\n";
  if (!served) return;
  Ref<IDynamicObjectFactory> registry = Supports<IDynamicObjectFactory>(
      Uglobalvars::ObjectFactory()->GetChild(Ucontrollersitf::ControllersFactoryName));
  for (int number : {12, 13}) {
    SCOPED_TRACE(number);
    Ref<IController> first, second;
    ASSERT_TRUE(registry->CreateObjectGetItf<IController>(table[number - 1].Name, first));
    ASSERT_TRUE(registry->CreateObjectGetItf<IController>(table[number - 1].Name, second));
    EXPECT_EQ(first.get() != second.get(), number == 12);
  }
}

//! The developer checks' ten rows: the built ones are served outside the workplace server, the
//! rest are listed and not served.
TEST(CatalogueTest, TheDeveloperChecksTableServesItsBuiltRowsOnly) {
  StartedHost();
  const bool served = !Uprojectutils::IsWorkplaceServer();
  const auto& table = Udeveloperinterface::DeveloperInterfaceControllerTable();
  ASSERT_EQ(table.size(), 10u);
  std::string built;
  for (size_t i = 0; i < table.size(); ++i) {
    const auto& row = table[i];
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(row.Number, static_cast<int>(i) + 1);
    const std::string reason = Unresolved({Ucontrollersitf::ControllersFactoryName, row.Name});
    if (row.Built()) built += " " + std::to_string(row.Number);
    EXPECT_EQ(reason.empty(), row.Built() && served) << reason;
  }
  EXPECT_EQ(built, " 1");
}

//! The seven operation controllers are served outside the workplace server and none on it. The
//! amendment handlers of every layer of layer data are there in every system type, the workplace
//! server's too.
TEST(CatalogueTest,
     TheOperationControllersServeTheirBuiltRowsAndTheAmendmentHandlersAreEverywhere) {
  StartedHost();
  const bool served = !Uprojectutils::IsWorkplaceServer();
  std::vector<std::string> failures, pending;
  for (const auto& row : Umodificationmodel::OperationControllerTable()) {
    const std::string reason = Unresolved({Ucontrollersitf::ControllersFactoryName, row.Name});
    if (row.Built() && served != reason.empty())
      failures.push_back(std::to_string(row.Number) + " \"" + row.Name +
                         "\": " + (served ? reason : "обслуживается на сервере"));
    if (!row.Built()) {
      pending.push_back(std::to_string(row.Number));
      if (reason.empty())
        failures.push_back(std::to_string(row.Number) + " \"" + row.Name +
                           "\": обслуживается, хотя числится не построенным");
    }
  }
  std::string report;
  for (const std::string& failure : failures) report += "\n  " + failure;
  EXPECT_TRUE(failures.empty()) << report;
  EXPECT_TRUE(pending.empty());
  EXPECT_EQ(Umodificationmodel::OperationControllerTable().size(), 7u);
  EXPECT_TRUE(Uprototypeconnector::Registered(Uprototypeconnector::kModificationHandlers));
}

//! The amendments table's 42 controllers: rows 1, 2, 4, 5 and 6 are served outside the workplace
//! server; rows 24 and 25 come with the amendment windows (the window plug-in's start-up serves
//! them, amendments_ui_tests checks it); the others (their classes not built yet) are listed and
//! not served.
TEST(CatalogueTest, TheAmendmentsTableServesItsBuiltRowsOutsideTheWorkplaceServer) {
  StartedHost();
  const bool served = !Uprojectutils::IsWorkplaceServer();
  const auto& table = Utrunctable::TruncTableControllerTable();
  ASSERT_EQ(table.size(), 42u);
  std::vector<std::string> failures, built;
  for (size_t i = 0; i < table.size(); ++i) {
    const auto& row = table[i];
    EXPECT_EQ(row.Number, static_cast<int>(i) + 1);
    const std::string reason = Unresolved({Ucontrollersitf::ControllersFactoryName, row.Name});
    if (row.Built()) {
      built.push_back(std::to_string(row.Number));
      if (served != reason.empty())
        failures.push_back(std::to_string(row.Number) + " \"" + row.Name +
                           "\": " + (served ? reason : "обслуживается на сервере"));
    } else if (reason.empty()) {
      failures.push_back(std::to_string(row.Number) + " \"" + row.Name +
                         "\": обслуживается, хотя числится не построенным");
    }
  }
  std::string report;
  for (const std::string& failure : failures) report += "\n  " + failure;
  EXPECT_TRUE(failures.empty()) << report;
  EXPECT_EQ(built, (std::vector<std::string>{"1", "2", "4", "5", "6"}));
  for (int row : Utrunctable::kWindowLibraryRows) EXPECT_FALSE(table[row - 1].Built()) << row;
  EXPECT_EQ(table[0].Name, "РеестрПоправок.ТаблицаПоправок.ПодготовитьСлой");
  EXPECT_EQ(table[25].Name, "Платформа.Интерфейсы.ДанныеЛинейно.ПересчитатьИтоговыеСуммы");
}

//! The splitting table's five names, served in every system type; the initializer is a class:
//! each resolution is a new instance with a state of its own, the others one instance each.
TEST(CatalogueTest, TheSplittingTableServesItsFiveNamesInEverySystemType) {
  StartedHost();
  std::vector<std::string> names;
  for (const auto& row : Usplittablecontrollers::BalanceTableControllerRows()) {
    names.push_back(row.Name);
    EXPECT_EQ(Unresolved({Ucontrollersitf::ControllersFactoryName, row.Name}), "") << row.Name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Платформа.Балансировка.ИнициализироватьИнтерфейс",
                                             "Платформа.Балансировка.ПослеПоста",
                                             "Платформа.Балансировка.ОбработатьСмещениеКурсора",
                                             "Платформа.Балансировка.Расщепить",
                                             "Платформа.Балансировка.ОбработатьСобытие"}));
  Ref<IController> first = Ucontrollersitf::CreateController(names[0]);
  Ref<IController> second = Ucontrollersitf::CreateController(names[0]);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first.get(), second.get());
  EXPECT_TRUE(dynamic_cast<TInitBalanceInterface*>(first.get()));
  for (size_t i = 1; i < names.size(); ++i)
    EXPECT_EQ(Ucontrollersitf::CreateController(names[i]).get(),
              Ucontrollersitf::CreateController(names[i]).get())
        << names[i];
}

//! The balancing table: its two named factories outside the workplace server (the manager made
//! empty, plain creation refused) and its 48 controllers listed, the built ones served there and
//! the others pending; nothing of it on the workplace server.
TEST(CatalogueTest, TheBalancingTableServesItsFactoriesAndItsBuiltControllers) {
  StartedHost();
  const bool served = !Uprojectutils::IsWorkplaceServer();
  const auto& controllers = Utruncbalancetable::TruncBalanceControllerTable();
  ASSERT_EQ(controllers.size(), 48u);
  // The preparation of a basis, the grouping and carrying of operation data, the general
  // balances.
  const std::set<int> built = {5, 9, 12, 15, 31};
  for (const auto& row : controllers) {
    EXPECT_EQ(row.Built(), built.count(row.Number) == 1) << row.Name;
    EXPECT_EQ(Unresolved({Ucontrollersitf::ControllersFactoryName, row.Name}).empty(),
              served && row.Built())
        << row.Name;
  }
  Ref<IDynamicObjectFactoryEx> root = Uglobalvars::ObjectFactory();
  for (const char* name :
       {Utruncbalancetable::kCursorFactoryName, Utruncbalancetable::kManagerFactoryName}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(static_cast<bool>(root->FindChild(name)), served);
    if (served) EXPECT_THROW(root->CreateObject(name), ECreateObjectNotSupported);
  }
  Ref<ITruncBalanceManItf> manager;
  EXPECT_EQ(root->CreateObjectGetItf<ITruncBalanceManItf>(Utruncbalancetable::kManagerFactoryName,
                                                          manager),
            served);
  if (served) {
    ASSERT_TRUE(manager);
    EXPECT_FALSE(manager->GetCorrection());
    EXPECT_FALSE(manager->GetCurrentBasis());
  }
}

//! The ten controllers around amendment rows, in their order, each one instance served outside
//! the workplace server and none on it.
TEST(CatalogueTest, TheAmendmentRowControllersServeOutsideTheWorkplaceServer) {
  StartedHost();
  const bool served = !Uprojectutils::IsWorkplaceServer();
  std::vector<std::string> names;
  for (const auto& row : Uapplymodifications::ModificationControllerRows()) {
    names.push_back(row.Name);
    EXPECT_EQ(Unresolved({Ucontrollersitf::ControllersFactoryName, row.Name}).empty(), served)
        << row.Name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{
                       "Платформа.Поправки.ПрименитьВставку",
                       "Платформа.Поправки.ПрименитьИзменение",
                       "Платформа.Поправки.ПрименитьУдаление",
                       "Платформа.Поправки.СохранитьИзмененияСлояВПоправку",
                       "РеестрПоправок.Документы.РедактироватьПоправкиВМодальномОкне",
                       "РеестрПоправок.Документы.ПоказатьДанныеВМодальномОкне",
                       "РеестрПоправок.Документы.СоздатьИнтерфейсКакДетализацию",
                       "Платформа.Поправки.ЗапретРедактированияКлючевыхПолей",
                       "Платформа.Поправки.ПроверитьУникальностьКлючей",
                       "Платформа.Поправки.ПолучениеИндексаКартинкиПоправки",
                   }));
}

// ---- The presentation rows ---------------------------------------------------------------------

//! The registries of views, layouts, styles, button panels and workplace descriptions exist
//! outside the workplace server only, and the view descriptions' lists with them.
TEST(CatalogueTest, ThePresentationRegistriesServeOutsideTheWorkplaceServer) {
  StartedHost();
  const bool served = !Uprojectutils::IsWorkplaceServer();
  Ref<IDynamicObjectFactoryEx> root = Uglobalvars::ObjectFactory();
  for (const char* factory :
       {"System.Views", "System.Layouts", "System.StyleSheetDefs", "System.GlobalStyleDefs",
        "System.ToolBars", "FictiveDataset", "System.WorkplaceDefs"}) {
    SCOPED_TRACE(factory);
    EXPECT_EQ(static_cast<bool>(root->FindChild(factory)), served);
  }
  if (served) EXPECT_EQ(root->GetChildCaption("System.WorkplaceDefs"), "Описания.РабочиеМеста");
  Ref<IDynamicObjectFactory> lists =
      Supports<IDynamicObjectFactory>(root->GetChild(Uentitymanager::kEntityListFactoryName));
  ASSERT_TRUE(lists);
  EXPECT_EQ(static_cast<bool>(lists->FindChild("Платформа.Представления.ОписаниеПредставлений")),
            served);
}

// ---- The law-text plug-in ------------------------------------------------------------------

//! The plug-in's 56 rows: none is a name the system registers (no row replaces one). The host
//! loads libscrivel.so beside the program only when the ini names no extensions (an ini that
//! names some is obeyed as written); once loaded, its built rows are served, each by one
//! instance, and the rest (pending, or the widget module's) are not.
TEST(CatalogueTest, TheLawTextRowsAreNewNamesAndTheBuiltOnesServeOnceThePlugInLoads) {
  StartedHost();
  const auto& table = Uregistercontrollers::ControllerTable();
  ASSERT_EQ(table.size(), 56u);
  for (const auto& row : table)
    EXPECT_NE(Unresolved({Ucontrollersitf::ControllersFactoryName, row.Name}), "")
        << row.Number << " \"" << row.Name << "\": уже зарегистрировано системой";
  const std::string ini = ::testing::TempDir() + "/catalogue-law-text.ini";
  std::ofstream(ini) << "[Layers]\nExtensions=other.so\n";
  setenv("QUILLON_INI", ini.c_str(), 1);
  const TLibraryLoadResult obeyed = Uhostsession::LoadLawTextPlugin();
  unsetenv("QUILLON_INI");
  EXPECT_EQ(obeyed.FileName, "");
  EXPECT_NE(Unresolved({Ucontrollersitf::ControllersFactoryName,
                        "Закон.ТекстыДокументов.Редактор.ВывестиТекст"}),
            "");
  TLibraryLoadResult loaded = Uhostsession::LoadLawTextPlugin();
  ASSERT_TRUE(loaded.Loaded) << loaded.Error;
  EXPECT_EQ(Uhostsession::LoadLawTextPlugin().Path, loaded.Path);
  Ref<IDynamicObjectFactory> registry = Supports<IDynamicObjectFactory>(
      Uglobalvars::ObjectFactory()->GetChild(Ucontrollersitf::ControllersFactoryName));
  std::string served;
  for (const auto& row : table) {
    const bool built = row.Built() && row.Module == Uregistercontrollers::TModule::Core;
    const std::string reason = Unresolved({Ucontrollersitf::ControllersFactoryName, row.Name});
    EXPECT_EQ(reason.empty(), built) << row.Number << " \"" << row.Name << "\": " << reason;
    if (!built) continue;
    served += " " + std::to_string(row.Number);
    Ref<IController> first, second;
    ASSERT_TRUE(registry->CreateObjectGetItf<IController>(row.Name, first));
    ASSERT_TRUE(registry->CreateObjectGetItf<IController>(row.Name, second));
    EXPECT_EQ(first.get(), second.get());
  }
  EXPECT_EQ(served, " 13 14 15 16 17 18 19 20 22 23 26 27 28 30 31 35 36 38 55 56");
  // The reader of stored texts, which `quillon lawtext` asks by name.
  Ref<ILawTextReader> reader;
  ASSERT_TRUE(Uglobalvars::ObjectFactory()->GetNamedObject<ILawTextReader>(
      Ulawtextreader::kReaderName, reader));
  EXPECT_EQ(reader->ItemCaption("Пункт", 2, 0, ""), "Пункт 2");
}

}  // namespace
