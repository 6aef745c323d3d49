/*
 * Keeps a tree of nodes and typed values in memory and stores it as one XML file. Node and entry
 * objects hold a path instead of pointers, look it up in the current tree on each call, change the
 * tree and then pass Changed a replay of that change. Changed saves at once unless an update is
 * open. Save locks the file, and if another process has replaced it, parses the new version and
 * runs the journalled replays on it before writing. Reload, import and export share the same
 * parser, merge and writer.
 */
#include "platform/host/SettingsRegistry.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlwriter.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "platform/core/Base64.h"
#include "platform/core/Exceptions.h"
#include "platform/core/Text.h"

// ---- The tree ----------------------------------------------------------------------------------

struct TSettingsEntry {
  std::string name;
  // The kind decides how value is held: ConvertTo and ReadNode keep integer, real and boolean
  // kinds as that Variant type and the remaining kinds as a string. Code that changes kind must
  // convert value in the same step, as SetKind does.
  int kind = rekNone;
  Variant value;
};

// Children are held by pointer, so a TSettingsNode* stays valid while siblings are added. Entries
// are held by value, so a TSettingsEntry* or reference is good only until the next insertion into
// or removal from the same node's entries.
struct TSettingsNode {
  std::string name;
  std::vector<std::unique_ptr<TSettingsNode>> children;
  std::vector<TSettingsEntry> entries;

  // Returns the first child whose name Text::SameText accepts, so callers look here before
  // AddChild to keep sibling names unique.
  TSettingsNode* FindChild(std::string_view childName) const {
    for (auto& c : children)
      if (Text::SameText(c->name, childName)) return c.get();
    return nullptr;
  }
  // Appends without looking for a child of the same name; EnsureNode, MergeInto and ReadNode call
  // FindChild first.
  TSettingsNode* AddChild(std::string childName) {
    children.push_back(std::make_unique<TSettingsNode>());
    children.back()->name = std::move(childName);
    return children.back().get();
  }
  TSettingsEntry* FindEntry(std::string_view entryName) {
    for (auto& e : entries)
      if (Text::SameText(e.name, entryName)) return &e;
    return nullptr;
  }
};

// The root has no name and no element of its own in the XML: its entries and children are written
// directly inside the settings element, and an empty path stands for it.
struct TSettingsTree {
  TSettingsNode root;
};

namespace {

using TPath = std::vector<std::string>;

// Written as the version attribute of the root element. The reader does not look at it, so
// changing it alone changes nothing in how files are read.
const char kFormatVersion[] = "1";

// The kinds a stored entry may have. rekNone is not among them: it is what GetKind answers for a
// missing entry, and SetKind and ReadNode refuse it. A new kind must be added here, and to the
// switches in DefaultOf, ConvertTo, ValueText and ReadNode unless it is stored as a string.
bool IsKnownKind(int kind) {
  return kind == rekInteger || kind == rekReal || kind == rekText || kind == rekBoolean ||
         kind == rekData || kind == rekScript || kind == rekText8;
}

//! Whether a name can be stored: valid UTF-8 without control characters.
bool IsStorableName(std::string_view name) {
  if (!Text::IsValidUtf8(name)) return false;
  // The bytes are taken as unsigned on purpose: in a signed char the UTF-8 bytes of Cyrillic
  // letters are negative (0xD0 is -48), would compare below 0x20 and every such name would be
  // refused.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

void CheckEntryName(const std::string& name) {
  if (!IsStorableName(name))
    throw EIllegalArgumentException("TSettingsRegistry",
                                    "Недопустимое имя значения реестра: \"" + name + "\"");
}

//! Splits a relative path into segments: empty segments are skipped, "." and ".." refused.
TPath SplitPath(const std::string& path) {
  TPath out;
  size_t start = 0;
  // For "\A\\B" the segments starting at 0 and 3 are empty and skipped, and those at 1 and 4 give
  // A and B. The last segment sets start to size + 1, which ends the loop. An empty path makes one
  // pass and gives no segments.
  while (start <= path.size()) {
    size_t end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    std::string segment = path.substr(start, end - start);
    if (!segment.empty()) {
      // Since ".." is refused, a relative path given to GetNode can only lead to the node itself
      // or below it.
      if (segment == "." || segment == ".." || !IsStorableName(segment))
        throw EIllegalArgumentException("TSettingsRegistry",
                                        "Недопустимый путь в реестре: \"" + path + "\"");
      out.push_back(std::move(segment));
    }
    start = end + 1;
  }
  return out;
}

// Inverse of SplitPath for paths it produced; the empty path of the root gives "".
std::string JoinPath(const TPath& path) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    if (i) out += '\\';
    out += path[i];
  }
  return out;
}

// Walks from the root one segment at a time and gives nil at the first one missing, creating
// nothing. The pointer belongs to this tree and must not be kept past a Save or Reload, which may
// replace the whole tree.
TSettingsNode* FindNode(TSettingsTree& tree, const TPath& path) {
  TSettingsNode* node = &tree.root;
  for (auto& segment : path) {
    node = node->FindChild(segment);
    if (!node) return nullptr;
  }
  return node;
}

// Like FindNode, but adds each missing node on the way, so it does not return nil. A node that
// exists keeps its stored spelling; the path's spelling is used only for the nodes created.
TSettingsNode* EnsureNode(TSettingsTree& tree, const TPath& path) {
  TSettingsNode* node = &tree.root;
  for (auto& segment : path) {
    TSettingsNode* child = node->FindChild(segment);
    node = child ? child : node->AddChild(segment);
  }
  return node;
}

