// The view resources: three shared picture lists of 16 x 16 pictures (record indicators, button
// pictures, document statuses), registered as named objects so that views fetch them by name.
// Each list has the number of pictures stored metadata indexes; a picture without a drawing yet
// is a plain square with its index on it.
#pragma once

#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/BaseObject.h"
#include "platform/core/ObjectFactory.h"
#include "platform/ui/Menus.h"

//! One picture list as a named object; its pictures are made on first use (a running
//! application draws them).
class TViewImageList : public TBaseObject {
 public:
  QUILLON_CLASS(TViewImageList, TBaseObject)
  TViewImageList(std::string name, int count) : name_(std::move(name)), count_(count) {}
  ~TViewImageList() override;
  //! The list, filled on first use; nil without an application.
  TImageList* List();
  //! The number of pictures the list holds.
  int Count() const { return count_; }

 private:
  std::string name_;
  int count_;
  QPointer<TImageList> list_;
};

//! "Представления.Ресурсы": the three lists.
class TViewResources : public TBaseObject {
 public:
  QUILLON_CLASS(TViewResources, TBaseObject)
  TViewResources();
  Ref<TViewImageList> ilRecordImages, ilToolbar, ilUrmDocStatus;
};

namespace Uviewresources {
inline constexpr const char* kResourcesName = "Представления.Ресурсы";
inline constexpr const char* kRecordImagesName = "Представления.Ресурсы.Картинки.ИндикаторыЗаписей";
inline constexpr const char* kToolbarName = "Представления.Ресурсы.Картинки.Кнопки";
inline constexpr const char* kUrmDocStatusName =
    "Представления.Ресурсы.Картинки.СтатусыДокументовУРМ";
//! Registers the resources and their lists as named objects of the object factory.
void RegisterViewResources();
//! What RegisterViewResources registers.
TRegisteredNames ViewResourcesNames();
}  // namespace Uviewresources
