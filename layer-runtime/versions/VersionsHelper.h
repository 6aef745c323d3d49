// The versions service: which version of a layer is current or held by an assembly, copying
// versions and assemblies, putting another version into an assembly, and walking the assembly
// tree upwards and downwards. Every writing operation is one unit of work: it commits whole or
// leaves the database and the cached lists as they were.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "layer-runtime/versions/VersionDefs.h"
#include "platform/core/BaseObject.h"
#include "platform/core/Exceptions.h"

class ILayersEntityManager;
class TQueryManager;

//! A layer has no current version: "Не определена текущая версия данных для слоя <alias>".
class ECurrentVersionNotFound : public EBaseException {
 public:
  using EBaseException::EBaseException;
  QUILLON_EXCEPTION_CLASS_NAME(ECurrentVersionNotFound)
};

//! Two or more versions of a layer are marked current.
class EDoubleCurrentVersion : public EBaseException {
 public:
  using EBaseException::EBaseException;
  QUILLON_EXCEPTION_CLASS_NAME(EDoubleCurrentVersion)
};

//! An assembly holds two different versions of one layer.
class EDoubleVersionInAssembly : public EBaseException {
 public:
  using EBaseException::EBaseException;
  QUILLON_EXCEPTION_CLASS_NAME(EDoubleVersionInAssembly)
};

//! The versions service.
class IVersionsHelper : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{C7FBCCF0-028B-4B24-AC67-61B4E38BAFB8}");
  //! The version of a layer the assembly holds; the current one when the assembly does not
  //! exist or holds none.
  virtual int GetLayerVersionInAssembly(const std::string& alias, int code) = 0;
  //! The versions of a layer in number order.
  virtual void GetLayerVersions(const std::string& alias, Ref<IList>& list) = 0;
  //! The number of the current version; ECurrentVersionNotFound, EDoubleCurrentVersion.
  virtual int GetCurrentVersion(const std::string& alias) = 0;
  //! The version (alias, number), or nil.
  virtual void GetVersion(const std::string& alias, int number, Ref<IVersionDef>& version) = 0;
  //! The versions of `alias` made for an assembly that holds version `subNumber` of `subAlias`.
  virtual void FindVersionsBySubordinateVersion(const std::string& alias,
                                                const std::string& subAlias, int subNumber,
                                                Ref<IList>& list) = 0;
  //! The assembly of a code, or nil.
  virtual void GetAssembly(int code, Ref<IAssemblyDef>& assembly) = 0;
  //! A copy of a version under the next number (nil when the version does not exist).
  virtual void CopyVersion(const std::string& alias, int number, const std::string& newName,
                           Ref<IVersionDef>& newVersion) = 0;
  //! A copy of an assembly under the next number of its type; bit 2 of `options` copies its
  //! versions, bit 1 its subordinate assemblies (nil when the assembly does not exist).
  virtual void CopyAssembly(int code, const std::string& note, uint8_t options,
                            Ref<IAssemblyDef>& newAssembly) = 0;
  //! Puts one version of a layer into every entry of the layer in the assembly's tree; answers
  //! that version.
  virtual void ReplaceVersionInAssembly(int code, const std::string& alias, int newNumber,
                                        Ref<IInterface>& result) = 0;
  //! Every assembly.
  virtual void GetAssemblies(Ref<IList>& list) = 0;
  //! Whether the assembly's tree holds version `number` of `alias` (alias compared exactly).
  virtual bool IsVersionInAssembly(int code, const std::string& alias, int number) = 0;
  //! The assemblies that include the assembly as a subordinate, of a type (0: any), agreeing
  //! with its context in `contextKeys`; `recursive` walks further up.
  virtual void FindMainAssemblies(int code, const std::string& contextKeys, int typeCode,
                                  bool recursive, Ref<IList>& list) = 0;
  //! The subordinate assembly of a type (0: any) with the highest number, or nil.
  virtual void FindSubordinateAssemblyByType(int code, int typeCode, bool recursive,
                                             Ref<IAssemblyDef>& assembly) = 0;
};

namespace Uversionshelper {
//! Takes the numbering lock of a kind (1 data versions, 2 assemblies) in the unit of work open on
//! `queryManager`; it is held until that unit ends, so another unit numbering the same kind
//! waits and then reads the numbers this one stored.
void LockNumbering(TQueryManager& queryManager, int kind);
//! The version numbers (integers) of layer `linkedAlias` whose source assembly also holds version
//! `layerVersion` of `layerAlias` as that layer's version there; raises the double-version error
//! when such an assembly holds two versions of `layerAlias`. A new catalogue is made when
//! `catalogue` is nil.
void GetAssembledVersions(const std::string& linkedAlias, const std::string& layerAlias,
                          int layerVersion, Ref<IList>& versions,
                          Ref<IVersionsHelper> catalogue = nullptr);
}  // namespace Uversionshelper

