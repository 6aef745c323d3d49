/*
 * Wraps libxml2 trees in documents and node handles that can be loaded, edited, searched by XPath
 * and written as UTF-8 or Windows-1251. A handle pairs a document with a raw node; nodes taken out
 * of a tree go to detached_ and replaced trees to retired_, so handles stay usable until the
 * document ends. Insertion passes through Linkable, which settles ownership and refuses cycles,
 * and then LinkBefore. Loading parses first and swaps trees last; writing goes through Serialize.
 * At the end, a reader and a writer stream a file of many documents under one root, holding one
 * document in memory at a time.
 */
#include "platform/xml/XmlDocument.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include "platform/core/Text.h"

namespace {

// ---- Parsing ---------------------------------------------------------------------------------

// No network, no DTD loading, no entity substitution, no dictionary (nodes move between
// documents), nothing printed on stderr. XML_PARSE_HUGE stays off: libxml2's own limits bound
// the depth and the size of what a document may make the parser do.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NODICT | XML_PARSE_NOERROR |
                              XML_PARSE_NOWARNING | XML_PARSE_BIG_LINES;

// Nothing outside the document itself is ever read: an external entity or DTD named by a
// document from outside is refused whatever the options of a parse say.
// The loader is process-wide, so the main document of any other parse (a file read by name)
// still goes to libxml2's own loader: only what a document being parsed names is refused.
xmlExternalEntityLoader defaultEntityLoader = nullptr;

// inputNr counts the inputs the parser has open. Zero means the main document itself is being
// opened, which goes to the saved loader; above zero the request comes from inside a document and
// gets no input.
xmlParserInputPtr RefuseExternalEntity(const char* url, const char* id, xmlParserCtxtPtr context) {
  if (context && context->inputNr > 0) return nullptr;
  return defaultEntityLoader ? defaultEntityLoader(url, id, context) : nullptr;
}

void InstallEntityGuard() {
  static std::once_flag once;
  // The default loader is saved before it is replaced. In the other order RefuseExternalEntity
  // would be saved as its own fallback and call itself without end.
  std::call_once(once, [] {
    xmlInitParser();
    defaultEntityLoader = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(&RefuseExternalEntity);
  });
}

// libxml2 ends its messages with a line feed, hence the trim. A missing error or message still
// gives a readable reason.
std::string ReasonOf(const xmlError* error) {
  if (!error || !error->message) return "документ XML не разобран";
  return Text::Trim(error->message);
}

// The format's readers never meet a whitespace-only text where they expect an element.
bool IsBlankText(const xmlNode* node) {
  // Only plain text nodes count, so a blank CDATA section is kept. Text with empty content counts
  // as blank, because the loop below finds nothing against it.
  if (node->type != XML_TEXT_NODE || !node->content) return false;
  for (const xmlChar* c = node->content; *c; ++c)
    if (*c != ' ' && *c != '\t' && *c != '\r' && *c != '\n') return false;
  return true;
}

// Removes blank texts at all depths: in "<a>x <b/> <c/></a>" the text "x " stays and the blank
// between b and c goes. The nodes are freed at once instead of being kept as detached, so this may
// run only on a tree that no handle points into yet.
void DropBlankTexts(xmlNode* parent) {
  for (xmlNode* child = parent->children; child;) {
    // The next sibling is read first, since the child may be freed below.
    xmlNode* next = child->next;
    if (IsBlankText(child)) {
      xmlUnlinkNode(child);
      xmlFreeNode(child);
    } else if (child->type == XML_ELEMENT_NODE) {
      DropBlankTexts(child);
    }
    child = next;
  }
}

// Returns a tree that the caller owns, or throws with the position of the last error. A null
// encoding leaves the choice to the bytes (byte order mark or declaration); a given one overrides
// the declaration.
xmlDoc* ParseMemory(const std::string& source, const std::string& bytes, const char* encoding,
                    TXmlBlanks blanks = TXmlBlanks::Drop) {
  InstallEntityGuard();
  xmlParserCtxtPtr context = xmlNewParserCtxt();
  if (!context) throw EXmlError("TXmlDocument", "Нет памяти для разбора XML", "Load");
  xmlDoc* tree = xmlCtxtReadMemory(context, bytes.data(), static_cast<int>(bytes.size()),
                                   source.c_str(), encoding, kParseOptions);
  if (!tree || !context->wellFormed) {
    // The error belongs to the context, so its reason, line and column are copied out before the
    // context is freed. For parser errors int2 holds the column.
    const std::string reason = ReasonOf(xmlCtxtGetLastError(context));
    const xmlError* error = xmlCtxtGetLastError(context);
    const int line = error ? error->line : 0, column = error ? error->int2 : 0;
    if (tree) xmlFreeDoc(tree);
    xmlFreeParserCtxt(context);
    throw EXmlParseError(source, line, column, reason);
  }
  xmlFreeParserCtxt(context);
  if (blanks == TXmlBlanks::Drop) DropBlankTexts(reinterpret_cast<xmlNode*>(tree));
  return tree;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EXmlParseError(path, 0, 0, std::string("файл не открывается: ") + strerror(errno));
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ---- Windows-1251 and escaping ---------------------------------------------------------------

//! The characters above ASCII that Windows-1251 holds, sorted.
const std::vector<char32_t>& Cp1251Upper() {
  // Built once, on first use, from the converter itself, so the table and the conversion agree on
  // what the code page holds.
  static const std::vector<char32_t> table = [] {
    std::vector<char32_t> chars;
    for (int code = 0x80; code <= 0xFF; ++code) {
      const std::string utf8 = Text::Cp1251ToUtf8(std::string(1, static_cast<char>(code)), true);
      const auto* b = reinterpret_cast<const unsigned char*>(utf8.data());
      // The characters of this code page take two or three bytes in UTF-8. Byte 0xC0 becomes D0
      // 90, which gives (0x10 << 6) | 0x10 = U+0410; the euro sign becomes E2 82 AC, which gives
      // U+20AC.
      char32_t cp = utf8.size() == 2 ? ((b[0] & 0x1F) << 6) | (b[1] & 0x3F)
                                     : ((b[0] & 0x0F) << 12) | ((b[1] & 0x3F) << 6) | (b[2] & 0x3F);
      if (cp != 0xFFFD) chars.push_back(cp);
    }
    // The code page is not in Unicode order (0x80 is U+0402, 0xA0 is U+00A0), and the binary
    // search in InCp1251 needs sorted values.
    std::sort(chars.begin(), chars.end());
    return chars;
  }();
  return table;
}

bool InCp1251(char32_t cp) {
  if (cp < 0x80) return true;
  // The Russian letters (all but Ё and ё) are the bulk of every exchange text.
  if (cp >= 0x0410 && cp <= 0x044F) return true;
  // What remains, such as Ё (U+0401) or № (U+2116), is looked up in the table.
  const auto& upper = Cp1251Upper();
  return std::binary_search(upper.begin(), upper.end(), cp);
}

//! Decodes the UTF-8 character at `i` (its length into `length`); malformed bytes read as
//! U+FFFD of one byte.
char32_t DecodeAt(std::string_view s, size_t i, size_t& length) {
  // The length set is at least 1 on each path, so loops that step by it always advance. Example:
  // D0 96 gives (0x10 << 6) | 0x16 = U+0416 with length 2.
  const auto b0 = static_cast<unsigned char>(s[i]);
  auto continuation = [&](size_t k) {
    // The bounds are tested before the byte is read, and byte(k) is called only after
    // continuation(k) held, so a character cut off at the end of the text is not read past it.
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  auto byte = [&](size_t k) {
    return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F);
  };
  if (b0 < 0x80) {
    length = 1;
    return b0;
  }
  if ((b0 & 0xE0) == 0xC0 && continuation(1)) {
    length = 2;
    return ((b0 & 0x1F) << 6) | byte(1);
  }
  if ((b0 & 0xF0) == 0xE0 && continuation(1) && continuation(2)) {
    length = 3;
    return ((b0 & 0x0F) << 12) | (byte(1) << 6) | byte(2);
  }
  if ((b0 & 0xF8) == 0xF0 && continuation(1) && continuation(2) && continuation(3)) {
    length = 4;
    return ((b0 & 0x07) << 18) | (byte(1) << 12) | (byte(2) << 6) | byte(3);
  }
  // Only the first byte is consumed, and decoding resumes at the next one: a text ending in E2 82
  // yields two U+FFFD.
  length = 1;
  return 0xFFFD;
}

//! Appends text or an attribute value with markup escaped. Attribute values keep tab, CR and LF
//! as references so that they survive a reading (a reader turns them into blanks otherwise);
//! with `characterReferences` a character Windows-1251 cannot hold becomes "&#N;".
void AppendEscaped(std::string& out, std::string_view text, bool attribute,
                   bool characterReferences) {
  // The markup and blank characters are handled in the switch, other ASCII is copied as it is, and
  // only bytes from 0x80 up are decoded.
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    switch (c) {
      case '&':
        out += "&amp;";
        ++i;
        continue;
      case '<':
        out += "&lt;";
        ++i;
        continue;
      case '>':
        // In element text ">" is escaped so that the sequence "]]>", which XML forbids there,
        // cannot arise. In an attribute value it may stand as it is.
        out += attribute ? ">" : "&gt;";
        ++i;
        continue;
      case '"':
        // Serialize puts attribute values in double quotes, so only there would a bare quote end
        // the value.
        out += attribute ? "&quot;" : "\"";
        ++i;
        continue;
      case '\t':
        out += attribute ? "&#9;" : "\t";
        ++i;
        continue;
      case '\n':
        out += attribute ? "&#10;" : "\n";
        ++i;
        continue;
      case '\r':
        out += attribute ? "&#13;" : "\r";
        ++i;
        continue;
      default:
        break;
    }
    if (static_cast<unsigned char>(c) < 0x80) {
      out += c;
      ++i;
      continue;
    }
    size_t length = 1;
    // With references on, "→" (U+2192) is written as "&#8594;", and a malformed byte, decoded as
    // U+FFFD, as "&#65533;". With references off the original bytes are copied unchanged.
    const char32_t cp = DecodeAt(text, i, length);
    if (characterReferences && !InCp1251(cp))
      out += "&#" + std::to_string(static_cast<uint32_t>(cp)) + ";";
    else
      out.append(text.substr(i, length));
    i += length;
  }
}

// A view into the node's own memory, valid only while the node keeps its content; Chars makes a
// copy instead. Both read a null pointer as empty text.
std::string_view View(const xmlChar* text) {
  return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

std::string Chars(const xmlChar* text) {
  return text ? reinterpret_cast<const char*>(text) : "";
}

//! The texts of a node's descendants in order; entity references are not expanded.
void GatherText(const xmlNode* node, std::string& out) {
  // Appends to what out already holds, so one string collects the whole subtree.
  switch (node->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
      out += Chars(node->content);
      return;
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_DOCUMENT_NODE:
      for (const xmlNode* child = node->children; child; child = child->next)
        if (child->type != XML_COMMENT_NODE && child->type != XML_PI_NODE) GatherText(child, out);
      return;
    // Reached only when the comment or instruction is the starting node, as the loop above skips
    // them among children. The text of "<a>x<!--c-->y</a>" is "xy", while the text of the comment
    // itself is "c".
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
      out += Chars(node->content);
      return;
    default:
      return;
  }
}

// The name as written, with the prefix and not the namespace address, so lookups by name depend on
// the prefix used in the document. An attribute may be passed as a node because xmlAttr and
// xmlNode share their leading fields, ns included.
std::string QualifiedName(const xmlNode* node) {
  std::string name;
  if (node->ns && node->ns->prefix) name = Chars(node->ns->prefix) + ":";
  return name + Chars(node->name);
}

void AppendQualifiedName(std::string& out, const xmlNode* node) {
  if (node->ns && node->ns->prefix) {
    out += Chars(node->ns->prefix);
    out += ':';
  }
  out += reinterpret_cast<const char*>(node->name);
}

//! Appends an attribute's value escaped; the usual value of one text node is read in place.
void AppendAttributeValue(std::string& out, const xmlAttr* attr, bool characterReferences) {
  // Values of any other shape, an attribute without children included, are gathered into a string
  // first.
  const xmlNode* only = attr->children;
  if (only && !only->next && only->type == XML_TEXT_NODE) {
    AppendEscaped(out, View(only->content), true, characterReferences);
    return;
  }
  std::string value;
  GatherText(reinterpret_cast<const xmlNode*>(attr), value);
  AppendEscaped(out, value, true, characterReferences);
}

// Appends the node and its subtree in document order, recursing once per level. No formatting is
// added: line breaks appear only where the tree holds them as text nodes, which is what
// InsertLineBreaks relies on.
void Serialize(const xmlNode* node, std::string& out, bool characterReferences) {
  switch (node->type) {
    case XML_ELEMENT_NODE: {
      out += '<';
      AppendQualifiedName(out, node);
      // libxml2 keeps namespace declarations apart from the attributes, so they need a loop of
      // their own; without it the prefixes would be written undeclared.
      for (const xmlNs* ns = node->nsDef; ns; ns = ns->next) {
        out += ns->prefix ? " xmlns:" + Chars(ns->prefix) + "=\"" : std::string(" xmlns=\"");
        AppendEscaped(out, Chars(ns->href), true, characterReferences);
        out += '"';
      }
      for (const xmlAttr* attr = node->properties; attr; attr = attr->next) {
        out += ' ';
        AppendQualifiedName(out, reinterpret_cast<const xmlNode*>(attr));
        out += "=\"";
        AppendAttributeValue(out, attr, characterReferences);
        out += '"';
      }
      // An element without children takes the short form, so "<a></a>" is written back as "<a/>".
      if (!node->children) {
        out += "/>";
        return;
      }
      out += '>';
      for (const xmlNode* child = node->children; child; child = child->next)
        Serialize(child, out, characterReferences);
      out += "</";
      AppendQualifiedName(out, node);
      out += '>';
      return;
    }
    case XML_TEXT_NODE:
      AppendEscaped(out, View(node->content), false, characterReferences);
      return;
    case XML_CDATA_SECTION_NODE:
      out += "<![CDATA[" + Chars(node->content) + "]]>";
      return;
    case XML_COMMENT_NODE:
      out += "<!--" + Chars(node->content) + "-->";
      return;
    case XML_PI_NODE:
      out += "<?" + Chars(node->name);
      if (node->content && *node->content) out += " " + Chars(node->content);
      out += "?>";
      return;
    case XML_ENTITY_REF_NODE:
      out += "&" + Chars(node->name) + ";";
      return;
    // Met only when an attribute is serialized by itself, as by Xml() on its handle; attributes of
    // an element are written in the element branch.
    case XML_ATTRIBUTE_NODE: {
      std::string value;
      GatherText(node, value);
      out += QualifiedName(node) + "=\"";
      AppendEscaped(out, value, true, characterReferences);
      out += '"';
      return;
    }
    default:
      return;
  }
}

//! The document's text: the declaration, CR LF, then each top-level node and CR LF (the DTD and
//! an old declaration are dropped).
std::string SerializeDocument(const xmlDoc* tree, bool characterReferences) {
  // A document without a root gives an empty text, without even the declaration.
  if (!tree || !xmlDocGetRootElement(const_cast<xmlDoc*>(tree))) return "";
  std::string out = TXmlDocument::kDeclaration;
  out += "\r\n";
  for (const xmlNode* node = tree->children; node; node = node->next) {
    if (node->type == XML_DTD_NODE) continue;
    if (node->type == XML_PI_NODE && Chars(node->name) == "xml") continue;
    Serialize(node, out, characterReferences);
    out += "\r\n";
  }
  return out;
}

// ---- Linking ---------------------------------------------------------------------------------

// Nodes are linked by hand: libxml2's own linking merges adjacent text nodes and frees the one
// it merges, which would leave a handle to freed memory and lose the CR LF nodes the formatting
// puts between elements.
void LinkBefore(xmlNode* parent, xmlNode* node, xmlNode* before) {
  // The node must already be out of its old place, since its links are overwritten without mending
  // the old neighbours, and before must be null or a child of parent. The doc pointer is not
  // touched; Linkable sets it.
  node->parent = parent;
  if (!before) {
    node->next = nullptr;
    node->prev = parent->last;
    if (parent->last)
      parent->last->next = node;
    else
      parent->children = node;
    parent->last = node;
    return;
  }
  // The node's own links are set first, while before->prev still names the old neighbour. Without
  // a neighbour the node becomes the first child, so the parent's children pointer moves instead.
  node->next = before;
  node->prev = before->prev;
  if (before->prev)
    before->prev->next = node;
  else
    parent->children = node;
  before->prev = node;
}

// Walks up from node to the top of its tree. Linkable uses it to refuse making a node its own
// descendant, a cycle on which Serialize would never end.
bool IsAncestorOrSelf(const xmlNode* candidate, const xmlNode* node) {
  for (; node; node = node->parent)
    if (node == candidate) return true;
  return false;
}

void IgnoreError(void*, xmlErrorPtr) {}

// Compares the name as written, prefix included, and exactly. A null node or one that is not an
// element gives null, so HasAttribute and GetAttribute also work on an empty handle.
const xmlAttr* FindAttribute(const xmlNode* node, const std::string& name) {
  if (!node || node->type != XML_ELEMENT_NODE) return nullptr;
  for (const xmlAttr* attr = node->properties; attr; attr = attr->next)
    if (QualifiedName(reinterpret_cast<const xmlNode*>(attr)) == name) return attr;
  return nullptr;
}

}  // namespace

// ---- Errors ----------------------------------------------------------------------------------

EXmlParseError::EXmlParseError(std::string source, int line, int column, std::string reason)
    : EXmlError("TXmlDocument",
                "Ошибка разбора XML (" + source + ", строка " + std::to_string(line) +
                    ", позиция " + std::to_string(column) + "): " + reason,
                "Load"),
      source_(std::move(source)),
      line_(line),
      column_(column),
      reason_(std::move(reason)) {}

// libxml2 expects UTF-8, so the encoding is checked before the name rules. The 0 forbids blanks
// around the name; a colon is allowed, so "w:p" passes.
bool IsValidXmlName(const std::string& name) {
  return !name.empty() && Text::IsValidUtf8(name) &&
         xmlValidateName(reinterpret_cast<const xmlChar*>(name.c_str()), 0) == 0;
}

void CheckXmlName(const std::string& name) {
  if (!IsValidXmlName(name))
    throw EXmlError("TXmlDocument", "Недопустимое имя элемента или атрибута XML: " + name,
                    "CheckXmlName");
}

std::string XmlTextToCp1251(std::string_view utf8, bool characterReferences) {
  // Without references the conversion alone decides what becomes of characters the code page
  // lacks. With them each such character is first spelled out in ASCII, "→" as "&#8594;", so the
  // final conversion finds nothing it cannot hold. Markup is not escaped here.
  if (!characterReferences) return Text::Utf8ToCp1251(utf8, true);
  std::string escaped;
  escaped.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    size_t length = 1;
    const char32_t cp = DecodeAt(utf8, i, length);
    if (InCp1251(cp))
      escaped.append(utf8.substr(i, length));
    else
      escaped += "&#" + std::to_string(static_cast<uint32_t>(cp)) + ";";
    i += length;
  }
  return Text::Utf8ToCp1251(escaped, true);
}

