// Version and assembly definitions: the records of the five system layers "Платформа.Версионность."
// (assembly types, assemblies, versions, versions in assemblies, subordinate assemblies), their
// lists, the tree of the versions an assembly holds with those of its subordinate assemblies,
// and the factory of packet classification changes "System.PacketClassificationChanges".
#pragma once

#include <set>
#include <string>
#include <vector>

#include "layer-model/LayerEntityList.h"
#include "platform/core/Collections.h"
#include "platform/core/ObjectFactory.h"

namespace Uversionsdefs {
//! Assembly types.
inline constexpr const char* kAssemblyTypesAlias = "Платформа.Версионность.ОписаниеТиповСборок";
//! Assemblies.
inline constexpr const char* kAssembliesAlias = "Платформа.Версионность.ОписаниеСборок";
//! Versions of layers.
inline constexpr const char* kVersionsAlias = "Платформа.Версионность.ОписаниеВерсий";
//! Versions held by assemblies.
inline constexpr const char* kVersionsInAssembliesAlias =
    "Платформа.Версионность.ОписаниеВерсийВСборках";
//! Subordinate assemblies.
inline constexpr const char* kAssemblyTreeAlias =
    "Платформа.Версионность.ОписаниеПодчиненныхСборок";
//! Descriptions of packet changes of classifications.
inline constexpr const char* kTransitionsAlias =
    "Платформа.Версионность.Формирование.ОписаниеПереходов";
//! Name of the factory of packet classification changes.
inline constexpr const char* kPacketChangesFactoryName = "System.PacketClassificationChanges";
//! The numbers an assembly may carry within its type: the code is type × 1000 + number.
inline constexpr int kMaxAssemblyNumber = 999;

//! Registers the five list classes in "Layers.EntityListFactory" and the factory
//! "System.PacketClassificationChanges".
void RegisterVersionsDefs();
//! What RegisterVersionsDefs registers.
TRegisteredNames VersionsDefsNames();
}  // namespace Uversionsdefs

class IAssemblyDef;
class IVersionDef;

//! A kind of assemblies.
class IAssemblyTypeDef : public virtual IEntity {
 public:
  QUILLON_INTERFACE_ID("{9F2A0B5D-28D7-4355-B4DD-D2374B7D9372}");
  virtual int Get_Code() = 0;                          //!< "ТипСборки"
  virtual void Set_Code(int code) = 0;                 //!< writes "ТипСборки"
  virtual std::string Get_Name() = 0;                  //!< "Наименование"
  virtual void Set_Name(const std::string& name) = 0;  //!< writes "Наименование"
};

//! A numbered set of layer versions.
class IAssemblyDef : public virtual IEntity {
 public:
  QUILLON_INTERFACE_ID("{4E0E6682-F023-4717-8B83-5D3754ADCB4C}");
  //! "КодСборки": type × 1000 + number.
  virtual int Get_Code() = 0;
  //! The type ("ТипСборки" resolved); nil for an assembly without a type.
  virtual Ref<IAssemblyTypeDef> Get_AssemblyType() = 0;
  //! Writes the type's code (null for nil) and recomputes the code.
  virtual void Set_AssemblyType(const Ref<IAssemblyTypeDef>& type) = 0;
  virtual int Get_Number() = 0;  //!< "НомерСборки"
  //! Writes the number and recomputes the code; a number outside 0–999 is refused.
  virtual void Set_Number(int number) = 0;
  virtual std::string Get_Note() = 0;                  //!< "Примечание"
  virtual void Set_Note(const std::string& note) = 0;  //!< writes "Примечание"
  //! The versions of the assembly and of its subordinate assemblies (a TVersionsInAssemblyTree).
  virtual Ref<IList> Get_Versions() = 0;
  //! The assembly's own entries of the versions in assemblies.
  virtual Ref<IList> Get_OwnVersions() = 0;
  //! The entries of the subordinate assemblies whose main assembly it is.
  virtual Ref<IList> Get_SubAssemblies() = 0;
  //! "Контекст"; "" when the column is absent.
  virtual std::string Get_Context() = 0;
  //! Writes "Контекст"; ignored when the column is absent.
  virtual void Set_Context(const std::string& context) = 0;
};

