// The dataset chain of the data module: a query (SQLDataSet) on a connection, a provider that
// fetches the query's rows, and a cached dataset (ClientDataSet) that holds them in memory.
// Opening the cached dataset fetches every row; closing it discards the rows and any edits that
// were not written back.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "data/sql_connection.h"

namespace data {

// Raised for a misuse of a dataset (closed, no current row, unknown field) or a query whose
// columns do not carry the dataset's declared fields.
class DataSetError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class FieldType { String, Integer };

// A field that the cached dataset declares and keeps with itself.
struct FieldDef {
    std::string name;
    FieldType type = FieldType::String;
    int size = 0;  // characters, for text fields
    bool required = false;
};

class SQLDataSet {
  public:
    SQLDataSet(SQLConnection& connection, std::string commandText)
        : connection_(connection), commandText_(std::move(commandText)) {}

    SQLConnection& connection() const { return connection_; }
    const std::string& commandText() const { return commandText_; }
    // Replaces the query; used at the next opening of the cached dataset.
    void setCommandText(std::string text) { commandText_ = std::move(text); }
    // Values of the query's "?" markers, in order.
    const std::vector<SqlValue>& params() const { return params_; }
    void setParams(std::vector<SqlValue> params) { params_ = std::move(params); }

  private:
    SQLConnection& connection_;
    std::string commandText_;
    std::vector<SqlValue> params_;
};

class DataSetProvider {
  public:
    explicit DataSetProvider(SQLDataSet& dataSet) : dataSet_(dataSet) {}
    SQLDataSet& dataSet() const { return dataSet_; }
    // Runs the query (opening its connection when closed) and returns every row. Throws DatabaseError.
    QueryResult fetchRows() const;

  private:
    SQLDataSet& dataSet_;
};

class ClientDataSet {
  public:
    // `keyField` is the declared field that identifies a row (used by findKey).
    ClientDataSet(std::string name, DataSetProvider& provider, std::vector<FieldDef> fields,
                  std::string keyField);

    const std::string& name() const { return name_; }
    const std::vector<FieldDef>& fieldDefs() const { return fields_; }
    const std::string& keyField() const { return keyField_; }

    // Fetches every row of the provider's query and makes the first one current. Does nothing when
    // already open. Throws DatabaseError (server) or DataSetError (a declared field is missing).
    void open();
    // Discards the rows and any edits. Does nothing when closed.
    void close();
    bool active() const { return active_; }

    std::size_t recordCount() const;
    // True when there is no current row (empty dataset, or moved past the last row).
    bool eof() const;
    void first();
    void next();

    // Makes current the row whose key field equals `key` exactly (case-sensitive, whole value) and
    // returns true; returns false and leaves the current row unchanged when no row has that key.
    bool findKey(std::string_view key);

    // The value of a field of the current row; no value when there is no current row.
    SqlValue fieldValue(std::string_view fieldName) const;
    // The same as text: empty for SQL null or no current row.
    std::string fieldText(std::string_view fieldName) const;
    // Changes a field of the current row in memory only; the database keeps its value.
    void setFieldValue(std::string_view fieldName, SqlValue value);

  private:
    std::size_t fieldIndex(std::string_view fieldName) const;
    void requireActive() const;

    std::string name_;
    DataSetProvider& provider_;
    std::vector<FieldDef> fields_;
    std::string keyField_;
    bool active_ = false;
    std::vector<std::vector<SqlValue>> rows_;  // values in the order of fields_
    std::size_t current_ = 0;
};

// Closes a cached dataset however the operation that opened it ends, so that between operations
// it holds no rows.
class CloseOnExit {
  public:
    explicit CloseOnExit(ClientDataSet& dataSet) : dataSet_(dataSet) {}
    ~CloseOnExit() { dataSet_.close(); }
    CloseOnExit(const CloseOnExit&) = delete;
    CloseOnExit& operator=(const CloseOnExit&) = delete;

  private:
    ClientDataSet& dataSet_;
};

}  // namespace data