// ---- Nodes -----------------------------------------------------------------------------------

TXmlNode::TXmlNode(Ref<TXmlDocument> document, _xmlNode* node)
    : document_(std::move(document)), node_(node) {}

// Guards methods that need a node; the caller's name goes into the exception. Methods that skip
// it, such as AsElement or Attributes, answer an empty handle with an empty result.
void TXmlNode::CheckNode(const char* method) const {
  if (!node_) throw EXmlError("TXmlNode", "Узел XML не задан", method);
}

TXmlNodeType TXmlNode::NodeType() const {
  CheckNode("NodeType");
  switch (node_->type) {
    case XML_ELEMENT_NODE:
      return TXmlNodeType::Element;
    case XML_TEXT_NODE:
      return TXmlNodeType::Text;
    case XML_CDATA_SECTION_NODE:
      return TXmlNodeType::CData;
    case XML_COMMENT_NODE:
      return TXmlNodeType::Comment;
    case XML_PI_NODE:
      return TXmlNodeType::ProcessingInstruction;
    case XML_ATTRIBUTE_NODE:
      return TXmlNodeType::Attribute;
    default:
      return TXmlNodeType::Other;
  }
}

// XML_PARSE_BIG_LINES in the parse options lets libxml2 report lines above 65535. Where it knows
// no line the answer is 0.
int TXmlNode::Line() const {
  CheckNode("Line");
  const long line = xmlGetLineNo(node_);
  return line > 0 ? static_cast<int>(line) : 0;
}

