// The type library "Layers" against its member tables: every interface's members in table
// order with dispatch id, kind, parameters and result, the library's types in order, and every
// member reached by name through an object that implements the interface.
#include "com-face/LayersTypeLibrary.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace {

// One row per member, in the order of the interface's table of functions:
// | # | dispid | member | kind | parameters | result |
const char* const kMemberTables = R"(
ILayersMan:
| 1 | 2 | GetLayerData | method | BSTR LayerName; IDispatch* Params | IDispatch* |
| 2 | 3 | InsertData | method | VARIANT LayerIdent; IDispatch* LayerData | — |
| 3 | 4 | ControlData | method | VARIANT LayerIdent; IDispatch* LayerData; BSTR ControlAlias | VARIANT_BOOL |
| 4 | 5 | LayerPrototype | property get | VARIANT LayerId | ILayer* |
| 5 | 6 | GetLayerIDByAlias | method | BSTR LayerAlias | long |
| 6 | 7 | EnumStore | property get | — | IEnumStore* |
| 7 | 8 | GetLayerNamedData | method | BSTR LayerName; IDispatch* Params | IDispatch* |
| 8 | 1 | CreateLayer | method | long LayerId | ILayer* |
| 9 | 9 | CreateLayerByAlias | method | BSTR LayerName | ILayer* |
| 10 | 10 | RefreshCache | method | — | — |
| 11 | 11 | RegisterPrototype | method | ILayerDescription* Description; VARIANT_BOOL ReplaceIfExists | — |
| 12 | 13 | GetMapper | method | IDispatch* Layer | IDispatch* |
| 13 | 12 | CreateLayerByAliasEx | method | BSTR LayerName; long Options | ILayer* |
| 14 | 14 | CreateNewAdapter | method | IUnknown* Layer | IDispatch* |
| 15 | 15 | PerformController | method | BSTR Name; IDispatch* Params | — |
| 16 | 16 | SystemProperties | method | BSTR Key | BSTR |
| 17 | 17 | GetControlConditions | method | long LayerId | IDispatch* |
| 18 | 18 | GetMaskForAppliedType | method | BSTR AppliedTypeName; BSTR Context | BSTR |
| 19 | 19 | ChangeAppliedTypeInDescriptor | method | ILayerFieldsDescription* Source | — |
| 20 | 20 | GetAppliedTypeIDByName | method | BSTR Name | int |
| 21 | 21 | GetBudgetsList | method | — | ILayer* |
| 22 | 22 | IsMultiBudgetOn | method | — | VARIANT_BOOL |
| 23 | 23 | SetLayerLog | method | long Level; long ShowParams [in, opt] | — |
| 24 | 24 | PerformController1 | method | BSTR Name; VARIANT ParamNames; VARIANT ParamValues | IDispatch* |
| 25 | 25 | GetAppliedTypeProperty | method | long TypeID; BSTR PropIndex | VARIANT |
| 26 | 26 | CreateNewRegisterAdapter | method | IUnknown* LayerReg | ILayerRegister* |
ILayer:
| 1 | 1 | Manager | property get | — | ILayersMan* |
| 2 | 2 | LayerId | property get | — | long |
| 3 | 3 | Description | property get | — | ILayerDescription* |
| 4 | 4 | Customizer | property get | — | ILayerCustomizer* |
| 5 | 6 | LayerData | property get | — | IDispatch* |
| 6 | 7 | Clone | method | — | ILayer* |
| 7 | 8 | Open | method | — | — |
| 8 | 9 | OpenWithCalculate | method | — | — |
| 9 | 10 | OpenEmpty | method | — | — |
| 10 | 11 | Calculate | method | — | — |
| 11 | 12 | CalculateFromSource | method | IDispatch* SourceLayers | — |
| 12 | 13 | InnerObject | property get | — | long |
| 13 | 5 | Commit | method | — | — |
| 14 | 14 | Rollback | method | — | — |
| 15 | 15 | IsCalculatedLayer | method | — | VARIANT_BOOL |
| 16 | 16 | SelectData | method | IDispatch* Params | — |
| 17 | 17 | ShowModal | method | BSTR Caption; IDispatch* Params | long |
| 18 | 18 | EditMode | property get | — | long |
| 19 | 18 | EditMode | property put | long | — |
| 20 | 21 | CreateLayerCalculator | method | — | ILayerCalculator* |
| 21 | 19 | CheckData | method | — | VARIANT_BOOL |
| 22 | 20 | ControlLayerData | method | BSTR ControlAlias; VARIANT_BOOL ShowForm [in, hasdefault] = 0 | VARIANT_BOOL |
| 23 | 22 | ContextParams | property get | — | IDispatch* |
| 24 | 23 | BeginUpdates | method | — | — |
| 25 | 24 | EndUpdates | method | — | — |
| 26 | 25 | GetDetail | method | BSTR Name | ILayer* |
| 27 | 26 | GetCaption | method | — | ILayer* |
| 28 | 27 | GetDetailsNames | method | — | BSTR |
| 29 | 28 | GetExtendedContext | method | — | IDispatch* |
| 30 | 29 | DoControl | method | ILayer* ControlLayer; IDispatch* Sources; VARIANT_BOOL NeedAnalize | VARIANT_BOOL |
| 31 | 30 | FireEvent | method | BSTR EventName; IDispatch* Params | — |
| 32 | 31 | LocateForDetail | method | ILayer* DetailLayer | VARIANT_BOOL |
| 33 | 32 | IsFixedLineLayer | method | — | VARIANT_BOOL |
| 34 | 33 | DisableEvents | method | BSTR EventsName | — |
| 35 | 34 | EnableEvents | method | BSTR EventsName | — |
| 36 | 35 | GetDetailByID | method | long RecordID; BSTR FieldName | ILayer* |
| 37 | 36 | DeleteDetailByID | method | long RecordID; BSTR FieldName | — |
| 38 | 37 | UpdatesPending | property get | — | VARIANT_BOOL |
| 39 | 38 | IsGeneralized | method | — | VARIANT_BOOL |
| 40 | 39 | HasChangedDetails | method | BSTR DetailPath; long RecordID [in, hasdefault] = -1 | VARIANT_BOOL |
| 41 | 40 | IsMultiBudget | method | — | VARIANT_BOOL |
| 42 | 41 | GetOptions | method | — | long |
| 43 | 42 | SetOptions | method | long Flags | long |
| 44 | 43 | SetControlSources | method | IDispatch* Source | — |
| 45 | 45 | SolverCache | property get | — | IDispatch* |
| 46 | 44 | GetHandbookForRecord | method | BSTR HandbookName; int* Found [in, out, opt] | ILayer* |
| 47 | 46 | FilterDetailForCaption | method | BSTR DetailPath; IDispatch* Layer | — |
| 48 | 47 | ReplaceConstsInText | method | BSTR Text | BSTR |
| 49 | 48 | EntityManager | property get | — | IUnknown* |
| 50 | 48 | EntityManager | property put | IUnknown* | — |
ILayerDescription:
| 1 | 1 | Manager | property get | — | ILayersMan* |
| 2 | 2 | Fields | property get | — | ILayerFieldsDescription* |
| 3 | 3 | Params | property get | BSTR ParamName | VARIANT |
| 4 | 3 | Params | property put | BSTR ParamName; VARIANT | — |
| 5 | 4 | Pump | method | ILayerDescription* Source | — |
| 6 | 5 | Data | property get | — | IDispatch* |
| 7 | 6 | Clone | method | — | ILayerDescription* |
| 8 | 7 | ResetNaturalKey | method | — | — |
| 9 | 8 | GetNaturalKeyStoreList | method | — | BSTR |
| 10 | 9 | GetNaturalKeyList | method | — | BSTR |
| 11 | 10 | IsDefineNaturalKey | method | — | VARIANT_BOOL |
ILayerFieldsDescription:
| 1 | 1 | Manager | property get | — | ILayersMan* |
| 2 | 2 | GetLinkedFieldList | method | — | ILayerFieldsDescription* |
| 3 | 3 | Find | method | BSTR FieldName | VARIANT_BOOL |
| 4 | 4 | First | method | — | — |
| 5 | 5 | Next | method | — | — |
| 6 | 6 | Prior | method | — | — |
| 7 | 7 | Eof | method | — | VARIANT_BOOL |
| 8 | 8 | RecordCount | property get | — | long |
| 9 | 9 | Params | property get | BSTR ParamName | VARIANT |
| 10 | 9 | Params | property put | BSTR ParamName; VARIANT | — |
| 11 | 10 | Data | property get | — | IDispatch* |
| 12 | 11 | Clone | method | BSTR CopyFilter | ILayerFieldsDescription* |
IEnumStore:
| 1 | 1 | Manager | property get | — | ILayersMan* |
| 2 | 2 | GetName | method | VARIANT EnumId; long Value | BSTR |
| 3 | 3 | GetValue | method | VARIANT EnumId; BSTR Name | long |
| 4 | 4 | GetNames | method | VARIANT EnumId | BSTR |
| 5 | 5 | GetEnumIDByName | method | BSTR Name | long |
ILayerCustomizer:
| 1 | 1 | CustomizeData | method | IDispatch* ss; long Options | — |
| 2 | 2 | CustomizeGrid | method | IDispatch* Grid | — |
| 3 | 3 | LinkedFieldsList | property get | — | VARIANT |
| 4 | 4 | GetLinkedFieldData | method | BSTR FieldName | IDispatch* |
| 5 | 6 | HandbookCache | property get | — | IDispatch* |
ILayerCalculator:
| 1 | 1 | CalcSumLayer | method | BSTR ListID | — |
| 2 | 2 | ShowModal | method | BSTR Caption | long |
ILayerRegister:
| 1 | 1 | LayerData | property get | — | IDispatch* |
| 2 | 2 | ContextParams | property get | — | IDispatch* |
| 3 | 3 | Description | property get | — | ILayerDescription* |
| 4 | 4 | InnerObject | property get | — | long |
| 5 | 5 | Manager | property get | — | ILayersMan* |
| 6 | 6 | UpdatesPending | property get | — | VARIANT_BOOL |
| 7 | 7 | InternalLayer | property get | — | ILayer* |
| 8 | 8 | SelectData | method | IDispatch* Params | — |
| 9 | 9 | Commit | method | — | — |
| 10 | 10 | Rollback | method | — | — |
| 11 | 11 | ShowModal | method | BSTR Caption; IDispatch* Params | long |
| 12 | 13 | BeginUpdates | method | — | — |
| 13 | 14 | EndUpdates | method | — | — |
| 14 | 15 | FireEvent | method | BSTR EventName; IDispatch* Params | — |
| 15 | 16 | ImportData | method | ILayer* Layer; long ImportType | VARIANT_BOOL |
| 16 | 17 | GetCurrentData | method | IDispatch* Context | — |
| 17 | 18 | EnumDimensionValues | method | BSTR Dimension | VARIANT |
| 18 | 19 | SetDimensionFilter | method | BSTR Dimension; VARIANT Indices; VARIANT_BOOL ResetPrevious | — |
| 19 | 20 | SetDimensionOrder | method | BSTR Dimension | — |
| 20 | 21 | DimensionChanged | method | — | long |
| 21 | 22 | GetDimensionKey | method | BSTR Dimension | VARIANT |
| 22 | 23 | GetDimensionKeyStr | method | BSTR Dimension | BSTR |
| 23 | 24 | ResetDimensionFilter | method | — | — |
| 24 | 25 | Filter | property get | — | BSTR |
| 25 | 25 | Filter | property put | BSTR | — |
| 26 | 26 | PushFilter | method | — | — |
| 27 | 27 | PopFilter | method | — | — |
IspLayer:
| 1 | 2 | AddParams | method | VARIANT LayerId; BSTR FieldList; BSTR ParamPrefix; long FirstIndex; long Level | — |
| 2 | 3 | AddLayerParam | method | BSTR ParamPrefix; long FirstIndex; VARIANT LayerId; VARIANT_BOOL ReadOnly | — |
| 3 | 4 | ClearParams | method | — | — |
| 4 | 5 | LayerId | property get | — | VARIANT |
| 5 | 6 | ConnectEventHandler | method | THandlerTypeX Event; BSTR Node; BSTR Name; VARIANT Params | — |
| 6 | 1 | Condition | property get | — | IDispatch* |
| 7 | 7 | AddChildParam | method | IDispatch* Param | — |
| 8 | 8 | AddLayerParamEx | method | IDispatch* Params | — |
IParamEventsHandler:
| 1 | 1 | OnEditButtonClick | method | IParam* Sender | — |
| 2 | 2 | Init | method | VARIANT Project | — |
| 3 | 3 | OnGetValue | method | IParam* Prop; VARIANT* OpenText [in, out] | — |
| 4 | 4 | OnSetValue | method | IParam* Prop; VARIANT* OpenText [in, out] | — |
| 5 | 5 | OnGetResult | method | IParam* Sender; VARIANT* Result [in, out] | — |
| 6 | 6 | OnSetCheckState | method | IParam* Prop; VARIANT* Result [in, out] | — |
IAblParamEventsHandler:
| 7 | 7 | InitPath | method | BSTR Path | — |
IWordEventHandler:
| 1 | 1 | Event | method | — | — |
ILayersMan_AutoObject:
| 1 | 1 | Connect | method | BSTR Base; BSTR Login; BSTR Password | char |
| 2 | 2 | Disconnect | method | — | — |
| 3 | 3 | Project | property get | — | IUnknown* |
| 4 | 4 | LayersManager | property get | — | ILayersMan* |
| 5 | 5 | Workplace | property get | — | IDispatch* |
)";