//! The versions service over the entity manager "LayersEntityManager".
class TVersionsHelper : public TBaseObject, public virtual IVersionsHelper {
 public:
  QUILLON_CLASS(TVersionsHelper, TBaseObject)
  //! A service over the registered "LayersEntityManager".
  TVersionsHelper();
  //! A service over `entityManager`.
  explicit TVersionsHelper(Ref<ILayersEntityManager> entityManager);
  ~TVersionsHelper() override;

  int GetLayerVersionInAssembly(const std::string& alias, int code) override;
  void GetLayerVersions(const std::string& alias, Ref<IList>& list) override;
  int GetCurrentVersion(const std::string& alias) override;
  void GetVersion(const std::string& alias, int number, Ref<IVersionDef>& version) override;
  void FindVersionsBySubordinateVersion(const std::string& alias, const std::string& subAlias,
                                        int subNumber, Ref<IList>& list) override;
  void GetAssembly(int code, Ref<IAssemblyDef>& assembly) override;
  void CopyVersion(const std::string& alias, int number, const std::string& newName,
                   Ref<IVersionDef>& newVersion) override;
  void CopyAssembly(int code, const std::string& note, uint8_t options,
                    Ref<IAssemblyDef>& newAssembly) override;
  //! Refuses an assembly code that names no assembly.
  void ReplaceVersionInAssembly(int code, const std::string& alias, int newNumber,
                                Ref<IInterface>& result) override;
  void GetAssemblies(Ref<IList>& list) override;
  bool IsVersionInAssembly(int code, const std::string& alias, int number) override;
  void FindMainAssemblies(int code, const std::string& contextKeys, int typeCode, bool recursive,
                          Ref<IList>& list) override;
  void FindSubordinateAssemblyByType(int code, int typeCode, bool recursive,
                                     Ref<IAssemblyDef>& assembly) override;

  //! A new version from `source`: number -1 takes the next free one, an empty name the source's,
  //! nil `assembly` the source's assembly.
  void CreateVersionFrom(const Ref<IVersionDef>& source, const std::string& name,
                         const Ref<IAssemblyDef>& assembly, int number,
                         Ref<IVersionDef>& newVersion);
  //! A new assembly of the source's type under the next number, with `note` and its context.
  void CreateAssemblyFrom(const Ref<IAssemblyDef>& source, const std::string& note,
                          Ref<IAssemblyDef>& newAssembly);
  //! The highest version number of a layer plus 1 (0 without versions); inside a writing
  //! operation the numbers stored in the database are read under the numbering lock.
  int NextVersionNumber(const std::string& alias);
  //! The highest assembly number of a type plus 1 (0 without assemblies); read like versions.
  int NextAssemblyNumber(int typeCode);
  //! The names of `contextKeys` (comma list) that `context` (comma text of name=value) holds,
  //! each as name=value, in the order of `contextKeys`.
  static std::vector<std::string> ResolveContextFilter(const std::string& contextKeys,
                                                       const std::string& context);
  //! True without a filter or with an empty context; false when a filter name the context also
  //! holds has another value there (compared exactly).
  static bool ContextAgrees(const std::vector<std::string>& filter, const std::string& context);
  //! The code of an assembly's type ("ТипСборки" when its description is missing); 0 for an
  //! assembly without a type.
  static int TypeCodeOf(const Ref<IAssemblyDef>& assembly);

 protected:
  void DoFinalize() override;

 private:
  struct TWrite;
  Ref<TLayerEntityList> List(const char* alias);
  //! Runs a writing operation as one unit of work (a nested one joins the running one).
  void RunWrite(const std::function<void()>& body);
  //! A new row of the list's layer made by `fill` through its record, posted and kept for the
  //! end of the unit of work.
  Ref<IEntity> AppendRow(const char* alias, const std::function<void(const Ref<IEntity>&)>& fill);
  //! Marks the entity's record changed; it is saved at the end of the unit of work.
  void MarkModified(const Ref<IInterface>& entity, const char* alias);
  //! Takes the numbering lock of a kind (1 versions, 2 assemblies) in the unit of work.
  void LockNumbering(int kind);
  //! The highest value of `numberField` among the stored rows of the list's layer that `match`
  //! accepts (read through `keyField`), or -1.
  int StoredMaximum(const char* alias, const char* keyField, const char* numberField,
                    const std::function<bool(const Variant&)>& match);
  void CopyAssemblyInto(int code, const std::string& note, uint8_t options,
                        Ref<IAssemblyDef>& newAssembly, std::vector<std::pair<int, int>>& path);
  void WalkUp(int code, const std::vector<std::string>& filter, int typeCode, bool recursive,
              const Ref<IList>& result, std::set<int>& path);
  void WalkDown(const Ref<IAssemblyDef>& assembly, int typeCode, bool recursive,
                Ref<IAssemblyDef>& best, std::set<int>& path);

  Ref<ILayersEntityManager> entityManager_;
  std::unique_ptr<TWrite> write_;
};