// Texts, comments and CDATA sections have an empty name here, not a placeholder such as "#text".
std::string TXmlNode::NodeName() const {
  CheckNode("NodeName");
  switch (node_->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
      return QualifiedName(node_);
    case XML_PI_NODE:
      return Chars(node_->name);
    default:
      return "";
  }
}

std::string TXmlNode::Text() const {
  CheckNode("Text");
  std::string text;
  GatherText(node_, text);
  return text;
}

void TXmlNode::SetText(const std::string& text) {
  CheckNode("SetText");
  TXmlDocument& document = *document_;
  switch (node_->type) {
    case XML_ELEMENT_NODE: {
      // The old children are unlinked and kept, not freed, because handles may still point at
      // them. Each turn takes the first child until none is left.
      while (xmlNode* child = node_->children) {
        xmlUnlinkNode(child);
        document.KeepDetached(child);
      }
      // An empty text adds no node, so the element has no children and is written as "<a/>".
      // Otherwise the text is stored literally: "&" in it is a character, not the start of a
      // reference.
      if (!text.empty()) {
        xmlNode* textNode =
            xmlNewDocText(document.tree_, reinterpret_cast<const xmlChar*>(text.c_str()));
        LinkBefore(node_, textNode, nullptr);
      }
      return;
    }
    case XML_ATTRIBUTE_NODE:
      // Goes through the owning element, so the attribute keeps its place and this handle stays
      // valid. An attribute already removed from its element is left unchanged.
      if (node_->parent) TXmlElement(document_, node_->parent).SetAttribute(NodeName(), text);
      return;
    default:
      xmlNodeSetContent(node_, reinterpret_cast<const xmlChar*>(text.c_str()));
      return;
  }
}

