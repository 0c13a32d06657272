// The messages a statement exchanges with the server (internal to data/): every parameter sent as
// text in the input message, every column read back as text from the output message.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/firebird_client.h"
#include "data/sql_connection.h"

namespace data::fbclient {

// A message buffer aligned for every field type.
class MessageBuffer {
  public:
    explicit MessageBuffer(unsigned length) : words_((length + 7) / 8 + 1, 0) {}
    unsigned char* data() { return reinterpret_cast<unsigned char*>(words_.data()); }

  private:
    std::vector<std::uint64_t> words_;
};

// The statement's input message with every parameter sent as text; the server converts each one to
// the type it expects.
struct InputMessage {
    Ref<fb::IMessageMetadata> metadata;
    std::unique_ptr<MessageBuffer> buffer;
};

InputMessage buildInput(fb::IStatement* statement, const std::vector<SqlValue>& params);

// Refuses a parameter longer than a VARCHAR of the input message can hold.
void checkParamLengths(const std::vector<SqlValue>& params);

// The output message: text columns as the server keeps them, every other column converted to text
// by the server.
Ref<fb::IMessageMetadata> buildOutput(fb::IStatement* statement, std::vector<std::string>& columns);

// The values of one fetched row of `metadata`'s `count` columns.
std::vector<SqlValue> readRow(fb::IMessageMetadata* metadata, unsigned count, const unsigned char* message);

}  // namespace data::fbclient
