// Enumerations: named lists of integer values with names, kept in Enums and EnumValues. The store
// reads an enumeration on first use, keeps every enumeration it has read in one cache and answers
// lookups by identifier or by name in both directions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Interface.h"
#include "platform/core/Variant.h"
#include "platform/dataset/StaticSet.h"

class TQueryManager;

//! One item of a list filled by GetItems: the name and the integer bound to it.
struct TStoreItem {
  std::string Name;  //!< the name
  int32_t Value;     //!< the integer bound to it
  friend bool operator==(const TStoreItem&, const TStoreItem&) = default;
};

//! A cache of rows read on demand from a table of names.
class TTableStore : public TInterfacedObject {
 public:
  ~TTableStore() override;

  //! The query manager of the reads.
  virtual Ref<TQueryManager> GetQueryManager() const;
  //! Sets the query manager of the reads.
  virtual void SetQueryManager(const Ref<TQueryManager>& manager);
  //! The select of one read.
  virtual std::string GetSelectSQL() const;
  //! Reads (when needed) and selects the rows of a key; the caller cancels the selection.
  virtual void SelectKey(const std::string& key);
  //! The cache's name column.
  virtual TField* NameField() const;
  //! The cache's value column.
  virtual TField* KeyField() const;

  //! Reads the rows of a parameter value and appends them to the cache, indexed by the fields.
  void LoadBy(const std::string& paramName, const Variant& value, const std::string& indexFields);
  //! The names of a key's rows, each with its value, in cache order.
  void GetItems(const std::string& key, std::vector<TStoreItem>& items);
  //! As GetItems, into a new list.
  std::vector<TStoreItem> GetItems(const std::string& key);
  //! The cache (for tests and diagnostics).
  TStaticSet& Cache() const { return *cache_; }

 protected:
  //! A store whose reads run `selectSQL`.
  explicit TTableStore(std::string selectSQL);

  Ref<TStaticSet> cache_;
  Ref<TStaticSet> query_;
};

//! The enumeration store of the process.
class TEnumStore : public TTableStore {
 public:
  TEnumStore();

  void SetQueryManager(const Ref<TQueryManager>& manager) override;
  std::string GetSelectSQL() const override;
  //! Reads the named enumeration and selects its values; the caller cancels the selection.
  void SelectKey(const std::string& enumName) override;
  TField* KeyField() const override;

  //! Reads the enumeration unless the cache holds it.
  void EnsureEnumLoaded(int32_t enumID);
  //! Reads the enumeration into the cache.
  void LoadEnum(int32_t enumID);
  //! A new data set (ID, EnumRef, Val, Name) with the values of the enumeration, by Val.
  Ref<TStaticSet> GetEnumValues(int32_t enumID);
  //! The name of a value; "" when there is none.
  void GetValueName(int32_t enumID, int32_t value, std::string& name);
  //! The name of a value; "" when there is none.
  std::string GetValueName(int32_t enumID, int32_t value);
  //! The ID of the enumeration of a name (letter case ignored); -1 when there is none.
  int32_t FindEnumByName(const std::string& name);
  //! A text is an enumeration name, anything else its ID; -1 for Empty and Null.
  int32_t EnumIDFromVariant(const Variant& value);
  //! The name of a value of the named enumeration; "" when there is none.
  void GetValueNameByEnumName(const std::string& enumName, int32_t value, std::string& name);
  //! The value of a name (letter case ignored); -1 when there is none.
  int32_t FindValueByName(int32_t enumID, const std::string& valueName);
  //! The value of a name in the named enumeration; -1 when there is none.
  int32_t FindValueByEnumAndName(const std::string& enumName, const std::string& valueName);
  //! As GetEnumValues for the named enumeration.
  Ref<TStaticSet> GetEnumValuesByName(const std::string& enumName);
  //! "value=name" (or "name=value") items in ascending value order, as comma text.
  void GetPairsText(const Variant& enumeration, bool valueFirst, std::string& text);
  //! The name of the enumeration; "" when there is none.
  std::string GetEnumName(int32_t enumID);
  //! Empties the cache: every enumeration is read again on its next use.
  void Refresh();

 private:
  //! The list of enumerations, opened on first use.
  TStaticSet& EnumList();
  //! Restricts the cache to an enumeration (loaded first); false when it has no values.
  bool Restrict(int32_t enumID);

  Ref<TStaticSet> enums_;
};