//! A version of a layer's data.
class IVersionDef : public virtual IEntity {
 public:
  QUILLON_INTERFACE_ID("{969DC260-910F-4206-AB0C-1F5F8248B455}");
  virtual std::string Get_LayerAlias() = 0;                   //!< "АлиасСлоя"
  virtual void Set_LayerAlias(const std::string& alias) = 0;  //!< writes "АлиасСлоя"
  virtual int Get_Number() = 0;                               //!< "НомерВерсии"
  virtual void Set_Number(int number) = 0;                    //!< writes "НомерВерсии"
  virtual std::string Get_Name() = 0;                         //!< "Название"
  virtual void Set_Name(const std::string& name) = 0;         //!< writes "Название"
  //! "ТекущаяВерсия" holds 1.
  virtual bool Get_IsCurrent() = 0;
  //! Writes 1 for true, 0 for false.
  virtual void Set_IsCurrent(bool current) = 0;
  //! The assembly the version was made for ("КодСборки" resolved), or nil.
  virtual Ref<IAssemblyDef> Get_SourceAssembly() = 0;
  //! Writes the assembly's code (null for nil).
  virtual void Set_SourceAssembly(const Ref<IAssemblyDef>& assembly) = 0;
  //! "Контекст"; Null when the column is absent.
  virtual Variant Get_Context() = 0;
  //! Writes "Контекст"; ignored when the column is absent.
  virtual void Set_Context(const Variant& context) = 0;
};

//! A version held by an assembly.
class IVersionInAssemblyDef : public virtual IEntity {
 public:
  QUILLON_INTERFACE_ID("{F5BA9318-88CB-40C2-B533-02C3B9B2E0C3}");
  virtual Ref<IAssemblyDef> Get_Assembly() = 0;                      //!< "КодСборки"
  virtual void Set_Assembly(const Ref<IAssemblyDef>& assembly) = 0;  //!< writes "КодСборки"
  //! The version by "АлиасСлоя" and "НомерВерсии".
  virtual Ref<IVersionDef> Get_Version() = 0;
  //! Writes the version's alias and number (nulls for nil).
  virtual void Set_Version(const Ref<IVersionDef>& version) = 0;
};

//! An assembly included into another.
class IAssemblyTreeEntity : public virtual IEntity {
 public:
  QUILLON_INTERFACE_ID("{FC8ECA41-EF49-4A6F-8783-FE24100CC5B7}");
  virtual Ref<IAssemblyDef> Get_Parent() = 0;  //!< "КодГлавнойСборки"
  virtual void Set_Parent(const Ref<IAssemblyDef>& assembly) = 0;  //!< writes it
  virtual Ref<IAssemblyDef> Get_Child() = 0;  //!< "КодПодчиненнойСборки"
  virtual void Set_Child(const Ref<IAssemblyDef>& assembly) = 0;  //!< writes it
};

//! The base of the version records: reference properties resolved through the entity manager
//! of the record's list and cached while the referenced record lives.
class TVersionRecord : public TRecordAdapter {
 public:
  QUILLON_CLASS(TVersionRecord, TRecordAdapter)
  using TRecordAdapter::TRecordAdapter;

 protected:
  //! A field's value (Null when the column is absent).
  Variant Value(const char* name);
  //! A field's integer (0 when null).
  int Integer(const char* name);
  //! The record referred to by `keys` in the list of `alias` as I, cached in `cache`; nil when
  //! a key column is null or nothing is found, EUnresolvRef (`method`, `message`) then when the
  //! first key column is required.
  template <class I>
  Ref<I> Resolve(Ref<I>& cache, const char* alias, std::vector<const char*> keys,
                 const char* method, const std::string& message = {});
  //! Raises EUnresolvRef when the column is required.
  void CheckUnresolved(const char* column, const char* method, const std::string& message);
};

//! A record of "Платформа.Версионность.ОписаниеТиповСборок".
class TAssemblyTypeDef : public TVersionRecord, public virtual IAssemblyTypeDef {
 public:
  QUILLON_CLASS(TAssemblyTypeDef, TVersionRecord)
  using TVersionRecord::TVersionRecord;
  int Get_Code() override { return Integer("ТипСборки"); }
  void Set_Code(int code) override { SetFieldValue("ТипСборки", Variant(code)); }
  std::string Get_Name() override { return FieldAsString("Наименование"); }
  void Set_Name(const std::string& name) override { SetFieldValue("Наименование", Variant(name)); }
};

