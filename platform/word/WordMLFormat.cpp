// Reading and writing WordML 2003: the text into the model's blocks, paragraphs and pieces, and
// the model back into text. What the model does not interpret is kept as the XML it was read as.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/word/WordMLModel.h"
#include "platform/xml/XmlDocument.h"

namespace WordML::detail {

namespace {

// Parses WordML text into a TModelData and renders that model back to text. ReadWordML loads the
// XML and lets TReader sort the root's children into keyed parts, raw fragments and a tree of
// blocks; ResolveFields and IndexStyles then work on what TReader filled in. A paragraph's nested
// XML is flattened into a list of pieces, in which wrappers and fields become opening and closing
// pieces tied by ids from one shared counter. Output runs in the order WritePrologue, body,
// WriteEpilogue, and WriteParagraph regroups pieces into runs, for a whole paragraph or a cut of
// it.
constexpr const char* kSmartTagsNamespace = "urn:schemas-microsoft-com:office:smarttags";

//! The namespaces every written document declares (the format's own).
const std::vector<std::pair<std::string, std::string>>& StandardNamespaces() {
  static const std::vector<std::pair<std::string, std::string>> list = {
      {"w", "http://schemas.microsoft.com/office/word/2003/wordml"},
      {"v", "urn:schemas-microsoft-com:vml"},
      {"w10", "urn:schemas-microsoft-com:office:word"},
      {"sl", "http://schemas.microsoft.com/schemaLibrary/2003/core"},
      {"aml", "http://schemas.microsoft.com/aml/2001/core"},
      {"wx", "http://schemas.microsoft.com/office/word/2003/auxHint"},
      {"o", "urn:schemas-microsoft-com:office:office"},
      {"dt", "uuid:C2F41010-65B3-11d1-A29F-00AA00C14882"},
      {"wsp", "http://schemas.microsoft.com/office/word/2003/wordml/sp2"},
  };
  return list;
}

// Fills the caller's model in one walk over the parsed document. It appends to the lists in data
// and does not clear them, so it expects a fresh model.
struct TReader {
  TModelData& data;
  // Held by reference because ResolveFields goes on drawing from the same counter after the walk;
  // a separate count would give two pairs the same id. ResolveFields takes id 0 to mean that none
  // has been assigned yet.
  uint64_t& nextId;
  //! Prefix to namespace URI (the root's declarations).
  std::map<std::string, std::string> prefixes;

  // Besides the literal w:smartTag, a tag counts when its prefix is bound to the smart tags
  // namespace. With st1 declared for that URI, st1:place is a smart tag whatever its local name.
  bool IsSmartTag(const std::string& name) const {
    if (name == "w:smartTag") return true;
    const size_t colon = name.find(':');
    if (colon == std::string::npos) return false;
    auto found = prefixes.find(name.substr(0, colon));
    return found != prefixes.end() && found->second == kSmartTagsNamespace;
  }

  // Rebuilds the opening tag from the node, with its namespace declarations, so that prefixes
  // declared on this element stay bound when it is written. The result is never self-closing, so
  // the matching end tag must be written too: an empty w:p goes out as an open and close pair.
  static std::string StartTag(const TXmlNode& node) {
    std::string tag = "<" + node.NodeName();
    for (const auto& [prefix, uri] : node.NamespaceDeclarations())
      tag += (prefix.empty() ? std::string(" xmlns") : " xmlns:" + prefix) + "=\"" +
             Escape(uri, true) + "\"";
    for (const auto& [name, value] : node.AsElement().Attributes())
      tag += " " + name + "=\"" + Escape(value, true) + "\"";
    return tag + ">";
  }

  // Searches descendants depth first and does not test the node itself. Callers therefore check
  // the node's own name before asking.
  static bool Contains(const TXmlNode& node, const std::string& name) {
    for (const TXmlNode& child : node.ChildNodes()) {
      if (child.NodeType() != TXmlNodeType::Element) continue;
      if (child.NodeName() == name || Contains(child, name)) return true;
    }
    return false;
  }

