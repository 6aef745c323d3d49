// Layout descriptions: what a container is made of, as the layout constructor reads it. A
// description names its layout manager (a name of "System.Layouts") and holds items; an item is
// a control, a nested container with a description of its own, or a named area, each with a
// constraint text for its container's manager, size limits and alignments. Sizes and alignments
// of -1 give no value. The stored layouts (LayoutDefs.h) and the in-memory classes below offer
// the same interfaces, so either can be handed to the constructor.
#pragma once

#include <string>

#include "platform/core/BaseObject.h"
#include "platform/core/Collections.h"

class ILayoutDescription;

//! One item of a description. Sizes are pixels, -1 when not given; alignments likewise.
class ILayoutDescriptionItem : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{5C0B8E47-2A91-4F36-9D1E-7B3A6C84F021}");
  //! A new in-memory item of the same kind with the same values (ILayoutDescriptionItem).
  virtual Ref<IObject> Clone() = 0;
  //! Takes the values of `item`.
  virtual void Assign(const Ref<ILayoutDescriptionItem>& item) = 0;
  //! The constraint text for the manager of the container that receives the item.
  virtual std::string Get_LayoutProperties() = 0;
  virtual int Get_MaxHeight() = 0;
  virtual int Get_MaxWidth() = 0;
  virtual int Get_MinHeight() = 0;
  virtual int Get_MinWidth() = 0;
  virtual std::string Get_Name() = 0;
  virtual int Get_PreferredHeight() = 0;
  virtual int Get_PreferredWidth() = 0;
  virtual double Get_AlignmentX() = 0;
  virtual double Get_AlignmentY() = 0;
  virtual void Set_LayoutProperties(const std::string& value) = 0;
  virtual void Set_MaxHeight(int value) = 0;
  virtual void Set_MaxWidth(int value) = 0;
  virtual void Set_MinHeight(int value) = 0;
  virtual void Set_MinWidth(int value) = 0;
  virtual void Set_Name(const std::string& value) = 0;
  virtual void Set_PreferredHeight(int value) = 0;
  virtual void Set_PreferredWidth(int value) = 0;
  virtual void Set_AlignmentX(double value) = 0;
  virtual void Set_AlignmentY(double value) = 0;
};

//! An item that is a control: the class of the element and the control source that gives it.
class ILayoutDescriptionControl : public virtual ILayoutDescriptionItem {
 public:
  QUILLON_INTERFACE_ID("{A3E61F0C-7D24-4B58-8C90-1E5D2B7F4A36}");
  virtual std::string Get_ClassName() = 0;
  virtual std::string Get_Source() = 0;
  virtual void Set_ClassName(const std::string& value) = 0;
  virtual void Set_Source(const std::string& value) = 0;
};

//! A control item that holds further items: the description of its own contents.
class ILayoutDescriptionContainer : public virtual ILayoutDescriptionControl {
 public:
  QUILLON_INTERFACE_ID("{E8274B19-C6A0-4D3F-B51E-93F0A4C7D265}");
  //! The nested description (never nil: an empty one when none is given).
  virtual Ref<ILayoutDescription> Get_Layout() = 0;
};

//! A named area: no control of its own; controls are put into it later by its name.
class ILayoutDescriptionArea : public virtual ILayoutDescriptionItem {
 public:
  QUILLON_INTERFACE_ID("{1F9D3A62-8B4E-4C07-A2D5-6E0B7C918F43}");
  //! Whether the area holds several controls (else the newest one only).
  virtual bool Get_Multiple() = 0;
  virtual void Set_Multiple(bool value) = 0;
};

//! A description: its items, its manager's registered name and the manager's parameters.
class ILayoutDescription : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{7B45C0E3-9F18-4A26-8D7C-2E6A1F5B0934}");
  //! The items (ILayoutDescriptionItem), in order.
  virtual Ref<IList> Get_Items() = 0;
  //! The name of the manager in "System.Layouts" ("" when none).
  virtual std::string Get_LayoutManagerName() = 0;
  //! The text handed to the manager's SetContextParams.
  virtual std::string Get_ManagerParams() = 0;
  //! Takes the manager name, parameters and copies of the items of `description`.
  virtual void Assign(const Ref<ILayoutDescription>& description) = 0;
  virtual void Set_LayoutManager(const std::string& name) = 0;
};

//! A named description (a stored layout).
class ILayoutDef : public virtual ILayoutDescription {
 public:
  QUILLON_INTERFACE_ID("{C2D8F5A1-4E63-4B97-A0C8-57D1E9B3F62A}");
  virtual std::string Get_Name() = 0;
  virtual int Get_StyleVersion() = 0;
  virtual void Set_Name(const std::string& value) = 0;
  virtual void Set_StyleVersion(int value) = 0;
};

//! An in-memory description: a manager name, its parameters and a list of items.
class TLayoutDescription : public TBaseObject, public virtual ILayoutDescription {
 public:
  QUILLON_CLASS(TLayoutDescription, TBaseObject)
  TLayoutDescription() = default;
  //! A description with a manager name.
  explicit TLayoutDescription(std::string managerName) : manager_(std::move(managerName)) {}

  Ref<IList> Get_Items() override { return items_; }
  std::string Get_LayoutManagerName() override { return manager_; }
  std::string Get_ManagerParams() override { return params_; }
  void Assign(const Ref<ILayoutDescription>& description) override;
  void Set_LayoutManager(const std::string& name) override { manager_ = name; }
  void Set_ManagerParams(const std::string& params) { params_ = params; }
  //! Appends `item`; answers it.
  Ref<ILayoutDescriptionItem> Add(const Ref<ILayoutDescriptionItem>& item);

