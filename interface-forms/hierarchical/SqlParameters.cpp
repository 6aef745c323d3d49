/*
 * Answers one named SQL parameter through a chain of early exits: a fixed value, names handed back
 * as unresolved, then a detail's link parameters read from the caption's current record. Where a
 * detail's name fits no rule it throws, so the statement does not run with a gap. `text` and
 * `resolved` keep the caller's values on the exits that do not write them.
 */
#include "interface-forms/hierarchical/SqlParameters.h"

#include "interface-forms/hierarchical/InterfaceErrors.h"
#include "interface-forms/hierarchical/InterfaceFormats.h"
#include "platform/core/Text.h"

namespace Uhierarchical {

void ResolveSqlParameter(int detailIndex, const TSingleViewInfo& view, TStaticSet* caption,
                         bool audit, const std::string& name, std::string& text, int kind,
                         bool& resolved) {
  if (Text::SameText(name, "pBudget")) {
    text = "1";
    resolved = true;
    return;
  }
  if (Text::SameText(name, "pURM") || Text::SameText(name, "pParamList")) {
    resolved = false;
    return;
  }
  if (detailIndex < 0 || kind != 0 || Text::SameText(name, "IsAudit")) return;
  auto unresolved = [&] {
    return EInterfaceError("TaxHierarchical",
                           "В SQL-запросе для детализации " + std::to_string(detailIndex) +
                               " остался необработанный параметр \"" + name + "\"",
                           "ResolveSQLParameter");
  };
  static const std::string kMaster = "_MasterField";
  std::string field;
  if (Text::StartsText(kMaster, name)) {
    int number = -1;
    const std::vector<std::string>& links = view.MasterLinkFields();
    if (!Interfaceformats::ParseDecimal(name.substr(kMaster.size()), number) || number < 0 ||
        number >= static_cast<int>(links.size()))
      throw unresolved();
    // The loop cuts "_Caption" (eight characters) plus one more each time, so "_Caption_ID"
    // becomes "ID"; the length test keeps it from emptying a name.
    field = links[static_cast<size_t>(number)];
    while (field.size() > 9 && Text::StartsText("_Caption", field)) field.erase(0, 9);
  } else if (name.size() > 1 && name[0] == '_') {
    field = name.substr(1);
  } else {
    throw unresolved();
  }
  if (!caption) throw unresolved();
  // Audit mode drops the field name only here, so a malformed parameter name still throws above.
  TField* source = caption->FindField(audit ? std::string("ID") : field);
  if (!source) throw unresolved();
  text = source->AsString();
  resolved = true;
}

}  // namespace Uhierarchical