  // Only elements with a w:p somewhere below are opened up; the rest stay one raw string. For a
  // table, w:tbl, w:tr and w:tc become nested containers, while w:tblPr has no paragraph inside
  // and is kept verbatim as a child, which preserves the order.
  std::unique_ptr<TBlock> ReadBlock(const TXmlNode& node) {
    auto block = std::make_unique<TBlock>();
    if (node.NodeType() == TXmlNodeType::Element) {
      const std::string name = node.NodeName();
      // Tested before Contains, so a paragraph that itself holds paragraphs deeper down, as in a
      // text box, is still read as one paragraph and not as a container.
      if (name == "w:p") {
        block->kind = TBlock::Paragraph;
        block->paragraph = ReadParagraph(node);
        return block;
      }
      if (Contains(node, "w:p")) {
        block->kind = TBlock::Container;
        block->name = name;
        block->startTag = StartTag(node);
        block->endTag = "</" + name + ">";
        for (const TXmlNode& child : node.ChildNodes()) block->children.push_back(ReadBlock(child));
        return block;
      }
    }
    block->kind = TBlock::Verbatim;
    block->raw = node.Xml();
    return block;
  }

  // Splits the paragraph into its properties, kept one by one under their element names, and a
  // flat list of pieces. The width summed here is provisional: ResolveFields computes it again
  // once field pieces are paired and hidden.
  std::unique_ptr<TParagraph> ReadParagraph(const TXmlNode& node) {
    auto paragraph = std::make_unique<TParagraph>();
    paragraph->startTag = StartTag(node);
    for (const TXmlNode& child : node.ChildNodes()) {
      if (child.NodeType() == TXmlNodeType::Element && child.NodeName() == "w:pPr") {
        paragraph->hasPPr = true;
        paragraph->pPrStartTag = StartTag(child);
        for (const TXmlNode& prop : child.ChildNodes())
          paragraph->pPr.push_back({prop.NodeType() == TXmlNodeType::Element ? prop.NodeName() : "",
                                    prop.Xml()});
        continue;
      }
      ReadInline(child, paragraph->pieces);
    }
    for (const TPiece& piece : paragraph->pieces) paragraph->width += WidthOf(piece);
    return paragraph;
  }

  //! A child of a paragraph (or of an element holding runs).
  void ReadInline(const TXmlNode& node, std::vector<TPiece>& pieces) {
    if (node.NodeType() != TXmlNodeType::Element) {
      pieces.push_back({.kind = TPieceKind::Outside, .raw = node.Xml()});
      return;
    }
    const std::string name = node.NodeName();
    if (name == "w:r") {
      ReadRun(node, pieces);
      return;
    }
    // Expanding the simple form means that later code deals with one shape of field. The pieces
    // carry their id from the start, and ResolveFields keeps it because it assigns an id only to a
    // begin that has 0.
    if (name == "w:fldSimple") {
      // Read as the complex field it stands for: begin, code, separate, result, end.
      auto run = std::make_shared<TRun>();
      const uint64_t id = nextId++;
      pieces.push_back({.kind = TPieceKind::FieldBegin,
                        .run = run,
                        .raw = "<w:fldChar w:fldCharType=\"begin\"/>",
                        .id = id});
      // The raw part is only the opening tag. WriteParagraph adds the escaped text and the closing
      // tag after it, as it does for codes read from a w:instrText.
      pieces.push_back({.kind = TPieceKind::FieldCode,
                        .text = ToUtf16(node.AsElement().GetAttribute("w:instr")),
                        .run = run,
                        .raw = "<w:instrText>",
                        .id = id});
      pieces.push_back({.kind = TPieceKind::FieldSeparate,
                        .run = run,
                        .raw = "<w:fldChar w:fldCharType=\"separate\"/>",
                        .id = id});
      // The result may hold runs, wrappers or further fields, so it goes through ReadInline again
      // and lands between the separate and end pieces.
      for (const TXmlNode& child : node.ChildNodes()) ReadInline(child, pieces);
      pieces.push_back({.kind = TPieceKind::FieldEnd,
                        .run = std::make_shared<TRun>(),
                        .raw = "<w:fldChar w:fldCharType=\"end\"/>",
                        .id = id});
      return;
    }
    // An element around runs, such as a hyperlink, becomes a WrapOpen and WrapClose pair sharing
    // an id, with its content in between on the same flat list. An element with no run below it
    // falls through and is kept whole as one Outside piece.
    if (Contains(node, "w:r")) {
      const uint64_t id = nextId++;
      const bool smart = IsSmartTag(name);
      pieces.push_back(
          {.kind = TPieceKind::WrapOpen, .smartTag = smart, .raw = StartTag(node), .id = id});
      for (const TXmlNode& child : node.ChildNodes()) ReadInline(child, pieces);
      pieces.push_back(
          {.kind = TPieceKind::WrapClose, .smartTag = smart, .raw = "</" + name + ">", .id = id});
      return;
    }
    pieces.push_back({.kind = TPieceKind::Outside, .raw = node.Xml()});
  }