 private:
  std::string manager_;
  std::string params_;
  Ref<IList> items_ = MakeRef<TArrayList>();
};

//! An in-memory plain item (the constructor skips such items).
class TLayoutDescriptionItem : public TBaseObject, public virtual ILayoutDescriptionItem {
 public:
  QUILLON_CLASS(TLayoutDescriptionItem, TBaseObject)
  TLayoutDescriptionItem() = default;
  //! An item of a name and a constraint text.
  TLayoutDescriptionItem(std::string name, std::string properties)
      : name_(std::move(name)), properties_(std::move(properties)) {}

  Ref<IObject> Clone() override;
  //! Name, sizes, alignments and constraint text of `item`.
  void Assign(const Ref<ILayoutDescriptionItem>& item) override;
  std::string Get_LayoutProperties() override { return properties_; }
  int Get_MaxHeight() override { return maxHeight_; }
  int Get_MaxWidth() override { return maxWidth_; }
  int Get_MinHeight() override { return minHeight_; }
  int Get_MinWidth() override { return minWidth_; }
  std::string Get_Name() override { return name_; }
  int Get_PreferredHeight() override { return preferredHeight_; }
  int Get_PreferredWidth() override { return preferredWidth_; }
  double Get_AlignmentX() override { return alignmentX_; }
  double Get_AlignmentY() override { return alignmentY_; }
  void Set_LayoutProperties(const std::string& value) override { properties_ = value; }
  void Set_MaxHeight(int value) override { maxHeight_ = value; }
  void Set_MaxWidth(int value) override { maxWidth_ = value; }
  void Set_MinHeight(int value) override { minHeight_ = value; }
  void Set_MinWidth(int value) override { minWidth_ = value; }
  void Set_Name(const std::string& value) override { name_ = value; }
  void Set_PreferredHeight(int value) override { preferredHeight_ = value; }
  void Set_PreferredWidth(int value) override { preferredWidth_ = value; }
  void Set_AlignmentX(double value) override { alignmentX_ = value; }
  void Set_AlignmentY(double value) override { alignmentY_ = value; }

 protected:
  //! A new empty item of this class (Clone assigns it from this one).
  virtual Ref<ILayoutDescriptionItem> NewItem();

 private:
  std::string name_;
  std::string properties_;
  int minWidth_ = -1, minHeight_ = -1, maxWidth_ = -1, maxHeight_ = -1;
  int preferredWidth_ = -1, preferredHeight_ = -1;
  double alignmentX_ = -1, alignmentY_ = -1;
};

//! An in-memory control item.
class TLayoutDescriptionControl : public TLayoutDescriptionItem,
                                  public virtual ILayoutDescriptionControl {
 public:
  QUILLON_CLASS(TLayoutDescriptionControl, TLayoutDescriptionItem)
  TLayoutDescriptionControl() = default;
  //! A control item: name, element class, control source and constraint text.
  TLayoutDescriptionControl(std::string name, std::string className, std::string source,
                            std::string properties)
      : TLayoutDescriptionItem(std::move(name), std::move(properties)),
        className_(std::move(className)),
        source_(std::move(source)) {}

  //! The item's values, then class and source when `item` is a control item.
  void Assign(const Ref<ILayoutDescriptionItem>& item) override;
  std::string Get_ClassName() override { return className_; }
  std::string Get_Source() override { return source_; }
  void Set_ClassName(const std::string& value) override { className_ = value; }
  void Set_Source(const std::string& value) override { source_ = value; }

 protected:
  Ref<ILayoutDescriptionItem> NewItem() override;

 private:
  std::string className_;
  std::string source_;
};

//! An in-memory container item with its nested description.
class TLayoutDescriptionContainer : public TLayoutDescriptionControl,
                                    public virtual ILayoutDescriptionContainer {
 public:
  QUILLON_CLASS(TLayoutDescriptionContainer, TLayoutDescriptionControl)
  using TLayoutDescriptionControl::TLayoutDescriptionControl;

  //! The control item's values, then the nested description (shared) when `item` is a
  //! container item.
  void Assign(const Ref<ILayoutDescriptionItem>& item) override;
  Ref<ILayoutDescription> Get_Layout() override { return layout_; }
  //! Replaces the nested description (nil: an empty one).
  void Set_Layout(const Ref<ILayoutDescription>& layout);

 protected:
  Ref<ILayoutDescriptionItem> NewItem() override;

 private:
  Ref<ILayoutDescription> layout_ = MakeRef<TLayoutDescription>();
};

//! An in-memory area item; single (not multiple) when created.
class TLayoutDescriptionArea : public TLayoutDescriptionItem,
                               public virtual ILayoutDescriptionArea {
 public:
  QUILLON_CLASS(TLayoutDescriptionArea, TLayoutDescriptionItem)
  TLayoutDescriptionArea() = default;
  //! An area of a name, a constraint text and whether it holds several controls.
  TLayoutDescriptionArea(std::string name, std::string properties, bool multiple)
      : TLayoutDescriptionItem(std::move(name), std::move(properties)), multiple_(multiple) {}

  //! The item's values, then Multiple when `item` is an area item.
  void Assign(const Ref<ILayoutDescriptionItem>& item) override;
  bool Get_Multiple() override { return multiple_; }
  void Set_Multiple(bool value) override { multiple_ = value; }

 protected:
  Ref<ILayoutDescriptionItem> NewItem() override;

 private:
  bool multiple_ = false;
};
