// The field links of one reference-book object: which host field corresponds to which field of
// the reference book, whether the link locates the reference-book record (key) and whether it
// came from the link text (optional).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "layer-model/LayerHandbookLink.h"
#include "layer-model/LinkedFieldInfo.h"
#include "platform/core/BaseObject.h"
#include "platform/dataset/Field.h"

//! One link: a link info (link name = reference-book field, field name = host field), the two
//! data-set fields once bound, and the key and optional flags.
class THandbookField : public TBaseObject, public virtual IHandbookField {
 public:
  QUILLON_CLASS(THandbookField, TBaseObject)
  //! A link over a link info of the linked field (not key, not optional, not owned).
  explicit THandbookField(TFieldLinkInfo* linkInfo);
  //! An optional link from a pair of names with its key flag; owns a new link info (flags 0).
  THandbookField(const std::string& handbookFieldName, const std::string& layerFieldName,
                 bool isKey);

  std::string GetHostFieldName() override { return GetLayerFieldName(); }
  std::string GetHandbookFieldName() override { return Info().ParamName; }
  bool GetIsKey() override { return isKey_; }
  bool GetIsOptional() override { return isOptional_; }

  //! Renames the reference-book field.
  void SetHandbookFieldName(const std::string& name) { Info().ParamName = name; }
  //! The host field name.
  std::string GetLayerFieldName() { return Info().FieldName; }
  //! Renames the host field.
  void SetLayerFieldName(const std::string& name) { Info().FieldName = name; }
  //! The bound field of the reference book's data set (nil until bound).
  TField* GetHandbookField() const { return handbookField_.get(); }
  //! Binds the reference-book field.
  void SetHandbookField(TField* field) { handbookField_ = Ref<TField>(field); }
  //! The bound field of the host data set (nil until bound).
  TField* GetLayerField() const { return layerField_.get(); }
  //! Binds the host field.
  void SetLayerField(TField* field) { layerField_ = Ref<TField>(field); }
  //! Sets the key flag.
  void SetIsKey(bool value) { isKey_ = value; }
  //! Sets the optional flag.
  void SetIsOptional(bool value) { isOptional_ = value; }
  //! The link info this link stands on.
  const TFieldLinkInfo& LinkInfo() { return Info(); }
  //! The host value of the bound host field (Null when unbound or null).
  Variant HostValue() const;
  //! Whether the bound host field is null (true when unbound).
  bool HostIsNull() const;
  //! Keeps a copy of a link info it does not own, for when the linked field that owns it ends.
  void Detach();

 protected:
  void DoFinalize() override;

 private:
  TFieldLinkInfo& Info();

  TFieldLinkInfo* linkInfo_ = nullptr;  // owned by the linked field while attached
  std::unique_ptr<TFieldLinkInfo> owned_;
  Ref<TField> handbookField_;
  Ref<TField> layerField_;
  bool isKey_ = false;
  bool isOptional_ = false;
};

//! The links of one reference-book object.
class IHandbookFieldsInfo : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{6AA5E255-CA8C-4178-BE3C-019EC9CA8EBB}");
  //! A new link info (flags 1) added to the linked field's links, wrapped (not owned) with the
  //! key flag and appended.
  virtual Ref<THandbookField> AddLink(const std::string& handbookFieldName,
                                      const std::string& layerFieldName, bool isKey) = 0;
  //! Wraps an existing link info with the key flag and appends it.
  virtual Ref<THandbookField> AddLinkInfo(TFieldLinkInfo* linkInfo, bool isKey) = 0;
  //! An owning, optional link appended unless a link of that host field exists (then nil).
  virtual Ref<THandbookField> AddOptionalLink(const std::string& handbookFieldName,
                                              const std::string& layerFieldName, bool isKey) = 0;
  //! The links in order.
  virtual const std::vector<Ref<THandbookField>>& Links() = 0;
  //! The first link of that reference-book field (without regard to case), nil when none.
  virtual Ref<THandbookField> FindByHandbookField(const std::string& name) = 0;
  //! The first link of that host field (without regard to case), nil when none.
  virtual Ref<THandbookField> FindByLayerField(const std::string& name) = 0;
  //! Removes every optional link.
  virtual void RemoveOptionalLinks() = 0;
  //! Number of links.
  virtual int Count() = 0;
};

//! The links of one reference-book object over the links of its linked field.
class THandbookFieldsInfo : public TBaseObject, public virtual IHandbookFieldsInfo {
 public:
  QUILLON_CLASS(THandbookFieldsInfo, TBaseObject)
  //! Wraps every link of the linked field, in order (not key, not optional). The linked field
  //! owns this object and detaches it when it ends.
  explicit THandbookFieldsInfo(TLinkedFieldInfo* owner);

  Ref<THandbookField> AddLink(const std::string& handbookFieldName,
                              const std::string& layerFieldName, bool isKey) override;
  Ref<THandbookField> AddLinkInfo(TFieldLinkInfo* linkInfo, bool isKey) override;
  Ref<THandbookField> AddOptionalLink(const std::string& handbookFieldName,
                                      const std::string& layerFieldName, bool isKey) override;
  const std::vector<Ref<THandbookField>>& Links() override { return links_; }
  Ref<THandbookField> FindByHandbookField(const std::string& name) override;
  Ref<THandbookField> FindByLayerField(const std::string& name) override;
  void RemoveOptionalLinks() override;
  int Count() override { return static_cast<int>(links_.size()); }
  //! The linked field ends: every link keeps its own copy of its link info; AddLink raises.
  void Detach();

 private:
  TLinkedFieldInfo* owner_;  // the linked field that owns this object; nil once detached
  std::vector<Ref<THandbookField>> links_;
};