  // Each child other than w:rPr yields one piece, and the pieces share a single TRun.
  // WriteParagraph compares that pointer, not the formatting, to decide which pieces belong in the
  // same w:r.
  void ReadRun(const TXmlNode& node, std::vector<TPiece>& pieces) {
    auto run = std::make_shared<TRun>();
    run->startTag = StartTag(node);
    const size_t first = pieces.size();
    for (const TXmlNode& child : node.ChildNodes()) {
      const bool element = child.NodeType() == TXmlNodeType::Element;
      const std::string name = element ? child.NodeName() : "";
      // The properties are kept as raw XML, and that is what WriteParagraph writes. The flags and
      // size set below are a decoded view, so changing one of them without rPr does not alter the
      // text written here.
      if (name == "w:rPr") {
        run->rPr = child.Xml();
        for (const TXmlNode& prop : child.ChildNodes()) {
          const std::string propName = prop.NodeName();
          const std::string val = prop.AsElement().GetAttribute("w:val");
          // An on/off property is on unless its value says otherwise, so an empty value counts as
          // on.
          const bool on = val != "off" && val != "0" && val != "false";
          if (propName == "w:b") run->bold = on;
          if (propName == "w:i") run->italic = on;
          // Unlike bold and italic, underline needs an explicit style: an empty value leaves it
          // off.
          if (propName == "w:u") run->underline = !val.empty() && val != "none";
          // The value is in half-points, so 24 gives 12 points.
          if (propName == "w:sz") run->sizePt = std::atof(val.c_str()) / 2;
        }
      } else if (name == "w:t") {
        pieces.push_back({.kind = TPieceKind::Text, .text = ToUtf16(child.Text())});
      } else if (name == "w:tab") {
        pieces.push_back({.kind = TPieceKind::Tab, .raw = child.Xml()});
      } else if (name == "w:br" || name == "w:cr") {
        pieces.push_back({.kind = TPieceKind::Break, .raw = child.Xml()});
      } else if (name == "w:fldChar") {
        const std::string type = child.AsElement().GetAttribute("w:fldCharType");
        // An unknown field character type becomes a plain InRun piece, so it is written back but
        // takes no part in pairing.
        TPieceKind kind = type == "begin"       ? TPieceKind::FieldBegin
                          : type == "separate" ? TPieceKind::FieldSeparate
                          : type == "end"      ? TPieceKind::FieldEnd
                                               : TPieceKind::InRun;
        pieces.push_back({.kind = kind, .raw = child.Xml()});
      } else if (name == "w:instrText") {
        pieces.push_back(
            {.kind = TPieceKind::FieldCode, .text = ToUtf16(child.Text()), .raw = StartTag(child)});
      } else {
        pieces.push_back({.kind = TPieceKind::InRun, .raw = child.Xml()});
      }
    }
    // A run with no content, or with properties alone, would leave no trace in the flat list. This
    // blank piece carries its TRun, so the writer still emits the start tag and properties.
    if (pieces.size() == first) pieces.push_back({.kind = TPieceKind::InRun});
    // Done from first onwards because the list already holds the pieces of earlier siblings, which
    // belong to other runs.
    for (size_t i = first; i < pieces.size(); ++i) pieces[i].run = run;
  }

  void ReadStyles(const TXmlNode& node) {
    data.styles.present = true;
    data.styles.startTag = StartTag(node);
    data.styles.endTag = "</w:styles>";
    // Children other than w:style are kept too, under an empty key, so their place among the
    // styles survives; IndexStyles skips them.
    for (const TXmlNode& child : node.ChildNodes()) {
      std::string key;
      if (child.NodeType() == TXmlNodeType::Element && child.NodeName() == "w:style")
        key = "style:" + child.AsElement().GetAttribute("w:styleId");
      data.styles.items.push_back({key, child.Xml()});
    }
  }

  // Serves both fonts and lists. The key carries the kind as a prefix because w:listDef and w:list
  // sit in the same part and number separately: listDef:1 and list:1 must not be confused.
  // Children of another kind get an empty key and keep their position.
  void ReadKeyed(const TXmlNode& node, TPart& part, const std::string& endTag) {
    part.present = true;
    part.startTag = StartTag(node);
    part.endTag = endTag;
    for (const TXmlNode& child : node.ChildNodes()) {
      std::string key;
      if (child.NodeType() == TXmlNodeType::Element) {
        const TXmlElement element = child.AsElement();
        const std::string name = child.NodeName();
        if (name == "w:font") key = "font:" + element.GetAttribute("w:name");
        if (name == "w:listDef") key = "listDef:" + element.GetAttribute("w:listDefId");
        if (name == "w:list") key = "list:" + element.GetAttribute("w:ilfo");
      }
      part.items.push_back({key, child.Xml()});
    }
  }

