// The raw client program `quillon open` is compared with in open-vs-raw.sh: it sends the select
// of PATH.select (written by open_fixture: the select, then the layer's ID on a line of its own;
// every "?" stands for the ID) through the client library, keeps each row as the texts of its
// cells in one string, and prints them as `quillon open --all-columns` does: a table of every
// column headed by the metadata's field names, cells padded to the widest of their column, then
// "(строк: N)".
//
//   raw_open_print DATABASE SELECT_FILE
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/Text.h"
#include "platform/core/Variant.h"
#include "platform/sql/FbClient.h"

namespace {

//! Characters of a UTF-8 text.
size_t Length(std::string_view text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

//! Appends the text of a value, as the layer's fields show it.
void AppendText(const TFbRawValue& v, std::string& out) {
  switch (v.Kind) {
    case TFbValueKind::Null:
      return;
    case TFbValueKind::Integer: {
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, v.Int);
      out.append(digits, end.ptr);
      return;
    }
    case TFbValueKind::Currency:
      out += FloatToStr(TCurrency{v.Int}.ToDouble());
      return;
    case TFbValueKind::Float:
      out += FloatToStr(v.Float);
      return;
    case TFbValueKind::DateTime:
      out += DateTimeToStr(TDateTime{v.Float});
      return;
    case TFbValueKind::Boolean:
      out += v.Int ? "True" : "False";
      return;
    case TFbValueKind::Text:
      out += v.Text;
      return;
    case TFbValueKind::BlobId:
      throw std::runtime_error("столбцы BLOB не печатаются");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: raw_open_print DATABASE SELECT_FILE\n");
    return 2;
  }
  try {
    std::ifstream file(argv[2]);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
      if (!line.empty()) lines.push_back(line);
    if (lines.size() < 2) throw std::runtime_error("файл запроса пуст");
    const int layerId = std::stoi(lines.back());
    lines.pop_back();
    std::string select;
    for (const std::string& line : lines) select += line + "\n";

    TFbAttachment a = TFbAttachment::Attach(argv[1]);
    TFbTransaction t = a.StartTransaction();
    // Column → field name, from the metadata.
    std::map<std::string, std::string> names;
    {
      TFbStatement st =
          a.Prepare(t, "select DBName, FieldName from LayerFields where RecordIndex = ?");
      st.Bind(t, {Variant(layerId)});
      TFbResultSet rs = st.OpenCursor(t);
      const std::vector<TFbColumn>& c = st.Columns();
      while (rs.FetchNext()) {
        const TFbRawValue column = FbRawValue(c[0], rs.Row());
        const TFbRawValue field = FbRawValue(c[1], rs.Row());
        if (column.Kind == TFbValueKind::Text && field.Kind == TFbValueKind::Text)
          names[Text::UpperCase(column.Text)] = std::string(field.Text);
      }
    }

    TFbStatement st = a.Prepare(t, select);
    st.Bind(t,
            std::vector<Variant>(std::count(select.begin(), select.end(), '?'), Variant(layerId)));
    const std::vector<TFbColumn>& c = st.Columns();
    std::vector<size_t> shown;
    std::vector<std::string> headers;
    for (size_t i = 0; i < c.size(); ++i) {
      auto found = names.find(Text::UpperCase(c[i].Name));
      const std::string name = found == names.end() ? c[i].Name : found->second;
      if (name.find('$') != std::string::npos) continue;
      shown.push_back(i);
      headers.push_back(name);
    }
    std::vector<size_t> widths;
    for (const std::string& h : headers) widths.push_back(Length(h));

    // Each row: its cells' texts, each after its length in two bytes.
    std::vector<std::string> rows;
    {
      TFbResultSet rs = st.OpenCursor(t);
      std::string cell;
      while (rs.FetchNext()) {
        const unsigned char* m = rs.Row();
        std::string row;
        for (size_t k = 0; k < shown.size(); ++k) {
          cell.clear();
          AppendText(FbRawValue(c[shown[k]], m), cell);
          widths[k] = std::max(widths[k], Length(cell));
          const auto length = static_cast<uint16_t>(cell.size());
          row.append(reinterpret_cast<const char*>(&length), sizeof length);
          row += cell;
        }
        row.shrink_to_fit();
        rows.push_back(std::move(row));
      }
      rs.Close();
    }
    t.Commit();

    std::string out;
    auto put = [&](std::string_view text, size_t k) {
      out += text;
      if (k + 1 < shown.size()) out.append(widths[k] - Length(text) + 2, ' ');
    };
    auto flush = [&] {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    };
    for (size_t k = 0; k < shown.size(); ++k) put(headers[k], k);
    out += '\n';
    for (size_t k = 0; k < shown.size(); ++k) {
      out.append(widths[k], '-');
      if (k + 1 < shown.size()) out += "  ";
    }
    out += '\n';
    for (const std::string& row : rows) {
      size_t at = 0;
      for (size_t k = 0; k < shown.size(); ++k) {
        uint16_t length;
        std::memcpy(&length, row.data() + at, sizeof length);
        put(std::string_view(row).substr(at + sizeof length, length), k);
        at += sizeof length + length;
      }
      out += '\n';
      if (out.size() > (1 << 16)) flush();
    }
    out += "(строк: " + std::to_string(rows.size()) + ")\n";
    flush();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "raw_open_print: %s\n", e.what());
    return 1;
  }
}