// The list is a snapshot, so a caller may insert or remove children while walking it, as
// InsertLineBreaks does. The text nodes that hold an attribute's value are not exposed.
std::vector<TXmlNode> TXmlNode::ChildNodes() const {
  CheckNode("ChildNodes");
  std::vector<TXmlNode> children;
  if (node_->type == XML_ATTRIBUTE_NODE) return children;
  for (xmlNode* child = node_->children; child; child = child->next)
    children.push_back(TXmlNode(document_, child));
  return children;
}

bool TXmlNode::HasChildNodes() const {
  CheckNode("HasChildNodes");
  return node_->type != XML_ATTRIBUTE_NODE && node_->children != nullptr;
}

TXmlNode TXmlNode::FirstChild() const {
  CheckNode("FirstChild");
  if (node_->type == XML_ATTRIBUTE_NODE || !node_->children) return {};
  return TXmlNode(document_, node_->children);
}

TXmlNode TXmlNode::ParentNode() const {
  CheckNode("ParentNode");
  // The root's parent is the document node, not an element, so going up from the root gives an
  // empty handle, which ends a loop over ancestors.
  if (node_->type == XML_ATTRIBUTE_NODE || !node_->parent ||
      node_->parent->type != XML_ELEMENT_NODE)
    return {};
  return TXmlNode(document_, node_->parent);
}

TXmlElement TXmlNode::AsElement() const {
  if (!node_ || node_->type != XML_ELEMENT_NODE) return {};
  return TXmlElement(document_, node_);
}

// Lists only what this element declares itself, not what it inherits from ancestors. The default
// namespace comes with an empty prefix.
std::vector<std::pair<std::string, std::string>> TXmlNode::NamespaceDeclarations() const {
  std::vector<std::pair<std::string, std::string>> declarations;
  if (!node_ || node_->type != XML_ELEMENT_NODE) return declarations;
  for (const xmlNs* ns = node_->nsDef; ns; ns = ns->next)
    declarations.emplace_back(Chars(ns->prefix), Chars(ns->href));
  return declarations;
}

std::string TXmlNode::Xml() const {
  CheckNode("Xml");
  std::string out;
  Serialize(node_, out, false);
  return out;
}

