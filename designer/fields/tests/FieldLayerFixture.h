// The field-description layer of the test database, a described layer and the offscreen grid the
// designer's controllers tune.
#pragma once

#include <QApplication>
#include <memory>

#include "designer/fields/FieldPropertyLocks.h"
#include "layer-runtime/tests/ControlTestFixture.h"
#include "platform/core/ParamValues.h"
#include "platform/events/LayerInterfaces.h"
#include "platform/ui/CoolGrid.h"

namespace Udesignertest {

using namespace Ucontroltest;

// Gives the designer's tests a field-description layer over the LayerFields table, a small
// described layer, and helpers to open and show them. SetUp builds both layers once and keeps the
// described layer's ID in a static member. A test then calls FieldLayer to open the descriptions
// filtered to one layer, passes the result to GridOver for a grid with its columns made, and packs
// both with Params for the controller it runs.
class FieldLayerTest : public LayerControlTest {
 protected:
  void SetUp() override {
    LayerControlTest::SetUp();
    // Shared by all tests of the process, because the fixture object is new for each test while
    // the layers are to be added once.
    static bool made = false;
    if (made) return;
    made = true;
    const int fields = Builder->AddSystemLayer(Ufieldpropertylocks::kFieldDescriptionsAlias,
                                               "Описания полей", "LayerFields");
    // ГлавноеПолеИмя and СлойАлиас stand over spare columns of LayerFields here: the demo reads
    // them through its references.
    for (const auto& [name, column, type] : {std::tuple{"ID", "ID", 1},
                                             {"СлойИД", "RecordIndex", 1},
                                             {"ИмяПоля", "FieldName", 3},
                                             {"ИмяПоляБД", "DBName", 3},
                                             {"ТипПоля", "FieldType", 1},
                                             {"РольПоля", "FieldRole", 1},
                                             {"ИмяСубТипа", "ClsName", 3},
                                             {"Маска", "Mask", 3},
                                             {"РазмерПоля", "FieldSize", 1},
                                             {"ПеречислениеИД", "EnumRef", 1},
                                             {"НатуральныйКлюч", "NaturalKey", 1},
                                             {"ОбработчикРазыменовок", "HandlerName", 3},
                                             {"ТипРазыменовки", "LinkedName", 3},
                                             {"ТипВключения", "AggregationType", 1},
                                             {"ГлавноеПолеИД", "LinkedField", 1},
                                             {"ГлавноеПолеИмя", "DefaultValue", 3},
                                             {"СлойАлиас", "ClsStoredName", 3},
                                             {"Формула", "Formula1,Formula2", 3},
                                             {"Скрытое", "Hidden", 1}})
      Builder->AddField(fields, FieldSpec(name, column, type, std::string(name) == "ID" ? 0 : 2));
    // A type 1 key and a type 3 ordinary field: the rows the field grid shows by default.
    Described = AddLayer(Alias("Описываемый"), {{"Код", 1, 1, ""}, {"Имя", 3, 2, ""}});
  }

  //! The field layer opened, showing the rows of one described layer.
  Ref<ILayer> FieldLayer(int layerId) {
    Ref<ILayer> layer = Open(Ufieldpropertylocks::kFieldDescriptionsAlias);
    Ref<TStaticSet> data = layer->GetData();
    // Setting the text does not switch the filter on, so SetFiltered follows. For layer 7 the text
    // is "СлойИД = 7", and First then goes to the first row that passes.
    data->SetFilter("СлойИД = " + std::to_string(layerId));
    data->SetFiltered(true);
    data->First();
    return layer;
  }

  //! An offscreen grid over a layer's data, its columns made by the layer's customizer.
  std::unique_ptr<TCoolGrid> GridOver(const Ref<ILayer>& layer) {
    auto grid = std::make_unique<TCoolGrid>();
    // The data is attached before the customizer makes the columns, so they are made on a grid
    // that already has its fields.
    grid->SetDataSet(layer->GetData());
    layer->GetCustomizer()->CustomizeGrid(Ref<IInterface>(grid->Face()));
    grid->resize(900, 300);
    return grid;
  }

  static Ref<IParamValues> Params(std::initializer_list<std::pair<const char*, Variant>> values) {
    Ref<IParamValues> params = MakeRef<TParamValues>();
    for (const auto& [name, value] : values) params->Set_Value(name, value);
    return params;
  }

  // Static, so the ID found in the first SetUp is still there for later fixture objects; 0 until
  // then.
  static inline int Described = 0;
};

}  // namespace Udesignertest