// Strips spaces only, so tabs and the bytes of a "—" cell stay. A string that is empty or all
// spaces gives an empty string, and testing b first is what keeps the substr arithmetic away from
// npos. " method " has b = 1 and e = 6, so six characters are taken.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

//! The expected rows of each interface, by interface name.
std::map<std::string, std::vector<std::vector<std::string>>> ExpectedRows() {
  // Reads the text line by line with one piece of state, the current interface name. A heading
  // sets it and each row after that is filed under it, so rows must follow their heading.
  std::map<std::string, std::vector<std::vector<std::string>>> tables;
  std::istringstream in(kMemberTables);
  std::string line, current;
  while (std::getline(in, line)) {
    // The raw string starts with a line break right after its opening parenthesis, so the first
    // line read is empty. Without this skip, line[0] and the size() - 1 below would work on an
    // empty string.
    if (line.empty()) continue;
    if (line[0] != '|') {
      // Any line that does not start with a bar counts as a heading. Its last character, the
      // colon, is cut off, so "ILayer:" becomes the key "ILayer".
      current = line.substr(0, line.size() - 1);
      continue;
    }
    std::vector<std::string> cells;
    std::string cell;
    // The leading bar is dropped first, otherwise every row would begin with an empty cell and all
    // indexes would shift by one. The closing bar adds no cell, because getline finds nothing
    // after it. A row therefore has six cells: 0 number, 1 dispatch id, 2 member, 3 kind, 4
    // parameters, 5 result.
    std::istringstream cellsIn(line.substr(1));
    while (std::getline(cellsIn, cell, '|')) cells.push_back(Trim(cell));
    // The map entry is made by the first row, not by the heading, so a heading without rows would
    // not count among the expected interfaces.
    tables[current].push_back(cells);
  }
  return tables;
}

