// The XML document of data exchange: a tree of elements, attributes and texts over libxml2,
// loaded from Windows-1251 files or from text and written back as Windows-1251 bytes with the
// exchange's exact declaration. Documents from outside are untrusted: nothing is fetched from the
// network, no external entity or DTD is loaded, entities are never expanded into texts, and
// every element or attribute name is checked before it is written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/com/AutoObject.h"
#include "platform/core/Exceptions.h"

struct _xmlNode;
struct _xmlDoc;
class TXmlDocument;
class TXmlElement;

//! A failure of the XML document (a name XML cannot hold, a file that cannot be written).
class EXmlError : public EBaseException {
 public:
  using EBaseException::EBaseException;
  QUILLON_EXCEPTION_CLASS_NAME(EXmlError)
};

//! A text or file that is not well-formed XML: where it failed and why.
class EXmlParseError : public EXmlError {
 public:
  //! `source`: the file name, or "<текст>" for a text.
  EXmlParseError(std::string source, int line, int column, std::string reason);
  QUILLON_EXCEPTION_CLASS_NAME(EXmlParseError)
  //! The file name, or "<текст>".
  const std::string& Source() const { return source_; }
  //! The line of the error (1-based; 0 when the file could not be read at all).
  int Line() const { return line_; }
  //! The column of the error (1-based; 0 when unknown).
  int Column() const { return column_; }
  //! libxml2's words for the error.
  const std::string& Reason() const { return reason_; }

 private:
  std::string source_;
  int line_;
  int column_;
  std::string reason_;
};

//! Whether a load keeps the texts made only of blanks, tabs and line ends between elements. The
//! exchange formats drop them; a word-processing text keeps them (a text run of one blank is text).
enum class TXmlBlanks { Drop, Keep };

//! What a node is.
enum class TXmlNodeType { Element, Text, CData, Comment, ProcessingInstruction, Attribute, Other };

//! A node of a document: a handle that keeps its document alive. A node taken out of the tree
//! stays valid (the document keeps it until it ends); a null handle answers false.
class TXmlNode {
 public:
  TXmlNode() = default;
  //! Whether the handle names a node.
  explicit operator bool() const { return node_ != nullptr; }
  //! Whether two handles name the same node.
  bool operator==(const TXmlNode& other) const { return node_ == other.node_; }
  //! What the node is.
  TXmlNodeType NodeType() const;
  //! The element's or attribute's name, the target of a processing instruction; "" otherwise.
  std::string NodeName() const;
  //! The line of the source text the node began on (0 when the node was not read from a text).
  int Line() const;
  //! The text of the node: an element's texts of all its descendants in order, an attribute's
  //! value, a text's own text. Entity references are not expanded.
  std::string Text() const;
  //! Replaces the node's content by one text (an element loses its children).
  void SetText(const std::string& text);
  //! The child nodes in order.
  std::vector<TXmlNode> ChildNodes() const;
  //! The namespaces the element itself declares, as prefix ("" for the default) and URI, in
  //! order; none for other nodes.
  std::vector<std::pair<std::string, std::string>> NamespaceDeclarations() const;
  //! Whether the node has children.
  bool HasChildNodes() const;
  //! The first child, or null.
  TXmlNode FirstChild() const;
  //! The parent node (an element), or null for the root and for nodes out of the tree.
  TXmlNode ParentNode() const;
  //! The node as an element (null when it is none).
  TXmlElement AsElement() const;
  //! The XML text of the node (UTF-8), as the document writes it.
  std::string Xml() const;
  //! Appends `child` as the last child. A node of another document is copied into this one and
  //! taken out of its own; answers the node now in the tree.
  TXmlNode AppendChild(const TXmlNode& child);
  //! Inserts `child` before the child `before` (null: appends), as AppendChild.
  TXmlNode InsertBefore(const TXmlNode& child, const TXmlNode& before);
  //! Takes the child out of the tree; answers it.
  TXmlNode RemoveChild(const TXmlNode& child);
  //! The nodes the XPath expression selects from this node.
  std::vector<TXmlNode> SelectNodes(const std::string& xpath) const;
  //! The first node the expression selects, or null.
  TXmlNode SelectSingleNode(const std::string& xpath) const;
  //! The document the node belongs to.
  TXmlDocument& OwnerDocument() const;