// The value of a new entry, of a cleared Variant and of a failed kind change. The text, data and
// script kinds share the empty string.
Variant DefaultOf(int kind) {
  switch (kind) {
    case rekInteger:
      return Variant(0);
    case rekReal:
      return Variant(0.0);
    case rekBoolean:
      return Variant(false);
    default:
      return Variant(std::string());
  }
}

//! The value converted to the storage type of a kind; raises when it cannot be.
Variant ConvertTo(int kind, const Variant& value) {
  // A clear Variant is not converted: assigning one stores the kind's default, for example 0 for
  // an integer entry.
  if (value.IsClear()) return DefaultOf(kind);
  switch (kind) {
    case rekInteger:
      return Variant(value.AsInteger());
    case rekReal:
      return Variant(value.AsDouble());
    case rekBoolean:
      return Variant(value.AsBoolean());
    default:
      return Variant(value.AsString());
  }
}

//! Whether XML 1.0 can carry the text as it is (valid UTF-8, no control characters but TAB, LF
//! and CR, which the writer escapes).
bool XmlCanCarry(std::string_view s) {
  if (!Text::IsValidUtf8(s)) return false;
  // Any zero byte is caught here too. That matters beyond XML itself, since the writer is handed
  // c_str() and would stop at the first zero; such text goes out as base64 instead.
  for (unsigned char c : s)
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
  return true;
}

// The text form that ReadNode parses back for the same kind, so the two must change together:
// booleans are exactly "true" or "false", and integers are decimal.
std::string ValueText(int kind, const Variant& value) {
  switch (kind) {
    case rekInteger:
      return std::to_string(value.AsInteger());
    case rekReal: {
      char buf[64];
      // Without a precision, to_chars writes the shortest text that from_chars reads back as the
      // same double, whatever the locale: 0.1 is written as "0.1". The buffer is not
      // zero-terminated, so the string is built from res.ptr.
      auto res = std::to_chars(buf, buf + sizeof buf, value.AsDouble());
      return std::string(buf, res.ptr);
    }
    case rekBoolean:
      return value.AsBoolean() ? "true" : "false";
    default:
      return value.AsString();
  }
}

// ---- Writing -----------------------------------------------------------------------------------

class TXmlWriter {
 public:
  TXmlWriter() {
    buffer_ = xmlBufferCreate();
    writer_ = buffer_ ? xmlNewTextWriterMemory(buffer_, 0) : nullptr;
    if (!writer_) throw EBaseException("TSettingsRegistry: не удалось создать XML");
    xmlTextWriterSetIndent(writer_, 1);
    xmlTextWriterSetIndentString(writer_, BAD_CAST "  ");
  }
  ~TXmlWriter() {
    if (writer_) xmlFreeTextWriter(writer_);
    if (buffer_) xmlBufferFree(buffer_);
  }
  // The libxml2 writer calls report failure as a negative number; turning each one into an
  // exception keeps a half-built document from reaching the file.
  void Check(int rc) {
    if (rc < 0) throw EBaseException("TSettingsRegistry: ошибка записи XML");
  }
  void Start(const char* element) { Check(xmlTextWriterStartElement(writer_, BAD_CAST element)); }
  void End() { Check(xmlTextWriterEndElement(writer_)); }
  void Attr(const char* name, const std::string& value) {
    Check(xmlTextWriterWriteAttribute(writer_, BAD_CAST name, BAD_CAST value.c_str()));
  }
  void Content(const std::string& text) {
    Check(xmlTextWriterWriteString(writer_, BAD_CAST text.c_str()));
  }
  // Writes a node's entries and then its children, recursively. The element of the node itself is
  // opened by the caller, which lets Finish put the root's contents straight into the settings
  // element.
  void WriteNode(const TSettingsNode& node) {
    for (auto& e : node.entries) {
      Start("entry");
      Attr("name", e.name);
      // The kind is stored as its number, so the numeric values of the kind constants are part of
      // the file format.
      Attr("kind", std::to_string(e.kind));
      std::string text = ValueText(e.kind, e.value);
      // Bytes XML cannot carry (raw data, control characters) go as base64 so that every value
      // reads back exactly as it was stored.
      if (e.kind == rekData || !XmlCanCarry(text)) {
        Attr("encoding", "base64");
        text = Ubase64::EncodeBytes(text);
      }
      if (!text.empty()) Content(text);
      End();
    }
    for (auto& child : node.children) {
      Start("node");
      Attr("name", child->name);
      WriteNode(*child);
      End();
    }
  }
  // Builds the whole document and returns it. It can be called once per object, because it gives
  // up the writer at the end.
  std::string Finish(const TSettingsTree& tree) {
    Check(xmlTextWriterStartDocument(writer_, nullptr, "UTF-8", nullptr));
    Start("settings");
    Attr("version", kFormatVersion);
    WriteNode(tree.root);
    End();
    Check(xmlTextWriterEndDocument(writer_));
    // Freeing the writer flushes what it still holds into buffer_, so this comes before the buffer
    // is read. Setting writer_ to nil keeps the destructor from freeing it a second time.
    xmlFreeTextWriter(writer_);
    writer_ = nullptr;
    return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer_)),
                       static_cast<size_t>(xmlBufferLength(buffer_)));
  }

 private:
  xmlBufferPtr buffer_ = nullptr;
  xmlTextWriterPtr writer_ = nullptr;
};

// ---- Reading -----------------------------------------------------------------------------------