TXmlNode TXmlNode::AppendChild(const TXmlNode& child) {
  return InsertBefore(child, {});
}

// Moves child in front of before, or to the end when before is empty. The returned handle is the
// one to use afterwards: a child from another document is copied, and the old handle keeps
// pointing at the original.
TXmlNode TXmlNode::InsertBefore(const TXmlNode& child, const TXmlNode& before) {
  CheckNode("InsertBefore");
  child.CheckNode("InsertBefore");
  if (node_->type != XML_ELEMENT_NODE)
    throw EXmlError("TXmlNode", "Дочерние узлы бывают только у элемента XML", "InsertBefore");
  if (before && before.node_->parent != node_)
    throw EXmlError("TXmlNode", "Узел, перед которым вставляют, не дочерний", "InsertBefore");
  // Inserting a node before itself changes nothing. Further on, Linkable would unlink the node and
  // LinkBefore would then link it to itself.
  if (child == before) return child;
  xmlNode* linked = document_->Linkable(child, node_);
  LinkBefore(node_, linked, before.node_);
  return TXmlNode(document_, linked);
}

TXmlNode TXmlNode::RemoveChild(const TXmlNode& child) {
  CheckNode("RemoveChild");
  child.CheckNode("RemoveChild");
  // An attribute's parent is its element too, so the parent test alone would let one through;
  // RemoveAttribute is the way to remove it.
  if (child.node_->parent != node_ || child.node_->type == XML_ATTRIBUTE_NODE)
    throw EXmlError("TXmlNode", "Удаляемый узел XML не дочерний", "RemoveChild");
  xmlUnlinkNode(child.node_);
  // The document owns the removed node from here on, so the returned handle stays valid and can be
  // inserted again.
  document_->KeepDetached(child.node_);
  return child;
}

std::vector<TXmlNode> TXmlNode::SelectNodes(const std::string& xpath) const {
  CheckNode("SelectNodes");
  std::vector<TXmlNode> nodes;
  xmlXPathContextPtr context = xmlXPathNewContext(document_->tree_);
  if (!context) throw EXmlError("TXmlNode", "Нет памяти для XPath", "SelectNodes");
  // Relative expressions start from this node; those beginning with "/" start from the top.
  context->node = node_;
  context->error = &IgnoreError;  // a bad expression is reported by the exception below
  xmlXPathObjectPtr result =
      xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), context);
  xmlXPathFreeContext(context);
  if (!result) throw EXmlError("TXmlNode", "Неверное выражение XPath: " + xpath, "SelectNodes");
  // An expression that yields a number, a string or a boolean is valid but gives an empty list.
  if (result->type == XPATH_NODESET && result->nodesetval)
    for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
      xmlNode* node = result->nodesetval->nodeTab[i];
      // Namespace entries are xmlNs structures, not nodes, and are freed with the result, so no
      // handle may be made of them.
      if (node && node->type != XML_NAMESPACE_DECL) nodes.push_back(TXmlNode(document_, node));
    }
  // Frees only the result set; the nodes themselves belong to the tree.
  xmlXPathFreeObject(result);
  return nodes;
}

TXmlNode TXmlNode::SelectSingleNode(const std::string& xpath) const {
  std::vector<TXmlNode> nodes = SelectNodes(xpath);
  return nodes.empty() ? TXmlNode() : nodes.front();
}

TXmlDocument& TXmlNode::OwnerDocument() const {
  CheckNode("OwnerDocument");
  return *document_;
}

// ---- Elements --------------------------------------------------------------------------------

bool TXmlElement::HasAttribute(const std::string& name) const {
  return FindAttribute(node_, name) != nullptr;
}

// A missing attribute and an empty one both read as ""; HasAttribute tells them apart.
std::string TXmlElement::GetAttribute(const std::string& name) const {
  const xmlAttr* attr = FindAttribute(node_, name);
  if (!attr) return "";
  std::string value;
  GatherText(reinterpret_cast<const xmlNode*>(attr), value);
  return value;
}

void TXmlElement::SetAttribute(const std::string& name, const std::string& value) {
  CheckNode("SetAttribute");
  CheckXmlName(name);
  // The value is replaced inside the existing attribute, which keeps its position and any handle
  // to it. The old value nodes can be freed at once, because ChildNodes and FirstChild give no
  // handles to them.
  if (auto* attr = const_cast<xmlAttr*>(FindAttribute(node_, name))) {
    if (attr->children) xmlFreeNodeList(attr->children);
    xmlNode* text = xmlNewDocText(node_->doc, reinterpret_cast<const xmlChar*>(value.c_str()));
    text->parent = reinterpret_cast<xmlNode*>(attr);
    attr->children = attr->last = text;
    return;
  }
  // A new attribute goes to the end. A name such as "w:val" is stored whole, without a namespace
  // link, and QualifiedName still gives "w:val", so later lookups find it.
  xmlNewProp(node_, reinterpret_cast<const xmlChar*>(name.c_str()),
             reinterpret_cast<const xmlChar*>(value.c_str()));
}

void TXmlElement::RemoveAttribute(const std::string& name) {
  CheckNode("RemoveAttribute");
  if (auto* attr = const_cast<xmlAttr*>(FindAttribute(node_, name))) {
    // The attribute is kept like a removed child, so a handle to it stays valid. Removing a name
    // that is not there does nothing.
    xmlUnlinkNode(reinterpret_cast<xmlNode*>(attr));
    document_->KeepDetached(reinterpret_cast<xmlNode*>(attr));
  }
}

std::vector<std::pair<std::string, std::string>> TXmlElement::Attributes() const {
  std::vector<std::pair<std::string, std::string>> attributes;
  if (!node_) return attributes;
  // Namespace declarations are not among these properties; NamespaceDeclarations lists them.
  for (const xmlAttr* attr = node_->properties; attr; attr = attr->next) {
    std::string value;
    GatherText(reinterpret_cast<const xmlNode*>(attr), value);
    attributes.emplace_back(QualifiedName(reinterpret_cast<const xmlNode*>(attr)), value);
  }
  return attributes;
}

std::vector<TXmlElement> TXmlElement::ChildElements() const {
  std::vector<TXmlElement> elements;
  if (!node_) return elements;
  for (xmlNode* child = node_->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE) elements.push_back(TXmlElement(document_, child));
  return elements;
}