// Turns a type code into the spelling used in the tables. The type name matters only for dispatch
// pointers and user-defined types; the other cases ignore it.
std::string TypeText(TAutoType type, const std::string& typeName) {
  switch (type) {
    case atBSTR:
      return "BSTR";
    case atVariant:
      return "VARIANT";
    case atBool:
      return "VARIANT_BOOL";
    case atLong:
      return "long";
    case atInt:
      return "int";
    case atChar:
      return "char";
    case atDispatch:
      // A dispatch pointer with a known interface is written by that interface: "ILayer" gives
      // "ILayer*", while an empty name gives the general "IDispatch*".
      return typeName.empty() ? "IDispatch*" : typeName + "*";
    case atUnknown:
      return "IUnknown*";
    case atUserDefined:
      return typeName;
    default:
      // No table cell contains a question mark, so a type that is not handled above shows up as a
      // failed comparison instead of passing unnoticed.
      return "?";
  }
}

// Compares the whole value rather than testing bits, so a member that combined get and put in one
// entry would give "?" and fail. The tables list the two as separate rows, as with EditMode.
std::string KindText(uint16_t kinds) {
  if (kinds == DISPATCH_METHOD) return "method";
  if (kinds == DISPATCH_PROPERTYGET) return "property get";
  if (kinds == DISPATCH_PROPERTYPUT) return "property put";
  return "?";
}