 protected:
  friend class TXmlDocument;
  friend class TXmlDocumentsWriter;
  TXmlNode(Ref<TXmlDocument> document, _xmlNode* node);
  _xmlNode* Raw() const { return node_; }
  void CheckNode(const char* method) const;

  Ref<TXmlDocument> document_;
  _xmlNode* node_ = nullptr;
};

//! An element: a node with attributes, kept in the order they were first set.
class TXmlElement : public TXmlNode {
 public:
  TXmlElement() = default;
  //! Whether the element has the attribute (an empty value counts).
  bool HasAttribute(const std::string& name) const;
  //! The attribute's value; "" when it is absent.
  std::string GetAttribute(const std::string& name) const;
  //! Sets the attribute: an existing one keeps its place, a new one goes last. Raises EXmlError
  //! for a name XML cannot hold.
  void SetAttribute(const std::string& name, const std::string& value);
  //! Removes the attribute (nothing when it is absent).
  void RemoveAttribute(const std::string& name);
  //! The attributes as name and value, in order.
  std::vector<std::pair<std::string, std::string>> Attributes() const;
  //! The child elements in order.
  std::vector<TXmlElement> ChildElements() const;
  //! The first child element whose name equals `name` ignoring letter case, or null.
  TXmlElement FirstChildElement(const std::string& name) const;

 private:
  friend class TXmlNode;
  friend class TXmlDocument;
  TXmlElement(Ref<TXmlDocument> document, _xmlNode* node) : TXmlNode(std::move(document), node) {}
};

//! The document as other code holds it in parameter sets (an object of the set's values).
class IXmlDocument : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{6B0F3C1E-2D7A-4E55-9C3B-51A2F0D7E811}");
  //! The document itself.
  virtual TXmlDocument& Document() = 0;
};

//! An XML document; also an automation object for scripts ("xml", "load", "loadXML", "save").
class TXmlDocument : public TAutoObject, public virtual IXmlDocument {
 public:
  //! The declaration every written document starts with.
  static constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>";
  //! The name a text's parse errors carry instead of a file name.
  static constexpr const char* kTextSource = "<текст>";

  TXmlDocument();
  ~TXmlDocument() override;
  //! A new empty document.
  static Ref<TXmlDocument> Create();
  //! The document held by a parameter value (an object answering IXmlDocument), or nil.
  static Ref<TXmlDocument> Of(const Ref<IInterface>& object);
  TXmlDocument& Document() override { return *this; }

  //! The root element, or null.
  TXmlElement DocumentElement() const;
  //! Makes `root` the root element (copied in when it belongs to another document); the old
  //! root is taken out.
  void SetDocumentElement(const TXmlElement& root);
  //! A new element out of the tree; raises EXmlError for a name XML cannot hold.
  TXmlElement CreateElement(const std::string& name);
  //! A copy of `node` (with its descendants) made in this document, out of the tree; the node
  //! itself stays where it is.
  TXmlNode ImportNode(const TXmlNode& node);
  //! A new text node out of the tree.
  TXmlNode CreateTextNode(const std::string& text);
  //! Replaces the content by the file's document, read in the encoding it declares; raises
  //! EXmlParseError naming the file (the document is unchanged then).
  void LoadFile(const std::string& path, TXmlBlanks blanks = TXmlBlanks::Drop);
  //! Replaces the content by the document of a UTF-8 text, whatever its declaration says; raises
  //! EXmlParseError with the line and column (the document is unchanged then).
  void LoadXml(const std::string& text, TXmlBlanks blanks = TXmlBlanks::Drop);
  //! Writes the document to the file: the declaration, CR LF, the nodes, Windows-1251 bytes.
  void SaveFile(const std::string& path) const;
  //! The text SaveFile writes, in UTF-8 ("" for a document without a root).
  std::string Xml() const;
  //! The nodes the XPath expression selects from the document.
  std::vector<TXmlNode> SelectNodes(const std::string& xpath) const;
  //! The first node the expression selects, or null.
  TXmlNode SelectSingleNode(const std::string& xpath) const;

  //! Takes ownership of a parsed tree (internal: the documents reader hands out its documents).
  void Adopt(_xmlDoc* tree);

