#include "domain/file_preview/delimited_table_preview.h"

namespace vessa {
namespace {

// Enough lines to tell a TSV from a CSV whose header happens to hold a tab.
constexpr int kDelimiterSampleLines = 5;

// How often `delimiter` stands outside double quotes; a quote pair inside
// quotes is a quote.
std::size_t countDelimiter(std::string_view line, char delimiter) {
  std::size_t count = 0;
  bool inQuotes = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char ch = line[i];
    if (inQuotes) {
      if (ch != '"') continue;
      if (i + 1 < line.size() && line[i + 1] == '"') {
        ++i;
      } else {
        inQuotes = false;
      }
    } else if (ch == '"') {
      inQuotes = true;
    } else if (ch == delimiter) {
      ++count;
    }
  }
  return count;
}

char detectDelimiter(std::string_view text) {
  std::size_t commas = 0;
  std::size_t tabs = 0;
  int sampled = 0;
  std::size_t from = 0;
  while (from < text.size() && sampled < kDelimiterSampleLines) {
    std::size_t end = text.find_first_of("\r\n", from);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(from, end - from);
    from = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
    if (line.empty()) continue;
    commas += countDelimiter(line, ',');
    tabs += countDelimiter(line, '\t');
    ++sampled;
  }
  return tabs > commas ? '\t' : ',';
}

class TableReader {
 public:
  explicit TableReader(char delimiter) : delimiter_(delimiter) {}

  void read(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char ch = text[i];
      if (inQuotes_) {
        if (ch == '"' && i + 1 < text.size() && text[i + 1] == '"') {
          cell_ += '"';
          ++i;
        } else if (ch == '"') {
          inQuotes_ = false;
        } else {
          cell_ += ch;
        }
      } else if (ch == '"' && cell_.empty()) {
        inQuotes_ = true;
      } else if (ch == delimiter_) {
        endCell();
      } else if (ch == '\n' || ch == '\r') {
        if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        addRow();
        if (table_.truncatedRows) return;
      } else {
        cell_ += ch;
      }
    }
    // A last line without its line break, or text that ends inside quotes.
    if (!cell_.empty() || !row_.empty()) addRow();
  }

  DelimitedTablePreview take() { return std::move(table_); }

 private:
  void endCell() {
    row_.push_back(std::move(cell_));
    cell_.clear();
  }

  void addRow() {
    endCell();
    std::vector<std::string> row = std::move(row_);
    row_.clear();
    bool anyText = false;
    for (const std::string& cell : row) anyText = anyText || !cell.empty();
    if (!anyText) return;
    if (row.size() > kDelimitedTableMaxCells) table_.truncatedColumns = true;
    if (table_.rows.size() >= kDelimitedTableMaxRows) {
      table_.truncatedRows = true;
      return;
    }
    if (row.size() > kDelimitedTableMaxCells) row.resize(kDelimitedTableMaxCells);
    table_.rows.push_back(std::move(row));
  }

  char delimiter_;
  bool inQuotes_ = false;
  std::string cell_;
  std::vector<std::string> row_;
  DelimitedTablePreview table_;
};

}  // namespace

DelimitedTablePreview parseDelimitedTablePreview(std::string_view text) {
  TableReader reader(detectDelimiter(text));
  reader.read(text);
  return reader.take();
}

}  // namespace vessa
