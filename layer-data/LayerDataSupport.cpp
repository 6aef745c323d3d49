/*
 * Copies a layer's field descriptions into plain records and takes their column text apart. The
 * description is walked by its cursor, so the code that builds SQL works on the copies and is not
 * disturbed when something else moves that cursor. Column names pass an identifier check here
 * because they end up inside SQL text.
 */
#include "layer-data/LayerDataSupport.h"

#include "layer-model/KeptFieldsReadings.h"

#include "platform/core/Text.h"
#include "platform/sql/SqlScript.h"

namespace Ulayerdata {

int TLayerFieldInfo::FixedBlobIndex() const {
  return FixedBlobIndexOf(DBName);
}

std::string TLayerFieldInfo::Column() const {
  return Usqlscript::CheckIdentifier(Text::Trim(DBName));
}

std::vector<std::string> TLayerFieldInfo::Columns() const {
  return SplitColumns(DBName);
}

std::vector<TLayerFieldInfo> ReadFieldInfos(const Ref<ILayerDescription>& description) {
  std::vector<TLayerFieldInfo> result;
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  for (fields->First(); !fields->Eof(); fields->Next()) {
    TLayerFieldInfo f;
    f.FieldName = fields->FieldName();
    f.DBName = fields->DBName();
    f.FieldType = fields->FieldType();
    f.FieldRole = fields->FieldRole();
    f.FieldSize = fields->FieldSize();
    f.FieldFlags = fields->FieldFlags();
    f.SaveIntoDB = fields->SaveIntoDB();
    f.ValidateValues = fields->ValidateValues() != 0;
    f.NaturalKey = fields->NaturalKey();
    result.push_back(std::move(f));
  }
  return result;
}

std::shared_ptr<const std::vector<TLayerFieldInfo>> FieldInfosOf(
    const Ref<ILayerDescription>& description) {
  using TInfos = std::vector<TLayerFieldInfo>;
  static const char kKind = 0;  // its address tells this reading from others kept
  // The kept list is tied to the fields object, and the lambda reads the description only when no
  // list is kept for it.
  Ref<ILayerFieldsDescription> fields = description->GetFieldsDescription();
  return Ukeptfieldsreadings::KeptOrMade<TInfos>(fields.get(), &kKind, [&] {
    return std::make_shared<const TInfos>(ReadFieldInfos(description));
  });
}

const TLayerFieldInfo* FindFieldInfo(const std::vector<TLayerFieldInfo>& fields,
                                     const std::string& fieldName) {
  for (const TLayerFieldInfo& f : fields)
    if (Text::SameText(f.FieldName, fieldName)) return &f;
  return nullptr;
}

std::vector<std::string> SplitColumns(const std::string& dbName) {
  std::vector<std::string> result;
  // Blank items are dropped: "A, ,B" gives A and B.
  for (const std::string& raw : Text::DelimitedTextSplit(dbName, ',')) {
    const std::string item = Text::Trim(raw);
    if (!item.empty()) result.push_back(Usqlscript::CheckIdentifier(item));
  }
  return result;
}

int FixedBlobIndexOf(const std::string& dbName) {
  const std::string name = Text::Trim(dbName);
  // The size test guards name[4] below: "blob3" gives 3, while "BLOB" alone gives -1.
  if (name.size() < 5 || !Text::SameText(name.substr(0, 4), "BLOB")) return -1;
  if (name[4] < '0' || name[4] > '9') return -1;
  return name[4] - '0';
}

std::string CommentText(const std::string& text) {
  std::string out = Text::StringReplace(text, "*/", "* /");
  out = Text::StringReplace(out, "{", "(");
  return Text::StringReplace(out, "}", ")");
}

}  // namespace Ulayerdata