TXmlElement TXmlElement::FirstChildElement(const std::string& name) const {
  if (!node_) return {};
  for (xmlNode* child = node_->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE && Text::SameText(QualifiedName(child), name))
      return TXmlElement(document_, child);
  return {};
}

// ---- The document ----------------------------------------------------------------------------

TXmlDocument::TXmlDocument() : TAutoObject(TypeInfo()) {
  // Installed here as well as in the parsing paths; tree_ is never null after construction, so
  // nodes can be created before anything is loaded.
  InstallEntityGuard();
  tree_ = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
}

TXmlDocument::~TXmlDocument() {
  // Detached nodes go first: freeing a node reads its doc pointer, which leads to one of the trees
  // freed below. They are linked into no tree, so nothing is freed twice.
  for (xmlNode* node : detached_) xmlFreeNode(node);
  for (xmlDoc* tree : retired_) xmlFreeDoc(tree);
  if (tree_) xmlFreeDoc(tree_);
}

Ref<TXmlDocument> TXmlDocument::Create() {
  return MakeRef<TXmlDocument>();
}

Ref<TXmlDocument> TXmlDocument::Of(const Ref<IInterface>& object) {
  Ref<IXmlDocument> document = Supports<IXmlDocument>(object);
  return document ? Ref<TXmlDocument>(&document->Document()) : Ref<TXmlDocument>();
}

TXmlElement TXmlDocument::DocumentElement() const {
  xmlNode* root = xmlDocGetRootElement(tree_);
  return root ? TXmlElement(Ref<TXmlDocument>(const_cast<TXmlDocument*>(this)), root)
              : TXmlElement();
}

// The new root is linked in front of the old one and only then is the old one removed, so it takes
// the same place among top-level comments and instructions. With no old root it is appended.
void TXmlDocument::SetDocumentElement(const TXmlElement& root) {
  root.CheckNode("SetDocumentElement");
  xmlNode* old = xmlDocGetRootElement(tree_);
  if (root.document_.get() == this && root.node_ == old) return;
  auto* documentNode = reinterpret_cast<xmlNode*>(tree_);
  xmlNode* linked = Linkable(root, documentNode);
  LinkBefore(documentNode, linked, old);
  if (old) {
    xmlUnlinkNode(old);
    KeepDetached(old);
  }
}

TXmlElement TXmlDocument::CreateElement(const std::string& name) {
  CheckXmlName(name);
  // The name is stored as given, without a namespace link, so "w:p" is written back as "w:p". The
  // new node belongs to detached_ until it is inserted.
  xmlNode* node =
      xmlNewDocNode(tree_, nullptr, reinterpret_cast<const xmlChar*>(name.c_str()), nullptr);
  KeepDetached(node);
  return TXmlElement(Ref<TXmlDocument>(this), node);
}

TXmlNode TXmlDocument::CreateTextNode(const std::string& text) {
  xmlNode* node = xmlNewDocText(tree_, reinterpret_cast<const xmlChar*>(text.c_str()));
  KeepDetached(node);
  return TXmlNode(Ref<TXmlDocument>(this), node);
}

// Makes a deep copy owned by this document and leaves the source where it is, unlike an insertion
// from another document, which takes the node away.
TXmlNode TXmlDocument::ImportNode(const TXmlNode& node) {
  node.CheckNode("ImportNode");
  if (node.node_->type == XML_ATTRIBUTE_NODE || node.node_->type == XML_DOCUMENT_NODE)
    throw EXmlError("TXmlDocument", "Этот узел XML не копируется", "ImportNode");
  xmlNode* copy = xmlDocCopyNode(node.node_, tree_, 1);
  if (!copy) throw EXmlError("TXmlDocument", "Узел XML не скопирован", "ImportNode");
  KeepDetached(copy);
  return TXmlNode(Ref<TXmlDocument>(this), copy);
}

void TXmlDocument::LoadFile(const std::string& path, TXmlBlanks blanks) {
  // Parsing finishes before Replace runs, so a failed load throws and leaves the present tree as
  // it was. The null encoding lets the file's own declaration decide.
  Replace(ParseMemory(path, ReadFileBytes(path), nullptr, blanks));
}

void TXmlDocument::LoadXml(const std::string& text, TXmlBlanks blanks) {
  // The text is already UTF-8 in memory, so that encoding is imposed whatever its declaration
  // names.
  Replace(ParseMemory(kTextSource, text, "UTF-8", blanks));
}

void TXmlDocument::SaveFile(const std::string& path) const {
  // Characters of texts and attribute values outside the code page became references during
  // serialization, so the conversion is asked for none.
  const std::string bytes = XmlTextToCp1251(SerializeDocument(tree_, true), false);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the state is tested only afterwards; the one test covers a
  // failed open, write or flush.
  out.close();
  if (!out) throw EXmlError("TXmlDocument", "Не удалось записать файл XML: " + path, "Save");
}

std::string TXmlDocument::Xml() const {
  return SerializeDocument(tree_, false);
}

std::vector<TXmlNode> TXmlDocument::SelectNodes(const std::string& xpath) const {
  // The document node itself is the starting point, so a relative path begins with the root's
  // name.
  TXmlNode start(Ref<TXmlDocument>(const_cast<TXmlDocument*>(this)),
                 reinterpret_cast<xmlNode*>(tree_));
  return start.SelectNodes(xpath);
}

TXmlNode TXmlDocument::SelectSingleNode(const std::string& xpath) const {
  std::vector<TXmlNode> nodes = SelectNodes(xpath);
  return nodes.empty() ? TXmlNode() : nodes.front();
}

// Takes ownership: the caller must not free the tree afterwards.
void TXmlDocument::Adopt(_xmlDoc* tree) {
  Replace(tree);
}

// The old tree is not freed before the document ends, so a document loaded repeatedly holds the
// trees of all its loads.
void TXmlDocument::Replace(_xmlDoc* tree) {
  // Handles to the old tree's nodes stay valid: the old tree is kept until the document ends.
  if (tree_) retired_.push_back(tree_);
  tree_ = tree;
}

// The node must be out of any tree, because the destructor frees this set and the trees
// separately. Being a set, it holds a node once even if it is handed over twice.
void TXmlDocument::KeepDetached(_xmlNode* node) {
  detached_.insert(node);
}