std::string Prop(xmlNode* n, const char* name, bool& present) {
  xmlChar* v = xmlGetProp(n, BAD_CAST name);
  present = v != nullptr;
  std::string out = v ? reinterpret_cast<const char*>(v) : "";
  if (v) xmlFree(v);
  return out;
}

// xmlNodeGetContent returns an allocated copy with entities and character references resolved,
// which has to be released with xmlFree after it is copied out.
std::string ContentOf(xmlNode* n) {
  xmlChar* v = xmlNodeGetContent(n);
  std::string out = v ? reinterpret_cast<const char*>(v) : "";
  if (v) xmlFree(v);
  return out;
}

[[noreturn]] void BadFile(const std::string& source, const std::string& reason) {
  throw EBaseException("TSettingsRegistry",
                       "Не удалось прочитать настройки \"" + source + "\": " + reason);
}

// Adds an element's nodes and entries to node, raising through BadFile on the first thing it does
// not accept. Repeated nodes are merged into one and a repeated entry replaces the earlier one, so
// names stay unique as the rest of the code expects. ParseTree hands out the tree only after this
// has finished, so a bad file leaves no partial settings.
void ReadNode(xmlNode* element, TSettingsNode& node, const std::string& source) {
  for (xmlNode* c = element->children; c; c = c->next) {
    // The indentation the writer adds comes back as text nodes; these and comments are passed
    // over.
    if (c->type != XML_ELEMENT_NODE) continue;
    std::string tag = reinterpret_cast<const char*>(c->name);
    bool has = false;
    std::string name = Prop(c, "name", has);
    if (!has) BadFile(source, "элемент <" + tag + "> без имени");
    if (tag == "node") {
      // A backslash would make the node unreachable, since SplitPath divides paths there. Entry
      // names are not part of a path, so they are not tested for it, and an entry's name may be
      // empty.
      if (name.empty() || name == "." || name == ".." || name.find('\\') != std::string::npos ||
          !IsStorableName(name))
        BadFile(source, "недопустимое имя узла \"" + name + "\"");
      TSettingsNode* child = node.FindChild(name);
      ReadNode(c, child ? *child : *node.AddChild(name), source);
    } else if (tag == "entry") {
      std::string kindText = Prop(c, "kind", has);
      // A missing or non-numeric kind becomes -1 and is refused by the next test.
      int kind = static_cast<int>(Text::StrToIntDef(kindText, -1));
      if (!IsKnownKind(kind)) BadFile(source, "недопустимый тип значения \"" + name + "\"");
      std::string text = ContentOf(c);
      // Prop sets has before the right-hand side reads it. Content without this attribute value is
      // taken as it stands.
      if (Prop(c, "encoding", has) == "base64" && has) {
        std::string bytes;
        if (!Ubase64::DecodeText(text, bytes))
          BadFile(source, "повреждено значение \"" + name + "\"");
        text = std::move(bytes);
      }
      TSettingsEntry entry{name, kind, {}};
      switch (kind) {
        case rekInteger: {
          int64_t v = 0;
          // Parsed as 64 bits first so that a number outside the int32_t range, such as
          // 2147483648, is refused and not wrapped.
          if (!TryStrToInt64(text, v) || v < INT32_MIN || v > INT32_MAX)
            BadFile(source, "недопустимое целое значение \"" + name + "\"");
          entry.value = Variant(static_cast<int32_t>(v));
          break;
        }
        case rekReal: {
          double v = 0;
          auto res = std::from_chars(text.data(), text.data() + text.size(), v);
          // The end pointer must reach the end of the text: from_chars accepts the front of "1.5x"
          // and stops at x, which would otherwise pass as 1.5.
          if (res.ec != std::errc() || res.ptr != text.data() + text.size())
            BadFile(source, "недопустимое вещественное значение \"" + name + "\"");
          entry.value = Variant(v);
          break;
        }
        case rekBoolean:
          if (text != "true" && text != "false")
            BadFile(source, "недопустимое логическое значение \"" + name + "\"");
          entry.value = Variant(text == "true");
          break;
        default:
          entry.value = Variant(std::move(text));
      }
      if (TSettingsEntry* existing = node.FindEntry(name))
        *existing = std::move(entry);
      else
        node.entries.push_back(std::move(entry));
    } else {
      BadFile(source, "неизвестный элемент <" + tag + ">");
    }
  }
}

[[noreturn]] void SaveFailed(const std::string& fileName, const std::string& what, int error) {
  throw EBaseException("TSettingsRegistry", "Не удалось сохранить настройки \"" + fileName +
                                                "\": " + what + std::strerror(error));
}

[[noreturn]] void SaveRefused(const std::string& fileName, const std::string& reason) {
  throw EBaseException("TSettingsRegistry",
                       "Не удалось сохранить настройки \"" + fileName + "\": " + reason);
}

//! The file a name stands for: symbolic links (links of links too) are followed to the file
//! they point at, so that a save replaces that file and leaves the links as they are. A link
//! is followed only to an existing regular file of this user: a dangling link would create a
//! file where the link's maker chose, and a link to another user's file would write that file.
std::string ResolveLinks(const std::string& fileName) {
  namespace fs = std::filesystem;
  fs::path path(fileName);
  // The loop starts with the name itself. An ordinary name returns at hops 0 untested, so a file
  // that does not exist yet can still be created; the checks below apply only after at least one
  // link was followed. After 40 links the chain counts as a loop and ends in ELOOP.
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) {
      if (hops == 0) return path.string();
      struct stat st {};
      if (lstat(path.c_str(), &st) != 0)
        SaveRefused(fileName,
                    "символическая ссылка ведёт к несуществующему файлу " + path.string());
      if (!S_ISREG(st.st_mode))
        SaveRefused(fileName, "символическая ссылка ведёт не к обычному файлу: " + path.string());
      if (st.st_uid != geteuid())
        SaveRefused(fileName,
                    "символическая ссылка ведёт к файлу другого пользователя: " + path.string());
      return path.string();
    }
    fs::path target = fs::read_symlink(path, ec);
    if (ec) SaveFailed(fileName, "ссылка не читается: ", ec.value());
    // A relative target counts from the directory of the link, not the process's current
    // directory: /a/b/link pointing to ../c becomes /a/b/../c.
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  SaveFailed(fileName, "", ELOOP);
}

