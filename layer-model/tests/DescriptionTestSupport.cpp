/*
 * Writes a fixed set of layers, fields, enumerations, long texts and control links into the shared
 * test database and hands out their IDs. TestMetadata runs Build on its first call and afterwards
 * returns the same structure, and Build works through the one query manager that TestConnection
 * keeps. Fields are described by Spec and added through the builder; columns that Spec does not
 * take are set afterwards with SetColumn, which needs the field's ID. TStatementCounter hooks into
 * a query manager's statement log, so a test can count what was sent while the counter lives.
 */
#include "layer-model/tests/DescriptionTestSupport.h"

#include <initializer_list>
#include <memory>
#include <stdexcept>

#include "platform/core/Text.h"
#include "platform/sql/testing/MetadataBuilder.h"
#include "platform/sql/testing/TestDatabase.h"

// The static local connects on the first call and keeps its reference until the program ends, so
// the metadata and the tests work over one connection.
Ref<TQueryManager> TestConnection() {
  static Ref<TQueryManager> connection = SharedTestDatabase().Connect();
  return connection;
}

namespace {

//! A field spec from (member, value) pairs; values are texts or integers.
TFieldSpec Spec(std::initializer_list<std::pair<const char*, Variant>> items) {
  // Members that are not named in the list keep the defaults of TFieldSpec.
  TFieldSpec f;
  // Names are compared exactly, and an unknown one throws: a misspelt member stops the build
  // instead of leaving a default unnoticed. A new member needs its own branch here.
  for (const auto& [name, value] : items) {
    const std::string n = name;
    if (n == "FieldName")
      f.FieldName = value.AsString();
    else if (n == "DBName")
      f.DBName = value.AsString();
    else if (n == "FieldType")
      f.FieldType = value.AsInteger();
    else if (n == "FieldRole")
      f.FieldRole = value.AsInteger();
    else if (n == "Mask")
      f.Mask = value.AsString();
    else if (n == "ClsName")
      f.ClsName = value.AsString();
    else if (n == "NaturalKey")
      f.NaturalKey = value.AsInteger();
    else if (n == "ReadOnly")
      f.ReadOnly = value.AsInteger();
    else if (n == "Hidden")
      f.Hidden = value.AsInteger();
    else
      throw std::invalid_argument("unknown field spec member " + n);
  }
  return f;
}

// A parameter can stand for a value but not for a column name, so the name is joined into the
// statement while the value and the ID are bound. Pass a literal column name, as the calls below
// do.
void SetColumn(TQueryManager& qm, int fieldID, const std::string& column, const Variant& value) {
  TSqlParams p;
  p.SetParam("ID", fieldID);
  p.SetParam("V", value);
  qm.ExecQuery("update LayerFields set " + column + " = @V where ID = @ID", p);
}

// A layer comes before its fields, because AddField takes the layer's ID. The order of fields
// matters too, since their positions follow the calls. A change to a layer here can alter what the
// tests read from it.
TDescriptionMetadata Build() {
  TQueryManager& qm = *TestConnection();
  TMetadataBuilder b(qm);
  TDescriptionMetadata m;

  m.MainLayer = b.AddLayer("Тест.Основной", "Основной слой");
  b.AddField(
      m.MainLayer,
      Spec({{"FieldName", "Код"}, {"DBName", "STRFIELD00"}, {"FieldType", 3}, {"FieldRole", 1}}));
  b.AddField(m.MainLayer, Spec({{"FieldName", "FieldName"},
                                {"DBName", "STRFIELD01"},
                                {"FieldType", 3},
                                {"FieldRole", 2}}));
  // The ID is kept because the aggregate function is written by a separate update.
  const int sum = b.AddField(
      m.MainLayer,
      Spec({{"FieldName", "Сумма"}, {"DBName", "SUMFIELD00"}, {"FieldType", 2}, {"FieldRole", 2}}));
  SetColumn(qm, sum, "AggregateFunc", "max");
  b.AddField(m.MainLayer, Spec({{"FieldName", "Признак"},
                                {"DBName", "INTFIELD00"},
                                {"FieldType", 7},
                                {"FieldRole", 4},
                                {"ClsName", "FinSourceCls"},
                                {"ReadOnly", 3}}));
  // The ID goes out in the metadata and also keys the long text inserted further down.
  m.MainBlobField = b.AddField(m.MainLayer, Spec({{"FieldName", "Примечание"},
                                                  {"DBName", "STRFIELD02"},
                                                  {"FieldType", 17},
                                                  {"FieldRole", 2}}));
  b.AddField(m.MainLayer, Spec({{"FieldName", "Служебное"},
                                {"DBName", "INTFIELD01"},
                                {"FieldType", 1},
                                {"FieldRole", 0}}));

  // The third argument names the layer's table; this one has a prefix with a dot and an @ sign.
  m.PrefixedLayer = b.AddLayer("Тест.Префикс", "Слой с префиксом", "DB.12@DATA_T");
  b.AddField(m.PrefixedLayer, Spec({{"FieldName", "A"}, {"DBName", "A"}, {"FieldType", 1}}));

  // The NaturalKey numbers do not follow the order of creation: A has 2, R has 1 and B has 2
  // again, so R comes first by number and A and B tie. X, Y and C have no number.
  m.KeyLayer = b.AddLayer("Тест.Ключ", "Натуральный ключ");
  const int a = b.AddField(m.KeyLayer, Spec({{"FieldName", "A"},
                                             {"DBName", "STRFIELD00"},
                                             {"FieldType", 3},
                                             {"FieldRole", 1},
                                             {"NaturalKey", 2}}));
  const int r = b.AddField(m.KeyLayer, Spec({{"FieldName", "R"},
                                             {"DBName", "INTFIELD00"},
                                             {"FieldType", 13},
                                             {"FieldRole", 1},
                                             {"NaturalKey", 1}}));
  const int x = b.AddField(
      m.KeyLayer,
      Spec({{"FieldName", "X"}, {"DBName", "STRFIELD01"}, {"FieldType", 3}, {"FieldRole", 1}}));
  const int y = b.AddField(
      m.KeyLayer,
      Spec({{"FieldName", "Y"}, {"DBName", "STRFIELD02"}, {"FieldType", 3}, {"FieldRole", 3}}));
  b.AddField(m.KeyLayer, Spec({{"FieldName", "B"},
                               {"DBName", "STRFIELD03"},
                               {"FieldType", 3},
                               {"FieldRole", 2},
                               {"NaturalKey", 2}}));
  b.AddField(
      m.KeyLayer,
      Spec({{"FieldName", "C"}, {"DBName", "STRFIELD04"}, {"FieldType", 3}, {"FieldRole", 2}}));
  // X and Y can be linked only now, when R's ID is known. Neither has a NaturalKey of its own, but
  // both point to R, which has one; they differ in role, 1 against 3.
  SetColumn(qm, x, "LinkedField", r);
  SetColumn(qm, y, "LinkedField", r);
  (void)a;

  m.ClsLayer = b.AddLayer("Тест.Классификатор", "Классификатор", "A_LayerData");
  b.AddField(m.ClsLayer, Spec({{"FieldName", "КБК"},
                               {"DBName", "INTFIELD00"},
                               {"FieldType", 6},
                               {"FieldRole", 1},
                               {"Mask", "999.99.999"}}));
  b.AddField(
      m.ClsLayer,
      Spec({{"FieldName", "Текст"}, {"DBName", "STRFIELD00"}, {"FieldType", 3}, {"FieldRole", 2}}));
  // A field of the metadata under a system field's name: it stays as the metadata has it.
  b.AddField(m.ClsLayer, Spec({{"FieldName", "LockStatus"},
                               {"DBName", "INTFIELD03"},
                               {"FieldType", 1},
                               {"FieldRole", 2}}));

  m.GroupsLayer = b.AddLayer("Тест.Группы", "Группы", "Other");
  // Positions follow the calls: 10,000,000, 20,000,000, ...
  b.AddField(
      m.GroupsLayer,
      Spec({{"FieldName", "Группа1"}, {"DBName", "G1"}, {"FieldType", 1}, {"FieldRole", 5}}));
  b.AddField(
      m.GroupsLayer,
      Spec({{"FieldName", "Группа2"}, {"DBName", "G2"}, {"FieldType", 1}, {"FieldRole", 5}}));
  // By call order this field would stand behind the second group at 30,000,000, hence the update
  // that follows.
  const int inner = b.AddField(
      m.GroupsLayer,
      Spec({{"FieldName", "Внутри"}, {"DBName", "I"}, {"FieldType", 1}, {"FieldRole", 2}}));
  SetColumn(qm, inner, "FieldPosition", 20000005);  // inside the second group
  const int third = b.AddField(
      m.GroupsLayer,
      Spec({{"FieldName", "Группа3"}, {"DBName", "G3"}, {"FieldType", 1}, {"FieldRole", 5}}));
  // Puts the heading on the next step of ten million. Fields from 20,000,001 to 29,999,999 thus
  // lie between the second heading and this one.
  SetColumn(qm, third, "FieldPosition", 30000000);
  const int hiddenInner = b.AddField(m.GroupsLayer, Spec({{"FieldName", "Скрытое"},
                                                          {"DBName", "H"},
                                                          {"FieldType", 1},
                                                          {"FieldRole", 2},
                                                          {"Hidden", 1}}));
  // The one field placed behind the third heading is hidden, so that group has no visible field.
  SetColumn(qm, hiddenInner, "FieldPosition", 30000001);
  const int notHeading = b.AddField(
      m.GroupsLayer,
      Spec({{"FieldName", "НеЗаголовок"}, {"DBName", "N"}, {"FieldType", 1}, {"FieldRole", 5}}));
  // It has role 5 like the headings, but its position is not a multiple of 10,000,000: it lies
  // inside the second group, just behind the field at 20,000,005.
  SetColumn(qm, notHeading, "FieldPosition", 20000007);

  m.UnknownTypeLayer = b.AddLayer("Тест.НеизвестныйТип", "Ошибка типа");
  b.AddField(m.UnknownTypeLayer,
             Spec({{"FieldName", "Хорошее"}, {"DBName", "A"}, {"FieldType", 1}}));
  // The type number is the odd part; the field before it is an ordinary one, so the layer is not
  // wrong from its first field on.
  b.AddField(m.UnknownTypeLayer,
             Spec({{"FieldName", "Странное"}, {"DBName", "B"}, {"FieldType", 99}}));

  m.UnnamedFieldLayer = b.AddLayer("Тест.БезИмени", "Поле без имени");
  b.AddField(m.UnnamedFieldLayer, Spec({{"FieldName", ""}, {"DBName", "A"}, {"FieldType", 1}}));

  // No AddField follows for this layer, and adding one would defeat its purpose.
  m.EmptyLayer = b.AddLayer("Тест.БезПолей", "Слой без полей");

  m.DuplicateLayer = b.AddLayer("Тест.Дубль", "Повтор имени");
  b.AddField(m.DuplicateLayer, Spec({{"FieldName", "Поле"}, {"DBName", "A"}, {"FieldType", 1}}));
  // The two names differ only in letter case and the columns differ, so the clash shows only when
  // names are compared without regard to case.
  b.AddField(m.DuplicateLayer, Spec({{"FieldName", "ПОЛЕ"}, {"DBName", "B"}, {"FieldType", 1}}));

  // Value 2 is added before 1, so order of insertion and order by value give different lists.
  m.StatesEnum = b.AddEnum("Состояния", {{2, "Закрыт"}, {1, "Открыт"}});
  // The values have a gap and one text contains a comma, which tells a properly quoted list from
  // one merely joined with commas.
  m.KindsEnum = b.AddEnum("Kinds", {{0, "plain"}, {5, "with, comma"}});

  // Long texts of fields and layers go into the same table. These rows carry no mark of their
  // kind, only the RecordID: a field's ID here, a layer's ID in the next insert.
  TSqlParams blob;
  blob.SetParam("ID", m.MainBlobField);
  blob.SetParam("Text", "Длинный текст поля");
  qm.ExecQuery("insert into LayerBlobs (RecordID, ValueIndex, ValueData) values (@ID, 0, @Text)",
               blob);
  TSqlParams layerBlob;
  layerBlob.SetParam("ID", m.MainLayer);
  layerBlob.SetParam("Text", "Описание слоя");
  qm.ExecQuery("insert into LayerBlobs (RecordID, ValueIndex, ValueData) values (@ID, 0, @Text)",
               layerBlob);
  // Three controls for the main layer: 502 is tied to task 7, while 501 and 503 have a Null task.
  // A query for rows without a task therefore finds two of them, and must test for null, as an
  // equality with Null matches nothing in SQL.
  for (auto [control, task] :
       {std::pair<int, Variant>{501, Variant::Null()}, std::pair<int, Variant>{502, Variant(7)},
        std::pair<int, Variant>{503, Variant::Null()}}) {
    TSqlParams p;
    p.SetParam("ID", b.NewID());
    p.SetParam("Control", control);
    p.SetParam("Layer", m.MainLayer);
    p.SetParam("Task", task);
    qm.ExecQuery(
        "insert into LayerNeedControl (ID, ControlRef, LayerRef, TaskRef) values (@ID, "
        "@Control, @Layer, @Task)",
        p);
  }
  return m;
}

}  // namespace

// The static local makes Build run once, so its rows are not inserted a second time. If Build
// throws, the static stays unset and the next call starts Build again from its first layer.
const TDescriptionMetadata& TestMetadata() {
  static const TDescriptionMetadata metadata = Build();
  return metadata;
}

// The manager is held by reference and must outlive the counter, because the destructor calls it
// again.
TStatementCounter::TStatementCounter(TQueryManager& manager)
    : manager_(manager), statements_(std::make_shared<std::vector<std::string>>()) {
  // The log function captures its own shared pointer to the vector rather than this, so it does
  // not depend on the counter object's address or lifetime.
  auto statements = statements_;
  manager_.SetStatementLog([statements](const std::string& sql) { statements->push_back(sql); });
}

// Removes the log instead of restoring an earlier one. With two counters on one manager the second
// takes over the log, and the end of either stops the recording.
TStatementCounter::~TStatementCounter() {
  manager_.SetStatementLog(nullptr);
}

// Counts statements, not occurrences: one that contains the part twice adds 1. PosText is above 0
// when the part is found.
int TStatementCounter::Count(const std::string& part) const {
  int count = 0;
  for (const std::string& s : *statements_)
    if (Text::PosText(part, s) > 0) ++count;
  return count;
}
