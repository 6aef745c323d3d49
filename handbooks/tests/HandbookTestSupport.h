// A reference book, a host layer referring to it, users with rights on the reference book, all
// declared once per program in the test database; and a fixture that opens them through the
// running layers manager.
#pragma once

#include <string>
#include <vector>

#include "handbooks/LayerHandbookObject.h"
#include "layer-runtime/layer/Layer.h"
#include "layer-runtime/testing/TestProject.h"

class TMetadataBuilder;
class TQueryManager;

//! The aliases of the declared layers.
namespace Uhandbooktest {
inline constexpr const char* kBookAlias = "Тест.Справочник.Книги";
inline constexpr const char* kHostAlias = "Тест.Документы";
inline constexpr const char* kBookCaption = "Книги";
//! Today as yyyymmdd.
int Today();

//! The host of the classification tree's field "БК".
inline constexpr const char* kTreeHost = "Тест.Документы.БК";
//! The IDs of the demo tree's records: section 1, its article 101, section 2, its article 201.
struct TClsTreeIds {
  int Section1 = 0, Article101 = 0, Section2 = 0, Article201 = 0;
};
//! Declares once per program the classification tree (levels "Раздел" = Р, "Статья" = С, a
//! hidden key-role field, names by the "_Name" formula), its four records, the bindings of
//! account 101 (both articles) and 102 (section 1), petrov's right on the bindings "ЛицевойСчет
//! in (101, 102)", and the host kTreeHost whose field "БК" is chosen from the tree with the
//! facial account in "Счет".
const TClsTreeIds& DeclareClsTree(TMetadataBuilder& b, TQueryManager& database);
}  // namespace Uhandbooktest

//! Runs the layers manager over the declared reference book, host layer, users and rights.
class HandbookFixture : public TLayersManagerFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  //! A run-time layer of the alias opened in `context` (nil: empty).
  Ref<TLayer> OpenLayer(const std::string& alias, Ref<IVariables> context = nullptr);
  //! An opened host layer with no rows and one new record being inserted.
  Ref<TLayer> HostWithNewRecord();
  //! The reference-book object of the host's "Org": key link Код = Org, value link Name =
  //! OrgName, attached to `host`.
  Ref<TLayerHandbookObject> OrgObject(const Ref<TLayer>& host);
  //! Makes `login` the current user.
  void ActAs(const std::string& login);

  TTestProject* Project = nullptr;
};