// write may take only part of the data, so the loop continues from done, and a call interrupted by
// a signal is repeated. fail must throw: if it returned, the -1 would be added to done.
void WriteAll(int fd, const std::string& content, const std::function<void(const char*)>& fail) {
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("запись: ");
    }
    done += static_cast<size_t>(n);
  }
}

//! Rewrites a file in place: the way to keep the owner of a file of another user that this
//! process may write but not give away. Not atomic: the old content is overwritten.
void WriteInPlace(const std::string& fileName, const std::string& content) {
  int fd = open(fileName.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) SaveFailed(fileName, "", errno);
  // errno is saved before close, which may overwrite it, so that the message names the original
  // failure.
  auto fail = [&](const char* what) {
    int err = errno;
    close(fd);
    SaveFailed(fileName, what, err);
  };
  WriteAll(fd, content, fail);
  // The file was opened without O_TRUNC, so a longer old version leaves its tail behind: writing
  // 300 bytes over 500 needs this cut to 300.
  if (ftruncate(fd, static_cast<off_t>(content.size())) != 0) fail("запись: ");
  if (fsync(fd) != 0) fail("fsync: ");
  if (close(fd) != 0) SaveFailed(fileName, "close: ", errno);
}

//! Replaces a file by `content`: a new file beside it, written, flushed and renamed over it. The
//! new file takes the mode and owner of the file it replaces (a new file is the user's alone,
//! mode 0600); a link is written through to its target. A file of another user that this process
//! cannot give that user is rewritten in place instead. A failure leaves the old file and no
//! new one.
void WriteFileAtomically(const std::string& fileName, const std::string& content) {
  namespace fs = std::filesystem;
  const std::string targetName = ResolveLinks(fileName);
  fs::path target(targetName);
  fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::error_code ec;
  // The error is not examined here: if the directory is still missing, mkstemp fails and reports
  // the reason.
  fs::create_directories(dir, ec);
  struct stat old {};
  const bool replacing = stat(targetName.c_str(), &old) == 0 && S_ISREG(old.st_mode);

  // The temporary file is made in the target's own directory because rename cannot move a file
  // between file systems. mkstemp fills in the six X characters and creates it with mode 0600,
  // which a new settings file keeps.
  std::string tmpl = (dir / (target.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) SaveFailed(fileName, "", errno);
  // Whatever happens from here, the new file is either renamed into place or removed.
  bool renamed = false;
  // Holds fd and renamed by reference, so its destructor acts on their values at the moment of
  // leaving, whether by return or by exception.
  struct TTemporary {
    int& fd;
    const char* name;
    bool& renamed;
    ~TTemporary() {
      if (fd >= 0) close(fd);
      if (!renamed) unlink(name);
    }
  } temporary{fd, name.data(), renamed};
  auto fail = [&](const char* what) { SaveFailed(fileName, what, errno); };

  if (replacing) {
    if ((old.st_uid != geteuid() || old.st_gid != getegid()) &&
        fchown(fd, old.st_uid, old.st_gid) != 0) {
      // Only EPERM leads to rewriting in place; any other error fails the save with the target
      // untouched. On this return renamed is still false, so the unused temporary file is removed.
      if (errno != EPERM) fail("владелец: ");
      WriteInPlace(targetName, content);
      return;
    }
    // The mode is set after the owner, because a change of owner can clear the set-user-ID and
    // set-group-ID bits.
    if (fchmod(fd, old.st_mode & 07777) != 0) fail("права доступа: ");
  }
  WriteAll(fd, content, fail);
  if (fsync(fd) != 0) fail("fsync: ");
  const int closing = fd;
  // Cleared before close is called, so that the guard does not close the same number again if
  // close reports an error.
  fd = -1;
  if (close(closing) != 0) fail("close: ");
  if (rename(name.data(), targetName.c_str()) != 0) fail("rename: ");
  renamed = true;
  // The rename itself must reach the disk for the new file to survive a crash.
  int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  // By now the new content is in place, so failing to open or flush the directory does not fail
  // the save.
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
}

}  // namespace

//! Identity of a file version: a save replaces the file by a new one (new inode, time, size).
struct TFileStamp {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtimeSec = 0;
  int64_t mtimeNsec = 0;
  friend bool operator==(const TFileStamp&, const TFileStamp&) = default;
};

