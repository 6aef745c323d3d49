// The query manager's side of ApplyUpdates: a data set's write sections run per change-log entry.
#include "platform/core/Text.h"
#include "platform/sql/QueryManager.h"

namespace {

//! The write section that handles a change-log kind; nullptr for a kind no section writes.
const char* WriteSection(int kind) {
  switch (kind) {
    case 2:
      return "InsertData";
    case 4:
      return "ModifyData";
    case 8:
      return "DeleteData";
    default:
      return nullptr;
  }
}

bool IsWriteSection(const std::string& name) {
  return Text::SameText(name, "InsertData") || Text::SameText(name, "ModifyData") ||
         Text::SameText(name, "DeleteData");
}

//! Prefix of a macro that reads the old image of the record written.
constexpr std::string_view kOldPrefix = "OLD_";

}  // namespace

bool TQueryManager::HasWriteStatements(const std::string& script) {
  for (const TSqlSection& section : Usqlscript::ParseScript(script))
    if (IsWriteSection(section.Name) && !section.Statements.empty()) return true;
  return false;
}

void TQueryManager::ApplyChange(TStaticSet& dataSet, const std::string& script,
                                const std::map<std::string, Variant>& params, int kind,
                                TRecordBuffer record, TRecordBuffer old) {
  const char* section = WriteSection(kind);
  if (!section) return;
  const std::vector<std::string> statements = Usqlscript::SectionStatements(script, section);
  if (statements.empty()) return;

  const TSqlParams sqlParams = Uquerymanager::ScriptParams(dataSet, params);
  // A deleted record is removed by what it was when loaded, not by edits made before Delete.
  const TRecordBuffer values = kind == 8 && old ? old : record;
  const TRelation& relation = dataSet.Relation();
  const auto fieldValue = [](const TSector& sector, TRecordBuffer buffer, TSqlParam& param) {
    param.Kind = TSqlParamKind::Value;
    param.Value = buffer ? sector.GetBufVariant(buffer) : Variant::Null();
    return true;
  };
  const Usqlscript::TParamResolver resolver = [&](const std::string& name, int kind,
                                                  TSqlParam& param) {
    if (const TSector* sector = relation.FindSector(name))
      return fieldValue(*sector, values, param);
    if (name.size() > kOldPrefix.size() &&
        Text::SameText(name.substr(0, kOldPrefix.size()), kOldPrefix))
      if (const TSector* sector = relation.FindSector(name.substr(kOldPrefix.size())))
        return fieldValue(*sector, old, param);
    // Only what the record cannot answer goes to the set's hook, which may refuse any name it
    // does not know.
    return AskDataSet(dataSet, name, kind, param);
  };

  TUpdateBlock block(*this);
  for (size_t i = 0; i < statements.size(); ++i) {
    bool run = true;
    if (dataSet.OnProcessSection)
      dataSet.OnProcessSection.Code(dataSet.OnProcessSection.Data, dataSet, section,
                                    static_cast<int>(i), run);
    if (run) RunStatement(Usqlscript::Expand(statements[i], sqlParams, resolver), nullptr);
  }
  block.Commit();
}

void TQueryManager::EndApply(bool written) {
  if (!written) {
    SetUpdateError(true);
    try {
      EndUpdates();
    } catch (...) {
      // Rolling back does not fail in a way the caller could act on; its error already unwinds.
    }
    return;
  }
  EndUpdates();
}
