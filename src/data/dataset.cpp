/*
 * Serves a query's rows from memory behind a cursor, reordered to match the dataset's declared
 * fields. open() fetches through DataSetProvider::fetchRows, finds each declared field's column by
 * a case-insensitive name match, and copies every row into rows_ in fields_ order. After that,
 * requireActive guards the navigation, findKey and field access calls, which all read or edit
 * rows_ at current_. close() frees the rows, so edits made by setFieldValue are lost unless they
 * were used before closing.
 */
#include "data/dataset.h"

#include <algorithm>
#include <utility>

namespace data {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // Only ASCII A–Z are lowered, so accented or other non-ASCII bytes must match exactly:
    // "Usuario" matches "USUARIO", but the two case forms of an accented letter do not.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    // The sizes are compared first, so std::equal never reads past the end of b.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

QueryResult DataSetProvider::fetchRows() const {
    return dataSet_.connection().fetchAll(dataSet_.commandText(), dataSet_.params());
}

ClientDataSet::ClientDataSet(std::string name, DataSetProvider& provider, std::vector<FieldDef> fields,
                             std::string keyField)
    : name_(std::move(name)),
      provider_(provider),
      fields_(std::move(fields)),
      keyField_(std::move(keyField)) {}

void ClientDataSet::open() {
    // Returning early keeps the open rows and their in-memory edits; fetching again needs close()
    // first.
    if (active_) return;
    QueryResult result = provider_.fetchRows();
    // Where each declared field sits among the query's columns.
    std::vector<std::size_t> columnOf;
    columnOf.reserve(fields_.size());
    for (const auto& field : fields_) {
        const auto found =
            std::find_if(result.columns.begin(), result.columns.end(),
                         [&](const std::string& column) { return equalsIgnoringCase(column, field.name); });
        // Throwing here leaves rows_, current_ and active_ unchanged, so the dataset stays closed.
        // Extra query columns are ignored, and if the query repeats a column name the first one is
        // used.
        if (found == result.columns.end())
            throw DataSetError(name_ + ": Field '" + field.name + "' not found");
        columnOf.push_back(static_cast<std::size_t>(found - result.columns.begin()));
    }
    std::vector<std::vector<SqlValue>> rows;
    rows.reserve(result.rows.size());
    for (auto& fetched : result.rows) {
        std::vector<SqlValue> row;
        row.reserve(fields_.size());
        for (const std::size_t column : columnOf) row.push_back(std::move(fetched[column]));
        rows.push_back(std::move(row));
    }
    // rows_ and active_ change only after every row has been built, so a partial fetch is never
    // visible.
    rows_ = std::move(rows);
    current_ = 0;
    active_ = true;
}

void ClientDataSet::close() {
    rows_.clear();
    rows_.shrink_to_fit();
    current_ = 0;
    active_ = false;
}

void ClientDataSet::requireActive() const {
    if (!active_) throw DataSetError(name_ + ": Cannot perform this operation on a closed dataset");
}

std::size_t ClientDataSet::recordCount() const {
    requireActive();
    return rows_.size();
}

bool ClientDataSet::eof() const {
    requireActive();
    return current_ >= rows_.size();
}

void ClientDataSet::first() {
    requireActive();
    current_ = 0;
}

void ClientDataSet::next() {
    requireActive();
    // current_ stops at rows_.size(), which makes eof() true; calling next() again there does
    // nothing.
    if (current_ < rows_.size()) ++current_;
}

std::size_t ClientDataSet::fieldIndex(std::string_view fieldName) const {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (equalsIgnoringCase(fields_[i].name, fieldName)) return i;
    }
    // This check does not need an open dataset, so an unknown name throws whether or not rows are
    // loaded.
    throw DataSetError(name_ + ": Field '" + std::string(fieldName) + "' not found");
}

bool ClientDataSet::findKey(std::string_view key) {
    requireActive();
    // The key field is looked up on each call and throws if keyField_ is not a declared field. SQL
    // nulls never match, and the first row that matches wins.
    const std::size_t keyIndex = fieldIndex(keyField_);
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        const SqlValue& value = rows_[row][keyIndex];
        if (value && *value == key) {
            current_ = row;
            return true;
        }
    }
    return false;
}

SqlValue ClientDataSet::fieldValue(std::string_view fieldName) const {
    requireActive();
    const std::size_t index = fieldIndex(fieldName);
    // The field name is checked before the cursor, so an unknown field still throws at eof.
    if (current_ >= rows_.size()) return std::nullopt;
    return rows_[current_][index];
}

std::string ClientDataSet::fieldText(std::string_view fieldName) const {
    return fieldValue(fieldName).value_or(std::string());
}

void ClientDataSet::setFieldValue(std::string_view fieldName, SqlValue value) {
    requireActive();
    const std::size_t index = fieldIndex(fieldName);
    if (current_ >= rows_.size()) throw DataSetError(name_ + ": No current record");
    rows_[current_][index] = std::move(value);
}

}  // namespace data
