// The report engine's dereference object of the system: it wraps the host's dereference object
// and resolves one kind of reference itself, references to layers ("Слои[Алиас@Поля].Поле"),
// by looking the key up in a system layer; every other reference goes to the host's object.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "layer-model/LayersEntityManager.h"
#include "platform/com/AutoObject.h"
#include "platform/com/Dereference.h"

class IVariables;
class TField;

//! A parsed layer reference: Слои[Alias@KeyField,KeyField].ResultField.
struct TLayerReference {
  //! The alias of the referenced layer.
  std::string Alias;
  //! The key field names as given after "@" ("" when none).
  std::string KeyFields;
  //! The name of the field whose value answers.
  std::string ResultField;
};

//! One resolved layer reference.
struct TCodeInfo {
  //! The entity list of the referenced layer.
  Ref<TLayerEntityList> List;
  //! The data-set field of the result, or nil when the layer has none of that name.
  TField* ResultField = nullptr;
  //! The reference text.
  std::string Code;
  //! The key field names joined by ";" (empty: the layer's key fields index the data).
  std::string KeyFields;
};

//! The report engine's dereference object over the host's one.
class TTabulonDereferences : public TAutoObject, public virtual IDereference {
 public:
  //! A wrapper over the host's object `inner` (it must answer IDereference) with the context
  //! variables a layer passed on (nil: none). Raises "Немогу загрузить библиотеку типов: " +
  //! the engine library's GUID text when the engine's type library is not registered, and the
  //! invalid-cast error when `inner` is no dereference object.
  static Ref<TTabulonDereferences> Create(const Ref<IInterface>& inner,
                                          const Ref<IVariables>& context);
  //! Use Create.
  TTabulonDereferences(std::shared_ptr<const TDispatchTable> typeInfo, Ref<IDereference> inner,
                       Ref<IVariables> context);
  ~TTabulonDereferences() override;

  HRESULT GetCode(Variant& value) override;
  HRESULT SetCode(const Variant& code) override;
  HRESULT Dereference(const Variant& key, Variant& value) override;
  HRESULT SelectCode(const Variant& code, bool& found) override;
  HRESULT CreateNew(Ref<IDispatch>& object) override;
  HRESULT ClearCodes() override;
  //! Accepted; does nothing.
  HRESULT Notify(const Variant& value, const Variant& arg1, const Variant& arg2) override;
  //! Accepted; answers Empty.
  HRESULT Query8(const Variant& a, const Variant& b, Variant& value) override;
  //! Accepted; answers Empty.
  HRESULT Query9(const Variant& a, const Variant& b, Variant& value) override;
  //! Accepted; answers Empty.
  HRESULT Query10(const Variant& a, const Variant& arg, Variant& value) override;

  //! Makes the reference of a layer code current (from the cache, or built in a copy of the
  //! context); false, with nothing current, when it cannot be built.
  bool SelectLayerCode(const std::string& code);
  //! The value of the current reference's result field in the record of `key`; Empty when no
  //! record matches or the layer has no such field. Raises
  //! "TTabulonDereferences.SelfDereference: fCurrentCodeInfo = nil" without a current reference.
  Variant SelfDereference(const Variant& key);
  //! Parses a layer reference (the caller tested the "Слои" prefix); false when it is invalid.
  static bool ParseLayerReference(const std::string& text, TLayerReference& reference);
  //! The resolved reference of a text, or nil when it is invalid or its layer cannot be had.
  static std::unique_ptr<TCodeInfo> CreateCodeInfo(const std::string& code,
                                                   TLayersEntityManagerImpl& entityManager,
                                                   const Ref<IVariables>& context);
  //! Indexes the data of the list's layer by the layer's key fields (role 1, in description
  //! order); nothing when it has none.
  static void IndexOnLayerKeyFields(TLayerEntityList& list);
  //! The current reference (nil when the inner object answers).
  const TCodeInfo* CurrentCodeInfo() const { return current_; }
  //! The context variables the lookups start from (nil: none).
  const Ref<IVariables>& Context() const { return context_; }
  //! Number of cached references.
  int CachedCount() const { return static_cast<int>(cache_.size()); }

 private:
  Ref<IDereference> inner_;
  Ref<IVariables> context_;
  Ref<TLayersEntityManagerImpl> entityManager_;
  std::map<std::string, std::unique_ptr<TCodeInfo>> cache_;  // folded reference text
  TCodeInfo* current_ = nullptr;
};
