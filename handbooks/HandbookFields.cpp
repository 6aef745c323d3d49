/*
 * Pairs host data-set fields with the reference-book fields they correspond to. A link works
 * either on a link info that belongs to the linked field or on one it owns, and its name accessors
 * go through Info(), which hides the difference. The list wraps the linked field's links when it
 * is built and grows through its add methods. Detach must run while the linked field's infos still
 * exist, because each wrapped link copies its info at that moment.
 */
#include "handbooks/HandbookFields.h"

#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"

// ---- THandbookField ---------------------------------------------------------------------------

THandbookField::THandbookField(TFieldLinkInfo* linkInfo) : linkInfo_(linkInfo) {}

THandbookField::THandbookField(const std::string& handbookFieldName,
                               const std::string& layerFieldName, bool isKey)
    : owned_(std::make_unique<TFieldLinkInfo>(handbookFieldName, layerFieldName, 0)),
      isKey_(isKey),
      isOptional_(true) {}

// The owned info is tested first because linkInfo_ is null in optional links from the start and in
// the others after Detach.
TFieldLinkInfo& THandbookField::Info() {
  return owned_ ? *owned_ : *linkInfo_;
}

Variant THandbookField::HostValue() const {
  if (!layerField_ || layerField_->IsNull()) return Variant::Null();
  return layerField_->Value();
}

bool THandbookField::HostIsNull() const {
  return !layerField_ || layerField_->IsNull();
}

void THandbookField::Detach() {
  if (owned_) return;
  // The copy is taken before the pointer is cleared, so names changed earlier through the link are
  // kept.
  owned_ = std::make_unique<TFieldLinkInfo>(*linkInfo_);
  linkInfo_ = nullptr;
}

void THandbookField::DoFinalize() {
  handbookField_ = nullptr;
  layerField_ = nullptr;
  TBaseObject::DoFinalize();
}

// ---- THandbookFieldsInfo ----------------------------------------------------------------------

THandbookFieldsInfo::THandbookFieldsInfo(TLinkedFieldInfo* owner) : owner_(owner) {
  // The link holds the raw pointer, so a rename through it changes the linked field's own info
  // until Detach.
  for (const auto& link : owner_->Links()) links_.push_back(MakeRef<THandbookField>(link.get()));
}

Ref<THandbookField> THandbookFieldsInfo::AddLink(const std::string& handbookFieldName,
                                                 const std::string& layerFieldName, bool isKey) {
  if (!owner_) throw EBaseException("THandbookFieldsInfo.AddLink: связанное поле уже уничтожено");
  return AddLinkInfo(owner_->AddLink(handbookFieldName, layerFieldName, lfTrigger), isKey);
}

Ref<THandbookField> THandbookFieldsInfo::AddLinkInfo(TFieldLinkInfo* linkInfo, bool isKey) {
  Ref<THandbookField> link = MakeRef<THandbookField>(linkInfo);
  link->SetIsKey(isKey);
  links_.push_back(link);
  return link;
}

Ref<THandbookField> THandbookFieldsInfo::AddOptionalLink(const std::string& handbookFieldName,
                                                         const std::string& layerFieldName,
                                                         bool isKey) {
  // The duplicate test looks at the host field alone: with a link for "Inn" present, adding "INN"
  // returns nil whatever the reference-book field is.
  if (FindByLayerField(layerFieldName)) return nullptr;
  Ref<THandbookField> link = MakeRef<THandbookField>(handbookFieldName, layerFieldName, isKey);
  links_.push_back(link);
  return link;
}

Ref<THandbookField> THandbookFieldsInfo::FindByHandbookField(const std::string& name) {
  for (const Ref<THandbookField>& link : links_)
    if (Text::SameText(link->GetHandbookFieldName(), name)) return link;
  return nullptr;
}

Ref<THandbookField> THandbookFieldsInfo::FindByLayerField(const std::string& name) {
  for (const Ref<THandbookField>& link : links_)
    if (Text::SameText(link->GetLayerFieldName(), name)) return link;
  return nullptr;
}

void THandbookFieldsInfo::RemoveOptionalLinks() {
  std::erase_if(links_, [](const Ref<THandbookField>& link) { return link->GetIsOptional(); });
}

void THandbookFieldsInfo::Detach() {
  for (const Ref<THandbookField>& link : links_) link->Detach();
  owner_ = nullptr;
}