namespace {

// Collects the fields two stamps are compared by. Nanoseconds are included so that two versions
// written within one second can still differ.
TFileStamp StampOf(const struct stat& st) {
  return TFileStamp{true,
                    st.st_dev,
                    st.st_ino,
                    st.st_size,
                    static_cast<int64_t>(st.st_mtim.tv_sec),
                    static_cast<int64_t>(st.st_mtim.tv_nsec)};
}

//! The largest settings file read (64 MB): a larger one is refused with one line instead of
//! being held several times over in memory while it is parsed.
constexpr long long kMaxSettingsFileSize = 64ll << 20;

//! Reads a whole file and the stamp of the version read; `exists` false (and "") without one.
std::string ReadTextFile(const std::string& fileName, bool& exists, TFileStamp* stamp = nullptr) {
  exists = false;
  if (stamp) *stamp = TFileStamp{};
  // Without waiting: opening a FIFO for reading would block until a writer came.
  int fd = open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // Only a missing file counts as having no settings. Any other error is raised, because
    // treating an unreadable file as empty would let a later save replace its contents.
    if (errno == ENOENT) return "";
    BadFile(fileName, std::string("файл недоступен для чтения: ") + std::strerror(errno));
  }
  struct FdGuard {
    int fd;
    ~FdGuard() { close(fd); }
  } guard{fd};
  // The size, type and stamp come from the open descriptor, not the name, so they describe the
  // file being read even if a save renames another over it meanwhile.
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) BadFile(fileName, "файл недоступен для чтения");
  if (!S_ISREG(st.st_mode)) BadFile(fileName, "не является обычным файлом");
  const auto tooLarge = [&] {
    BadFile(fileName, "файл больше " + std::to_string(kMaxSettingsFileSize >> 20) + " МБ");
  };
  if (st.st_size > kMaxSettingsFileSize) tooLarge();
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) BadFile(fileName, std::string("ошибка чтения: ") + std::strerror(errno));
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    // A file that grows while it is read stops at the limit too.
    if (text.size() > static_cast<size_t>(kMaxSettingsFileSize)) tooLarge();
  }
  exists = true;
  // The stamp was taken before reading began. If the file is written to during the read, its later
  // stamp differs from this one and the next Save reads it again.
  if (stamp) *stamp = StampOf(st);
  return text;
}

// A missing file gives the same default stamp as ReadTextFile does, so a registry opened without a
// file sees no foreign change at its first save.
TFileStamp CurrentStamp(const std::string& fileName) {
  struct stat st {};
  if (stat(fileName.c_str(), &st) != 0) return TFileStamp{};
  return StampOf(st);
}

//! An exclusive lock among the processes saving one settings file (held while it lives).
class TSaveLock {
 public:
  // Blocks until the lock is free. The lock is on a separate file because a save replaces the
  // settings file by a new inode, and a lock on the old inode would not stop a process that opens
  // the new one. The directory is created only if the first open fails, as on a first save.
  explicit TSaveLock(const std::string& fileName) {
    std::string lockName = fileName + ".lock";
    fd_ = open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      namespace fs = std::filesystem;
      std::error_code ec;
      fs::path dir = fs::path(fileName).parent_path();
      if (!dir.empty()) fs::create_directories(dir, ec);
      fd_ = open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    }
    if (fd_ < 0)
      throw EBaseException("TSettingsRegistry", "Не удалось сохранить настройки \"" + fileName +
                                                    "\": " + std::strerror(errno));
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  // The lock file is left in place: if it were deleted, a waiting process could lock the removed
  // inode while another locked a new file of the same name.
  ~TSaveLock() {
    flock(fd_, LOCK_UN);
    close(fd_);
  }
  TSaveLock(const TSaveLock&) = delete;
  TSaveLock& operator=(const TSaveLock&) = delete;

 private:
  int fd_ = -1;
};

// ---- Node and entry objects ------------------------------------------------------------------

class TRegistryEntryObject : public TInterfacedObject, public IRegistryEntry {
 public:
  TRegistryEntryObject(Ref<TSettingsRegistry> registry, TPath node, std::string name)
      : registry_(std::move(registry)), node_(std::move(node)), name_(std::move(name)) {}

  bool Exists() override { return Find() != nullptr; }
  std::string GetName() override {
    if (auto* e = Find()) return e->name;
    return name_;
  }
  int GetKind() override {
    auto* e = Find();
    return e ? e->kind : rekNone;
  }
  void SetKind(int kind) override {
    if (!IsKnownKind(kind))
      throw EIllegalArgumentException("TSettingsRegistry",
                                      "Недопустимый тип значения реестра: " + std::to_string(kind));
    // Noted before Ensure, which creates a missing entry. An entry just created already has the
    // requested kind but still has to be saved, while a stored one of that kind needs no save.
    bool stored = Find() != nullptr;
    TSettingsEntry& e = Ensure(kind);
    if (e.kind == kind) {
      if (!stored) registry_->Changed(Snapshot());
      return;
    }
    Variant converted;
    try {
      converted = ConvertTo(kind, e.value);
    } catch (const std::exception&) {
      // A value that cannot be converted is replaced by the new kind's default, so the change of
      // kind itself succeeds.
      converted = DefaultOf(kind);
    }
    e.kind = kind;
    e.value = std::move(converted);
    registry_->Changed(Snapshot());
  }
  int32_t GetInteger() override { return Get().AsInteger(); }
  void SetInteger(int32_t v) override { Set(rekInteger, Variant(v)); }
  double GetReal() override { return Get().AsDouble(); }
  void SetReal(double v) override { Set(rekReal, Variant(v)); }
  std::string GetText() override { return Get().AsString(); }
  void SetText(const std::string& v) override { Set(rekText, Variant(v)); }
  bool GetBoolean() override { return Get().AsBoolean(); }
  void SetBoolean(bool v) override { Set(rekBoolean, Variant(v)); }
  std::string GetData() override { return VarToStr(Get()); }
  void SetData(const std::string& bytes) override { Set(rekData, Variant(bytes)); }
  std::string GetNodePath() override { return JoinPath(node_); }