//! A parameter as the tables write it: type, name and, when not a plain "in", its flags.
std::string ParamText(const TDispParam& p) {
  // Builds the text in the order of the table cell. Found of GetHandbookForRecord grows from "int"
  // to "int*", then "int* Found", then "int* Found [in, out, opt]".
  std::string text = TypeText(p.Type, p.TypeName);
  if (p.Flags & pfOut) text += "*";
  // The value parameter of a property put has no name in the tables, so only its type is written,
  // as in the "long" of EditMode.
  if (!p.Name.empty()) text += " " + p.Name;
  if (p.Flags != pfIn) {
    std::string flags = "in";
    if (p.Flags & pfOut) flags += ", out";
    if (p.Flags & pfOptional) flags += ", opt";
    if (p.Flags & pfHasDefault) flags += ", hasdefault";
    text += " [" + flags + "]";
    // The default is written as an integer whatever the parameter's type is, so the VARIANT_BOOL
    // ShowForm ends in "= 0" and RecordID ends in "= -1".
    if (p.Flags & pfHasDefault) text += " = " + std::to_string(p.Default.AsInteger());
  }
  return text;
}

// Joins the parameters with "; " and writes the tables' dash when there are none. The separator
// depends on whether text has been written already, so it never leads or trails.
std::string ParamsText(const TDispMember& m) {
  if (m.Params.empty()) return "—";
  std::string text;
  for (const TDispParam& p : m.Params) text += (text.empty() ? "" : "; ") + ParamText(p);
  return text;
}

// A member without a result is marked by atVoid and shown as a dash. That case has to be taken
// before TypeText, which has no entry for atVoid and would return "?".
std::string ResultText(const TDispMember& m) {
  return m.Result == atVoid ? "—" : TypeText(m.Result, m.ResultTypeName);
}

