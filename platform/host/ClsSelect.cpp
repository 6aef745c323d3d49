/*
 * Answers questions about classifier codes by turning a numeric type into a name and asking the
 * project's handbook collection for the handbook of that name. The check, the choice and the hint
 * all start with the private Handbook lookup, which yields null when any link of that chain is
 * absent. Nothing is cached: each call locks the weak project reference again, so a project that
 * has gone leads to the ordinary "not known" answers.
 */
#include "platform/host/ClsSelect.h"

#include <sstream>

#include "platform/core/Text.h"

namespace Uclsselect {

// The order matters, since lookup by type takes the first match: 11 gives "DocTypeCls", although
// "DocTypes" has the same number. Putting a new name before an existing one of the same type
// changes which handbook is opened.
const std::vector<std::pair<std::string, int>>& ClsTypes() {
  static const std::vector<std::pair<std::string, int>> types = {{"OKDP", 55},
                                                                 {"MeasurementCls", 60},
                                                                 {"FinType", 27},
                                                                 {"KESR", 7},
                                                                 {"KVR", 4},
                                                                 {"KFSR", 2},
                                                                 {"KCSR", 5},
                                                                 {"KVSR", 3},
                                                                 {"KESRSubCode", 8},
                                                                 {"Fact", 28},
                                                                 {"FacialAcc_Cls", 41},
                                                                 {"MeansType", 49},
                                                                 {"RegionCls", 12},
                                                                 {"DocTypeCls", 11},
                                                                 {"BuhPaymentCls", 46},
                                                                 {"PayTypeCls", 43},
                                                                 {"NotifyTypes", 13},
                                                                 {"RejectCls", 50},
                                                                 {"OperationCls", 47},
                                                                 {"PayDestinationCls", 48},
                                                                 {"DocBase", 29},
                                                                 {"PaySymbolCls", 45},
                                                                 {"OKATO", 62},
                                                                 {"KD", 9},
                                                                 {"PlanDocType", 64},
                                                                 {"Error", 51},
                                                                 {"DirectionCls", 69},
                                                                 {"BuhOperationCls", 71},
                                                                 {"DocTypes", 11},
                                                                 {"AssignmentKind", 85},
                                                                 {"OKPD", 25},
                                                                 {"OKPCLS", 88},
                                                                 {"OKPD2", 67}};
  return types;
}

int ClsTypeByName(const std::string& name) {
  for (const auto& [known, type] : ClsTypes())
    if (Text::SameText(known, name)) return type;
  // No entry has the type 255, so passing this result on to ClsNameByType gives an empty name and,
  // from there, no handbook.
  return 255;
}

std::string ClsNameByType(int clsType) {
  for (const auto& [name, type] : ClsTypes())
    if (type == clsType) return name;
  return {};
}

}  // namespace Uclsselect

// Hands back the collection as well, because Choose needs it for its own call. The collection can
// be set while the result is null, so callers test the result.
Ref<IHandbook> TClsSelect::Handbook(int clsType, Ref<IHandBookCollection>& collection) const {
  collection = Supports<IHandBookCollection>(project_.Lock());
  const std::string name = Uclsselect::ClsNameByType(clsType);
  return collection && !name.empty() ? collection->GetHandbook(name) : nullptr;
}

int TClsSelect::CheckCode(int clsType, int64_t code) {
  Ref<IHandBookCollection> collection;
  Ref<IHandbook> handbook = Handbook(clsType, collection);
  // Covers each way the lookup can fail: a type outside the table, a project that offers no
  // collection, or a collection without that handbook.
  if (!handbook) return 2;
  return handbook->CodeExists(code) ? 0 : 1;
}

int TClsSelect::Choose(int clsType, int, const std::string& filter, int64_t& id) {
  Ref<IHandBookCollection> collection;
  // The handbook is looked up only to see that it exists, so an unknown type ends here before any
  // choice is offered.
  if (!Handbook(clsType, collection)) return 0;
  // The collection's choice of codes: one chosen code is the answer.
  std::string codes;
  if (!collection->ChooseClassifierCodes(Uclsselect::ClsNameByType(clsType), clsType, filter, {},
                                         codes))
    return 0;
  std::istringstream text(codes);
  std::string first;
  std::getline(text, first, ',');
  first = Text::Trim(first);
  // Reading up to a comma reaches the end of the text only when there is no comma. "12" is
  // accepted, while "12,15" and even "12," leave the stream short of its end and count as no
  // single choice.
  if (first.empty() || !text.eof()) return 0;
  try {
    // The conversion throws on text that is no number and on one too large for the type; the
    // assignment then never happens and the caller's id keeps its value.
    id = std::stoll(first);
  } catch (const std::exception&) {
    return 0;
  }
  return 1;
}

std::string TClsSelect::PrjCLSHint(int64_t code, int clsType) {
  Ref<IHandBookCollection> collection;
  Ref<IHandbook> handbook = Handbook(clsType, collection);
  // The code is checked before its row is read, so an unknown code gives an empty hint without
  // relying on an exception.
  if (!handbook || !handbook->CodeExists(code)) return {};
  try {
    return handbook->ValueByID(code, "Name").AsString();
  } catch (const std::exception&) {
    // A hint is optional text, so a failure to read the name is answered like a code that is not
    // there.
    return {};
  }
}