  // Undoes the _xHHHH_ form used for characters an element name cannot hold: My_x0020_Name becomes
  // "My Name". A sequence with other than four hex digits, or without the closing underscore, is
  // copied as it is.
  static std::string DecodePropertyName(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
      if (name.compare(i, 2, "_x") == 0 && i + 7 <= name.size() && name[i + 6] == '_') {
        const std::string hex = name.substr(i + 2, 4);
        if (hex.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
          out += ToUtf8(std::u16string(1, static_cast<char16_t>(std::strtol(hex.c_str(), nullptr, 16))));
          // The escape is seven characters long; six are skipped here and the loop's own increment
          // takes the seventh.
          i += 6;
          continue;
        }
      }
      out += name[i];
    }
    return out;
  }

  void ReadCustom(const TXmlNode& node) {
    data.customStartTag = StartTag(node);
    for (const TXmlNode& child : node.ChildNodes()) {
      if (child.NodeType() != TXmlNodeType::Element) continue;
      std::string name = child.NodeName();
      // WriteInterpreted puts the o: prefix back, so the model holds the bare, decoded name.
      if (name.rfind("o:", 0) == 0) name = name.substr(2);
      std::string type = child.AsElement().GetAttribute("dt:dt");
      // A property with no dt:dt is recorded as a string, and the type is then written out
      // explicitly.
      data.custom.push_back(
          {DecodePropertyName(name), child.Text(), type.empty() ? "string" : type});
    }
  }

