// Merge specifications in the forms the application writes them, each on a small source and
// destination built from text: fields "Name:type" (i integer, f float, s text) joined by ";",
// rows of values joined by "|" ("-" is null). The expected rows are the destination's layout
// afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Text.h"
#include "platform/dataset/StaticSet.h"

namespace {

std::vector<std::string> SplitText(const std::string& text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || text[i] == sep) {
      out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  return out;
}

Ref<TStaticSet> Build(const std::string& fields, const std::vector<std::string>& rows) {
  auto set = MakeRef<TStaticSet>();
  for (const std::string& f : SplitText(fields, ';')) {
    size_t colon = f.rfind(':');
    char type = f[colon + 1];
    set->CreateField(f.substr(0, colon),
                     type == 'i'   ? ftInteger
                     : type == 'f' ? ftFloat
                                   : ftString,
                     type == 's' ? 60 : 0);
  }
  set->Open();
  for (const std::string& row : rows) {
    TRecordBuffer r = set->AppendRecordRaw();
    std::vector<std::string> values = SplitText(row, '|');
    for (size_t i = 0; i < values.size(); ++i)
      if (values[i] != "-")
        set->Relation().GetSector(static_cast<int>(i))->SetBufString(r, values[i]);
  }
  set->EndAppendRaw();
  return set;
}

std::vector<std::string> Rows(TStaticSet& set) {
  std::vector<std::string> out;
  for (TRecordBuffer r : set.Relation().Records()) {
    std::string line;
    for (int i = 0; i < set.Relation().SectorCount(); ++i) {
      const TSector* s = set.Relation().GetSector(i);
      if (i) line += '|';
      line += s->BufIsNull(r) ? std::string("-") : s->GetBufString(r);
    }
    out.push_back(line);
  }
  return out;
}

struct SpecCase {
  const char* Spec;
  const char* SourceFields;  // nullptr: the merge has no source
  std::vector<std::string> SourceRows;
  const char* DestFields;
  std::vector<std::string> DestRows;
  std::vector<std::string> Expected;
};

class MergeSpecs : public ::testing::TestWithParam<SpecCase> {};

TEST_P(MergeSpecs, GiveTheExpectedRows) {
  const SpecCase& c = GetParam();
  auto dest = Build(c.DestFields, c.DestRows);
  if (c.SourceFields) {
    auto source = Build(c.SourceFields, c.SourceRows);
    dest->GroupData(*source, c.Spec);
  } else {
    dest->GroupData(c.Spec);
  }
  EXPECT_EQ(Rows(*dest), c.Expected) << c.Spec;
}

const SpecCase kSpecs[] = {
    // A load template: every row new, text concatenation, an aggregate, constants, "$" names.
    {"keys=*;F=DBNAME;G=PART1+PART2;H=max(COL);LayerRef=12;F$State=3",
     "DBNAME:s;PART1:s;PART2:s;COL:i",
     {"a|x|y|5", "b|p|q|7"},
     "F:s;G:s;H:i;LayerRef:i;F$State:i",
     {},
     {"a|xy|5|12|3", "b|pq|7|12|3"}},
    // A renamed key.
    {"keys=S;S=X;A=Value;B=Percent",
     "X:i;Value:i;Percent:i",
     {"1|10|50", "2|20|25"},
     "S:i;A:i;B:i",
     {"1|0|0"},
     {"1|10|50", "2|20|25"}},
    // A leading ";", two keys, defaults copied.
    {";keys=a,b;a=a;b=c",
     "a:i;c:i;v:i",
     {"1|2|5", "3|4|6"},
     "a:i;b:i;v:i",
     {"1|2|0"},
     {"1|2|5", "3|4|6"}},
    // Null literals, a dotted text, constants.
    {"keys=*;Formula1=FieldName;HandlerName=null;LinkedName=null;Hidden=1;LinkedField=null;"
     "FieldName=FieldName+\".Уровень01\";FieldRole=3;",
     "FieldName:s;HandlerName:s",
     {"Code|h"},
     "Formula1:s;HandlerName:s;LinkedName:s;Hidden:i;LinkedField:s;FieldName:s;FieldRole:i",
     {},
     {"Code|-|-|1|-|Code.Уровень01|3"}},
    // A dotted destination and div.
    {"keys=*;Code.Уровень01=Code div 100000 * 100000",
     "Code:i",
     {"1234567"},
     "Code:i;Code.Уровень01:i",
     {},
     {"1234567|1200000"}},
    // Matched rows only, no defaults.
    {"keys=ENUM; insert=false; default=false; ENUMREF=ENUMREF",
     "ENUM:s;ENUMREF:i;Other:i",
     {"a|1|9", "z|2|9"},
     "ENUM:s;ENUMREF:i;Other:i",
     {"a|-|0", "b|-|0"},
     {"a|1|0", "b|-|0"}},
    // New rows only.
    {"keys=Alias;update=false",
     "Alias:s;N:i",
     {"a|1", "c|3"},
     "Alias:s;N:i",
     {"a|0"},
     {"a|0", "c|3"}},
    // Without a source: constants and bitwise and with a negative operand.
    {"FieldType=21; FieldFlags=FieldFlags&(-2);",
     nullptr,
     {},
     "FieldType:i;FieldFlags:i",
     {"1|7", "2|-"},
     {"21|6", "21|0"}},
    // Control results: max and a text sum added to the destination's text.
    {"keys=ID;insert=false;default=false;ControlResult=max(ControlResult);"
     "ControlMessage=sum(ControlMessage)",
     "ID:i;ControlResult:i;ControlMessage:s",
     {"1|2|x;", "1|1|y;", "2|3|z;"},
     "ID:i;ControlResult:i;ControlMessage:s",
     {"1|0|a;", "2|5|-"},
     {"1|2|a;x;y;", "2|5|z;"}},
    // Switches after items.
    {"F1=0;F2=0;keys=ID;insert=false;default=false",
     "ID:i",
     {"2", "3"},
     "ID:i;F1:i;F2:i",
     {"1|5|5", "2|5|5"},
     {"1|5|5", "2|0|0"}},
    // Text sums over three keys.
    {"keys=SourceLayerName,Keys,InsertFlag;FieldsMapping=sum(FieldName+\"$\")",
     "SourceLayerName:s;Keys:s;InsertFlag:i;FieldName:s",
     {"L|k|1|A", "L|k|1|B", "L|k|0|C"},
     "SourceLayerName:s;Keys:s;InsertFlag:i;FieldsMapping:s;FieldName:s",
     {},
     {"L|k|1|A$B$|A", "L|k|0|C$|C"}},
    // Two "keys=" items: the last counts.
    {"insert=false;default=false;keys=;keys=a,c;a=a;c=b;_CalcRecordID=max(ID)",
     "a:i;b:i;ID:i",
     {"1|2|10", "1|2|12", "1|3|13"},
     "a:i;c:i;_CalcRecordID:i",
     {"1|2|-", "1|4|-"},
     {"1|2|12", "1|4|-"}},
    // Items joined by "," and negation inside sums.
    {"keys=*;insert=true;S1=sum(-S1),S2=sum(-S2)",
     "K:s;S1:i;S2:i",
     {"a|1|2"},
     "K:s;S1:i;S2:i",
     {"a|10|10"},
     {"a|10|10", "a|-1|-2"}},
    {"keys=K;insert=true;default=true;_Register_Delta=0;S1=sum(S1),S2=sum(S2)",
     "K:s;S1:i;S2:i",
     {"a|1|2", "a|3|4", "b|5|6"},
     "K:s;S1:i;S2:i;_Register_Delta:i",
     {"a|10|20|1"},
     {"a|14|26|0", "b|5|6|0"}},
    // A ternary inside an aggregate.
    {"insert=true;default=false;keys=ID;ID=ID;ControlResult=Max(ControlResult);"
     "ControlMessage=Sum((ControlMessage=\"\")?(\"\"):(ControlMessage + \",\"))",
     "ID:i;ControlResult:i;ControlMessage:s",
     {"1|1|x", "1|2|-", "1|0|y"},
     "ID:i;ControlResult:i;ControlMessage:s",
     {},
     {"1|2|x,y,"}},
    // A constant key.
    {"keys=_total_type;_total_type=2;S=sum(S)",
     "S:i;_total_type:i",
     {"1|7", "2|8"},
     "_total_type:i;S:i",
     {"2|100"},
     {"2|103"}},
    // Every aggregate.
    {"keys=A,B;C=sum(C);D=avg(D);E=COUNT(*);G=MUL(G);H=LIST(H);I=I",
     "A:i;B:i;C:i;D:f;G:i;H:i;I:i",
     {"1|1|2|1|2|7|5", "1|1|3|2|3|8|6", "1|2|4|3|4|-|7"},
     "A:i;B:i;C:i;D:f;E:i;G:i;H:s;I:i",
     {},
     {"1|1|5|1,5|2|6|7,8|5", "1|2|4|3|1|4|-|7"}},
    // "dest." and "|".
    {"keys=FieldName; default=false; insert=true; FieldName=FieldName; "
     "ConfirmOnUpdate=dest.ConfirmOnUpdate|3; ",
     "FieldName:s",
     {"a", "b"},
     "FieldName:s;ConfirmOnUpdate:i",
     {"a|4"},
     {"a|7", "b|3"}},
    // Switch with text literal comparisons.
    {"insert=false;update=true;keys=facialacccls;facialacccls=ID;GENERALORGFACIALACC=Switch(('1'="
     "'1'),ID div 1000000 * 1000000,('1'='2' and (ЛСРаспорядителя is null or ЛСРаспорядителя=0)),"
     "ID,1,ID div 1000000 * 1000000)",
     "ID:i;ЛСРаспорядителя:i",
     {"12345678|-"},
     "facialacccls:i;GENERALORGFACIALACC:i",
     {"12345678|-"},
     {"12345678|12000000"}},
    // Nested ternaries with "is null".
    {"keys=Host1;Host1=HB1;Main$State=(((RejectDate is null)?(0):(2)) + (((DocStateRef is null)"
     "or(AcceptDate is not null))?(0):(1)))",
     "HB1:i;RejectDate:i;DocStateRef:i;AcceptDate:i",
     {"1|-|5|-", "2|3|-|-", "3|3|5|9"},
     "Host1:i;Main$State:i",
     {},
     {"1|1", "2|2", "3|2"}},
    // A negative constant.
    {"keys=F;F=F;DownloadData=-1", "F:s", {"x"}, "F:s;DownloadData:i", {"x|0"}, {"x|-1"}},
    // Blanks around "=".
    {"keys = ID;Группа= 5;Статус_в_группе= 3;Поле_Состояние= -1",
     "ID:i",
     {"1"},
     "ID:i;Группа:i;Статус_в_группе:i;Поле_Состояние:i",
     {},
     {"1|5|3|-1"}},
    // A constant key value, "Sum(" in any case.
    {"default=false;keys=Год;Год=2024;Доходы=Sum(Сумма1)",
     "Сумма1:i",
     {"10", "20"},
     "Год:i;Доходы:i",
     {"2024|5"},
     {"2024|35"}},
    // Single-quoted text as a key value.
    {";keys=Код,Год,Источник;Код=Код;Год=ГодИст;Источник='Б1';Сумма=sum(Итого)",
     "Код:s;ГодИст:i;Итого:i",
     {"k|2024|1", "k|2024|2", "m|2025|4"},
     "Код:s;Год:i;Источник:s;Сумма:i",
     {"k|2024|Б1|10", "k|2024|Б2|10"},
     {"k|2024|Б1|13", "k|2024|Б2|10", "m|2025|Б1|4"}},
    // "dest." in a ternary and NULL.
    {"keys=FieldName; default=false; insert=false; FieldName=ИмяПоля; ID=(dest.ID=ID)?ID:NULL;",
     "ИмяПоля:s;ID:i",
     {"a|1", "b|2"},
     "FieldName:s;ID:i",
     {"a|1", "b|3"},
     {"a|1", "b|-"}},
    // 0/1 switches.
    {"keys=ParamTab;ParamTab=ParamTab;FieldName=FieldName;default=0;insert=1;update=0",
     "ParamTab:i;FieldName:s;Other:i",
     {"1|x|5", "2|y|6"},
     "ParamTab:i;FieldName:s;Other:i",
     {"1|old|0"},
     {"1|old|0", "2|y|-"}},
    // The note template: commas left in place end items.
    {"insert=false;default=false;keys=K1;K1=V1;P1=Q1,P2=Q2",
     "V1:i;Q1:i;Q2:i",
     {"1|5|6"},
     "K1:i;P1:i;P2:i",
     {"1|0|0"},
     {"1|5|6"}},
    // An item without "=" copies the same-named field; lower-case $updatestatus.
    {"default=false;keys=K;M;СуммаUpd=Sum(Сумма);Count=Sum(1);$updatestatus=2",
     "K:i;M:i;Сумма:i",
     {"1|7|10", "1|8|5"},
     "K:i;M:i;СуммаUpd:i;Count:i",
     {"1|0|1|1"},
     {"1|7|16|3"}},
    // Matching by a text key without regard to case (the item ID=ID then writes the source's
    // spelling); "Insert=" and "Default=" in any case.
    {"Insert=false;Default=false;keys=ID;ID=ID;Number=NumField",
     "ID:s;NumField:i",
     {"ab|5"},
     "ID:s;Number:i",
     {"AB|0"},
     {"ab|5"}},
};

INSTANTIATE_TEST_SUITE_P(Dataset, MergeSpecs, ::testing::ValuesIn(kSpecs));

}  // namespace