// Gives a node this document may link: its own as it is, or a deep copy of another document's.
_xmlNode* TXmlDocument::Own(const TXmlNode& node) {
  if (node.document_.get() == this) return node.node_;
  xmlNode* copy = xmlDocCopyNode(node.node_, tree_, 1);
  if (!copy) throw EXmlError("TXmlDocument", "Узел XML не скопирован", "AppendChild");
  // The node leaves its own document, as a move would take it.
  if (node.node_->parent) {
    xmlUnlinkNode(node.node_);
    node.document_->KeepDetached(node.node_);
  }
  return copy;
}

// Prepares a node for LinkBefore: afterwards it belongs to this document, has no parent and is no
// longer in detached_.
_xmlNode* TXmlDocument::Linkable(const TXmlNode& node, _xmlNode* parent) {
  if (node.node_->type == XML_ATTRIBUTE_NODE || node.node_->type == XML_DOCUMENT_NODE)
    throw EXmlError("TXmlNode", "Этот узел XML не может быть дочерним", "AppendChild");
  xmlNode* own = Own(node);
  // Tested before the unlinking, so a refused move leaves the node in its place. A fresh copy
  // cannot be an ancestor of the parent.
  if (IsAncestorOrSelf(own, parent))
    throw EXmlError("TXmlNode", "Узел XML нельзя вставить в самого себя", "AppendChild");
  xmlUnlinkNode(own);
  // Ownership passes to the tree. Left in the set, the node would be freed twice, once from there
  // and once with the tree.
  detached_.erase(own);
  own->doc = tree_;
  return own;
}

// The members callable by name, in one table built on first use and shared by all documents. load
// and loadXML answer true or throw; they do not return false.
std::shared_ptr<const TDispatchTable> TXmlDocument::TypeInfo() {
  using T = TXmlDocument;
  static const auto table = std::make_shared<const TDispatchTable>(
      "IXmlDocument", IXmlDocument::IID,
      std::vector<TDispMember>{
          {"xml", 1, DISPATCH_PROPERTYGET, 0, 0,
           DispHandler<T>([](T& self, TDispCall& call) { call.Result = self.Xml(); })},
          {"load", 2, DISPATCH_METHOD, 1, 1, DispHandler<T>([](T& self, TDispCall& call) {
             self.LoadFile(call.Arg(0).AsString());
             call.Result = true;
           })},
          {"loadXML", 3, DISPATCH_METHOD, 1, 1, DispHandler<T>([](T& self, TDispCall& call) {
             self.LoadXml(call.Arg(0).AsString());
             call.Result = true;
           })},
          {"save", 4, DISPATCH_METHOD, 1, 1,
           DispHandler<T>([](T& self, TDispCall& call) { self.SaveFile(call.Arg(0).AsString()); })},
      });
  return table;
}

// ---- Nodes in parameter sets ----------------------------------------------------------------

namespace {
// Carries a node handle where an interface reference is expected; XmlNodeObject wraps and
// XmlNodeOf unwraps. The handle inside holds its document as well as the node.
class TXmlNodeObject : public TInterfacedObject, public virtual IXmlNodeObject {
 public:
  explicit TXmlNodeObject(TXmlNode node) : node_(std::move(node)) {}
  TXmlNode Node() const override { return node_; }

 private:
  TXmlNode node_;
};
}  // namespace

Ref<IInterface> XmlNodeObject(const TXmlNode& node) {
  return Ref<IInterface>(Ref<IXmlNodeObject>(MakeRef<TXmlNodeObject>(node)));
}

TXmlNode XmlNodeOf(const Ref<IInterface>& object) {
  Ref<IXmlNodeObject> holder = Supports<IXmlNodeObject>(object);
  // An object that carries no node gives an empty handle, not an error.
  return holder ? holder->Node() : TXmlNode();
}

// ---- Line breaks -----------------------------------------------------------------------------

void InsertLineBreaks(const TXmlNode& node) {
  // Puts CR LF before each child element and before the closing tag: "<a><b>1</b><c/></a>" becomes
  // a, b, c and the closing tag of a on separate lines. Empty elements and those holding a single
  // text stay as they are, so values gain no blanks. The breaks become nodes of the tree, and a
  // second run adds them again.
  if (!node || !node.HasChildNodes()) return;
  // The loop works on this snapshot; the text nodes inserted below would otherwise be walked too.
  std::vector<TXmlNode> children = node.ChildNodes();
  if (children.size() == 1 && children.front().NodeType() == TXmlNodeType::Text) return;
  TXmlNode parent = node;
  TXmlDocument& document = node.OwnerDocument();
  for (const TXmlNode& child : children) {
    if (child.NodeType() != TXmlNodeType::Element) continue;
    InsertLineBreaks(child);
    parent.InsertBefore(document.CreateTextNode("\r\n"), child);
  }
  parent.AppendChild(document.CreateTextNode("\r\n"));
}

// ---- Documents files -------------------------------------------------------------------------

struct TXmlDocumentsReader::TState {
  // State of the pull parser between calls of Next. After finished is set, Next gives only empty
  // results. skipCurrent means the parser still stands on the element returned last. failed, with
  // the position and reason, is written by ReaderError and turned into an exception by Next.
  xmlTextReaderPtr reader = nullptr;
  bool started = false;
  bool finished = false;
  bool skipCurrent = false;
  bool failed = false;
  int line = 0;
  int column = 0;
  std::string reason;
};

namespace {
void ReaderError(void* state, xmlErrorPtr error) {
  auto* s = static_cast<TXmlDocumentsReader::TState*>(state);
  // Keeps the first error, since later ones are often its consequences, and ignores warnings. The
  // error is recorded and not thrown because the caller is libxml2's C code.
  if (s->failed || !error || error->level < XML_ERR_ERROR) return;
  s->failed = true;
  s->line = error->line;
  s->column = error->int2;
  s->reason = ReasonOf(error);
}
}  // namespace