  void Read(const TXmlDocument& xml) {
    const TXmlElement root = xml.DocumentElement();
    // Checked before the model is touched, so a document with a foreign root leaves data as it
    // was.
    if (!root || root.NodeName() != "w:wordDocument")
      throw EWordMLError("TWordMLDocument", "Текст не является документом WordML 2003 (корень " +
                                                (root ? root.NodeName() : std::string()) + ")",
                         "Load");
    // Must come before the children are walked, since IsSmartTag looks prefixes up in this map.
    // The list in data keeps the declaration order for writing; the map is only for lookup.
    for (const auto& [prefix, uri] : root.NamespaceDeclarations()) {
      prefixes[prefix] = uri;
      data.namespaces.emplace_back(prefix, uri);
    }
    data.rootAttributes = root.Attributes();
    bool body = false;
    for (const TXmlNode& child : root.ChildNodes()) {
      const std::string name =
          child.NodeType() == TXmlNodeType::Element ? child.NodeName() : std::string();
      // The root's children are split at w:body: what follows it is kept raw and goes out through
      // WriteEpilogue, uninterpreted even if it bears the name of a known part.
      if (body) {
        data.rootAfter.push_back(child.Xml());
        continue;
      }
      if (name == "w:body") {
        body = true;
        for (const TXmlNode& block : child.ChildNodes()) data.body.push_back(ReadBlock(block));
        continue;
      }
      if (name == "w:styles") {
        ReadStyles(child);
      } else if (name == "w:fonts") {
        ReadKeyed(child, data.fonts, "</w:fonts>");
      } else if (name == "w:lists") {
        ReadKeyed(child, data.lists, "</w:lists>");
      } else if (name == "w:docPr") {
        data.docPrStartTag = StartTag(child);
        for (const TXmlNode& prop : child.ChildNodes()) {
          const std::string propName =
              prop.NodeType() == TXmlNodeType::Element ? prop.NodeName() : std::string();
          // Protection lives in the engine while the document is open, never in the text.
          if (propName == "w:documentProtection") continue;
          data.docPr.push_back({propName, prop.Xml()});
        }
      } else if (name == "o:CustomDocumentProperties") {
        ReadCustom(child);
      }
      // Interpreted parts are listed here as well, because this list fixes the order in which
      // WritePrologue writes. For them only the key matters; their raw text is passed over in
      // favour of the model.
      data.rootBefore.push_back({name, child.Xml()});
    }
  }
};

// These names must match the ones WriteInterpreted handles. A name listed here but not there would
// vanish from the output, as its raw text is no longer used.
bool Interpreted(const std::string& name) {
  return name == "w:styles" || name == "w:fonts" || name == "w:lists" || name == "w:docPr" ||
         name == "o:CustomDocumentProperties";
}

// The counterpart of DecodePropertyName, for names that have to serve as XML element names. "My
// Name" becomes My_x0020_Name, and a digit, dot or hyphen is escaped only in first place: 2nd
// becomes _x0032_nd.
std::string EncodePropertyName(const std::string& name) {
  std::string out;
  const std::u16string wide = ToUtf16(name);
  for (size_t i = 0; i < wide.size(); ++i) {
    const char16_t c = wide[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
    const bool later = (c >= '0' && c <= '9') || c == '.' || c == '-';
    // An underscore followed by x is escaped itself, as _x005F_, or a name that really contains
    // such a sequence would be decoded into something else on the next read.
    if ((letter || (later && i > 0)) && !(c == '_' && i + 1 < wide.size() && wide[i + 1] == 'x')) {
      out += ToUtf8(std::u16string(1, c));
    } else {
      // Exactly enough: _x, four digits and _ make seven characters, plus the terminator, and a
      // char16_t never needs more than four hex digits.
      char hex[8];
      std::snprintf(hex, sizeof hex, "_x%04X_", static_cast<unsigned>(c));
      out += hex;
    }
  }
  return out;
}

void WritePart(const TPart& part, std::string& out) {
  out += part.startTag;
  for (const TKeyed& item : part.items) out += item.raw;
  out += part.endTag;
}

void WriteInterpreted(const TModelData& data, const std::string& name, std::string& out) {
  if (name == "w:styles" && data.styles.present) WritePart(data.styles, out);
  if (name == "w:fonts" && data.fonts.present) WritePart(data.fonts, out);
  if (name == "w:lists" && data.lists.present) WritePart(data.lists, out);
  if (name == "w:docPr") {
    out += data.docPrStartTag;
    for (const TProp& prop : data.docPr) out += prop.raw;
    out += "</w:docPr>";
  }
  // With no properties left the part is dropped altogether, even though its entry is still in
  // rootBefore.
  if (name == "o:CustomDocumentProperties" && !data.custom.empty()) {
    out += data.customStartTag;
    for (const TCustomProperty& property : data.custom) {
      const std::string element = "o:" + EncodePropertyName(property.name);
      out += "<" + element + " dt:dt=\"" + Escape(property.type, true) + "\">" +
             Escape(property.value, false) + "</" + element + ">";
    }
    out += "</o:CustomDocumentProperties>";
  }
}

void AppendEscaped16(const std::u16string& text, std::string& out) {
  out += Escape(ToUtf8(text), false);
}

}  // namespace

// Tabs and line feeds become character references in attributes only, because an XML parser turns
// them into spaces there. A carriage return is escaped in both cases, since line-end normalisation
// would otherwise change it to a line feed.
std::string Escape(const std::string& text, bool attribute) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += attribute ? "&quot;" : "\"";
        break;
      case '\t':
        out += attribute ? "&#9;" : "\t";
        break;
      case '\n':
        out += attribute ? "&#10;" : "\n";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Reads an attribute by text search from the first tag of a raw fragment, without parsing it. A
// match past the first > belongs to a nested element and is ignored. Absent and empty attributes
// both give an empty string.
std::string AttributeOf(const std::string& raw, const std::string& attribute) {
  const std::string key = " " + attribute + "=\"";
  const size_t tagEnd = raw.find('>');
  const size_t at = raw.find(key);
  if (at == std::string::npos || (tagEnd != std::string::npos && at > tagEnd)) return "";
  const size_t from = at + key.size();
  const size_t to = raw.find('"', from);
  if (to == std::string::npos) return "";
  std::string value = raw.substr(from, to - from);
  static const std::pair<const char*, const char*> entities[] = {
      {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&#9;", "\t"}, {"&#10;", "\n"},
      {"&#13;", "\r"},  {"&amp;", "&"}};
  for (const auto& [entity, plain] : entities)
    for (size_t pos; (pos = value.find(entity)) != std::string::npos;)
      value.replace(pos, std::strlen(entity), plain);
  return value;
}

// Rebuilds the style lookup from the raw XML, so it has to run again after styles.items changes.
// Values are those the style states itself; basedOn is recorded but not followed. If an id occurs
// twice, the later style wins in the map.
void IndexStyles(TModelData& data) {
  data.styleById.clear();
  data.defaultParagraphStyle.clear();
  for (const TKeyed& item : data.styles.items) {
    if (item.key.rfind("style:", 0) != 0) continue;
    TStyleInfo style;
    style.id = item.key.substr(6);
    style.type = AttributeOf(item.raw, "w:type");
    // Returns the child's start tag, or the bare name when it occurs only as an empty tag without
    // attributes, so that a plain w:b still shows as present. The space in the search key keeps
    // w:b from matching w:basedOn.
    const auto child = [&](const std::string& name) {
      const size_t at = item.raw.find("<" + name + " ");
      const size_t atEmpty = item.raw.find("<" + name + "/>");
      if (at == std::string::npos) return atEmpty == std::string::npos ? std::string() : name;
      return item.raw.substr(at, item.raw.find('>', at) - at + 1);
    };
    style.name = AttributeOf(child("w:name"), "w:val");
    style.basedOn = AttributeOf(child("w:basedOn"), "w:val");
    style.ind = child("w:ind");
    style.jc = AttributeOf(child("w:jc"), "w:val");
    const std::string size = AttributeOf(child("w:sz"), "w:val");
    if (!size.empty()) style.sizePt = std::atof(size.c_str()) / 2;
    const std::string bold = child("w:b");
    style.bold = !bold.empty() && AttributeOf(bold, "w:val") != "off";
    style.font = AttributeOf(child("w:rFonts"), "w:ascii");
    if (style.font.empty()) style.font = AttributeOf(child("wx:font"), "wx:val");
    // The first paragraph style marked as default wins; later ones do not replace it.
    if (style.type == "paragraph" && AttributeOf(item.raw, "w:default") == "on" &&
        data.defaultParagraphStyle.empty())
      data.defaultParagraphStyle = style.id;
    data.styleById[style.id] = style;
  }
}

// Gathers paragraphs in document order, going down into containers. The pointers are not owning
// and hold only while the block tree is left alone.
void CollectParagraphs(TBlocks& blocks, std::vector<TParagraph*>& out) {
  for (auto& block : blocks) {
    if (block->kind == TBlock::Paragraph) out.push_back(block->paragraph.get());
    if (block->kind == TBlock::Container) CollectParagraphs(block->children, out);
  }
}

// Settles fields over the whole body, since a field may begin in one paragraph and end in another.
// It pairs the field characters, turns unpaired ones into plain run content, and then marks what
// is hidden. Both passes rely on paragraphs coming in document order.
void ResolveFields(TBlocks& body, uint64_t& nextId) {
  std::vector<TParagraph*> paragraphs;
  CollectParagraphs(body, paragraphs);
  // First pass: which field characters pair (begin, optional separate, end, properly nested).
  struct TOpen {
    // These point into the paragraphs' piece vectors, so no piece may be added or removed while
    // the first pass runs.
    TPiece* begin;
    TPiece* separate;
    std::vector<TPiece*> codes;
  };
  std::vector<TOpen> stack;
  // Changes a piece that belongs to no complete field into plain run content. It still goes out
  // where it stood but no longer acts as a field boundary.
  auto demote = [](TPiece* piece) {
    if (!piece) return;
    if (piece->kind == TPieceKind::FieldCode) {
      // An instruction text outside any field is kept as the element it was.
      piece->raw = piece->raw + Escape(ToUtf8(piece->text), false) + "</w:instrText>";
      piece->text.clear();
    }
    piece->kind = TPieceKind::InRun;
    piece->id = 0;
  };
  for (TParagraph* paragraph : paragraphs) {
    for (TPiece& piece : paragraph->pieces) {
      switch (piece.kind) {
        case TPieceKind::FieldBegin:
          stack.push_back({&piece, nullptr, {}});
          if (piece.id == 0) piece.id = nextId++;
          break;
        case TPieceKind::FieldCode:
          // Instruction text counts only between a begin and its separate; once the innermost open
          // field has reached its result, a code is treated as stray.
          if (stack.empty() || stack.back().separate) demote(&piece);
          else stack.back().codes.push_back(&piece);
          break;
        case TPieceKind::FieldSeparate:
          if (stack.empty() || stack.back().separate) demote(&piece);
          else stack.back().separate = &piece;
          break;
        case TPieceKind::FieldEnd:
          if (stack.empty()) {
            demote(&piece);
          } else {
            // The begin's id is copied to the other parts only now, when the end proves the field
            // complete.
            const uint64_t id = stack.back().begin->id;
            if (stack.back().separate) stack.back().separate->id = id;
            for (TPiece* code : stack.back().codes) code->id = id;
            piece.id = id;
            stack.pop_back();
          }
          break;
        default:
          break;
      }
    }
  }
  // Whatever is still on the stack never met its end. Demoting it lets the second pass assume that
  // each begin has an end.
  for (TOpen& open : stack) {
    demote(open.begin);
    demote(open.separate);
    for (TPiece* code : open.codes) demote(code);
  }
  // Second pass: hide what lies between a begin and its separate (or end).
  struct TState {
    uint64_t id;
    bool inCode;
  };
  std::vector<TState> fields;
  // One enclosing field still in its code is enough to hide a piece, however deep it lies. A field
  // nested in another's instruction is thus hidden entirely, its result included.
  auto anyCode = [&fields] {
    return std::any_of(fields.begin(), fields.end(), [](const TState& s) { return s.inCode; });
  };
  for (TParagraph* paragraph : paragraphs) {
    paragraph->width = 0;
    for (TPiece& piece : paragraph->pieces) {
      switch (piece.kind) {
        case TPieceKind::FieldBegin:
          // Tested before the push, so a begin is hidden by outer fields but not by its own. The
          // separate and end cases change the state first for the same reason.
          piece.hidden = anyCode();
          fields.push_back({piece.id, true});
          break;
        case TPieceKind::FieldSeparate:
          if (!fields.empty()) fields.back().inCode = false;
          piece.hidden = anyCode();
          break;
        case TPieceKind::FieldEnd:
          if (!fields.empty()) fields.pop_back();
          piece.hidden = anyCode();
          break;
        case TPieceKind::FieldCode:
          piece.hidden = true;
          break;
        default:
          piece.hidden = anyCode();
          // Hidden content takes the id of its innermost field. Wrappers keep their own, which
          // ties the open piece to its close.
          if (piece.hidden && piece.kind != TPieceKind::WrapOpen &&
              piece.kind != TPieceKind::WrapClose)
            piece.id = fields.back().id;
          break;
      }
      paragraph->width += WidthOf(piece);
    }
  }
}

void ReadWordML(const std::string& xml, const std::string& source, bool isFile, TModelData& data,
                uint64_t& nextId) {
  Ref<TXmlDocument> document = TXmlDocument::Create();
  // Blanks are kept because a w:t holding only spaces is real text. A parse failure is passed on
  // as the model's own error type, with the line number preserved.
  try {
    if (isFile) document->LoadFile(source, TXmlBlanks::Keep);
    else document->LoadXml(xml, TXmlBlanks::Keep);
  } catch (const EXmlParseError& error) {
    throw EWordMLError("TWordMLDocument",
                       "Текст WordML не разобран: строка " + std::to_string(error.Line()) + ": " +
                           error.Reason(),
                       "Load", error.Line());
  }
  TReader reader{data, nextId, {}};
  reader.Read(*document);
  // Every written document has its document properties part.
  if (std::none_of(data.rootBefore.begin(), data.rootBefore.end(),
                   [](const TKeyed& item) { return item.key == "w:docPr"; }))
    data.rootBefore.push_back({"w:docPr", ""});
  ResolveFields(data.body, nextId);
  IndexStyles(data);
}

// Walks rootBefore, so a part that the model gains later is written only if it has an entry there.
// The text ends with the open body tag, which WriteEpilogue closes.
std::string WritePrologue(const TModelData& data) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<?mso-application progid=\"Word.Document\"?>\n<w:wordDocument";
  std::vector<std::pair<std::string, std::string>> namespaces = data.namespaces;
  // Matched by prefix alone: a prefix the document already declares keeps its own URI, as
  // declaring it twice would be malformed XML.
  for (const auto& standard : StandardNamespaces())
    if (std::none_of(namespaces.begin(), namespaces.end(),
                     [&](const auto& ns) { return ns.first == standard.first; }))
      namespaces.push_back(standard);
  for (const auto& [prefix, uri] : namespaces)
    out += (prefix.empty() ? std::string(" xmlns") : " xmlns:" + prefix) + "=\"" +
           Escape(uri, true) + "\"";
  for (const auto& [name, value] : data.rootAttributes)
    out += " " + name + "=\"" + Escape(value, true) + "\"";
  // Text runs are written without attributes: the blanks at their edges are kept by the root's.
  if (std::none_of(data.rootAttributes.begin(), data.rootAttributes.end(),
                   [](const auto& attribute) { return attribute.first == "xml:space"; }))
    out += " xml:space=\"preserve\"";
  out += ">";
  bool customWritten = false;
  for (const TKeyed& item : data.rootBefore) {
    if (Interpreted(item.key)) {
      WriteInterpreted(data, item.key, out);
      customWritten = customWritten || item.key == "o:CustomDocumentProperties";
    } else {
      out += item.raw;
    }
  }
  (void)customWritten;
  out += "<w:body>";
  return out;
}

std::string WriteEpilogue(const TModelData& data) {
  std::string out = "</w:body>";
  for (const std::string& raw : data.rootAfter) out += raw;
  return out + "</w:wordDocument>";
}

// Writes the part of the paragraph between positions from and to, measured in piece widths. The
// paragraph's own tags and properties are written even when the cut keeps no content.
void WriteParagraph(const TParagraph& paragraph, int from, int to, std::string& out) {
  out += paragraph.startTag;
  if (paragraph.hasPPr) {
    out += paragraph.pPrStartTag;
    for (const TProp& prop : paragraph.pPr) out += prop.raw;
    out += "</w:pPr>";
  }
  // A cut covering the full width bypasses the filtering, so zero-width pieces at the edges
  // survive as well.
  const bool whole = from <= 0 && to >= paragraph.width;
  // Which fields the cut keeps: those whose result meets [from, to].
  std::vector<std::pair<uint64_t, bool>> fields;
  const TRun* open = nullptr;
  auto closeRun = [&] {
    if (open) out += "</w:r>";
    open = nullptr;
  };
  int position = 0;
  const auto& pieces = paragraph.pieces;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const TPiece& piece = pieces[i];
    const int width = WidthOf(piece);
    bool keep = true;
    std::u16string text = piece.text;
    if (!whole) {
      const bool inField = !fields.empty();
      const bool fieldKept = inField && fields.back().second;
      if (piece.kind == TPieceKind::FieldBegin) {
        bool include;
        // A field inside a dropped field is dropped with it, and one hidden in a kept field's code
        // is kept with it. Only a visible field is judged by its own extent.
        if (inField && !fieldKept) {
          include = false;
        } else if (piece.hidden) {
          include = fieldKept;
        } else {
          // The field's end within the paragraph, or the paragraph's end.
          int endPosition = paragraph.width, at = position;
          for (size_t j = i; j < pieces.size(); ++j) {
            if (pieces[j].kind == TPieceKind::FieldEnd && pieces[j].id == piece.id) {
              endPosition = at;
              break;
            }
            at += WidthOf(pieces[j]);
          }
          // Touching the cut is enough. For a field spanning 5 to 8 and a cut from 8 to 10, its
          // markers and code are kept while its result text is clipped away.
          include = position <= to && endPosition >= from;
        }
        fields.emplace_back(piece.id, include);
        keep = include;
      } else if (piece.kind == TPieceKind::FieldEnd) {
        keep = fieldKept;
        if (inField) fields.pop_back();
      } else if (piece.hidden || piece.kind == TPieceKind::FieldSeparate ||
                 piece.kind == TPieceKind::FieldCode) {
        keep = !inField || fieldKept;
      } else if (piece.kind == TPieceKind::WrapOpen || piece.kind == TPieceKind::WrapClose) {
        keep = true;
      } else if (piece.kind == TPieceKind::Text) {
        // Clips the text to the overlap. "Hello" at position 10 with a cut from 12 to 14 gives a =
        // 12 and b = 14, hence two characters from offset 2: "ll".
        const int a = std::max(from, position), b = std::min(to, position + width);
        keep = a < b || (width == 0 && position >= from && position <= to);
        if (keep) text = piece.text.substr(a - position, b - position > a - position ? b - a : 0);
      } else if (width > 0) {
        keep = position >= from && position < to;
      } else {
        // Other zero-width pieces must lie strictly inside the cut, so one sitting exactly on its
        // edge is left out.
        keep = position > from && position < to;
      }
    }
    // Advanced before the skip below, because dropped pieces still take up their width and later
    // positions depend on it.
    position += width;
    if (!keep) continue;
    // Markup that stands outside runs must not end up within a w:r, so the open run is closed
    // first. If the same run continues afterwards, it is opened again with its properties.
    if (!InRunKind(piece.kind)) {
      closeRun();
      out += piece.raw;
      continue;
    }
    // One shared object for pieces without a run, so that neighbours of this kind compare equal
    // and go into a single w:r.
    static const TRun kPlainRun;
    const TRun* run = piece.run ? piece.run.get() : &kPlainRun;
    if (open != run) {
      closeRun();
      open = run;
      out += run->startTag + run->rPr;
    }
    switch (piece.kind) {
      case TPieceKind::Text:
        out += "<w:t>";
        AppendEscaped16(text, out);
        out += "</w:t>";
        break;
      case TPieceKind::FieldCode:
        out += piece.raw;
        AppendEscaped16(piece.text, out);
        out += "</w:instrText>";
        break;
      default:
        out += piece.raw;
    }
  }
  closeRun();
  out += "</w:p>";
}

}  // namespace WordML::detail