// Compares each table of the library with the parsed rows, cell by cell as text. The comparison
// goes by position, because the order of members is part of what is being checked and differs from
// the order of dispatch ids: CreateLayer is the eighth member of ILayersMan but has id 1.
TEST(LayersTypeLibraryTest, EveryMemberHasItsOrderDispatchIdKindParametersAndResult) {
  auto expected = ExpectedRows();
  // IAblParamEventsHandler derives from IParamEventsHandler and begins with its six members.
  auto& abl = expected["IAblParamEventsHandler"];
  // The inherited rows go in front, so the interface's own InitPath, numbered 7 in the text, lands
  // at index 6 and its number still agrees with i + 1. The reference abl stays valid here, since
  // looking up another key in a std::map does not move existing entries.
  abl.insert(abl.begin(), expected["IParamEventsHandler"].begin(),
             expected["IParamEventsHandler"].end());
  Ref<TTypeLibrary> library = Ulayerstlb::LayersTypeLibrary();
  // Comparing the counts catches an expected interface that the library lacks; the loop below
  // visits only what the library has and would not notice it.
  ASSERT_EQ(library->Interfaces().size(), expected.size());
  for (const auto& table : library->Interfaces()) {
    SCOPED_TRACE(table->InterfaceName());
    // This has to come before the lookup, because operator[] on the map would quietly add an empty
    // entry for an unknown name.
    ASSERT_TRUE(expected.count(table->InterfaceName()));
    const auto& rows = expected[table->InterfaceName()];
    // An assertion rather than an expectation, since the loop indexes both lists with the same i
    // and a shorter member list would be read past its end.
    ASSERT_EQ(table->Members().size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      const TDispMember& m = table->Members()[i];
      const auto& row = rows[i];
      SCOPED_TRACE(row[2]);
      // Checks the numbering written in the tables themselves: a row inserted or removed without
      // renumbering the rest fails here.
      EXPECT_EQ(row[0], std::to_string(i + 1));
      EXPECT_EQ(row[1], std::to_string(m.DispID));
      EXPECT_EQ(row[2], m.Name);
      EXPECT_EQ(row[3], KindText(m.Kinds));
      EXPECT_EQ(row[4], ParamsText(m));
      EXPECT_EQ(row[5], ResultText(m));
    }
  }
}