TXmlDocumentsReader::TXmlDocumentsReader(const std::string& path)
    : path_(path), state_(std::make_unique<TState>()) {
  InstallEntityGuard();
  // Opened only to learn the system's reason for a failure, which xmlReaderForFile does not
  // return.
  std::ifstream probe(path, std::ios::binary);
  if (!probe)
    throw EXmlParseError(path, 0, 0, std::string("файл не открывается: ") + strerror(errno));
  state_->reader = xmlReaderForFile(path.c_str(), nullptr, kParseOptions);
  if (!state_->reader) throw EXmlParseError(path, 0, 0, "файл не открывается");
  xmlTextReaderSetStructuredErrorHandler(state_->reader, &ReaderError, state_.get());
}

TXmlDocumentsReader::~TXmlDocumentsReader() {
  if (state_->reader) xmlFreeTextReader(state_->reader);
}

uint64_t TXmlDocumentsReader::BytesRead() const {
  // A negative answer from libxml2 means the position is unknown and is reported as 0.
  const long consumed = state_->reader ? xmlTextReaderByteConsumed(state_->reader) : 0;
  return consumed > 0 ? static_cast<uint64_t>(consumed) : 0;
}

// Gives the next child element of the root as a document of its own, or an empty reference at the
// end. Texts and comments between the documents are passed over.
Ref<TXmlDocument> TXmlDocumentsReader::Next() {
  TState& s = *state_;
  if (s.finished) return {};
  auto fail = [&]() -> Ref<TXmlDocument> {
    // Set before throwing, so a call after the exception returns an empty reference and does not
    // go on with a broken parser.
    s.finished = true;
    if (!s.failed) s.reason = "документ XML не разобран";
    throw EXmlParseError(path_, s.line, s.column, s.reason);
  };
  int status = 1;
  if (!s.started) {
    s.started = true;
    // Steps over comments, instructions and a DTD to the root element, whose name is kept in
    // rootName_ whatever it is.
    while ((status = xmlTextReaderRead(s.reader)) == 1 &&
           xmlTextReaderNodeType(s.reader) != XML_READER_TYPE_ELEMENT) {
    }
    if (status != 1) {
      if (status < 0 || s.failed) return fail();
      s.finished = true;
      return {};
    }
    rootName_ = Chars(xmlTextReaderConstName(s.reader));
    // An empty root such as "<a/>" produces no end event, so the end has to be recognized here.
    if (xmlTextReaderIsEmptyElement(s.reader)) {
      s.finished = true;
      return {};
    }
    status = xmlTextReaderRead(s.reader);
  } else if (s.skipCurrent) {
    s.skipCurrent = false;
    // Next, unlike Read, jumps over the whole subtree already handed out.
    status = xmlTextReaderNext(s.reader);
  } else {
    status = xmlTextReaderRead(s.reader);
  }
  for (; status == 1; status = xmlTextReaderRead(s.reader)) {
    if (s.failed) return fail();
    const int type = xmlTextReaderNodeType(s.reader);
    const int depth = xmlTextReaderDepth(s.reader);
    // The root's end tag closes the series; nothing after it is read.
    if (depth == 0 && type == XML_READER_TYPE_END_ELEMENT) {
      s.finished = true;
      return {};
    }
    if (depth != 1 || type != XML_READER_TYPE_ELEMENT) continue;
    // Reads the whole subtree into the reader's own tree, where it lives only until the reader
    // moves on; hence the copy into a separate tree.
    xmlNode* expanded = xmlTextReaderExpand(s.reader);
    if (!expanded || s.failed) return fail();
    xmlDoc* tree = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    xmlNode* copy = xmlDocCopyNode(expanded, tree, 1);
    xmlDocSetRootElement(tree, copy);
    // Runs before the tree is handed over, while no handle can point at the blanks it frees.
    DropBlankTexts(reinterpret_cast<xmlNode*>(tree));
    Ref<TXmlDocument> document = TXmlDocument::Create();
    document->Adopt(tree);
    s.skipCurrent = true;
    return document;
  }
  // The loop also ends when reading stops with an error or at the end of input; only the second is
  // a normal end.
  if (status < 0 || s.failed) return fail();
  s.finished = true;
  return {};
}

struct TXmlDocumentsWriter::TState {
  std::ofstream out;
  bool closed = false;
};

TXmlDocumentsWriter::TXmlDocumentsWriter(const std::string& path)
    : path_(path), state_(std::make_unique<TState>()) {
  // Truncates an existing file and writes the declaration and the opening root tag at once, so a
  // writer closed without documents still leaves a complete file.
  state_->out.open(path, std::ios::binary | std::ios::trunc);
  if (!state_->out)
    throw EXmlError("TXmlDocumentsWriter", "Не удалось создать файл документов: " + path, "Open");
  const std::string head = std::string(TXmlDocument::kDeclaration) + "\r\n<Документы>\r\n";
  const std::string bytes = Text::Utf8ToCp1251(head);
  state_->out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TXmlDocumentsWriter::~TXmlDocumentsWriter() {
  if (!state_->closed) {
    try {
      Close();
    } catch (...) {
      // A destructor never throws; Close reports failures to callers who ask.
    }
  }
}

// A document without a root is passed over and not counted. The line breaks are inserted into the
// caller's document itself, which therefore stays changed.
void TXmlDocumentsWriter::Append(TXmlDocument& document) {
  TXmlElement root = document.DocumentElement();
  if (!root) return;
  InsertLineBreaks(root);
  std::string text;
  // Only the root is written, without a declaration, since the file has its own. References are
  // made here, so the conversion below adds none.
  Serialize(reinterpret_cast<const xmlNode*>(root.Raw()), text, true);
  text += "\r\n";
  const std::string bytes = XmlTextToCp1251(text, false);
  state_->out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!state_->out)
    throw EXmlError("TXmlDocumentsWriter", "Не удалось записать файл документов: " + path_,
                    "Append");
  // Reached only if the stream accepted the write. The data may still be buffered, so a later
  // failure shows up in a following Append or in Close.
  ++count_;
}

void TXmlDocumentsWriter::Close() {
  if (state_->closed) return;
  // Set before the writing, so after a failed Close neither a second call nor the destructor
  // writes the end tag again.
  state_->closed = true;
  const std::string bytes = Text::Utf8ToCp1251("</Документы>\r\n");
  state_->out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  state_->out.close();
  // Tested after closing, when the last buffered bytes have been flushed.
  if (!state_->out)
    throw EXmlError("TXmlDocumentsWriter", "Не удалось записать файл документов: " + path_,
                    "Close");
}