//! A record of "Платформа.Версионность.ОписаниеСборок".
class TAssemblyDef : public TVersionRecord, public virtual IAssemblyDef {
 public:
  QUILLON_CLASS(TAssemblyDef, TVersionRecord)
  using TVersionRecord::TVersionRecord;
  int Get_Code() override { return Integer("КодСборки"); }
  Ref<IAssemblyTypeDef> Get_AssemblyType() override;
  void Set_AssemblyType(const Ref<IAssemblyTypeDef>& type) override;
  int Get_Number() override { return Integer("НомерСборки"); }
  void Set_Number(int number) override;
  std::string Get_Note() override { return FieldAsString("Примечание"); }
  void Set_Note(const std::string& note) override { SetFieldValue("Примечание", Variant(note)); }
  Ref<IList> Get_Versions() override;
  Ref<IList> Get_OwnVersions() override;
  Ref<IList> Get_SubAssemblies() override;
  std::string Get_Context() override;
  void Set_Context(const std::string& context) override;

 protected:
  void DoFinalize() override;

 private:
  //! "КодСборки" := "ТипСборки" × 1000 + "НомерСборки".
  void RecomputeCode();
  Ref<IAssemblyTypeDef> type_;
  Ref<IList> versions_;
  int versionsClears_ = -1, treeClears_ = -1;  // clear counts of the lists the tree was built on
};

//! A record of "Платформа.Версионность.ОписаниеВерсий".
class TVersionDef : public TVersionRecord, public virtual IVersionDef {
 public:
  QUILLON_CLASS(TVersionDef, TVersionRecord)
  using TVersionRecord::TVersionRecord;
  std::string Get_LayerAlias() override { return FieldAsString("АлиасСлоя"); }
  void Set_LayerAlias(const std::string& alias) override {
    SetFieldValue("АлиасСлоя", Variant(alias));
  }
  int Get_Number() override { return Integer("НомерВерсии"); }
  void Set_Number(int number) override { SetFieldValue("НомерВерсии", Variant(number)); }
  std::string Get_Name() override { return FieldAsString("Название"); }
  void Set_Name(const std::string& name) override { SetFieldValue("Название", Variant(name)); }
  bool Get_IsCurrent() override;
  void Set_IsCurrent(bool current) override {
    SetFieldValue("ТекущаяВерсия", Variant(current ? 1 : 0));
  }
  Ref<IAssemblyDef> Get_SourceAssembly() override;
  void Set_SourceAssembly(const Ref<IAssemblyDef>& assembly) override;
  Variant Get_Context() override { return Value("Контекст"); }
  void Set_Context(const Variant& context) override;

 protected:
  void DoFinalize() override;

 private:
  Ref<IAssemblyDef> source_;
};

//! A record of "Платформа.Версионность.ОписаниеВерсийВСборках".
class TVersionInAssemblyDef : public TVersionRecord, public virtual IVersionInAssemblyDef {
 public:
  QUILLON_CLASS(TVersionInAssemblyDef, TVersionRecord)
  using TVersionRecord::TVersionRecord;
  Ref<IAssemblyDef> Get_Assembly() override;
  void Set_Assembly(const Ref<IAssemblyDef>& assembly) override;
  Ref<IVersionDef> Get_Version() override;
  void Set_Version(const Ref<IVersionDef>& version) override;

 protected:
  void DoFinalize() override;

 private:
  Ref<IAssemblyDef> assembly_;
  Ref<IVersionDef> version_;
};

//! A record of "Платформа.Версионность.ОписаниеПодчиненныхСборок".
class TAssemblyTreeEntity : public TVersionRecord, public virtual IAssemblyTreeEntity {
 public:
  QUILLON_CLASS(TAssemblyTreeEntity, TVersionRecord)
  using TVersionRecord::TVersionRecord;
  Ref<IAssemblyDef> Get_Parent() override;
  void Set_Parent(const Ref<IAssemblyDef>& assembly) override;
  Ref<IAssemblyDef> Get_Child() override;
  void Set_Child(const Ref<IAssemblyDef>& assembly) override;

 protected:
  void DoFinalize() override;

 private:
  Ref<IAssemblyDef> parent_, child_;
};