// Checks the library's own attributes first, then every type by position, then what only some
// types have: the default interface of coclasses and the constants of enumerations.
TEST(LayersTypeLibraryTest, TheLibraryHoldsItsTypesInOrder) {
  Ref<TTypeLibrary> library = Ulayerstlb::LayersTypeLibrary();
  EXPECT_EQ(library->Name(), "Layers");
  EXPECT_EQ(library->LibID(), TGUID::Parse("{EDE44E31-0ADA-415B-BD0B-A1D50B103652}"));
  EXPECT_EQ(library->MajorVersion(), 1);
  EXPECT_EQ(library->MinorVersion(), 0);
  EXPECT_EQ(library->Lcid(), 0x409u);
  EXPECT_EQ(library->HelpString(), "Quillon Library");
  // Stops the test when the number differs, because the two entries are read by index right after.
  ASSERT_EQ(library->Imports().size(), 2u);
  EXPECT_EQ(library->Imports()[0].LibID, TGUID::Parse("{00020430-0000-0000-C000-000000000046}"));
  EXPECT_EQ(library->Imports()[0].Major, 2);
  EXPECT_EQ(library->Imports()[1].LibID, TGUID::Parse("{3D4915F9-0FFB-4035-8610-9F8D8B8F3E38}"));

  // One expected type. The guid is kept as text and parsed at the comparison, and an empty help
  // means the type must have an empty help string.
  struct Row {
    TTypeKind kind;
    const char* name;
    const char* guid;
    const char* help;
  };
  const TTypeKind D = TTypeKind::Dispatch, C = TTypeKind::CoClass, E = TTypeKind::Enumeration;
  const Row rows[] = {
      {D, "ILayersMan", "{A9E0BDB6-B729-44D0-8BFF-D24315E26536}",
       "Dispatch interface for LayersMan Object"},
      {D, "IParamEventsHandler", "{CB82242C-F83D-48D7-A827-2F334ECF6A06}",
       "Dispatch interface for ParamEventsHandler Object"},
      {C, "LayersMan", "{FDEE601E-C3DE-4E55-AAD8-22C664FE12DC}", "LayersMan Object (obsolete)"},
      {D, "ILayer", "{59F0D5AF-91FF-4EFC-9F84-7BBB95FA3344}", ""},
      {D, "ILayerDescription", "{BD2A68AA-5AA6-4BD3-9E00-D10DFCD9E1D8}", ""},
      {D, "ILayerFieldsDescription", "{E5F66E59-AC4F-4223-B897-9768621729E5}", ""},
      {D, "IEnumStore", "{11BD2738-FC0D-4936-BDEA-2C23755B74FD}", ""},
      {D, "IspLayer", "{FF8BF1CA-4890-4738-B9BE-686142FDC27A}", ""},
      {C, "spLayer", "{2ACC8F84-09B9-4339-B495-A28873FF5E9F}", ""},
      {D, "ILayerCustomizer", "{8315E718-56F9-4014-B0DC-E3474C8B331E}", ""},
      {C, "MaskParamEventsHandler", "{60569D69-D5E2-4D8B-BC8F-B7E0B334DCCE}",
       "MaskParamEventsHandler Object"},
      {C, "StrMaskParamEventsHandler", "{F8D80F51-F2C7-4FB9-AA35-1C24F52AB398}",
       "StrMaskParamEventsHandler Object"},
      {D, "ILayerCalculator", "{F14637DC-8A53-4F33-8E8E-2632133B2972}", ""},
      {E, "THandlerTypeX", "{CB05F4EE-16B4-4FCC-985C-54D205FBA56B}", ""},
      {C, "EnumParamEventsHandler", "{A24D4D6E-ED72-4409-A2E7-F602E8726888}", ""},
      {C, "PickListValParamEventsHandler", "{3791A520-2EFF-4F1F-BB2F-7DA665660F41}",
       "PickListEventsHandler Object"},
      {C, "UserParamEventHandler", "{AF791C53-A9DD-4762-B230-8DB0E91C0735}", ""},
      {C, "ViewWafer", "{12F5694B-B347-4D5E-B25E-138C2A673534}", ""},
      {D, "IWordEventHandler", "{61EFF3B5-ADAD-4793-A7F5-B8B9CF177F6B}", ""},
      {D, "IAblParamEventsHandler", "{4274D90A-8399-4C32-A460-016D946DCEEA}", ""},
      {C, "AblParamEventsHandler", "{0425E741-D584-4B7D-9C1C-EDB3DD539719}",
       "AblParamEventsHandler Object"},
      {D, "ILayersMan_AutoObject", "{9EB1FE0D-A373-477C-8201-5B4AB303C742}", ""},
      {C, "LayersMan_AutoObject", "{6079A3D9-A666-45EE-8ED4-F7D4B545DD9C}", ""},
      {E, "ILayersMan_ErrorCodes", "{FCD236DF-75E0-44A7-8C55-E9515EB501D6}", ""},
      {D, "ILayerRegister", "{A94A4C44-A653-488F-A51C-26D8A52C237F}", ""},
  };
  // The sizes must agree before the loop, which indexes the library's types by the position of the
  // expected row. A type added to the library needs a row at the same place here.
  ASSERT_EQ(library->Types().size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const TTypeDescription& type = library->Types()[i];
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(type.Kind, rows[i].kind);
    EXPECT_EQ(type.Name, rows[i].name);
    EXPECT_EQ(type.Guid, TGUID::Parse(rows[i].guid));
    EXPECT_EQ(type.HelpString, rows[i].help);
    // The flags follow from the kind alone: a coclass can be created, an interface is dual and
    // limited to automation types, and an enumeration has none. A type with other flags would need
    // its own column in the rows.
    EXPECT_EQ(type.Flags, rows[i].kind == C   ? uint32_t{tfCanCreate}
                          : rows[i].kind == D ? uint32_t{tfDual | tfOleAutomation}
                                              : 0u);
  }
  // Coclasses and their default interfaces.
  const std::pair<const char*, const char*> defaults[] = {
      {"LayersMan", "ILayersMan"},
      {"LayersMan_AutoObject", "ILayersMan_AutoObject"},
      {"spLayer", "IspLayer"},
      {"MaskParamEventsHandler", "IParamEventsHandler"},
      {"StrMaskParamEventsHandler", "IParamEventsHandler"},
      {"EnumParamEventsHandler", "IParamEventsHandler"},
      {"PickListValParamEventsHandler", "IParamEventsHandler"},
      {"UserParamEventHandler", "IParamEventsHandler"},
      {"AblParamEventsHandler", "IAblParamEventsHandler"},
  };
  for (const auto& [coclass, itf] : defaults) {
    SCOPED_TRACE(coclass);
    // Ends the test if the coclass is not found, as the next line reads through the result of the
    // same lookup.
    ASSERT_TRUE(library->FindType(coclass));
    EXPECT_EQ(library->FindType(coclass)->DefaultInterface, library->FindType(itf)->Guid);
  }
  // The default interface of ViewWafer is not among the library's types listed above, so it cannot
  // be looked up by name like the others and is compared with a literal identifier.
  EXPECT_EQ(library->FindType("ViewWafer")->DefaultInterface,
            TGUID::Parse("{98C9C581-5AD6-45A2-9D7B-96385BB11E57}"));
  // Enumerations.
  using Constants = std::vector<std::pair<std::string, int32_t>>;
  // The constants are compared as a vector, so their order counts as well as their names and
  // values.
  EXPECT_EQ(library->FindType("THandlerTypeX")->Constants,
            (Constants{{"txhAddParams", 0}, {"txhClearParams", 1}}));
  EXPECT_EQ(library->FindType("ILayersMan_ErrorCodes")->Constants,
            (Constants{{"lmOK", 0},
                       {"lmNoWorkplace", 1},
                       {"lmNoManager", 2},
                       {"lmWrongLogin", 3},
                       {"lmWrongDatabase", 4},
                       {"lmLoginFailed", 5}}));
  // The ProgID joins the library's name and the coclass's name with a dot.
  EXPECT_EQ(library->ProgID("LayersMan"), "Layers.LayersMan");
}