 private:
  friend class TXmlNode;
  friend class TXmlElement;
  static std::shared_ptr<const TDispatchTable> TypeInfo();
  //! Keeps a node taken out of the tree until the document ends.
  void KeepDetached(_xmlNode* node);
  //! The node as a node of this document: itself, or a copy of a node of another document.
  _xmlNode* Own(const TXmlNode& node);
  _xmlNode* Linkable(const TXmlNode& node, _xmlNode* parent);
  void Replace(_xmlDoc* tree);

  _xmlDoc* tree_ = nullptr;
  //! Nodes out of the tree (made, removed or replaced), freed with the document.
  std::unordered_set<_xmlNode*> detached_;
  //! Trees replaced by a load, kept while handles may name their nodes.
  std::vector<_xmlDoc*> retired_;
};

//! A node as parameter sets hold it (an element handed to a controller).
class IXmlNodeObject : public virtual IInterface {
 public:
  QUILLON_INTERFACE_ID("{C41D2A57-8E0B-4F63-A7D9-0E5B3C86F2A4}");
  //! The node.
  virtual TXmlNode Node() const = 0;
};
//! The node as an object of a parameter set.
Ref<IInterface> XmlNodeObject(const TXmlNode& node);
//! The node a parameter value holds (a node object); null for anything else.
TXmlNode XmlNodeOf(const Ref<IInterface>& object);

//! Puts line breaks into a tree: before every child element of an element that has element
//! children, and before its end tag (CR LF text nodes); an element whose only child is a text
//! stays on one line. No indentation.
void InsertLineBreaks(const TXmlNode& node);
//! Whether `name` can be an element or attribute name.
bool IsValidXmlName(const std::string& name);
//! Raises EXmlError "Недопустимое имя элемента или атрибута XML: " + name unless it can be one.
void CheckXmlName(const std::string& name);
//! UTF-8 text as Windows-1251 bytes; a character Windows-1251 cannot hold becomes a character
//! reference "&#N;" (where the text is markup) or "?" (where a reference cannot stand).
std::string XmlTextToCp1251(std::string_view utf8, bool characterReferences);

//! Reads a documents file (root "Документы") one child document at a time, so a file of any size
//! is read with one document in memory.
class TXmlDocumentsReader {
 public:
  //! Opens the file; raises EXmlParseError when it cannot be read.
  explicit TXmlDocumentsReader(const std::string& path);
  ~TXmlDocumentsReader();
  TXmlDocumentsReader(const TXmlDocumentsReader&) = delete;
  TXmlDocumentsReader& operator=(const TXmlDocumentsReader&) = delete;
  //! The next child document (its root is the child element), or nil at the end; raises
  //! EXmlParseError where the file is not well-formed.
  Ref<TXmlDocument> Next();
  //! How many bytes of the file the reader has consumed so far.
  uint64_t BytesRead() const;
  //! The root element's name, once the first Next has read it.
  const std::string& RootName() const { return rootName_; }
  //! The reader's own state (libxml2's reader and the first error it reported).
  struct TState;

 private:
  std::string path_;
  std::string rootName_;
  std::unique_ptr<TState> state_;
};

//! Writes a documents file: the declaration, the root "Документы", then each appended document's
//! formatted root, one after another.
class TXmlDocumentsWriter {
 public:
  //! Creates the file and writes its head; raises EXmlError when it cannot be written.
  explicit TXmlDocumentsWriter(const std::string& path);
  //! Closes the file if Close was not called (errors are dropped then).
  ~TXmlDocumentsWriter();
  TXmlDocumentsWriter(const TXmlDocumentsWriter&) = delete;
  TXmlDocumentsWriter& operator=(const TXmlDocumentsWriter&) = delete;
  //! Puts the line breaks into the document (InsertLineBreaks) and appends its root; a document
  //! without a root adds nothing.
  void Append(TXmlDocument& document);
  //! Writes the end of the root and closes the file; raises EXmlError on a write failure.
  void Close();
  //! How many documents were appended.
  int Count() const { return count_; }

 private:
  struct TState;
  std::string path_;
  int count_ = 0;
  std::unique_ptr<TState> state_;
};