//! The list of assembly types, sorted by "ТипСборки".
class TAssemblyTypeDefList : public TLayerEntityList {
 public:
  QUILLON_CLASS(TAssemblyTypeDefList, TLayerEntityList)
  ClassRef GetRecordClass() const override { return TAssemblyTypeDef::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TAssemblyTypeDef>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};

//! The list of assemblies, sorted by "КодСборки".
class TAssemblyDefList : public TLayerEntityList {
 public:
  QUILLON_CLASS(TAssemblyDefList, TLayerEntityList)
  ClassRef GetRecordClass() const override { return TAssemblyDef::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TAssemblyDef>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};

//! The list of versions, sorted by "АлиасСлоя;НомерВерсии".
class TVersionDefList : public TLayerEntityList {
 public:
  QUILLON_CLASS(TVersionDefList, TLayerEntityList)
  ClassRef GetRecordClass() const override { return TVersionDef::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TVersionDef>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};

//! The list of versions in assemblies, sorted by "КодСборки;АлиасСлоя;НомерВерсии".
class TVersionInAssemblyDefList : public TLayerEntityList {
 public:
  QUILLON_CLASS(TVersionInAssemblyDefList, TLayerEntityList)
  ClassRef GetRecordClass() const override { return TVersionInAssemblyDef::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TVersionInAssemblyDef>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};

//! The list of subordinate assemblies, sorted by "КодГлавнойСборки;КодПодчиненнойСборки".
class TAssemblyTreeDefList : public TLayerEntityList {
 public:
  QUILLON_CLASS(TAssemblyTreeDefList, TLayerEntityList)
  ClassRef GetRecordClass() const override { return TAssemblyTreeEntity::StaticClass(); }

 protected:
  Ref<TRecordAdapter> NewRecordAdapter(TRecordBuffer record) override {
    return MakeRef<TAssemblyTreeEntity>(this, record);
  }
  void BindColumns(const std::string& alias) override;
};

//! The entries of one assembly: its own versions, then its subordinate assemblies. Its iterator
//! yields the versions of the assembly and of every assembly below it.
class TVersionsInAssemblyTree : public TArrayList {
 public:
  QUILLON_CLASS(TVersionsInAssemblyTree, TArrayList)
  //! The entries of assembly `assemblyCode` in the lists of `entityManager`.
  TVersionsInAssemblyTree(const Ref<ILayersEntityManager>& entityManager, int assemblyCode);
  //! A TVersionsTreeIteratorDecor over a TVersionsTreeIterator of this list.
  Ref<IIterator> Iterator() override;
  //! The assembly the tree belongs to.
  int AssemblyCode() const { return code_; }

 private:
  int code_;
};

//! Walks a tree's entries depth first: a subordinate-assembly entry is yielded and then the
//! entries of its child's tree follow; an assembly already on the walk is not entered again, so
//! a cycle of subordinate assemblies ends.
class TVersionsTreeIterator : public TBaseObject, public virtual IIterator {
 public:
  QUILLON_CLASS(TVersionsTreeIterator, TBaseObject)
  //! A walk from the entries `plain` yields of the tree `tree`.
  TVersionsTreeIterator(const Ref<TVersionsInAssemblyTree>& tree, Ref<IIterator> plain);
  bool HasNext() override;
  Ref<IInterface> Next() override;
  //! Raises: the tree is read only.
  void Remove() override;

 private:
  std::vector<Ref<IIterator>> stack_;
  std::set<int> entered_;
};

//! Yields only the version entries (IVersionInAssemblyDef) of the walk it decorates.
class TVersionsTreeIteratorDecor : public TBaseObject, public virtual IIterator {
 public:
  QUILLON_CLASS(TVersionsTreeIteratorDecor, TBaseObject)
  explicit TVersionsTreeIteratorDecor(Ref<IIterator> inner) : inner_(std::move(inner)) {}
  bool HasNext() override;
  Ref<IInterface> Next() override;
  //! Raises: the tree is read only.
  void Remove() override;

 private:
  void Advance();
  Ref<IIterator> inner_;
  Ref<IInterface> next_;
  bool ready_ = false;
};

//! "System.PacketClassificationChanges": the description of a packet change of classifications
//! by its name "Имя" (letter case ignored), from the system entity manager.
class TPacketClassificationChangeFactory : public TDynamicObjectFactory,
                                           public virtual IFactoryDescription {
 public:
  QUILLON_CLASS(TPacketClassificationChangeFactory, TDynamicObjectFactory)
  TPacketClassificationChangeFactory() : TDynamicObjectFactory("ПакетнаяЗаменаКлассификации") {}
  //! A factory whose only object is the description named `name`; raises "Описание пакетной
  //! смены классификаторов под названием <name> отсутствует" when there is none.
  Ref<IObjectFactory> GetChild(const std::string& name) override;
  //! Whether a description of the name exists (or the name is registered).
  bool ClassSupported(const std::string& name) override;
  //! The registered names, then the name of every description.
  Ref<ISet> GetSupportedClassNames() override;
  std::string GetDescriptionLayerAlias() override { return Uversionsdefs::kTransitionsAlias; }
  std::string GetKeyFieldName() override { return "Имя"; }
};