//! An object answering an interface of the library whose every member records how it was called.
class TRecorder : public TAutoObject {
 public:
  // The table passed in must already carry handlers, normally from Implement below. Those handlers
  // take a TRecorder as self, so such a table belongs only with objects of this class.
  explicit TRecorder(std::shared_ptr<const TDispatchTable> table) : TAutoObject(std::move(table)) {}
  // Name of the member whose handler ran last. Tests clear it before a call, so that an empty
  // string afterwards means no handler ran.
  std::string Called;
  // The arguments of the last call as the handler saw them, after defaults were filled in.
  // Replaced on every call, not appended to.
  std::vector<Variant> Args;
  uint16_t Flags = 0;

  // Builds a copy of the interface's table in which each member name has a recording handler. It
  // is static because the table has to exist before the object that is constructed with it.
  static std::shared_ptr<const TDispatchTable> Implement(const TDispatchTable& type) {
    std::vector<std::pair<std::string, TDispHandler>> handlers;
    for (const TDispMember& m : type.Members()) {
      bool seen = false;
      // A property with both get and put appears twice among the members under one name, such as
      // EditMode. Handlers are given by name, so the second occurrence is skipped and one handler
      // serves both; the recorded flags tell which access was made.
      for (const auto& h : handlers) seen = seen || h.first == m.Name;
      if (seen) continue;
      handlers.emplace_back(
          m.Name, DispHandler<TRecorder>([name = m.Name](TRecorder& self, TDispCall& call) {
            self.Called = name;
            // The handler captures the name by value, since it lives on in the new table after the
            // loop variable m is gone.
            self.Flags = call.Flags();
            self.Args.clear();
            // Count() includes parameters filled from a default but not optional ones left out at
            // the end, which is why the size of Args is itself something the tests check. An
            // argument inside that range that was not given is recorded as Null.
            for (int i = 0; i < call.Count(); ++i)
              self.Args.push_back(call.ArgOr(i, Variant::Null()));
          }));
    }
    return type.Implement(handlers);
  }
};

// Makes the calls the way a late-bound client does: name to id, then invoke by name with as few
// arguments as allowed. Argument values ignore the declared types, so this covers names, counts,
// flags and defaults, not conversion.
TEST(LayersTypeLibraryTest, EveryMemberIsCalledByNameWithItsDefaultsFilled) {
  Ref<TTypeLibrary> library = Ulayerstlb::LayersTypeLibrary();
  for (const auto& table : library->Interfaces()) {
    SCOPED_TRACE(table->InterfaceName());
    // The object is held twice: by its own type, to read what it recorded, and through IDispatch,
    // so that the calls go only through the interface.
    auto object = MakeRef<TRecorder>(TRecorder::Implement(*table));
    Ref<IDispatch> dispatch(object);
    for (const TDispMember& m : table->Members()) {
      SCOPED_TRACE(m.Name + " " + KindText(m.Kinds));
      // Starts as unknown so that a lookup that reports success without setting the id fails the
      // comparison below.
      TDispID id = DISPID_UNKNOWN;
      ASSERT_EQ(dispatch->GetIDsOfNames(m.Name, id), Ucomerr::S_OK);
      EXPECT_EQ(id, m.DispID);
      // The required arguments only; a write passes its value last.
      std::vector<TDispArg> args;
      // The arguments are 0, 1 and so on, up to the required count. For HasChangedDetails only
      // DetailPath is passed, and RecordID has to arrive as -1.
      for (int i = 0; i < m.MinArgs; ++i) args.emplace_back(Variant(i));
      if (m.Kinds == DISPATCH_PROPERTYPUT) args.emplace_back(Variant("значение"));
      // Without this, a put that never reached its handler could pass, because the get of the same
      // name just before it has left the same text in Called.
      object->Called.clear();
      Ucomobj::Invoke(dispatch, m.Name, m.Kinds, args);
      EXPECT_EQ(object->Called, m.Name);
      EXPECT_EQ(object->Flags, m.Kinds);
      // Left-out parameters with a default arrive with it.
      for (size_t i = m.MinArgs; i < m.Params.size(); ++i)
        if (m.Params[i].Flags & pfHasDefault) {
          // Guards the index: if the default was not filled in, Args is shorter and the next line
          // would read past its end.
          ASSERT_LT(i, object->Args.size());
          EXPECT_EQ(object->Args[i], m.Params[i].Default);
        }
    }
    // Too many arguments are refused before any handler runs.
    const TDispMember& first = table->Members().front();
    // A put is left out because its value takes part in the argument count. In the tables above no
    // interface begins with a put, so each one gets this check.
    if (first.Kinds != DISPATCH_PROPERTYPUT) {
      // One argument more than declared: GetLayerData has two parameters and gets three, while
      // Event of IWordEventHandler has none and gets one.
      std::vector<TDispArg> tooMany(first.Params.size() + 1, TDispArg(Variant(1)));
      TDispParams params{tooMany, {}};
      object->Called.clear();
      // Called by id directly on the interface, so that the returned code can be compared.
      EXPECT_EQ(dispatch->Invoke(first.DispID, first.Kinds, params, nullptr),
                Ucomerr::DISP_E_BADPARAMCOUNT);
      EXPECT_TRUE(object->Called.empty());
    }
  }
}