 private:
  TSettingsEntry* Find() {
    TSettingsNode* n = FindNode(registry_->Tree(), node_);
    return n ? n->FindEntry(name_) : nullptr;
  }
  Variant Get() {
    auto* e = Find();
    return e ? e->value : Variant();
  }
  // Returns the existing entry, or adds one with the given kind and its default value. The name is
  // checked before EnsureNode, so a refused name leaves no empty nodes behind. The reference lasts
  // until the node's entries change.
  TSettingsEntry& Ensure(int kindForNew) {
    TSettingsNode* n = FindNode(registry_->Tree(), node_);
    if (n)
      if (auto* e = n->FindEntry(name_)) return *e;
    CheckEntryName(name_);
    n = EnsureNode(registry_->Tree(), node_);
    n->entries.push_back(TSettingsEntry{name_, kindForNew, DefaultOf(kindForNew)});
    return n->entries.back();
  }
  void Set(int kindForNew, const Variant& v) {
    TSettingsNode* n = FindNode(registry_->Tree(), node_);
    TSettingsEntry* existing = n ? n->FindEntry(name_) : nullptr;
    // An existing entry keeps its kind and the value is converted to it: SetInteger(5) on a text
    // entry stores text, and the kind passed in is used only for a new entry. SetKind is the way
    // to change the kind.
    int kind = existing ? existing->kind : kindForNew;
    Variant converted = ConvertTo(kind, v);  // raises before anything is stored
    TSettingsEntry& e = existing ? *existing : Ensure(kindForNew);
    e.value = std::move(converted);
    registry_->Changed(Snapshot());
  }
  //! The change as the entry's state after it, to replay on a newer version of the file.
  TSettingsRegistry::TReplay Snapshot() {
    TSettingsEntry state = *Find();
    TPath path = node_;
    return [path, state](TSettingsTree& tree) {
      TSettingsNode* n = EnsureNode(tree, path);
      if (TSettingsEntry* e = n->FindEntry(state.name))
        *e = state;
      else
        n->entries.push_back(state);
    };
  }

  Ref<TSettingsRegistry> registry_;
  TPath node_;
  std::string name_;
};

bool EraseEntry(TSettingsNode& node, const std::string& name) {
  for (auto it = node.entries.begin(); it != node.entries.end(); ++it)
    if (Text::SameText(it->name, name)) {
      node.entries.erase(it);
      return true;
    }
  return false;
}

// A handle to a node by path, resolved on each call like the entry handle. A missing node reads as
// having no children and no values, and only writing a value through one of its entries creates
// it.
class TRegistryNodeObject : public TInterfacedObject, public IRegistryNode {
 public:
  TRegistryNodeObject(Ref<TSettingsRegistry> registry, TPath path)
      : registry_(std::move(registry)), path_(std::move(path)) {}

  Ref<IRegistryNode> GetNode(const std::string& relativePath) override {
    TPath path = path_;
    for (auto& segment : SplitPath(relativePath)) path.push_back(std::move(segment));
    // The node is not looked up here; callers learn from Exists whether it is present.
    return MakeRef<TRegistryNodeObject>(registry_, std::move(path));
  }
  bool Exists() override { return Find() != nullptr; }
  std::string GetName() override {
    if (path_.empty()) return "";
    if (auto* n = Find()) return n->name;
    return path_.back();
  }
  std::string GetFullPath() override { return JoinPath(path_); }
  std::string GetChildNames() override {
    std::string out;
    for (auto& name : ChildNameList()) {
      if (!out.empty()) out += "\r\n";
      out += name;
    }
    return out;
  }
  std::vector<std::string> ChildNameList() override {
    std::vector<std::string> out;
    if (auto* n = Find())
      for (auto& c : n->children) out.push_back(c->name);
    return out;
  }
  bool HasValue(const std::string& name) override {
    auto* n = Find();
    return n && n->FindEntry(name);
  }
  Ref<IRegistryEntry> GetValue(const std::string& name) override {
    return MakeRef<TRegistryEntryObject>(registry_, path_, name);
  }
  int GetValueCount() override {
    auto* n = Find();
    return n ? static_cast<int>(n->entries.size()) : 0;
  }
  Ref<IRegistryEntry> GetValueByIndex(int index) override {
    auto* n = Find();
    if (!n || index < 0 || index >= static_cast<int>(n->entries.size()))
      throw EIndexOutOfBoundsException("TSettingsRegistry", index, "GetValueByIndex");
    // The handle is bound to the name found at this index, so it keeps meaning the same entry when
    // others are added or removed.
    return MakeRef<TRegistryEntryObject>(registry_, path_, n->entries[index].name);
  }
  bool DeleteValue(const std::string& name) override {
    auto* n = Find();
    if (!n) return false;
    if (!EraseEntry(*n, name)) return false;
    TPath path = path_;
    // The replay searches again by path and name, because the newer file may lack the node or the
    // entry; then it does nothing.
    registry_->Changed([path, name](TSettingsTree& tree) {
      if (TSettingsNode* node = FindNode(tree, path)) EraseEntry(*node, name);
    });
    return true;
  }
  // Empties the node but keeps the node itself. An already empty or missing node causes no save.
  // When replayed, it also removes what another process has added under this node.
  void DropContents() override {
    auto* n = Find();
    if (!n || (n->entries.empty() && n->children.empty())) return;
    n->entries.clear();
    n->children.clear();
    TPath path = path_;
    registry_->Changed([path](TSettingsTree& tree) {
      if (TSettingsNode* node = FindNode(tree, path)) {
        node->entries.clear();
        node->children.clear();
      }
    });
  }

