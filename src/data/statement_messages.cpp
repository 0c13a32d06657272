/*
 * Builds the messages a prepared statement exchanges with the server and reads rows back from
 * them. buildInput() redescribes every parameter as a VARCHAR sized to its value and writes the
 * values, buildOutput() keeps text columns and rewrites every other readable column as a VARCHAR
 * for the server to fill, and readRow() decodes one fetched message of that output description.
 * checkParamLengths() runs before any of them, so each value fits a VARCHAR length.
 */
#include "data/statement_messages.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>

namespace data::fbclient {
namespace {

constexpr unsigned kCharSetNone = 0;
// Width of the text into which the server writes a value that is not text (numbers, dates).
constexpr unsigned kConvertedValueWidth = 64;

}  // namespace

InputMessage buildInput(fb::IStatement* statement, const std::vector<SqlValue>& params) {
    Status status;
    Ref<fb::IMessageMetadata> described(statement->getInputMetadata(status.get()));
    status.check();
    const unsigned count = described->getCount(status.get());
    status.check();
    // A count mismatch is refused before any message is built.
    if (count != params.size()) {
        throw DatabaseError("The statement has " + std::to_string(count) + " parameters; " +
                            std::to_string(params.size()) + " values were given");
    }
    InputMessage input;
    // No parameters: metadata and buffer stay null, and callers then pass null to the server.
    if (count == 0) return input;

    Ref<fb::IMetadataBuilder> builder(described->getBuilder(status.get()));
    status.check();
    for (unsigned i = 0; i < count; ++i) {
        // Each parameter is declared exactly as long as its value, at least 1: "abc" gives 3,
        // while "" and null both give 1.
        const std::size_t length = params[i] ? params[i]->size() : 0;
        builder->setType(status.get(), i, SQL_VARYING);
        builder->setLength(status.get(), i, static_cast<unsigned>(std::max<std::size_t>(length, 1)));
        builder->setCharSet(status.get(), i, kCharSetNone);
        builder->setSubType(status.get(), i, 0);
        builder->setScale(status.get(), i, 0);
        status.check();
    }
    input.metadata = Ref<fb::IMessageMetadata>(builder->getMetadata(status.get()));
    status.check();
    const unsigned messageLength = input.metadata->getMessageLength(status.get());
    status.check();
    input.buffer = std::make_unique<MessageBuffer>(messageLength);
    unsigned char* message = input.buffer->data();
    for (unsigned i = 0; i < count; ++i) {
        const unsigned offset = input.metadata->getOffset(status.get(), i);
        const unsigned nullOffset = input.metadata->getNullOffset(status.get(), i);
        status.check();
        const std::int16_t isNull = params[i] ? 0 : -1;
        // The null indicator is written for every field: -1 for null, 0 otherwise. A null field's
        // value bytes stay zero from the buffer's initialisation.
        std::memcpy(message + nullOffset, &isNull, sizeof isNull);
        if (params[i]) {
            const auto length = static_cast<std::uint16_t>(params[i]->size());
            std::memcpy(message + offset, &length, sizeof length);
            // A VARCHAR in a message is its length and its bytes, with no terminating NUL.
            unsigned char* bytes = message + offset + sizeof length;
            std::copy(params[i]->begin(), params[i]->end(), bytes);
        }
    }
    return input;
}

// Null values carry no bytes and always pass.
void checkParamLengths(const std::vector<SqlValue>& params) {
    for (const auto& value : params) {
        if (value && value->size() > 32765)
            throw DatabaseError("A statement parameter is longer than 32765 bytes");
    }
}

Ref<fb::IMessageMetadata> buildOutput(fb::IStatement* statement, std::vector<std::string>& columns) {
    Status status;
    Ref<fb::IMessageMetadata> described(statement->getOutputMetadata(status.get()));
    status.check();
    const unsigned count = described->getCount(status.get());
    status.check();
    Ref<fb::IMetadataBuilder> builder(described->getBuilder(status.get()));
    status.check();
    for (unsigned i = 0; i < count; ++i) {
        columns.emplace_back(described->getAlias(status.get(), i));
        // Clearing the low bit, which marks a column as nullable, leaves the base type to compare.
        const unsigned type = described->getType(status.get(), i) & ~1u;
        status.check();
        // Text columns keep the server's own type, length and character set.
        if (type == SQL_TEXT || type == SQL_VARYING) continue;
        if (type == SQL_BLOB || type == SQL_ARRAY) {
            throw DatabaseError("Column " + columns.back() + " has a type that cannot be read as text");
        }
        builder->setType(status.get(), i, SQL_VARYING);
        builder->setLength(status.get(), i, kConvertedValueWidth);
        builder->setCharSet(status.get(), i, kCharSetNone);
        builder->setSubType(status.get(), i, 0);
        builder->setScale(status.get(), i, 0);
        status.check();
    }
    // Columns emplaced before a throw stay in columns; callers pass an empty vector and drop the
    // result on error.
    Ref<fb::IMessageMetadata> output(builder->getMetadata(status.get()));
    status.check();
    return output;
}

std::vector<SqlValue> readRow(fb::IMessageMetadata* metadata, unsigned count, const unsigned char* message) {
    Status status;
    std::vector<SqlValue> row;
    row.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        // Types come from the rewritten output description, so every converted column reads as
        // SQL_VARYING here.
        const unsigned type = metadata->getType(status.get(), i) & ~1u;
        const unsigned offset = metadata->getOffset(status.get(), i);
        const unsigned nullOffset = metadata->getNullOffset(status.get(), i);
        const unsigned length = metadata->getLength(status.get(), i);
        status.check();
        std::int16_t isNull = 0;
        std::memcpy(&isNull, message + nullOffset, sizeof isNull);
        if (isNull) {
            row.emplace_back(std::nullopt);
        } else if (type == SQL_VARYING) {
            std::uint16_t size = 0;
            std::memcpy(&size, message + offset, sizeof size);
            row.emplace_back(
                std::string(reinterpret_cast<const char*>(message + offset + sizeof size), size));
        } else {  // SQL_TEXT: fixed width, kept with its padding
            // A CHAR(5) holding "ab" comes back as "ab" followed by three spaces, the full
            // declared length.
            row.emplace_back(std::string(reinterpret_cast<const char*>(message + offset), length));
        }
    }
    return row;
}

}  // namespace data::fbclient