TEST(LayersTypeLibraryTest, DefaultsOfControlLayerDataAndHasChangedDetails) {
  auto table = Ulayerstlb::TypeInfo(Ulayerstlb::IID_ILayer);
  auto object = MakeRef<TRecorder>(TRecorder::Implement(*table));
  Ref<IDispatch> dispatch(object);
  // Passes only ControlAlias. Two arguments are then expected in the handler, the second being the
  // default of ShowForm.
  Ucomobj::CallMethod(dispatch, "ControlLayerData", {TDispArg(Variant("*"))});
  ASSERT_EQ(object->Args.size(), 2u);
  // The table writes this default as 0, but the handler must see a boolean false.
  EXPECT_EQ(object->Args[1], Variant(false));
  Ucomobj::CallMethod(dispatch, "HasChangedDetails", {TDispArg(Variant("Детали"))});
  ASSERT_EQ(object->Args.size(), 2u);
  EXPECT_EQ(object->Args[1], Variant(-1));
  // A passed value is kept; an explicitly missing one takes the default.
  Ucomobj::CallMethod(dispatch, "HasChangedDetails", {TDispArg(Variant("Д")), TDispArg(7)});
  EXPECT_EQ(object->Args[1], Variant(7));
  Ucomobj::CallMethod(dispatch, "HasChangedDetails", {TDispArg(Variant("Д")), TDispArg::Missing()});
  EXPECT_EQ(object->Args[1], Variant(-1));
  // An optional parameter without a default stays left out.
  Ucomobj::CallMethod(dispatch, "GetHandbookForRecord", {TDispArg(Variant("Справочник"))});
  EXPECT_EQ(object->Args.size(), 1u);
  // GetLayerData is dispatch id 2, CreateLayer 1, though CreateLayer follows it.
  auto man = Ulayerstlb::TypeInfo(Ulayerstlb::IID_ILayersMan);
  // The lower-case spelling is deliberate: names are matched without regard to case.
  EXPECT_EQ(man->FindDispID("getlayerdata"), 2);
  EXPECT_EQ(man->FindDispID("CreateLayer"), 1);
}

// Implement demands an exact match between handlers and member names. That way a renamed or
// forgotten member is reported when the table is built, not when someone first calls it.
TEST(LayersTypeLibraryTest, ImplementRefusesAMissingOrUnknownHandler) {
  auto table = Ulayerstlb::TypeInfo(Ulayerstlb::IID_ILayerCalculator);
  // An empty handler is enough, because these checks only build tables and never call through
  // them.
  TDispHandler none = [](TAutoObject&, TDispCall&) {};
  // ShowModal has no handler, so the set is incomplete. The next check has both members but adds a
  // name the interface does not have.
  EXPECT_THROW(table->Implement({{"CalcSumLayer", none}}), std::logic_error);
  EXPECT_THROW(table->Implement({{"CalcSumLayer", none}, {"ShowModal", none}, {"Other", none}}),
               std::logic_error);
  EXPECT_NO_THROW(table->Implement({{"CalcSumLayer", none}, {"ShowModal", none}}));
  // The type description itself answers E_NOTIMPL for a member without a handler.
  auto bare = MakeRef<TAutoObject>(table);
  // One argument, as CalcSumLayer with id 1 takes exactly one. The count is then correct, and the
  // error can only come from the absent handler. It also shows that the successful Implement above
  // returned a new table and left this one as it was.
  TDispParams params{{TDispArg(Variant("1"))}, {}};
  EXPECT_EQ(bare->Invoke(1, DISPATCH_METHOD, params, nullptr), Ucomerr::E_NOTIMPL);
}

// Registration has to come first, since loading finds the library by identifier and version among
// those registered.
TEST(LayersTypeLibraryTest, RegisteredLibraryLoadsByIdentifier) {
  Ulayerstlb::RegisterTypeLibrary();
  Ref<TTypeLibrary> loaded = Ucomobj::LoadTypeLibrary(Ulayerstlb::LIBID_Layers, 1, 0);
  // Compares the pointers: loading must hand out the one shared library object, not an equal copy.
  EXPECT_EQ(loaded.get(), Ulayerstlb::LayersTypeLibrary().get());
  // 27 is the number of rows under ILayerRegister in the tables above and has to change together
  // with them.
  EXPECT_EQ(loaded->GetTypeInfoOfGuid(Ulayerstlb::IID_ILayerRegister)->Members().size(), 27u);
  // An identifier that belongs to no interface of the library raises an exception instead of
  // giving an empty table, so callers such as the tests above use the result without a null check.
  EXPECT_THROW(Ulayerstlb::TypeInfo(TGUID::Parse("{00000000-0000-0000-0000-0000000000AB}")),
               EOleException);
}

}  // namespace
