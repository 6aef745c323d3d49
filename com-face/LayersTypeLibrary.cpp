/*
 * Builds the in-memory type library "Layers": for each dispatch interface a table of members with
 * their dispatch ids, parameters and results, and beside these the coclasses and enumerations.
 * Small helpers turn each member into a TDispMember, one function per interface gathers the
 * members into a table, and BuildLibrary wraps the tables as type descriptions and adds the
 * imports. The library is built once, on first use, and then shared by TypeInfo, which looks up
 * one table by interface id, and by RegisterTypeLibrary, which registers the whole. No member is
 * implemented here; the tables only state names, ids and signatures, so they have to agree with
 * the code that handles the calls.
 */
#include "com-face/LayersTypeLibrary.h"

namespace Ulayerstlb {
namespace {

// ---- How the members are written down -----------------------------------------------------------

TDispParam Str(std::string name) {
  // The name is taken by value and moved on, so the string literals in the tables are built once
  // and not copied again on the way into the parameter.
  return DispParam(std::move(name), atBSTR);
}
// A variant parameter leaves the type of the argument open: LayerIdent of InsertData, for example,
// is not limited by its signature to a number or to a string.
TDispParam Var(std::string name) {
  return DispParam(std::move(name), atVariant);
}
TDispParam Bool(std::string name) {
  return DispParam(std::move(name), atBool);
}
TDispParam Long(std::string name) {
  return DispParam(std::move(name), atLong);
}
// typeName names the interface expected behind the dispatch pointer, as in Disp("Layer",
// "ILayer"). Left empty, the parameter is described as a plain dispatch object, as with Params of
// GetLayerData. The name is only text here; nothing in this helper checks that such an interface
// is described.
TDispParam Disp(std::string name, std::string typeName = {}) {
  return DispParam(std::move(name), atDispatch, std::move(typeName));
}
// Declares a plain IUnknown argument, so by its signature the caller's object need not offer
// IDispatch. CreateNewAdapter and CreateNewRegisterAdapter take their object this way.
TDispParam Unk(std::string name) {
  return DispParam(std::move(name), atUnknown);
}

// The common end of Method, Get and Put, which differ only in the kind they pass and in how they
// shape parameters and result. kind is a single DISPATCH_ flag, so a property that can be read and
// written needs two entries with the same id. resultType refines an atDispatch result with an
// interface name and stays empty for other results.
TDispMember Member(TDispID id, std::string name, uint16_t kind, std::vector<TDispParam> params,
                   TAutoType result, std::string resultType) {
  TDispMember m;
  m.Name = std::move(name);
  m.DispID = id;
  m.Kinds = kind;
  m.MinArgs = m.MaxArgs = 0;  // a member without parameters takes none
  m.Params = std::move(params);
  m.Result = result;
  m.ResultTypeName = std::move(resultType);
  return m;
}
// With the defaults, Method(8, "Open") describes a call with no parameters and no result. A result
// type name can only be given after a result type, since the arguments are positional.
TDispMember Method(TDispID id, std::string name, std::vector<TDispParam> params = {},
                   TAutoType result = atVoid, std::string resultType = {}) {
  return Member(id, std::move(name), DISPATCH_METHOD, std::move(params), result,
                std::move(resultType));
}
// params are the index parameters of the property: empty for a simple one such as LayerId, one
// string for Params, which is read by parameter name. The result has no default, because a
// property read always yields a value.
TDispMember Get(TDispID id, std::string name, std::vector<TDispParam> params, TAutoType result,
                std::string resultType = {}) {
  return Member(id, std::move(name), DISPATCH_PROPERTYGET, std::move(params), result,
                std::move(resultType));
}
//! A property write: `params` are the index parameters; the value comes last.
TDispMember Put(TDispID id, std::string name, std::vector<TDispParam> params, TAutoType type,
                std::string typeName = {}) {
  // The new value is appended without a name after the index parameters. Put(3, "Params",
  // {Str("ParamName")}, atVariant) thus ends with two parameters, ParamName and an unnamed
  // variant, while Put(18, "EditMode", {}, atLong) ends with just one. The order matters, as
  // automation passes the value of a property write as the last argument.
  params.push_back(DispParam("", type, std::move(typeName)));
  // The type of the value has already gone into params, so the result is atVoid. The id must equal
  // that of the matching Get, since a client addresses both accesses by one id and tells them
  // apart by the call flag.
  return Member(id, std::move(name), DISPATCH_PROPERTYPUT, std::move(params), atVoid, {});
}

// The table is const from its creation on, so the type library and every caller of TypeInfo can
// share one instance without copying it. Shared ownership keeps a table alive for whoever still
// holds it.
std::shared_ptr<const TDispatchTable> Table(std::string name, TGUID iid,
                                            std::vector<TDispMember> members) {
  return std::make_shared<const TDispatchTable>(std::move(name), iid, std::move(members));
}

// ---- The interfaces -----------------------------------------------------------------------------

std::shared_ptr<const TDispatchTable> ILayersManTable() {
  // A member is identified by its id, not by its place in the list: CreateLayer has id 1 but
  // stands after id 8, and 13 stands before 12. Ids 1 to 26 are all taken, so a new member starts
  // at 27. Clients may have compiled an id into their calls, so renumbering would send them to
  // another member. ShowParams of SetLayerLog is optional and therefore stands last, where a
  // caller can leave it out.
  return Table(
      "ILayersMan", IID_ILayersMan,
      {
          Method(2, "GetLayerData", {Str("LayerName"), Disp("Params")}, atDispatch),
          Method(3, "InsertData", {Var("LayerIdent"), Disp("LayerData")}),
          Method(4, "ControlData", {Var("LayerIdent"), Disp("LayerData"), Str("ControlAlias")},
                 atBool),
          Get(5, "LayerPrototype", {Var("LayerId")}, atDispatch, "ILayer"),
          Method(6, "GetLayerIDByAlias", {Str("LayerAlias")}, atLong),
          Get(7, "EnumStore", {}, atDispatch, "IEnumStore"),
          Method(8, "GetLayerNamedData", {Str("LayerName"), Disp("Params")}, atDispatch),
          Method(1, "CreateLayer", {Long("LayerId")}, atDispatch, "ILayer"),
          Method(9, "CreateLayerByAlias", {Str("LayerName")}, atDispatch, "ILayer"),
          Method(10, "RefreshCache"),
          Method(11, "RegisterPrototype",
                 {Disp("Description", "ILayerDescription"), Bool("ReplaceIfExists")}),
          Method(13, "GetMapper", {Disp("Layer")}, atDispatch),
          Method(12, "CreateLayerByAliasEx", {Str("LayerName"), Long("Options")}, atDispatch,
                 "ILayer"),
          Method(14, "CreateNewAdapter", {Unk("Layer")}, atDispatch),
          Method(15, "PerformController", {Str("Name"), Disp("Params")}),
          Method(16, "SystemProperties", {Str("Key")}, atBSTR),
          Method(17, "GetControlConditions", {Long("LayerId")}, atDispatch),
          Method(18, "GetMaskForAppliedType", {Str("AppliedTypeName"), Str("Context")}, atBSTR),
          Method(19, "ChangeAppliedTypeInDescriptor", {Disp("Source", "ILayerFieldsDescription")}),
          Method(20, "GetAppliedTypeIDByName", {Str("Name")}, atInt),
          Method(21, "GetBudgetsList", {}, atDispatch, "ILayer"),
          Method(22, "IsMultiBudgetOn", {}, atBool),
          Method(23, "SetLayerLog",
                 {Long("Level"), DispParam("ShowParams", atLong, {}, pfIn | pfOptional)}),
          Method(24, "PerformController1", {Str("Name"), Var("ParamNames"), Var("ParamValues")},
                 atDispatch),
          Method(25, "GetAppliedTypeProperty", {Long("TypeID"), Str("PropIndex")}, atVariant),
          Method(26, "CreateNewRegisterAdapter", {Unk("LayerReg")}, atDispatch, "ILayerRegister"),
      });
}

// Returns the bare members and not a finished table, because two interfaces are made from them:
// IParamEventsHandler takes them as they are and IAblParamEventsHandler adds one more. A change
// here alters both.
std::vector<TDispMember> ParamEventsHandlerMembers() {
  // pfIn with pfOut describes a variant passed by reference: the handler sees the caller's value
  // and can replace it. The members with ids 3 to 6 hand their text or result back this way and
  // have no return value, so dropping pfOut would describe them as unable to answer.
  auto inOut = [](std::string name) {
    return DispParam(std::move(name), atVariant, {}, pfIn | pfOut);
  };
  return {
      Method(1, "OnEditButtonClick", {Disp("Sender", "IParam")}),
      Method(2, "Init", {Var("Project")}),
      Method(3, "OnGetValue", {Disp("Prop", "IParam"), inOut("OpenText")}),
      Method(4, "OnSetValue", {Disp("Prop", "IParam"), inOut("OpenText")}),
      Method(5, "OnGetResult", {Disp("Sender", "IParam"), inOut("Result")}),
      Method(6, "OnSetCheckState", {Disp("Prop", "IParam"), inOut("Result")}),
  };
}

std::shared_ptr<const TDispatchTable> ILayerTable() {
  // EditMode (18) and EntityManager (48) are listed twice, once for reading and once for writing,
  // under one id each. Ids 1 to 48 are all in use, though not in list order, so the next free one
  // is 49. Three trailing parameters can be left out: ShowForm carries the default false, RecordID
  // the default -1, and Found is optional without a stated default. Found is also an output, so a
  // caller that omits it gets only the returned layer.
  return Table(
      "ILayer", IID_ILayer,
      {
          Get(1, "Manager", {}, atDispatch, "ILayersMan"),
          Get(2, "LayerId", {}, atLong),
          Get(3, "Description", {}, atDispatch, "ILayerDescription"),
          Get(4, "Customizer", {}, atDispatch, "ILayerCustomizer"),
          Get(6, "LayerData", {}, atDispatch),
          Method(7, "Clone", {}, atDispatch, "ILayer"),
          Method(8, "Open"),
          Method(9, "OpenWithCalculate"),
          Method(10, "OpenEmpty"),
          Method(11, "Calculate"),
          Method(12, "CalculateFromSource", {Disp("SourceLayers")}),
          Get(13, "InnerObject", {}, atLong),
          Method(5, "Commit"),
          Method(14, "Rollback"),
          Method(15, "IsCalculatedLayer", {}, atBool),
          Method(16, "SelectData", {Disp("Params")}),
          Method(17, "ShowModal", {Str("Caption"), Disp("Params")}, atLong),
          Get(18, "EditMode", {}, atLong),
          Put(18, "EditMode", {}, atLong),
          Method(21, "CreateLayerCalculator", {}, atDispatch, "ILayerCalculator"),
          Method(19, "CheckData", {}, atBool),
          Method(20, "ControlLayerData",
                 {Str("ControlAlias"),
                  DispParam("ShowForm", atBool, {}, pfIn | pfHasDefault, Variant(false))},
                 atBool),
          Get(22, "ContextParams", {}, atDispatch),
          Method(23, "BeginUpdates"),
          Method(24, "EndUpdates"),
          Method(25, "GetDetail", {Str("Name")}, atDispatch, "ILayer"),
          Method(26, "GetCaption", {}, atDispatch, "ILayer"),
          Method(27, "GetDetailsNames", {}, atBSTR),
          Method(28, "GetExtendedContext", {}, atDispatch),
          Method(29, "DoControl",
                 {Disp("ControlLayer", "ILayer"), Disp("Sources"), Bool("NeedAnalize")}, atBool),
          Method(30, "FireEvent", {Str("EventName"), Disp("Params")}),
          Method(31, "LocateForDetail", {Disp("DetailLayer", "ILayer")}, atBool),
          Method(32, "IsFixedLineLayer", {}, atBool),
          Method(33, "DisableEvents", {Str("EventsName")}),
          Method(34, "EnableEvents", {Str("EventsName")}),
          Method(35, "GetDetailByID", {Long("RecordID"), Str("FieldName")}, atDispatch, "ILayer"),
          Method(36, "DeleteDetailByID", {Long("RecordID"), Str("FieldName")}),
          Get(37, "UpdatesPending", {}, atBool),
          Method(38, "IsGeneralized", {}, atBool),
          Method(39, "HasChangedDetails",
                 {Str("DetailPath"),
                  DispParam("RecordID", atLong, {}, pfIn | pfHasDefault, Variant(-1))},
                 atBool),
          Method(40, "IsMultiBudget", {}, atBool),
          Method(41, "GetOptions", {}, atLong),
          Method(42, "SetOptions", {Long("Flags")}, atLong),
          Method(43, "SetControlSources", {Disp("Source")}),
          Get(45, "SolverCache", {}, atDispatch),
          Method(44, "GetHandbookForRecord",
                 {Str("HandbookName"), DispParam("Found", atInt, {}, pfIn | pfOut | pfOptional)},
                 atDispatch, "ILayer"),
          Method(46, "FilterDetailForCaption", {Str("DetailPath"), Disp("Layer")}),
          Method(47, "ReplaceConstsInText", {Str("Text")}, atBSTR),
          Get(48, "EntityManager", {}, atUnknown),
          Put(48, "EntityManager", {}, atUnknown),
      });
}

std::shared_ptr<const TDispatchTable> ILayerDescriptionTable() {
  // Params is an indexed property: reading takes the parameter name, and writing takes the name
  // followed by the new value, both under id 3. Manager, Fields and Clone name the interface of
  // their result, whereas Data is declared as a plain dispatch object.
  return Table("ILayerDescription", IID_ILayerDescription,
               {
                   Get(1, "Manager", {}, atDispatch, "ILayersMan"),
                   Get(2, "Fields", {}, atDispatch, "ILayerFieldsDescription"),
                   Get(3, "Params", {Str("ParamName")}, atVariant),
                   Put(3, "Params", {Str("ParamName")}, atVariant),
                   Method(4, "Pump", {Disp("Source", "ILayerDescription")}),
                   Get(5, "Data", {}, atDispatch),
                   Method(6, "Clone", {}, atDispatch, "ILayerDescription"),
                   Method(7, "ResetNaturalKey"),
                   Method(8, "GetNaturalKeyStoreList", {}, atBSTR),
                   Method(9, "GetNaturalKeyList", {}, atBSTR),
                   Method(10, "IsDefineNaturalKey", {}, atBool),
               });
}

std::shared_ptr<const TDispatchTable> ILayerFieldsDescriptionTable() {
  // First, Next, Prior and Eof describe a walk through the fields, and Find answers by its boolean
  // whether a name was found. Params takes a parameter name but no field name. Clone needs a
  // CopyFilter string here, unlike Clone of ILayer and ILayerDescription, which take nothing.
  return Table("ILayerFieldsDescription", IID_ILayerFieldsDescription,
               {
                   Get(1, "Manager", {}, atDispatch, "ILayersMan"),
                   Method(2, "GetLinkedFieldList", {}, atDispatch, "ILayerFieldsDescription"),
                   Method(3, "Find", {Str("FieldName")}, atBool),
                   Method(4, "First"),
                   Method(5, "Next"),
                   Method(6, "Prior"),
                   Method(7, "Eof", {}, atBool),
                   Get(8, "RecordCount", {}, atLong),
                   Get(9, "Params", {Str("ParamName")}, atVariant),
                   Put(9, "Params", {Str("ParamName")}, atVariant),
                   Get(10, "Data", {}, atDispatch),
                   Method(11, "Clone", {Str("CopyFilter")}, atDispatch, "ILayerFieldsDescription"),
               });
}

std::shared_ptr<const TDispatchTable> IEnumStoreTable() {
  // EnumId is a variant in GetName, GetValue and GetNames, while GetEnumIDByName returns a long,
  // so its answer can be passed on as it is. GetName and GetValue are declared as opposites: a
  // long in and a string out, and the reverse.
  return Table("IEnumStore", IID_IEnumStore,
               {
                   Get(1, "Manager", {}, atDispatch, "ILayersMan"),
                   Method(2, "GetName", {Var("EnumId"), Long("Value")}, atBSTR),
                   Method(3, "GetValue", {Var("EnumId"), Str("Name")}, atLong),
                   Method(4, "GetNames", {Var("EnumId")}, atBSTR),
                   Method(5, "GetEnumIDByName", {Str("Name")}, atLong),
               });
}

std::shared_ptr<const TDispatchTable> IspLayerTable() {
  // Event is a user-defined type given by name. The text "THandlerTypeX" has to match the name of
  // the enumeration that BuildLibrary adds, where txhAddParams is 0 and txhClearParams is 1;
  // renaming one without the other breaks the link. LayerId is a variant both as a parameter and
  // as the property.
  return Table(
      "IspLayer", IID_IspLayer,
      {
          Method(2, "AddParams",
                 {Var("LayerId"), Str("FieldList"), Str("ParamPrefix"), Long("FirstIndex"),
                  Long("Level")}),
          Method(3, "AddLayerParam",
                 {Str("ParamPrefix"), Long("FirstIndex"), Var("LayerId"), Bool("ReadOnly")}),
          Method(4, "ClearParams"),
          Get(5, "LayerId", {}, atVariant),
          Method(6, "ConnectEventHandler",
                 {DispParam("Event", atUserDefined, "THandlerTypeX"), Str("Node"), Str("Name"),
                  Var("Params")}),
          Get(1, "Condition", {}, atDispatch),
          Method(7, "AddChildParam", {Disp("Param")}),
          Method(8, "AddLayerParamEx", {Disp("Params")}),
      });
}

std::shared_ptr<const TDispatchTable> ILayerCustomizerTable() {
  // The ids run 1 to 4 and then 6. Keep the gap: moving HandbookCache to 5 would change the id
  // that clients call.
  return Table("ILayerCustomizer", IID_ILayerCustomizer,
               {
                   Method(1, "CustomizeData", {Disp("ss"), Long("Options")}),
                   Method(2, "CustomizeGrid", {Disp("Grid")}),
                   Get(3, "LinkedFieldsList", {}, atVariant),
                   Method(4, "GetLinkedFieldData", {Str("FieldName")}, atDispatch),
                   Get(6, "HandbookCache", {}, atDispatch),
               });
}

std::shared_ptr<const TDispatchTable> ILayerCalculatorTable() {
  return Table("ILayerCalculator", IID_ILayerCalculator,
               {
                   Method(1, "CalcSumLayer", {Str("ListID")}),
                   Method(2, "ShowModal", {Str("Caption")}, atLong),
               });
}

std::shared_ptr<const TDispatchTable> ILayersManAutoObjectTable() {
  // Connect returns atChar, a one-byte number, in line with the int8_t that
  // TLayersMan_AutoObject::Connect answers. The codes of ILayersMan_ErrorCodes run from 0 to 5 and
  // fit; a new code must stay within 127. Project is declared as a plain IUnknown, while
  // LayersManager and Workplace are dispatch objects.
  return Table("ILayersMan_AutoObject", IID_ILayersMan_AutoObject,
               {
                   Method(1, "Connect", {Str("Base"), Str("Login"), Str("Password")}, atChar),
                   Method(2, "Disconnect"),
                   Get(3, "Project", {}, atUnknown),
                   Get(4, "LayersManager", {}, atDispatch, "ILayersMan"),
                   Get(5, "Workplace", {}, atDispatch),
               });
}

std::shared_ptr<const TDispatchTable> ILayerRegisterTable() {
  // Several names also occur in ILayer but under other ids: Commit is 9 here and 5 there,
  // SelectData 8 here and 16 there. An id is therefore valid only together with its interface and
  // must not be carried over. Id 12 is unused, and Filter shares id 25 between reading and
  // writing.
  return Table("ILayerRegister", IID_ILayerRegister,
               {
                   Get(1, "LayerData", {}, atDispatch),
                   Get(2, "ContextParams", {}, atDispatch),
                   Get(3, "Description", {}, atDispatch, "ILayerDescription"),
                   Get(4, "InnerObject", {}, atLong),
                   Get(5, "Manager", {}, atDispatch, "ILayersMan"),
                   Get(6, "UpdatesPending", {}, atBool),
                   Get(7, "InternalLayer", {}, atDispatch, "ILayer"),
                   Method(8, "SelectData", {Disp("Params")}),
                   Method(9, "Commit"),
                   Method(10, "Rollback"),
                   Method(11, "ShowModal", {Str("Caption"), Disp("Params")}, atLong),
                   Method(13, "BeginUpdates"),
                   Method(14, "EndUpdates"),
                   Method(15, "FireEvent", {Str("EventName"), Disp("Params")}),
                   Method(16, "ImportData", {Disp("Layer", "ILayer"), Long("ImportType")}, atBool),
                   Method(17, "GetCurrentData", {Disp("Context")}),
                   Method(18, "EnumDimensionValues", {Str("Dimension")}, atVariant),
                   Method(19, "SetDimensionFilter",
                          {Str("Dimension"), Var("Indices"), Bool("ResetPrevious")}),
                   Method(20, "SetDimensionOrder", {Str("Dimension")}),
                   Method(21, "DimensionChanged", {}, atLong),
                   Method(22, "GetDimensionKey", {Str("Dimension")}, atVariant),
                   Method(23, "GetDimensionKeyStr", {Str("Dimension")}, atBSTR),
                   Method(24, "ResetDimensionFilter"),
                   Get(25, "Filter", {}, atBSTR),
                   Put(25, "Filter", {}, atBSTR),
                   Method(26, "PushFilter"),
                   Method(27, "PopFilter"),
               });
}

// ---- The library --------------------------------------------------------------------------------

constexpr uint32_t kDual = tfDual | tfOleAutomation;

// Takes name and identifier from the table itself, so the description and the table cannot
// disagree. All interfaces get the flags in kDual, which mark them as callable both through
// IDispatch and directly, with automation-compatible types.
TTypeDescription Dispatch(std::shared_ptr<const TDispatchTable> table, std::string help = {}) {
  TTypeDescription d;
  d.Kind = TTypeKind::Dispatch;
  d.Name = table->InterfaceName();
  d.Guid = table->IID();
  d.Flags = kDual;
  d.HelpString = std::move(help);
  // The move has to come after the reads of name and identifier above, because it leaves table
  // empty and a later table->IID() would go through a null pointer.
  d.Interface = std::move(table);
  return d;
}

// The default interface is given by its identifier and not by a pointer to a description, so it
// may belong to another library. ViewWafer uses this with kActiveFormIID, for which no interface
// is described here. tfCanCreate marks the class as one a client may create.
TTypeDescription CoClass(std::string name, TGUID clsid, TGUID defaultInterface,
                         std::string help = {}) {
  TTypeDescription d;
  d.Kind = TTypeKind::CoClass;
  d.Name = std::move(name);
  d.Guid = clsid;
  d.Flags = tfCanCreate;
  d.HelpString = std::move(help);
  d.DefaultInterface = defaultInterface;
  return d;
}

// Each constant carries its number explicitly, so reordering the pairs changes no value. No Flags
// are set here, unlike in the helpers for interfaces and coclasses.
TTypeDescription Enumeration(std::string name, TGUID guid,
                             std::vector<std::pair<std::string, int32_t>> constants) {
  TTypeDescription d;
  d.Kind = TTypeKind::Enumeration;
  d.Name = std::move(name);
  d.Guid = guid;
  d.Constants = std::move(constants);
  return d;
}

// The compound-project library's ActiveX-form interface, the default one of ViewWafer.
constexpr TGUID kActiveFormIID = TGUID::Parse("{98C9C581-5AD6-45A2-9D7B-96385BB11E57}");

Ref<TTypeLibrary> BuildLibrary() {
  auto paramEvents = ParamEventsHandlerMembers();
  // A copy, so that the extra member goes to IAblParamEventsHandler alone. Appending to
  // paramEvents itself would put it into IParamEventsHandler as well, since that table is built
  // from the list further down.
  auto ablMembers = paramEvents;
  // Takes id 7 because the shared members use 1 to 6. A member added to the shared list must avoid
  // 7, or the two would collide in this interface.
  ablMembers.push_back(Method(7, "InitPath", {Str("Path")}));
  // Type names inside the tables are plain text and are not resolved while this list is built.
  // They can therefore refer to a type that stands later, as ILayersMan does with ILayer, or to
  // one with no entry here, such as IParam. Several coclasses share IID_IParamEventsHandler as
  // default interface and differ in their class identifiers.
  std::vector<TTypeDescription> types = {
      Dispatch(ILayersManTable(), "Dispatch interface for LayersMan Object"),
      Dispatch(Table("IParamEventsHandler", IID_IParamEventsHandler, paramEvents),
               "Dispatch interface for ParamEventsHandler Object"),
      CoClass("LayersMan", CLSID_LayersMan, IID_ILayersMan, "LayersMan Object (obsolete)"),
      Dispatch(ILayerTable()),
      Dispatch(ILayerDescriptionTable()),
      Dispatch(ILayerFieldsDescriptionTable()),
      Dispatch(IEnumStoreTable()),
      Dispatch(IspLayerTable()),
      CoClass("spLayer", CLSID_spLayer, IID_IspLayer),
      Dispatch(ILayerCustomizerTable()),
      CoClass("MaskParamEventsHandler", TGUID::Parse("{60569D69-D5E2-4D8B-BC8F-B7E0B334DCCE}"),
              IID_IParamEventsHandler, "MaskParamEventsHandler Object"),
      CoClass("StrMaskParamEventsHandler", TGUID::Parse("{F8D80F51-F2C7-4FB9-AA35-1C24F52AB398}"),
              IID_IParamEventsHandler, "StrMaskParamEventsHandler Object"),
      Dispatch(ILayerCalculatorTable()),
      Enumeration("THandlerTypeX", TGUID::Parse("{CB05F4EE-16B4-4FCC-985C-54D205FBA56B}"),
                  {{"txhAddParams", 0}, {"txhClearParams", 1}}),
      CoClass("EnumParamEventsHandler", TGUID::Parse("{A24D4D6E-ED72-4409-A2E7-F602E8726888}"),
              IID_IParamEventsHandler),
      CoClass("PickListValParamEventsHandler",
              TGUID::Parse("{3791A520-2EFF-4F1F-BB2F-7DA665660F41}"), IID_IParamEventsHandler,
              "PickListEventsHandler Object"),
      CoClass("UserParamEventHandler", TGUID::Parse("{AF791C53-A9DD-4762-B230-8DB0E91C0735}"),
              IID_IParamEventsHandler),
      CoClass("ViewWafer", CLSID_ViewWafer, kActiveFormIID),
      Dispatch(Table("IWordEventHandler", IID_IWordEventHandler, {Method(1, "Event")})),
      Dispatch(Table("IAblParamEventsHandler", IID_IAblParamEventsHandler, ablMembers)),
      CoClass("AblParamEventsHandler", TGUID::Parse("{0425E741-D584-4B7D-9C1C-EDB3DD539719}"),
              IID_IAblParamEventsHandler, "AblParamEventsHandler Object"),
      Dispatch(ILayersManAutoObjectTable()),
      CoClass("LayersMan_AutoObject", CLSID_LayersMan_AutoObject, IID_ILayersMan_AutoObject),
      Enumeration("ILayersMan_ErrorCodes", TGUID::Parse("{FCD236DF-75E0-44A7-8C55-E9515EB501D6}"),
                  {{"lmOK", 0},
                   {"lmNoWorkplace", 1},
                   {"lmNoManager", 2},
                   {"lmWrongLogin", 3},
                   {"lmWrongDatabase", 4},
                   {"lmLoginFailed", 5}}),
      Dispatch(ILayerRegisterTable()),
  };
  // Each import is an identifier with major and minor version, here 2.0 and 1.0. The second
  // library is the one that supplies the default interface of ViewWafer.
  std::vector<TTypeLibImport> imports = {
      {TGUID::Parse("{00020430-0000-0000-C000-000000000046}"), 2, 0},  // OLE Automation
      {TGUID::Parse("{3D4915F9-0FFB-4035-8610-9F8D8B8F3E38}"), 1, 0},  // compound project
  };
  // Both lists are moved into the library, so neither imports nor types may be read after this
  // call.
  return MakeRef<TTypeLibrary>("Layers", LIBID_Layers, 1, 0, 0x409, "Quillon Library",
                               std::move(imports), std::move(types));
}

}  // namespace

Ref<TTypeLibrary> LayersTypeLibrary() {
  // A function-local static is built on the first call, and the language makes later or
  // simultaneous callers wait for that one build. If BuildLibrary throws, the static stays
  // uninitialised and the next call tries again. Building on demand also avoids depending on the
  // order in which other source files initialise their globals.
  static Ref<TTypeLibrary> library = BuildLibrary();
  return library;
}

std::shared_ptr<const TDispatchTable> TypeInfo(const TGUID& iid) {
  // The first call builds the entire library even when just one table is wanted; later calls only
  // look it up. The iid is passed on unchecked, so the lookup decides what an identifier without
  // an interface yields.
  return LayersTypeLibrary()->GetTypeInfoOfGuid(iid);
}

void RegisterTypeLibrary() {
  // Registers the same instance that TypeInfo reads, so a client that looks at the registered
  // library sees the ids and signatures found in the tables TypeInfo returns.
  Ucomobj::RegisterTypeLib(LayersTypeLibrary());
}

}  // namespace Ulayerstlb