 private:
  TSettingsNode* Find() { return FindNode(registry_->Tree(), path_); }

  Ref<TSettingsRegistry> registry_;
  TPath path_;
};

}  // namespace

// ---- The registry ------------------------------------------------------------------------------

TSettingsRegistry::TSettingsRegistry() : tree_(std::make_unique<TSettingsTree>()) {}
// Defined here because destroying tree_ needs the complete type TSettingsTree.
TSettingsRegistry::~TSettingsRegistry() = default;

Ref<TSettingsRegistry> TSettingsRegistry::Open(const std::string& fileName) {
  auto registry = MakeRef<TSettingsRegistry>();
  registry->fileName_ = fileName;
  registry->Reload();
  return registry;
}

// Replaces the tree by the file's contents and drops unsaved changes; a missing file gives an
// empty tree. Reading and parsing come first, so if either raises, the tree, stamp and journal
// stay as they were.
void TSettingsRegistry::Reload() {
  if (fileName_.empty()) return;
  bool exists = false;
  TFileStamp stamp;
  std::string text = ReadTextFile(fileName_, exists, &stamp);
  if (exists)
    LoadXml(text, fileName_);
  else
    tree_ = std::make_unique<TSettingsTree>();
  stamp_ = std::make_unique<TFileStamp>(stamp);
  journal_.clear();
  dirty_ = false;
}

namespace {

std::unique_ptr<TSettingsTree> ParseTree(const std::string& xml, const std::string& source);

// Moves source into target: an entry of the same name is replaced as a whole, a node of the same
// name is merged and keeps the target's spelling, and everything else in target stays. The
// source's entries are left moved-from, so callers pass a copy when they still need it.
void MergeInto(TSettingsNode& target, TSettingsNode& source) {
  for (auto& e : source.entries) {
    if (TSettingsEntry* existing = target.FindEntry(e.name))
      *existing = std::move(e);
    else
      target.entries.push_back(std::move(e));
  }
  for (auto& child : source.children) {
    TSettingsNode* t = target.FindChild(child->name);
    MergeInto(t ? *t : *target.AddChild(child->name), *child);
  }
}

std::unique_ptr<TSettingsNode> CopyNode(const TSettingsNode& node) {
  auto copy = std::make_unique<TSettingsNode>();
  copy->name = node.name;
  copy->entries = node.entries;
  for (auto& c : node.children) copy->children.push_back(CopyNode(*c));
  return copy;
}

}  // namespace

void TSettingsRegistry::LoadXml(const std::string& xml, const std::string& source) {
  tree_ = ParseTree(xml, source);
}

void TSettingsRegistry::Merge(std::unique_ptr<TSettingsTree> imported) {
  // Copied before MergeInto empties the imported tree. The replay copies it once more on each run,
  // because the journal survives a failed save and the same replay may then run again.
  std::shared_ptr<const TSettingsNode> copy = CopyNode(imported->root);
  MergeInto(tree_->root, imported->root);
  Changed([copy](TSettingsTree& tree) {
    auto again = CopyNode(*copy);
    MergeInto(tree.root, *again);
  });
}

void TSettingsRegistry::ImportFromStream(const std::string& content, int, int, int, int, int) {
  Merge(ParseTree(content, "поток"));
}

void TSettingsRegistry::ImportFromFile(const std::string& fileName, const std::string&, int, int,
                                       int, int) {
  bool exists = false;
  std::string text = ReadTextFile(fileName, exists);
  // Unlike Reload, an import needs the file to exist.
  if (!exists) BadFile(fileName, "файл не найден");
  Merge(ParseTree(text, fileName));
}

void TSettingsRegistry::ExportToFile(const std::string& fileName, int, const std::string& keyPath,
                                     const std::string& valueName, int flags, int) {
  TPath path = SplitPath(keyPath);
  TSettingsNode* node = FindNode(*tree_, path);
  if (!node)
    throw EBaseException("TSettingsRegistry", "Не найден путь в реестре: " + keyPath,
                         "ExportToFile");
  // The exported node keeps its full path, so that importing the file puts it back in place.
  TSettingsTree out;
  // Exporting the key A\B builds A with B inside it, and only B receives contents; A's other
  // children and its own values are left out.
  TSettingsNode* place = EnsureNode(out, path);
  if (flags == refOneValue || flags == refOneValueAppended) {
    TSettingsEntry* e = node->FindEntry(valueName);
    if (!e)
      throw EBaseException("TSettingsRegistry",
                           "Не найдено значение в реестре: " + keyPath + "\\" + valueName,
                           "ExportToFile");
    place->entries.push_back(*e);
  } else {
    // A copy is merged because node belongs to the live tree, whose entries MergeInto would
    // otherwise move away.
    auto copy = CopyNode(*node);
    MergeInto(*place, *copy);
  }
  if (flags == refAppend || flags == refOneValueAppended) {
    bool exists = false;
    std::string text = ReadTextFile(fileName, exists);
    if (exists) {
      auto existing = ParseTree(text, fileName);
      // The exported values replace those of the same name in the file, and the file's other
      // settings remain. If there is no file yet, appending falls through to the plain write
      // below.
      MergeInto(existing->root, out.root);
      TXmlWriter writer;
      WriteFileAtomically(fileName, writer.Finish(*existing));
      return;
    }
  }
  TXmlWriter writer;
  WriteFileAtomically(fileName, writer.Finish(out));
}

