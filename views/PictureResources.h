// Picture collections: pictures kept as raw bitmap values in the host's settings registry, one
// node per collection under a list node, handed out by the named factory "System.PictureLists"
// as "КоллекцииКартинок." + the collection's registry path.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/controls/CoolGridFace.h"
#include "platform/core/BaseObject.h"
#include "platform/core/ObjectFactory.h"
#include "platform/host/HostInterfaces.h"
#include "views/Bitmap.h"

namespace Upictureresources {
//! The factory of picture collections and its caption (the prefix of the collections' names).
inline constexpr const char* kPictureListsFactoryName = "System.PictureLists";
inline constexpr const char* kPictureListsCaption = "КоллекцииКартинок";
//! The size a collection's pictures have unless its node says otherwise.
inline constexpr int kDefaultPictureSide = 16;

//! Start-up: registers the factory of picture collections.
void RegisterPictureLists();
//! What RegisterPictureLists registers.
TRegisteredNames PictureListsNames();
//! The collection of a registry path ("%root%" expanded) through the object factory, as every
//! consumer asks for it; raises the collection's errors.
Ref<IPictureCollection> PictureCollection(const std::string& path);
}  // namespace Upictureresources

//! A resource kept in a node of the settings registry.
class TCustomResource : public TBaseObject {
 public:
  QUILLON_CLASS(TCustomResource, TBaseObject)
  explicit TCustomResource(Ref<IRegistryNode> node);
  //! Reads the resource from its node.
  virtual void Load() = 0;
  //! The node's own name.
  const std::string& Name() const { return name_; }
  const Ref<IRegistryNode>& Node() const { return node_; }

 private:
  Ref<IRegistryNode> node_;
  std::string name_;
};

//! One collection: its pictures, all of one size, and their names in picture order.
class TPictureResource : public TCustomResource, public virtual IPictureCollection {
 public:
  QUILLON_CLASS(TPictureResource, TCustomResource)
  using TCustomResource::TCustomResource;
  //! Reads the size and the pictures (see the factory); raises "Ошибка чтения картинки ..." for
  //! a value that is no readable bitmap, leaving the collection unloaded.
  void Load() override;
  bool Loaded() const { return loaded_; }

  int PictureCount() override { return static_cast<int>(names_.size()); }
  std::string PictureName(int index) override;
  //! The picture as PNG bytes of the collection's size.
  std::string PictureData(int index) override;
  int PictureWidth() override { return width_; }
  int PictureHeight() override { return height_; }
  //! Position of the name among the loaded names, letter case ignored; -1 when absent.
  int IndexOfPicture(const std::string& name) override;
  //! The picture of an index, of the collection's size.
  const Ubitmap::TPicture& Picture(int index) const;
  const std::vector<std::string>& Names() const { return names_; }

 private:
  int width_ = Upictureresources::kDefaultPictureSide;
  int height_ = Upictureresources::kDefaultPictureSide;
  std::vector<std::string> names_;
  std::vector<Ubitmap::TPicture> pictures_;
  std::vector<std::string> encoded_;  // PNG bytes, made on first request
  bool loaded_ = false;
};

//! A list node: its collections in registry order.
class TPicturesListResource : public TCustomResource {
 public:
  QUILLON_CLASS(TPicturesListResource, TCustomResource)
  using TCustomResource::TCustomResource;
  //! Reads the names of the collections (each collection is read when first found).
  void Load() override;
  //! The first collection of that name (letter case ignored), loaded; nil when there is none.
  Ref<TPictureResource> Find(const std::string& name);
  const std::vector<Ref<TPictureResource>>& Collections() const { return collections_; }

 private:
  std::vector<Ref<TPictureResource>> collections_;
};

//! "System.PictureLists": answers GetChild(path) with a factory holding the collection of the
//! path; each list node is read once, each collection is one object.
class TPictureResourceFactory : public TDynamicObjectFactory {
 public:
  QUILLON_CLASS(TPictureResourceFactory, TDynamicObjectFactory)
  TPictureResourceFactory() : TDynamicObjectFactory(Upictureresources::kPictureListsCaption) {}
  //! The collection of `path` ("list path\collection name", "%root%" expanded); raises
  //! "В реестре не найдены ресурсы картинок по пути: " + list path when there is none.
  Ref<IObjectFactory> GetChild(const std::string& path) override;
  //! The number of list nodes read so far.
  int ListCount() const { return static_cast<int>(lists_.size()); }

 protected:
  void DoFinalize() override;

 private:
  std::map<std::string, Ref<TPicturesListResource>> lists_;
};