namespace {

// Returns a complete tree or raises through BadFile with source named in the message; it does not
// touch the registry, so callers can parse first and replace or merge afterwards.
std::unique_ptr<TSettingsTree> ParseTree(const std::string& xml, const std::string& source) {
  // No network, no entity substitution: the file is data, never a pointer to other data.
  xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) {
    const xmlError* err = xmlGetLastError();
    std::string reason = err && err->message ? Text::Trim(err->message) : "не XML";
    if (err) reason += " (строка " + std::to_string(err->line) + ")";
    BadFile(source, reason);
  }
  struct DocGuard {
    xmlDocPtr d;
    ~DocGuard() { xmlFreeDoc(d); }
  } guard{doc};
  xmlNode* root = xmlDocGetRootElement(doc);
  if (!root || std::strcmp(reinterpret_cast<const char*>(root->name), "settings") != 0)
    BadFile(source, "нет корневого элемента <settings>");
  auto tree = std::make_unique<TSettingsTree>();
  ReadNode(root, tree->root, source);
  return tree;
}

}  // namespace

std::string TSettingsRegistry::ToXml() const {
  TXmlWriter writer;
  return writer.Finish(*tree_);
}

Ref<IRegistryNode> TSettingsRegistry::GetRootNode() {
  return MakeRef<TRegistryNodeObject>(Ref<TSettingsRegistry>(this), TPath{});
}

// Writes the tree and makes it the new base version. A registry without a file name only forgets
// its pending changes. The journal and dirty_ are cleared last, so a save that raises keeps them
// and the next one tries again.
void TSettingsRegistry::Save() {
  if (fileName_.empty()) {
    journal_.clear();
    dirty_ = false;
    return;
  }
  // Every name of one file (links included) saves under the one lock of the file itself.
  TSaveLock lock(ResolveLinks(fileName_));
  // Compared under the lock, so no other process using it can save between this test and the
  // write. For example, if this process set X and another has saved Y, the stamps differ, the file
  // with Y is parsed, X is replayed on it and both are written.
  if (!stamp_ || CurrentStamp(fileName_) != *stamp_) {
    // Another process saved since this one read or wrote the file: start from its version and
    // replay this process's changes on it, so that neither process loses the other's settings.
    bool exists = false;
    TFileStamp stamp;
    std::string text = ReadTextFile(fileName_, exists, &stamp);
    auto fresh = exists ? ParseTree(text, fileName_) : std::make_unique<TSettingsTree>();
    // The replays run oldest first on the separate tree, and tree_ is replaced only when all have
    // succeeded.
    for (auto& change : journal_) change(*fresh);
    tree_ = std::move(fresh);
  }
  WriteFileAtomically(fileName_, ToXml());
  stamp_ = std::make_unique<TFileStamp>(CurrentStamp(fileName_));
  journal_.clear();
  dirty_ = false;
}

// Called after tree_ has been changed; replay must make the same change on another tree. Outside
// an update this saves at once, and Save may replace tree_, so callers must not use node or entry
// pointers afterwards.
void TSettingsRegistry::Changed(TReplay replay) {
  dirty_ = true;
  if (!fileName_.empty()) journal_.push_back(std::move(replay));
  if (updateDepth_ == 0) Save();
}

void TSettingsRegistry::BeginUpdate() {
  ++updateDepth_;
}

void TSettingsRegistry::EndUpdate() {
  // Updates nest: going from 2 to 1 saves nothing, and going from 1 to 0 saves if something
  // changed. A call without an open update does nothing. The depth is lowered before Save, so it
  // stays correct if Save raises.
  if (updateDepth_ > 0 && --updateDepth_ == 0 && dirty_) Save();
}

// Closes one level without saving or undoing. The changes stay in the tree and the journal, and go
// out with the next save.
void TSettingsRegistry::AbandonUpdate() noexcept {
  if (updateDepth_ > 0) --updateDepth_;
}

TSettingsUpdate::~TSettingsUpdate() {
  if (registry_) registry_->AbandonUpdate();
}

// registry_ is cleared before EndUpdate, so if saving raises, the destructor does not lower the
// depth a second time. A second Commit does nothing.
void TSettingsUpdate::Commit() {
  TSettingsRegistry* r = registry_;
  registry_ = nullptr;
  if (r) r->EndUpdate();
}

namespace Usettingsregistry {

namespace {
std::string& ServedDatabase() {
  static std::string title;
  return title;
}
}  // namespace

// An empty title turns off the message built by MissingDatabaseNodeMessage.
void SetServedDatabase(const std::string& title) {
  ServedDatabase() = title;
}

// Returns an empty string when no database is set, the path is refused by SplitPath, or the path
// is not one of the database's nodes.
std::string MissingDatabaseNodeMessage(const std::string& path) {
  if (ServedDatabase().empty()) return {};
  TPath segments;
  try {
    segments = SplitPath(path);
  } catch (const EBaseException&) {
    return {};
  }
  // "<root>\Объекты\Контроллеры\…" or "<root>\Ресурсы\…", whatever the root's name.
  const bool named =
      segments.size() >= 3 &&
      ((Text::SameText(segments[1], "Объекты") && Text::SameText(segments[2], "Контроллеры")) ||
       Text::SameText(segments[1], "Ресурсы"));
  if (!named) return {};
  return "узел \"" + path + "\" не найден в настройках пользователя (база данных " +
         ServedDatabase() +
         "): загрузите настройки базы данных командой quillon settings import ФАЙЛ";
}

}  // namespace Usettingsregistry
